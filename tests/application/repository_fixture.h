/*
 * Gives repository tests surroundings held in memory and in a temporary directory, where stores
 * and storage can be made to fail. SetUp answers the storage channel with root_, scripts one inbox
 * on the adapter and then builds a repository, but leaves initialize() to the test. The stores,
 * adapter, clock and messenger belong to the fixture rather than to a repository, so a second one
 * from makeRepository() works on what the first one saved. Tests flip the flags and read the
 * counters between calls, and rail() turns accounts into lines that one assertion can compare.
 */
#pragma once

#include "application/local_mail_repository.h"
#include "platform/key_value_store.h"
#include "platform/mail_account_display_store.h"
#include "support/manual_clock.h"
#include "support/memory_secret_store.h"
#include "support/qt_printers.h"
#include "support/scripted_provider_adapter.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QHash>

#include <gtest/gtest.h>

namespace corvane::testing {

// Preferences held in memory; a write can be made to fail.
class MemoryKeyValueStore final : public KeyValueStore {
public:
    QHash<QString, KeyValue> values;
    bool failWrites = false;

    QCoro::Task<std::optional<KeyValue>> read(QString key) override
    {
        co_return values.contains(key) ? std::optional<KeyValue>(values.value(key)) : std::nullopt;
    }
    QCoro::Task<void> write(QString key, KeyValue value) override
    {
        // The check comes before the insert, so a failed write leaves the earlier value in place.
        // As this is a coroutine, the error reaches the caller when the task is awaited.
        if (failWrites)
            throw KeyValueStoreError(QStringLiteral("Preferences unavailable"));
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
};

// Account secrets in memory that count deletions and can refuse to store a key.
class CountingSecretStore final : public AccountSecretStore {
public:
    MemorySecretStore store;
    // Both kinds of deletion add to this one number, counted at the call and before the inner
    // store acts.
    int deletions = 0;
    bool refuseKeys = false;
    bool refuseAuthorizations = false;

    QCoro::Task<std::optional<QByteArray>> readDatabaseKey(QString accountId) override
    {
        return store.readDatabaseKey(accountId);
    }
    QCoro::Task<void> writeDatabaseKey(QString accountId, QByteArray key) override
    {
        // This is a plain function that hands on the inner task, so the error is thrown by the
        // call itself, before there is a task to await, and nothing is stored.
        if (refuseKeys)
            throw StateError(QStringLiteral("Credential slot already filled"));
        return store.writeDatabaseKey(accountId, key);
    }
    QCoro::Task<std::optional<QString>> readProviderAuthorization(QString accountId) override
    {
        return store.readProviderAuthorization(accountId);
    }
    QCoro::Task<void> writeProviderAuthorization(QString accountId, QString json) override
    {
        if (refuseAuthorizations)
            throw RangeError(QStringLiteral("Credential too large"));
        return store.writeProviderAuthorization(accountId, json);
    }
    QCoro::Task<void> deleteProviderAuthorization(QString accountId) override
    {
        ++deletions;
        return store.deleteProviderAuthorization(accountId);
    }
    QCoro::Task<void> deleteAccountSecrets(QString accountId) override
    {
        ++deletions;
        return store.deleteAccountSecrets(accountId);
    }
};

// What the account rail shows of each account, in order.
inline QStringList rail(const QList<MailViewAccount> &accounts)
{
    // One line reads like "a1|Work|0|#315F88|a1|3". An account without an unread count shows -1,
    // which keeps unknown apart from zero.
    QStringList shown;
    for (const auto &account : accounts)
        shown.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(account.id, account.displayName)
                         .arg(account.sortOrder)
                         .arg(account.color, account.mappingId)
                         .arg(account.unreadCount.value_or(-1)));
    return shown;
}

// A repository over the scripted provider, secrets in memory, a data root in a temporary
// directory and a clock the test moves.
class RepositoryTest : public TempDirTest {
protected:
    void SetUp() override
    {
        root_ = path(QStringLiteral("data"));
        // The handler reads storageFails_ and root_ at each call, so a test can switch the failure
        // on or off after the repository is built.
        messenger_.setHandler(kStorageChannel, [this](const QString &, const QVariant &) {
            if (storageFails_)
                return MethodReply::error(QStringLiteral("storage_unavailable"), QStringLiteral("Local app data unavailable"));
            return MethodReply::success(root_);
        });
        adapter_->mailboxes = {inbox()};
        adapter_->refreshes[QStringLiteral("inbox")].result.epoch = QStringLiteral("e1");
        repository_ = makeRepository();
    }

    std::unique_ptr<LocalMailRepository> makeRepository()
    {
        // The local copy lets the lambda share ownership of the store instead of capturing the
        // fixture.
        auto preferences = preferences_;
        auto repository = std::make_unique<LocalMailRepository>(LocalMailRepository::Ports{
            HostChannel(messenger_, kStorageChannel), secrets_, adapter_,
            std::make_shared<MailAccountDisplayStore>([preferences] { return preferences; }), &clock_});
        // Repositories made here all add to the same counter, so a test with two of them sees the
        // sum.
        QObject::connect(repository.get(), &LocalMailRepository::changed, [this] { ++notifications_; });
        return repository;
    }

    static Mailbox inbox(const QString &id = QStringLiteral("inbox"))
    {
        return Mailbox{id, QString(), id.toUpper(), id, MailboxKind::inbox};
    }

    static ImapSmtpAuthorization authorization(const QString &imapHost = QStringLiteral("imap.example.com"))
    {
        return ImapSmtpAuthorization({imapHost, 993, MailTransportSecurity::tls},
                                     {QStringLiteral("smtp.example.com"), 587, MailTransportSecurity::startTls},
                                     QStringLiteral("me"), QStringLiteral("pw-imap"), QStringLiteral("me"),
                                     QStringLiteral("pw-smtp"));
    }

    // Connects `address` and returns the new account's id.
    QString connect(const QString &address, std::optional<MailAccountDisplayHint> hint = std::nullopt)
    {
        wait(repository_->connectAccount(address, authorization(), std::move(hint)));
        for (const MailViewAccount &account : repository_->accounts()) {
            if (account.address == address)
                return account.id;
        }
        // This marks the test as failed but does not stop it; the caller goes on with an empty id.
        ADD_FAILURE() << "no account for " << address.toStdString();
        return {};
    }

    QStringList accountDirectories() const
    {
        return QDir(root_ + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Lets queued replies and detached operations run.
    static void settle()
    {
        // One handled event may post another, hence several passes. The number is fixed, so this
        // does not wait for work that needs longer.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QString root_;
    bool storageFails_ = false;
    ChannelMessenger messenger_;
    ManualClock clock_;
    std::shared_ptr<CountingSecretStore> secrets_ = std::make_shared<CountingSecretStore>();
    std::shared_ptr<ScriptedProviderAdapter> adapter_ = std::make_shared<ScriptedProviderAdapter>();
    std::shared_ptr<MemoryKeyValueStore> preferences_ = std::make_shared<MemoryKeyValueStore>();
    // Declared after the messenger and the clock it points to, so it is destroyed before them.
    std::unique_ptr<LocalMailRepository> repository_;
    int notifications_ = 0;
};

} // namespace corvane::testing
