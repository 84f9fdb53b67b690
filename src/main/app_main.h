#pragma once

#include <QStringList>

class QQuickView;

namespace corvane {

class ChannelMessenger;
class MailPlatformDesktop;

// The app library's entry point, called by the host once its window exists. `messenger` carries
// the host channels for the life of the window; `arguments` are the command line without the
// program. `platformDesktop` is the desktop's light or dark and animations settings where the
// host reads them from its platform; without it they come from the desktop portal. False when
// the app's screens cannot be loaded.
bool startCorvaneApp(QQuickView &view, ChannelMessenger &messenger, const QStringList &arguments,
                     MailPlatformDesktop *platformDesktop = nullptr);

} // namespace corvane
