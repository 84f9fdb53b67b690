#pragma once

#include "channel/host_channel.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

// The maker's account website (registration, account management, recovery), opened in a
// browser the host starts. Only the page address crosses to the host, never mail data.
class AccountWebsiteLauncher {
public:
    // `origin` is the website's https origin without a trailing slash.
    AccountWebsiteLauncher(ChannelMessenger &messenger, QString origin = defaultOrigin());

    // The origin this build opens.
    static QString defaultOrigin();

    // The maker's own light browser does not exist in this system.
    bool lightCoreAvailable() const { return false; }

    // The page address: the origin, the language ("zh", "en" or "ja"; anything else is "en"),
    // then the registration or the account page; a recovery `view` ("forgot-password",
    // "forgot-username", "emergency") only on the account page, any other view dropped.
    QString address(const QString &language, bool registration, const QString &view) const;

    // True for exactly the addresses `address` can make: https, the website's host, no port,
    // user information or fragment, and a query only as the one recovery view on the account
    // page, whichever path form is used.
    bool isDestination(const QString &address) const;

    // Asks the host to open `address` in `browser` ("zhulan" or "system"). A refused address is
    // FormatError "Invalid official account destination" and reaches nobody; the host's errors
    // pass on.
    QCoro::Task<void> open(QString address, QString browser) const;

private:
    HostChannel channel_;
    QString origin_;
};

} // namespace corvane
