#pragma once

#include "channel/host_channel.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

// Where one local account's files live: root/accounts/<account id>/mail.db.
class AccountStoragePaths {
public:
    // Raises ArgumentError "Expected a UUID" (argument "accountId") for an id that is not one.
    AccountStoragePaths(QString root, QString accountId);

    // Asks the host for the storage root; the host does not create it.
    static QCoro::Task<AccountStoragePaths> onDevice(HostChannel storage, QString accountId);

    const QString &root() const { return root_; }
    const QString &accountId() const { return accountId_; }
    QString accountDirectory() const;
    QString databaseFile() const;

private:
    QString root_;
    QString accountId_;
};

} // namespace corvane
