#include "main/app_main.h"

#include "design/mail_desktop_settings.h"
#include "design/mail_fonts.h"
#include "design/mail_motion.h"

#include <QQuickView>

namespace corvane {

bool startCorvaneApp(QQuickView &view, ChannelMessenger &, const QStringList &)
{
    // The start-up screen builds its host channel clients on the messenger; the app takes no
    // command-line arguments.
    registerMailFonts();
    MailMotion &motion = MailMotion::instance();
    motion.followWindow(view);
    // The desktop's "animations off" setting reduces motion. Its light or dark preference
    // (prefersDark) is for the application state, which picks the theme from it and the
    // appearance preference.
    auto *desktop = new MailDesktopSettings(&view);
    QObject::connect(desktop, &MailDesktopSettings::animationsDisabledChanged, &motion,
                     [desktop, &motion] { motion.setAnimationsDisabled(desktop->animationsDisabled()); });
    desktop->start();
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/Main.qml")));
    return view.status() == QQuickView::Ready;
}

} // namespace corvane
