#include "main/app_main.h"

// Preloaded into the host program, this takes the place of the app library's entry point: the
// app's screens cannot be loaded.
namespace corvane {

bool startCorvaneApp(QQuickView &, ChannelMessenger &, const QStringList &, MailPlatformDesktop *)
{
    return false;
}

} // namespace corvane
