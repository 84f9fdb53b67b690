#include "main/app_main.h"

#include "design/mail_fonts.h"
#include "design/mail_motion.h"

#include <QQuickView>

namespace corvane {

bool startCorvaneApp(QQuickView &view, ChannelMessenger &, const QStringList &)
{
    // The start-up screen builds its host channel clients on the messenger; the app takes no
    // command-line arguments.
    registerMailFonts();
    MailMotion::instance().followWindow(view);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/Main.qml")));
    return view.status() == QQuickView::Ready;
}

} // namespace corvane
