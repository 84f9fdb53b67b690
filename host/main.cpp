#include "main/app_main.h"

#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("net.corvane.mail"));

    QQuickView view;
    view.setTitle(QStringLiteral("栎川邮箱"));
    view.setColor(QColor(0xF4, 0xF1, 0xEA));
    view.setPosition(10, 10);
    view.resize(1280, 720);
    corvane::startCorvaneApp(view);
    if (view.status() == QQuickView::Error)
        return 1;
    view.show();
    return QGuiApplication::exec();
}
