#include "main_window.h"

#include "platform/platform.h"

#include "design/mail_desktop_settings.h"
#include "main/app_main.h"

#include <QEvent>

namespace corvane::host {

namespace {
constexpr QSize kMinimumClientSize(480, 360);

// Keeps a window's outer rectangle, frame included, where it was asked to be. A window is sized
// by its client area, and the frame is known only once the window exists (where the platform
// draws it) or once it is first shown (where a window manager draws it); without a frame both
// rectangles are the same.
class OuterGeometry final : public QObject {
public:
    OuterGeometry(QWindow &window, QRect outer) : window_(window), outer_(outer)
    {
        window.installEventFilter(this);
        apply();
    }

    // Works the client size out again when the frame is not the one last accounted for.
    void apply()
    {
        const QMargins frame = window_.frameMargins();
        if (applied_ && frame == frame_)
            return;
        applied_ = true;
        frame_ = frame;
        window_.resize(outer_.size().shrunkBy(frame));
        window_.setFramePosition(outer_.topLeft());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && window_.isExposed()) {
            // From now on the user places the window.
            window_.removeEventFilter(this);
            apply();
        }
        return false;
    }

private:
    QWindow &window_;
    const QRect outer_;
    QMargins frame_;
    bool applied_ = false;
};
} // namespace

MainWindow::MainWindow() = default;

MainWindow::~MainWindow() = default;

bool MainWindow::create(const QString &title, QPoint origin, QSize size, const QStringList &arguments)
{
    view_.setTitle(title);
    view_.setMinimumSize(kMinimumClientSize);
    // A window manager keeps to the minimum on its own; without one nothing else would.
    const auto keepMinimum = [this] {
        const QSize size = view_.size().expandedTo(kMinimumClientSize);
        if (size != view_.size())
            view_.resize(size);
    };
    QObject::connect(&view_, &QWindow::widthChanged, &view_, keepMinimum);
    QObject::connect(&view_, &QWindow::heightChanged, &view_, keepMinimum);
    auto outer = std::make_unique<OuterGeometry>(view_, QRect(origin, size));
    view_.create();
    outer->apply();
    outerGeometry_ = std::move(outer);
    vault_ = makeCredentialVault();
    desktop_ = makeDesktopServices(view_);
    platformDesktop_ = makePlatformDesktop(view_);
    channels_ = std::make_unique<HostChannels>(messenger_, view_, *vault_, *desktop_);
    if (!startCorvaneApp(view_, messenger_, arguments, platformDesktop_.get())) {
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

void MainWindow::bringToFront()
{
    view_.setWindowStates(view_.windowStates() & ~Qt::WindowMinimized);
    view_.show();
    view_.raise();
    view_.requestActivate();
}

} // namespace corvane::host
