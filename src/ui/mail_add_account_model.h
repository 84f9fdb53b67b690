/*
 * Holds the state of the add-account page for QML: the step, one address, one secret or eight
 * server fields, and what a search found. Apart from the constant tile list, the properties share
 * the changed() signal; QML writes text through setters that end in setText() and acts through the
 * invokable commands. Searching and connecting run as static coroutines with a guarded pointer to
 * the model, so it may be destroyed while they wait.
 */
#pragma once

#include "identity/mail_light_sync.h"
#include "providers/mail_provider_discovery.h"
#include "web/provider_help_launcher.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class LocalMailRepository;

// The providers a user may pick for a new account, as tiles.
class MailProviderTileModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The add-account page provides its tiles")
public:
    // The first value lies one above Qt::UserRole, clear of the roles Qt itself uses.
    enum Role { ProviderIdRole = Qt::UserRole + 1, NameRole, IconRole };
    explicit MailProviderTileModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// The add-account page: the user picks a provider or lets discovery find the servers, types the
// provider's authorisation code (or every server field by hand), and one command proves both
// servers and creates the account. Found server settings only ever serve the address they were
// found for.
class MailAddAccountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell opens the add-account page")

    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString detectedText READ detectedText NOTIFY changed)
    Q_PROPERTY(MailProviderTileModel *providers READ providers CONSTANT)

    Q_PROPERTY(QString providerId READ providerId NOTIFY changed)
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    Q_PROPERTY(QString providerIcon READ providerIcon NOTIFY changed)
    Q_PROPERTY(QString secretLabel READ secretLabel NOTIFY changed)
    Q_PROPERTY(QString helpSentence READ helpSentence NOTIFY changed)
    Q_PROPERTY(bool systemBrowserOffered READ systemBrowserOffered NOTIFY changed)
    Q_PROPERTY(bool serversFound READ serversFound NOTIFY changed)
    // "host:port · security" of each server found, for the user to confirm.
    Q_PROPERTY(QString foundImapServer READ foundImapServer NOTIFY changed)
    Q_PROPERTY(QString foundSmtpServer READ foundSmtpServer NOTIFY changed)
    Q_PROPERTY(bool nothingFound READ nothingFound NOTIFY changed)
    Q_PROPERTY(bool imapVerified READ imapVerified NOTIFY changed)
    Q_PROPERTY(bool smtpVerified READ smtpVerified NOTIFY changed)
    Q_PROPERTY(bool portAdviceShown READ portAdviceShown NOTIFY changed)
    // Field name -> validation text, once a connection was tried.
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY changed)

    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString secret READ secret WRITE setSecret NOTIFY changed)
    Q_PROPERTY(QString imapHost READ imapHost WRITE setImapHost NOTIFY changed)
    Q_PROPERTY(QString imapPort READ imapPort WRITE setImapPort NOTIFY changed)
    Q_PROPERTY(QString imapUsername READ imapUsername WRITE setImapUsername NOTIFY changed)
    Q_PROPERTY(QString imapPassword READ imapPassword WRITE setImapPassword NOTIFY changed)
    Q_PROPERTY(QString smtpHost READ smtpHost WRITE setSmtpHost NOTIFY changed)
    Q_PROPERTY(QString smtpPort READ smtpPort WRITE setSmtpPort NOTIFY changed)
    Q_PROPERTY(QString smtpUsername READ smtpUsername WRITE setSmtpUsername NOTIFY changed)
    Q_PROPERTY(QString smtpPassword READ smtpPassword WRITE setSmtpPassword NOTIFY changed)
    Q_PROPERTY(QString imapSecurity READ imapSecurity NOTIFY changed)
    Q_PROPERTY(QString smtpSecurity READ smtpSecurity NOTIFY changed)

public:
    // A page opens at choose, or at credentials or discovery when a hint names a usable provider.
    // Credentials asks for one secret, advanced for all eight fields, and validation looks only at
    // the fields of the current step.
    enum class Step { choose, credentials, discovery, advanced };

    struct Ports {
        // The discovery of each search; the default one when empty.
        std::function<std::unique_ptr<MailProviderDiscovery>()> makeDiscovery;
        ProviderHelpLauncher help;
    };

    // The repository is held by reference, and a running connection uses it even after the model
    // is gone, so it has to outlive both.
    MailAddAccountModel(LocalMailRepository &repository, std::optional<MailAccountDisplayHint> hint, Ports ports,
                        QObject *parent = nullptr);
    ~MailAddAccountModel() override;

    QString step() const;
    Step currentStep() const { return step_; }
    bool busy() const { return busy_; }
    QString message() const;
    QString detectedText() const;
    MailProviderTileModel *providers() const { return tiles_; }
    QString providerId() const;
    QString providerName() const;
    QString providerIcon() const;
    QString secretLabel() const;
    QString helpSentence() const;
    // True once help() failed to open a page; selecting a provider or starting a search withdraws
    // the offer.
    bool systemBrowserOffered() const { return lightBrowserUnavailable_; }
    bool serversFound() const;
    QString foundImapServer() const;
    QString foundSmtpServer() const;
    bool nothingFound() const { return nothingFound_; }
    bool imapVerified() const { return imapVerified_; }
    bool smtpVerified() const { return smtpVerified_; }
    bool portAdviceShown() const;
    QVariantMap errors() const;

    QString address() const { return address_; }
    QString secret() const { return secret_; }
    // The indexes here and in the setters follow the Field enum of the source file: IMAP host,
    // port, user name and password at 0 to 3, the same for SMTP at 4 to 7.
    QString imapHost() const { return fields_[0]; }
    QString imapPort() const { return fields_[1]; }
    QString imapUsername() const { return fields_[2]; }
    QString imapPassword() const { return fields_[3]; }
    QString smtpHost() const { return fields_[4]; }
    QString smtpPort() const { return fields_[5]; }
    QString smtpUsername() const { return fields_[6]; }
    QString smtpPassword() const { return fields_[7]; }
    QString imapSecurity() const;
    QString smtpSecurity() const;
    // Each setter is ignored while busy and sends changed() only for a new value.
    void setAddress(const QString &value) { setText(address_, value); }
    void setSecret(const QString &value) { setText(secret_, value); }
    void setImapHost(const QString &value) { setText(fields_[0], value); }
    void setImapPort(const QString &value) { setText(fields_[1], value); }
    void setImapUsername(const QString &value) { setText(fields_[2], value); }
    void setImapPassword(const QString &value) { setText(fields_[3], value); }
    void setSmtpHost(const QString &value) { setText(fields_[4], value); }
    void setSmtpPort(const QString &value) { setText(fields_[5], value); }
    void setSmtpUsername(const QString &value) { setText(fields_[6], value); }
    void setSmtpPassword(const QString &value) { setText(fields_[7], value); }

    // A provider tile.
    Q_INVOKABLE void selectProvider(const QString &providerId);
    // "继续" and "自动查找": the table first, then discovery.
    Q_INVOKABLE void detect();
    // Opens the form for typing the servers by hand, filled from the last search; earlier edits to
    // it are overwritten.
    Q_INVOKABLE void advanced();
    // A call does not always connect: it may instead switch to the detected provider, or return to
    // discovery when the address was edited after the search, and the user then goes on from
    // there.
    Q_INVOKABLE void connectAccount();
    Q_INVOKABLE void help(bool system = false);
    Q_INVOKABLE void back();
    // Also sets the port to the usual one for the chosen security, replacing a typed port.
    Q_INVOKABLE void setImapSecurity(const QString &security);
    Q_INVOKABLE void setSmtpSecurity(const QString &security);
    Q_INVOKABLE void applyPortAdvice();

Q_SIGNALS:
    void changed();
    // The account exists; the screen closes the page.
    void closed();

private:
    void setText(QString &field, const QString &value);
    void select(const MailProviderDefinition &provider);
    void setMessage(const QString &source);
    bool validEmail();
    bool formValid() const;
    // `field` is an index from 0 to 7; the result is empty when the field is valid.
    QString fieldError(int field) const;
    // Empties the password fields and wipes their text; `tellScreen` first lets the screen drop
    // its copies.
    void clearSecrets(bool tellScreen);
    // The constructor's hint when it fits `address` and no open account uses it, otherwise
    // nothing.
    std::optional<MailAccountDisplayHint> hintFor(const QString &address) const;
    static QCoro::Task<void> runDetect(QPointer<MailAddAccountModel> self, std::shared_ptr<MailProviderDiscovery> discovery,
                                       QString address);
    // `found`: settings a mail domain published, checked once more for public addresses first.
    static QCoro::Task<void> runConnect(QPointer<MailAddAccountModel> self, LocalMailRepository *repository,
                                        QString address, ImapSmtpAuthorization authorization,
                                        std::optional<MailAccountDisplayHint> hint, std::optional<QString> providerId,
                                        std::shared_ptr<MailProviderDiscovery> discovery,
                                        std::optional<DiscoveredMailSettings> found);

    LocalMailRepository &repository_;
    std::optional<MailAccountDisplayHint> hint_;
    Ports ports_;
    // Owned by this object as its QObject parent.
    MailProviderTileModel *tiles_;
    // Shared, since a waiting coroutine keeps it alive after the model is gone. Empty until a
    // search is needed for the first time.
    std::shared_ptr<MailProviderDiscovery> discovery_;

    Step step_ = Step::choose;
    // A row of the provider registry, not owned; null until a provider is chosen. connectAccount()
    // compares it as a pointer with the detected row, so it must never point at a copy.
    const MailProviderDefinition *selected_ = nullptr;
    // Filled only by a search that named no provider open to new accounts, possibly with one
    // server missing; select() empties it.
    std::optional<DiscoveredMailSettings> discovered_;
    // The trimmed address the discovered settings were found for.
    QString discoveredFor_;
    bool busy_ = false;
    bool imapVerified_ = false;
    bool smtpVerified_ = false;
    bool nothingFound_ = false;
    bool lightBrowserUnavailable_ = false;
    // Set by the first connectAccount() and not reset, so errors() stays live while the user
    // corrects the fields.
    bool validated_ = false;
    // The source text, so that the message follows a change of language.
    QString messageSource_;
    MailTransportSecurity imapSecurity_ = MailTransportSecurity::tls;
    MailTransportSecurity smtpSecurity_ = MailTransportSecurity::tls;
    QString address_;
    QString secret_;
    QString fields_[8];
};

} // namespace corvane
