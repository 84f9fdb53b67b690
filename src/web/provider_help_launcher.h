#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace corvane {

// Opens a provider's official help page on authorisation codes, and nothing else: only the exact
// help addresses of the provider table, only over https.
class ProviderHelpLauncher {
public:
    // Opens an address in the user's default browser; true when it was opened.
    using UrlLauncher = std::function<bool(const QUrl &)>;

    // The system's launcher (QDesktopServices::openUrl).
    ProviderHelpLauncher();
    explicit ProviderHelpLauncher(UrlLauncher launcher);

    static bool allowed(const QString &address);
    // Whether a browser was opened. There is no in-app browser: without `system` nothing opens
    // and the caller offers the system browser. An address that is not allowed is a FormatError
    // "Invalid provider help".
    bool open(const QString &address, bool system) const;

private:
    UrlLauncher launcher_;
};

} // namespace corvane
