#include "main_window.h"

#include "platform/platform.h"

#include "main/app_main.h"

namespace corvane::host {

namespace {
// The page colour of the app's light theme, so that no white frame shows before the first one.
constexpr QColor kPageColour(0xF4, 0xF1, 0xEA);
constexpr QSize kMinimumClientSize(480, 360);
} // namespace

MainWindow::MainWindow() = default;

MainWindow::~MainWindow() = default;

bool MainWindow::create(const QString &title, QPoint origin, QSize size, const QStringList &arguments)
{
    view_.setTitle(title);
    view_.setColor(kPageColour);
    view_.setMinimumSize(kMinimumClientSize);
    // A window manager keeps to the minimum on its own; without one nothing else would.
    const auto keepMinimum = [this] {
        const QSize size = view_.size().expandedTo(kMinimumClientSize);
        if (size != view_.size())
            view_.resize(size);
    };
    QObject::connect(&view_, &QWindow::widthChanged, &view_, keepMinimum);
    QObject::connect(&view_, &QWindow::heightChanged, &view_, keepMinimum);
    view_.setPosition(origin);
    view_.resize(size);
    vault_ = makeCredentialVault();
    desktop_ = makeDesktopServices(view_);
    channels_ = std::make_unique<HostChannels>(messenger_, view_, *vault_, *desktop_);
    if (!startCorvaneApp(view_, messenger_, arguments)) {
        channels_.reset();
        return false;
    }
    return true;
}

void MainWindow::show()
{
    view_.show();
    view_.requestActivate();
}

} // namespace corvane::host
