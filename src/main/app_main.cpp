#include "main/app_main.h"

#include <QQuickView>

namespace corvane {

void startCorvaneApp(QQuickView &view)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/Main.qml")));
}

} // namespace corvane
