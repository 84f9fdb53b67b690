#include "main/app_main.h"

#include "application/local_mail_repository.h"
#include "core/errors.h"
#include "core/private_files.h"
#include "design/mail_desktop_settings.h"
#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "design/mail_tokens.h"
#include "platform/key_value_store.h"
#include "platform/mail_connectivity.h"
#include "ui/corvane_mail_app.h"
#include "ui/mail_startup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>

namespace corvane {

bool startCorvaneApp(QQuickView &view, ChannelMessenger &messenger, const QStringList &,
                     MailPlatformDesktop *platformDesktop)
{
    // The preferences file lives under the configuration folder these names give, whatever the
    // host program is called. The app takes no command-line arguments.
    QCoreApplication::setOrganizationName(QStringLiteral("CORVANE"));
    QCoreApplication::setApplicationName(QStringLiteral("Mail"));
    // The engine's compiled screens are kept in the cache folder: the user's alone, like the
    // data and configuration folders.
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation); !cache.isEmpty())
        makePrivateDirectory(cache);
    // The scene graph's atlas only takes small images, and the kit draws its icons as vector
    // shapes: 512 x 512 is room enough, where the default 2048 x 1024 atlas holds 8 MB of texture
    // memory from the first frame on. A size set from outside is kept.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    registerMailFonts();
    MailMotion &motion = MailMotion::instance();
    motion.followWindow(view);
    // The desktop's "animations off" setting reduces motion; its light or dark preference is
    // followed by the application state while the appearance is "system".
    auto *desktop = new MailDesktopSettings(&view);
    QObject::connect(desktop, &MailDesktopSettings::animationsDisabledChanged, &motion,
                     [desktop, &motion] { motion.setAnimationsDisabled(desktop->animationsDisabled()); });
    if (platformDesktop)
        desktop->follow(*platformDesktop);
    else
        desktop->start();

    QPointer<ChannelMessenger> host(&messenger);
    MailStartup::Dependencies dependencies;
    dependencies.makeRepository = [host] {
        if (!host)
            throw StateError(QStringLiteral("Host channels closed"));
        return std::make_unique<LocalMailRepository>(LocalMailRepository::onDevice(*host));
    };
    dependencies.openPreferences = [] { return FileKeyValueStore::openAppStore(); };
    auto *startup = new MailStartup(std::move(dependencies));
    CorvaneMailApp::Ports ports;
    ports.messenger = &messenger;
    ports.connectivity = systemMailConnectivity();
    ports.desktop = desktop;
    ports.window = &view;
    auto *app = new CorvaneMailApp(std::unique_ptr<MailStartup>(startup), std::move(ports), &view);

    // The window shows the page colour of the theme the start-up screen is drawn in from before
    // its first frame on, and keeps the page colour of the theme in use after that.
    const auto pageColour = [window = &view] { window->setColor(MailTheme::instance().page()); };
    pageColour();
    QObject::connect(&MailTheme::instance(), &MailTheme::themeChanged, &view, pageColour);

    // Loading starts once the start-up screen is on the screen. The scene graph may swap frames
    // on its own thread; the start runs on this one.
    QObject::connect(&view, &QQuickWindow::frameSwapped, startup, [startup] { startup->firstFrameShown(); },
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));

    // The module's screens and kit are found by its import, which lives in the library's resources.
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(app)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/Main.qml")));
    return view.status() == QQuickView::Ready;
}

} // namespace corvane
