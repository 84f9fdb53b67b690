#include "main_window.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QIcon>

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

    corvane::host::MainWindow window;
    if (!window.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), arguments))
        return 1;
    window.show();
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef QT_NO_DEBUG
    qInstallMessageHandler(dropMessage);
#endif
    corvane::host::prepareProcess();
    const int code = runApp(argc, argv);
    corvane::host::finishProcess();
    return code;
}
