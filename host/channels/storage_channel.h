#pragma once

#include "../platform/desktop_services.h"
#include "channel/channel_messenger.h"

namespace corvane::host {

// "prepareMailStorage": the absolute path of the mail storage root, never created here.
MethodReply handleStorageCall(DesktopServices &desktop, const QString &method, const QVariant &arguments);

} // namespace corvane::host
