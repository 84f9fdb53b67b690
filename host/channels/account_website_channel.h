#pragma once

#include "../platform/desktop_services.h"
#include "channel/channel_messenger.h"

namespace corvane::host {

// One of the account website's own pages: the origin, a language (zh, en, ja) and the register or
// account support page, the latter optionally with one "view" query. Compared as exact text.
bool isAccountWebsiteDestination(const QString &url);

// "open": the address in the chosen browser.
MethodReply handleAccountWebsiteCall(DesktopServices &desktop, const QString &method, const QVariant &arguments);

} // namespace corvane::host
