#pragma once

#include "channel/host_channel.h"
#include "core/clock.h"
#include "core/mail_provider_port.h"
#include "core/mail_view_records.h"
#include "identity/mail_light_sync.h"
#include "providers/imap_smtp_adapter.h"
#include "providers/imap_smtp_configuration.h"
#include "security/account_secret_store.h"
#include "storage/local_mail_records.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class MailAccountDisplayStore;

// The one object through which the screens see and change mail. Everything it shows comes from
// the encrypted account databases; the network only brings them up to date. It notifies
// `changed` after every visible change, and the screens rebuild from its getters.
//
// Running operations keep the repository's state alive on their own, so the object may be
// deleted at any time: what is still running finishes without publishing.
class LocalMailRepository : public QObject {
    Q_OBJECT
public:
    // What the repository talks to.
    struct Ports {
        HostChannel storage;
        std::shared_ptr<AccountSecretStore> secrets;
        std::shared_ptr<MailProviderAdapter> adapter;
        std::shared_ptr<MailAccountDisplayStore> displayStore;
        Clock *clock = &Clock::system();
    };
    // The app's ports: the host's storage root and credential slots over `messenger`, the IMAP/SMTP
    // adapter, and the display hints in the preferences store.
    static Ports onDevice(ChannelMessenger &messenger, ImapSmtpAdapter::Options adapterOptions = {});

    // One view's server details: (label, host:port · security), incoming first.
    using ServerDetails = QList<std::pair<QString, QString>>;

    explicit LocalMailRepository(Ports ports, QObject *parent = nullptr);
    ~LocalMailRepository() override;

    // Every account's list window, newest first.
    QList<MailViewMessage> messages() const;
    // One view per open account, by sort order.
    QList<MailViewAccount> accounts() const;
    std::optional<QString> status() const;
    bool busy() const;

    QCoro::Task<void> initialize();
    QCoro::Task<void> refresh(bool automatic = false, bool networkRecovered = false);
    void networkChanged(bool online, bool foreground);
    QCoro::Task<void> loadOlder();
    QCoro::Task<void> loadBody(MailViewMessage message);
    QCoro::Task<void> mutate(MailViewMessage message, MailMutationType type);
    QList<MailViewMessage> search(const QString &query) const;
    // A message as its account database holds it now, with its body when one is cached, whether
    // or not it is inside the list window; none when its account is not open or it is gone.
    std::optional<MailViewMessage> storedMessage(const QString &viewId) const;
    std::optional<qint64> inboxUnreadCount(const std::optional<QString> &accountId = std::nullopt) const;
    QList<LocalDraft> drafts(const QString &accountId) const;
    QList<LocalOutboxItem> queue(const QString &accountId) const;
    LocalDraft saveDraft(const QString &accountId, const QString &body, const QString &draftId,
                         const QStringList &recipients, const QString &subject);
    LocalOutboxItem enqueue(const QString &accountId, const LocalDraft &draft,
                            const std::optional<QDateTime> &scheduledFor = std::nullopt);
    LocalDraft undo(const QString &accountId, const QString &outboxId);
    QCoro::Task<void> runOutbox();
    void dispose();

    // The user text of any failure.
    static QString failureLabel(const std::exception_ptr &error);

    // Adds an account: a new vault, its authorization, both servers proven, the account opened and
    // refreshed once. A failure leaves nothing of this attempt behind.
    QCoro::Task<void> connectAccount(QString address, ImapSmtpAuthorization authorization,
                                     std::optional<MailAccountDisplayHint> hint = std::nullopt,
                                     MailProviderAdapter::StageHandler onStage = {},
                                     std::optional<QString> providerId = std::nullopt);
    QCoro::Task<ServerDetails> accountServerDetails(QString accountId);
    QCoro::Task<void> restoreAccountDisplay();
    QCoro::Task<void> applyAccountDisplay(QList<MailAccountDisplayHint> hints);
    QString mappingId(const QString &accountId) const;

Q_SIGNALS:
    void changed();

private:
    class Core;
    std::shared_ptr<Core> core_;
};

// A fresh local account id: a random version-4 UUID in lower case.
QString newLocalId();

} // namespace corvane
