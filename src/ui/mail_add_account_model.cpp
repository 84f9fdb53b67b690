/*
 * Drives the add-account page from a typed address to a connected account. select() and the pair
 * detect() and runDetect() settle selected_, discovered_ and step_; advanced() copies what was
 * found into the editable server fields; connectAccount() checks the form, builds one
 * authorization and hands it to runConnect(), which ends in closed() or a message. busy_ is set
 * during a search or connection and makes setters and commands return at once, so these values
 * stay put while a coroutine waits. Messages are kept as source texts and translated when read.
 */
#include "ui/mail_add_account_model.h"

#include "application/local_mail_repository.h"
#include "core/mail_failure.h"
#include "core/secure_wipe.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "providers/mail_endpoint_policy.h"
#include "providers/mail_provider_assets.h"

#include <utility>

namespace corvane {

namespace {

// Indexes into fields_. Two other places rely on this order: the names table in errors() and the
// literal indexes 0 to 7 of the accessors in the header, so moving or inserting an entry means
// changing all three.
enum Field { imapHostField, imapPortField, imapUserField, imapPasswordField, smtpHostField, smtpPortField,
             smtpUserField, smtpPasswordField };

const char16_t *const kUnavailable = mailTextKey(u"当前不提供此邮箱连接，请选择其他邮箱服务商。");
const char16_t *const kIncompleteAddress = mailTextKey(u"请输入完整的邮箱地址。");
const char16_t *const kRequired = mailTextKey(u"请填写此项");
const char16_t *const kBadPort = mailTextKey(u"请输入端口");

const QString kOther = QStringLiteral("other");

QString iconName(const QString &providerId)
{
    switch (MailProviderAssets::forProvider(providerId).icon) {
    case MailProviderIconKind::verifiedUser:
        return QStringLiteral("shield");
    case MailProviderIconKind::cloud:
        return QStringLiteral("cloud");
    case MailProviderIconKind::envelope:
        break;
    }
    return QStringLiteral("envelope");
}

// Surrounding spaces are ignored. "1" to "65535" pass, while "0", "65536", "99a" and empty text
// give no value.
std::optional<int> portNumber(const QString &text)
{
    bool number = false;
    const int port = text.trimmed().toInt(&number);
    return number && port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

// Like portNumber() but without the range, for the port advice: "0" or "70000" still reaches
// recommendedPort() as a number, and only text that does not parse as an int gives no value.
std::optional<int> anyNumber(const QString &text)
{
    bool number = false;
    const int value = text.trimmed().toInt(&number);
    return number ? std::optional<int>(value) : std::nullopt;
}

// Everything except the exact name "startTls" maps to tls, the value both servers also start with.
MailTransportSecurity securityNamed(const QString &name)
{
    return name == QLatin1String("startTls") ? MailTransportSecurity::startTls : MailTransportSecurity::tls;
}

// The server as the user confirms it, its security named as the manual form names it.
QString serverLine(const MailServerEndpoint &server)
{
    const QString security = server.security() == MailTransportSecurity::tls
                                 ? QStringLiteral("TLS / SSL")
                                 : mailText(QStringLiteral("必须使用 STARTTLS"));
    return server.host() + u':' + QString::number(server.port()) + QStringLiteral(" · ") + security;
}

} // namespace

MailProviderTileModel::MailProviderTileModel(QObject *parent) : QAbstractListModel(parent) {}

int MailProviderTileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(MailProviderRegistry::selectableProviders().size());
}

QVariant MailProviderTileModel::data(const QModelIndex &index, int role) const
{
    const auto providers = MailProviderRegistry::selectableProviders();
    if (!index.isValid() || index.row() >= providers.size())
        return {};
    const MailProviderDefinition &provider = *providers[index.row()];
    switch (role) {
    case ProviderIdRole:
        return provider.id;
    case NameRole:
        return provider.name;
    case IconRole:
        return iconName(provider.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> MailProviderTileModel::roleNames() const
{
    return {{ProviderIdRole, "providerId"}, {NameRole, "name"}, {IconRole, "iconName"}};
}

MailAddAccountModel::MailAddAccountModel(LocalMailRepository &repository, std::optional<MailAccountDisplayHint> hint,
                                         Ports ports, QObject *parent)
    : QObject(parent), repository_(repository), hint_(std::move(hint)), ports_(std::move(ports)),
      tiles_(new MailProviderTileModel(this))
{
    // A hint opens the page one step further on, with its provider already chosen. A hint type the
    // registry does not know, or a provider closed to new accounts, leaves the page at the choice
    // of provider.
    if (hint_) {
        const auto *provider = MailProviderRegistry::byId(MailProviderRegistry::providerIdOfHintType(hint_->providerType));
        if (provider && provider->availableForNewAccounts()) {
            selected_ = provider;
            step_ = provider->id == kOther ? Step::discovery : Step::credentials;
        }
    }
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailAddAccountModel::changed);
}

MailAddAccountModel::~MailAddAccountModel()
{
    // Nobody shows a model that is going: there is no screen to tell.
    clearSecrets(false);
}

QString MailAddAccountModel::step() const
{
    switch (step_) {
    case Step::choose:
        return QStringLiteral("choose");
    case Step::credentials:
        return QStringLiteral("credentials");
    case Step::discovery:
        return QStringLiteral("discovery");
    case Step::advanced:
        break;
    }
    return QStringLiteral("advanced");
}

QString MailAddAccountModel::message() const
{
    return messageSource_.isEmpty() ? QString() : mailText(messageSource_);
}

QString MailAddAccountModel::detectedText() const
{
    const auto *provider = MailProviderRegistry::detect(address_);
    if (!provider || !provider->availableForNewAccounts())
        return {};
    return mailText(QStringLiteral("检测到")) + u' ' + mailText(provider->name);
}

QString MailAddAccountModel::providerId() const { return selected_ ? selected_->id : QString(); }

QString MailAddAccountModel::providerName() const
{
    return mailText(MailProviderAssets::forProvider(providerId()).label);
}

QString MailAddAccountModel::providerIcon() const { return iconName(providerId()); }

QString MailAddAccountModel::secretLabel() const
{
    const QString id = providerId();
    if (id == QLatin1String("icloud") || id == QLatin1String("yahoo"))
        return mailText(QStringLiteral("App 专用密码"));
    if (!selected_ || id == kOther)
        return mailText(QStringLiteral("邮箱密码 / 授权码"));
    return mailText(QStringLiteral("授权码"));
}

QString MailAddAccountModel::helpSentence() const
{
    if (!selected_ || selected_->id == kOther)
        return {};
    if (selected_->id == QLatin1String("icloud"))
        return mailText(QStringLiteral("这里使用 App 专用密码，不是 Apple 账户登录密码。"));
    if (selected_->id == QLatin1String("yahoo"))
        return mailText(QStringLiteral("这里使用 Yahoo App Password，不是网页登录密码。"));
    if (selected_->family == QLatin1String("netease"))
        return mailText(QStringLiteral("这里使用邮箱客户端授权码，不是网页登录密码。"));
    // Reached by every selected provider not handled above, so one added without its own branch
    // would be described with the QQ text.
    return mailText(QStringLiteral("这里使用 QQ 邮箱授权码，不是 QQ 登录密码。"));
}

// Both servers are required, which is what lets the two getters below dereference them. A search
// that found just one counts as no servers here, though advanced() still uses that one.
bool MailAddAccountModel::serversFound() const { return discovered_ && discovered_->imap && discovered_->smtp; }
QString MailAddAccountModel::foundImapServer() const { return serversFound() ? serverLine(*discovered_->imap) : QString(); }
QString MailAddAccountModel::foundSmtpServer() const { return serversFound() ? serverLine(*discovered_->smtp) : QString(); }

// One recommendation is enough to show the advice. The last argument is true for IMAP and false
// for SMTP; applyPortAdvice() makes the same two calls and has to stay in step.
bool MailAddAccountModel::portAdviceShown() const
{
    return MailEndpointPolicy::recommendedPort(anyNumber(fields_[imapPortField]), imapSecurity_, true).has_value()
           || MailEndpointPolicy::recommendedPort(anyNumber(fields_[smtpPortField]), smtpSecurity_, false).has_value();
}

QString MailAddAccountModel::imapSecurity() const { return enumName(imapSecurity_); }
QString MailAddAccountModel::smtpSecurity() const { return enumName(smtpSecurity_); }

// An empty result means valid. The check for empty text comes first, so a blank port is reported
// as missing, while "abc" or "70000" is reported as a bad port.
QString MailAddAccountModel::fieldError(int field) const
{
    const QString &text = fields_[field];
    if (text.isEmpty())
        return mailText(QString::fromUtf16(kRequired));
    if ((field == imapPortField || field == smtpPortField) && !portNumber(text))
        return mailText(QString::fromUtf16(kBadPort));
    return {};
}

QVariantMap MailAddAccountModel::errors() const
{
    QVariantMap errors;
    // Nothing is marked wrong before the first connectAccount(), so a page just opened shows no
    // errors.
    if (!validated_)
        return errors;
    if (!MailProviderRegistry::emailDomain(address_))
        errors.insert(QStringLiteral("address"), mailText(QString::fromUtf16(kIncompleteAddress)));
    if (step_ == Step::credentials && secret_.isEmpty())
        errors.insert(QStringLiteral("secret"), mailText(QString::fromUtf16(kRequired)));
    if (step_ == Step::advanced) {
        // In the order of Field, since the loop uses one number for both the name and the field.
        static const char *const names[] = {"imapHost", "imapPort", "imapUsername", "imapPassword",
                                            "smtpHost", "smtpPort", "smtpUsername", "smtpPassword"};
        for (int field = 0; field < 8; ++field)
            if (const QString error = fieldError(field); !error.isEmpty())
                errors.insert(QString::fromLatin1(names[field]), error);
    }
    return errors;
}

// Looks only at what the current step asks for. The choose and discovery steps have nothing to
// check here and pass; the address is checked apart by validEmail().
bool MailAddAccountModel::formValid() const
{
    if (step_ == Step::credentials)
        return !secret_.isEmpty();
    if (step_ == Step::advanced) {
        for (int field = 0; field < 8; ++field)
            if (!fieldError(field).isEmpty())
                return false;
    }
    return true;
}

void MailAddAccountModel::setText(QString &field, const QString &value)
{
    // An edit during a search or connection is dropped, as the coroutine works with copies taken
    // at its start. Returning on an equal value keeps a two-way QML binding from going round in
    // circles.
    if (busy_ || field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void MailAddAccountModel::setMessage(const QString &source)
{
    messageSource_ = source;
    Q_EMIT changed();
}

void MailAddAccountModel::clearSecrets(bool tellScreen)
{
    // The screen lets go of its copies once told the fields are empty; the wipe after that
    // reaches the text itself rather than a copy made for it.
    QString held[] = {std::exchange(secret_, QString()), std::exchange(fields_[imapPasswordField], QString()),
                      std::exchange(fields_[smtpPasswordField], QString())};
    if (tellScreen)
        Q_EMIT changed();
    for (QString &text : held)
        secureWipe(text);
}

// Drops the secret typed for another provider, the message and any servers found, so none of them
// carries over to the new choice. The step follows from the provider: discovery for "other",
// credentials for the rest. A provider closed to new accounts only sets the message and leaves the
// page as it was.
void MailAddAccountModel::select(const MailProviderDefinition &provider)
{
    if (!provider.availableForNewAccounts()) {
        setMessage(QString::fromUtf16(kUnavailable));
        return;
    }
    selected_ = &provider;
    // The wipe has to come before clear(), which lets go of the buffer and with it the way to
    // reach the text.
    secureWipe(secret_);
    secret_.clear();
    messageSource_.clear();
    discovered_.reset();
    nothingFound_ = lightBrowserUnavailable_ = imapVerified_ = smtpVerified_ = false;
    step_ = provider.id == kOther ? Step::discovery : Step::credentials;
    Q_EMIT changed();
}

void MailAddAccountModel::selectProvider(const QString &providerId)
{
    if (busy_)
        return;
    if (const auto *provider = MailProviderRegistry::byId(providerId))
        select(*provider);
}

bool MailAddAccountModel::validEmail()
{
    if (MailProviderRegistry::emailDomain(address_))
        return true;
    setMessage(QString::fromUtf16(kIncompleteAddress));
    return false;
}

void MailAddAccountModel::detect()
{
    if (busy_ || !validEmail())
        return;
    if (const auto *provider = MailProviderRegistry::detect(address_)) {
        select(*provider);
        return;
    }
    selected_ = MailProviderRegistry::byId(kOther);
    secureWipe(secret_);
    secret_.clear();
    discovered_.reset();
    nothingFound_ = lightBrowserUnavailable_ = imapVerified_ = smtpVerified_ = false;
    step_ = Step::discovery;
    busy_ = true;
    messageSource_.clear();
    Q_EMIT changed();
    // Made at the first search and shared from then on: runDetect() holds its own reference while
    // it waits, and connectAccount() passes the same object on for the check of published servers.
    if (!discovery_)
        discovery_ = ports_.makeDiscovery ? std::shared_ptr<MailProviderDiscovery>(ports_.makeDiscovery())
                                          : std::make_shared<MailProviderDiscovery>();
    // The trimmed form is what ends up in discoveredFor_, and connectAccount() compares it with an
    // address trimmed the same way.
    runDetect(this, discovery_, address_.trimmed());
}

// Static and with its arguments by value, because the model can be destroyed while the search
// waits: the guarded pointer then turns null, and the shared discovery lives on in the coroutine.
QCoro::Task<void> MailAddAccountModel::runDetect(QPointer<MailAddAccountModel> self,
                                                 std::shared_ptr<MailProviderDiscovery> discovery, QString address)
{
    std::optional<DiscoveredMailSettings> found;
    bool failed = false;
    try {
        auto discovering = discovery->discover(address);
        found = co_await std::move(discovering);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    self->busy_ = false;
    // A provider recognised by the search is treated like a picked tile. select() empties
    // discovered_, so connectAccount() will take the servers from the provider's preset.
    if (!failed && found && found->provider && found->provider->availableForNewAccounts()) {
        if (const auto *row = MailProviderRegistry::byId(found->provider->id))
            self->select(*row);
        co_return;
    }
    self->discovered_ = failed ? std::nullopt : found;
    self->discoveredFor_ = address;
    self->nothingFound_ = failed || !found;
    if (!failed && found) {
        // Providers open to new accounts have returned above, so this one is closed to them;
        // selecting it lets connectAccount() answer that it is unavailable.
        if (found->provider)
            self->selected_ = MailProviderRegistry::byId(found->provider->id);
        // Asking for the secret takes a known provider or both servers. With IMAP alone the page
        // stays at discovery, and advanced() then fills in that server and leaves the SMTP host
        // empty with port 465.
        if (found->provider || (found->imap && found->smtp))
            self->step_ = Step::credentials;
    }
    Q_EMIT self->changed();
}

void MailAddAccountModel::advanced()
{
    if (busy_)
        return;
    const QString address = address_.trimmed();
    // Each value falls back on its own: a server that was not found gives an empty host, TLS and
    // port 993 or 465, and a missing user name gives the address. The secret of the credentials
    // step is not carried over into the password fields.
    const auto &found = discovered_;
    fields_[imapHostField] = found && found->imap ? found->imap->host() : QString();
    fields_[imapPortField] = QString::number(found && found->imap ? found->imap->port() : 993);
    fields_[imapUserField] = found && !found->imapUsername.isEmpty() ? found->imapUsername : address;
    fields_[imapPasswordField].clear();
    fields_[smtpHostField] = found && found->smtp ? found->smtp->host() : QString();
    fields_[smtpPortField] = QString::number(found && found->smtp ? found->smtp->port() : 465);
    fields_[smtpUserField] = found && !found->smtpUsername.isEmpty() ? found->smtpUsername : address;
    fields_[smtpPasswordField].clear();
    imapSecurity_ = found && found->imap ? found->imap->security() : MailTransportSecurity::tls;
    smtpSecurity_ = found && found->smtp ? found->smtp->security() : MailTransportSecurity::tls;
    step_ = Step::advanced;
    messageSource_.clear();
    Q_EMIT changed();
}

void MailAddAccountModel::setImapSecurity(const QString &security)
{
    if (busy_)
        return;
    imapSecurity_ = securityNamed(security);
    // The port follows the security and replaces a typed one: 993 for TLS, 143 for STARTTLS.
    fields_[imapPortField] = imapSecurity_ == MailTransportSecurity::tls ? QStringLiteral("993") : QStringLiteral("143");
    Q_EMIT changed();
}

void MailAddAccountModel::setSmtpSecurity(const QString &security)
{
    if (busy_)
        return;
    smtpSecurity_ = securityNamed(security);
    // The same for sending: 465 for TLS, 587 for STARTTLS.
    fields_[smtpPortField] = smtpSecurity_ == MailTransportSecurity::tls ? QStringLiteral("465") : QStringLiteral("587");
    Q_EMIT changed();
}

void MailAddAccountModel::applyPortAdvice()
{
    if (busy_)
        return;
    if (const auto port = MailEndpointPolicy::recommendedPort(anyNumber(fields_[imapPortField]), imapSecurity_, true))
        fields_[imapPortField] = QString::number(*port);
    if (const auto port = MailEndpointPolicy::recommendedPort(anyNumber(fields_[smtpPortField]), smtpSecurity_, false))
        fields_[smtpPortField] = QString::number(*port);
    Q_EMIT changed();
}

void MailAddAccountModel::help(bool system)
{
    if (busy_ || !selected_ || !selected_->helpUrl)
        return;
    bool opened = false;
    try {
        opened = ports_.help.open(*selected_->helpUrl, system);
    } catch (...) {
    }
    // A launch that threw ends here too, as opened is still false. The flag is set before
    // setMessage(), whose changed() signal makes the page read it.
    if (!opened) {
        lightBrowserUnavailable_ = true;
        setMessage(QString::fromUtf16(mailTextKey(u"轻量浏览器暂不可用，可以在系统浏览器查看官方帮助。")));
    }
}

void MailAddAccountModel::back()
{
    if (busy_ || step_ == Step::choose)
        return;
    step_ = Step::choose;
    secureWipe(secret_);
    secret_.clear();
    messageSource_.clear();
    Q_EMIT changed();
}

std::optional<MailAccountDisplayHint> MailAddAccountModel::hintFor(const QString &address) const
{
    if (!hint_)
        return std::nullopt;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 1 || (address.left(1) + QStringLiteral("***") + address.mid(at)).toLower() != hint_->maskedEmail.toLower())
        return std::nullopt;
    // A hint that already belongs to an open account must not be bound to a second one.
    for (const auto &account : repository_.accounts())
        if (sameMappingId(repository_.mappingId(account.id), hint_->localMappingId))
            return std::nullopt;
    return hint_;
}

void MailAddAccountModel::connectAccount()
{
    if (busy_)
        return;
    // From here on errors() reports, so the page shows its marks even when a check below ends the
    // attempt.
    validated_ = true;
    Q_EMIT changed();
    if (!validEmail() || !formValid())
        return;
    const QString address = address_.trimmed();
    const QString domain = *MailProviderRegistry::emailDomain(address);
    const auto *detected = MailProviderRegistry::detect(address);
    // A named provider accepts only its own domains, as the secret would otherwise go to servers
    // the address does not belong to. "other" is exempt from this check.
    if (selected_ && selected_->id != kOther && selected_->availableForNewAccounts()
        && !selected_->domains.contains(domain)) {
        setMessage(QString::fromUtf16(mailTextKey(u"此邮箱地址属于其他服务商，请使用自动识别。")));
        return;
    }
    if ((detected && !detected->availableForNewAccounts()) || (selected_ && !selected_->availableForNewAccounts())) {
        setMessage(QString::fromUtf16(kUnavailable));
        return;
    }
    // The table knows a provider other than the selected one, for example after the user chose
    // "other". select() switches to it and clears the secret, so the attempt ends here and the
    // user types that provider's code.
    if (detected && detected != selected_) {
        select(*detected);
        return;
    }
    // Settings found for another address (the address was edited since) would send this
    // password to that address's servers: look again for the address as it is now.
    if (step_ != Step::advanced && discovered_ && discoveredFor_ != address) {
        discovered_.reset();
        nothingFound_ = false;
        step_ = Step::discovery;
        messageSource_.clear();
        Q_EMIT changed();
        return;
    }

    busy_ = true;
    messageSource_.clear();
    // runConnect() reads these marks to tell a failure of the sending server, so those of an
    // earlier attempt must not remain.
    imapVerified_ = smtpVerified_ = false;
    Q_EMIT changed();

    std::optional<ImapSmtpAuthorization> authorization;
    std::optional<DiscoveredMailSettings> published;
    try {
        if (step_ == Step::advanced) {
            // formValid() has passed for this step, so both portNumber() results hold a value.
            // Host and user names lose surrounding spaces, while passwords are taken exactly as
            // typed.
            authorization.emplace(
                MailServerEndpoint(fields_[imapHostField].trimmed(), *portNumber(fields_[imapPortField]), imapSecurity_),
                MailServerEndpoint(fields_[smtpHostField].trimmed(), *portNumber(fields_[smtpPortField]), smtpSecurity_),
                fields_[imapUserField].trimmed(), fields_[imapPasswordField], fields_[smtpUserField].trimmed(),
                fields_[smtpPasswordField]);
        } else {
            // Servers from the search go first; without them the provider's preset for this
            // address is used. This path has one secret, which serves both servers.
            const DiscoveredMailSettings settings =
                discovered_ ? *discovered_
                            : MailProviderDiscovery::preset(
                                  selected_ ? *selected_ : *MailProviderRegistry::byId(kOther), address);
            if (!settings.imap || !settings.smtp)
                throw MailFailure(MailFailureCode::configuration);
            if (discovered_ && !discovered_->provider)
                published = settings;
            authorization.emplace(*settings.imap, *settings.smtp, settings.imapUsername, secret_,
                                  settings.smtpUsername, secret_);
        }
    } catch (...) {
        busy_ = false;
        setMessage(LocalMailRepository::failureLabel(std::current_exception()));
        return;
    }
    const std::optional<QString> providerId =
        selected_ && selected_->id != kOther ? std::optional<QString>(selected_->id) : std::nullopt;
    runConnect(this, &repository_, address, std::move(*authorization), hintFor(address), providerId, discovery_,
               std::move(published));
}

QCoro::Task<void> MailAddAccountModel::runConnect(QPointer<MailAddAccountModel> self, LocalMailRepository *repository,
                                                  QString address, ImapSmtpAuthorization authorization,
                                                  std::optional<MailAccountDisplayHint> hint,
                                                  std::optional<QString> providerId,
                                                  std::shared_ptr<MailProviderDiscovery> discovery,
                                                  std::optional<DiscoveredMailSettings> found)
{
    // Presets and hand-typed servers carry no `found` and go straight to the connection. Published
    // ones are checked again because a host name may resolve differently by now than it did during
    // the search.
    if (found && discovery) {
        auto checking = discovery->serversArePublic(*found);
        const bool stillPublic = co_await std::move(checking);
        if (!self)
            co_return;
        if (!stillPublic) {
            // As if nothing had been found: the user may still type the settings by hand.
            self->busy_ = false;
            self->discovered_.reset();
            self->nothingFound_ = true;
            self->step_ = Step::discovery;
            Q_EMIT self->changed();
            co_return;
        }
    }
    std::exception_ptr failure;
    try {
        auto connecting = repository->connectAccount(
            address, std::move(authorization), std::move(hint),
            [self](bool smtp) {
                // Called with true for SMTP and false for IMAP while the attempt is under way. The
                // model may be gone by then, and the attempt goes on without it.
                if (!self)
                    return;
                (smtp ? self->smtpVerified_ : self->imapVerified_) = true;
                Q_EMIT self->changed();
            },
            std::move(providerId));
        co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->busy_ = false;
    if (!failure) {
        self->clearSecrets(true);
        Q_EMIT self->changed();
        Q_EMIT self->closed();
        co_return;
    }
    QString text;
    try {
        // Rethrown to read its type and code. Cancellation and a refused login get their own
        // sentence; any other failure leaves the text empty for the choice below.
        std::rethrow_exception(failure);
    } catch (const MailFailure &error) {
        if (error.code() == MailFailureCode::cancelled)
            text = QString::fromUtf16(mailTextKey(u"授权已取消。"));
        else if (error.code() == MailFailureCode::authentication)
            text = QString::fromUtf16(mailTextKey(u"邮箱地址或授权码不正确。请确认已开启邮箱的客户端服务。"));
    } catch (...) {
    }
    // IMAP proved and SMTP not points at the sending side, which tells the user more than the
    // general label.
    if (text.isEmpty())
        text = self->imapVerified_ && !self->smtpVerified_ ? QString::fromUtf16(mailTextKey(u"无法连接到发件服务器，请检查发件服务是否开启。"))
                                                          : LocalMailRepository::failureLabel(failure);
    self->setMessage(text);
}

} // namespace corvane
