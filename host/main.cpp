#include "main_window.h"
#include "platform/platform.h"
#include "single_instance.h"

#include <QGuiApplication>
#include <QIcon>

#include <optional>

namespace {

#ifdef QT_NO_DEBUG
// The program writes no log: Qt's own messages are dropped too, except in debug builds.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}
#endif

int runApp(int argc, char *argv[])
{
    const QStringList arguments = corvane::host::hostArguments(argc, argv);
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("net.corvane.mail"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/net.corvane.mail.png")));

    // Two programs on one profile would each rewrite the settings from their own copy and take
    // each other's sends for interrupted ones: a second start shows the first one's window.
    const corvane::host::StorageRoot root = corvane::host::profileStorageRoot();
    std::optional<corvane::host::SingleInstance> instance;
    if (root.status == corvane::host::StorageRoot::Status::ok) {
        instance.emplace(QString::fromStdString(root.utf8Path));
        if (!instance->claim())
            return 0;
    }

    corvane::host::MainWindow window;
    if (!window.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), arguments))
        return 1;
    if (instance)
        QObject::connect(&*instance, &corvane::host::SingleInstance::windowRequested, &window.view(),
                         [&window] { window.bringToFront(); });
    window.show();
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef QT_NO_DEBUG
    corvane::host::keepOutOfCrashDumps();
    qInstallMessageHandler(dropMessage);
#endif
    corvane::host::prepareProcess();
    const int code = runApp(argc, argv);
    corvane::host::finishProcess();
    return code;
}
