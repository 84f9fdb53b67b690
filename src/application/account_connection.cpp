/*
 * Connects password-based mail accounts and keeps the display hints that go with them. The
 * LocalMailRepository methods only forward to Core, where connecting is one job marked by busy:
 * check the input, create an encrypted vault, store the authorization, verify it with the server,
 * then save the account and add it to the open ones. A failure on that path destroys the new vault
 * again. Hints sit in one list, bindings ties an account id to a hint's mapping id, and both are
 * saved together.
 */
#include "application/local_mail_repository.h"

#include "application/local_mail_repository_core.h"
#include "core/mail_failure.h"
#include "core/mail_models.h"
#include "core/secure_random.h"
#include "core/secure_wipe.h"
#include "platform/mail_account_display_store.h"
#include "providers/mail_provider_registry.h"


namespace corvane {

namespace {

// The two services whose IMAP servers accept OAuth only; this build signs in with passwords.
const QStringList kOAuthOnlyImapHosts{QStringLiteral("imap.gmail.com"), QStringLiteral("outlook.office365.com")};
// Limits what is saved, not the list in memory: a save takes the first 20 hints.
constexpr int kSavedHints = 20;

// A null provider, as when no known one matches, gives false.
bool requiresOAuth(const MailProviderDefinition *provider)
{
    return provider && (provider->authentication == MailAuthentication::googleOAuth ||
                        provider->authentication == MailAuthentication::microsoftOAuth);
}

QString endpointText(const MailServerEndpoint &endpoint)
{
    return endpoint.host() + QLatin1Char(':') + QString::number(endpoint.port()) + QStringLiteral(" · ") +
           enumName(endpoint.security());
}

} // namespace

QString newLocalId()
{
    QByteArray bytes = secureRandomBytes(16);
    // Sets the version and variant bits of a version 4 UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
    // in byte 8 becomes 0xBF. The other 122 bits stay random.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    secureWipe(bytes);
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

// Returns Core's task without being a coroutine itself; the arguments are moved into Core's
// by-value parameters, which live as long as that task runs.
QCoro::Task<void> LocalMailRepository::connectAccount(QString address, ImapSmtpAuthorization authorization,
                                                      std::optional<MailAccountDisplayHint> hint,
                                                      MailProviderAdapter::StageHandler onStage,
                                                      std::optional<QString> providerId)
{
    return core_->connectAccount(std::move(address), std::move(authorization), std::move(hint), std::move(onStage),
                                 std::move(providerId));
}

QCoro::Task<LocalMailRepository::ServerDetails> LocalMailRepository::accountServerDetails(QString accountId)
{
    return core_->accountServerDetails(std::move(accountId));
}

QCoro::Task<void> LocalMailRepository::restoreAccountDisplay() { return core_->restoreAccountDisplay(); }

QCoro::Task<void> LocalMailRepository::applyAccountDisplay(QList<MailAccountDisplayHint> hints)
{
    return core_->applyAccountDisplay(std::move(hints));
}

QString LocalMailRepository::mappingId(const QString &accountId) const { return core_->mappingId(accountId); }

QCoro::Task<void> LocalMailRepository::Core::connectAccount(QString address, ImapSmtpAuthorization authorization,
                                                            std::optional<MailAccountDisplayHint> hint,
                                                            MailProviderAdapter::StageHandler onStage,
                                                            std::optional<QString> providerId)
{
    // Keeps Core alive across every co_await, even if the repository lets go of it meanwhile.
    auto self = shared_from_this();
    if (busy)
        throw StateError(QStringLiteral("Account job active"));
    if (!isMailAddressShaped(address))
        throw MailFailure(MailFailureCode::configuration);
    // OAuth can show up in four places, and one is enough to refuse: the address, the chosen
    // provider, tokens in the authorization, or the IMAP host. The host check catches a custom
    // domain served by imap.gmail.com; it is lower-cased because host names ignore case.
    const MailProviderDefinition *detected = MailProviderRegistry::detect(address);
    if (requiresOAuth(detected) || requiresOAuth(MailProviderRegistry::byId(providerId.value_or(QString()))) ||
        authorization.oauthTokens() || kOAuthOnlyImapHosts.contains(authorization.imap().host().toLower()))
        throw MailFailure(MailFailureCode::unsupported);

    // The checks above throw before this point and so leave busy and status untouched. From here
    // on, both the failure and the success path have to clear busy, or later connections would be
    // refused.
    busy = true;
    status = QStringLiteral("正在验证加密连接…");
    notify();

    // Only what this attempt made is taken back: a vault that was already there, or a key slot
    // that was already filled, belongs to someone else.
    std::optional<AccountStoragePaths> createdVault;
    std::unique_ptr<EncryptedAccountDatabase> database;
    std::exception_ptr failure;
    try {
        const QString id = newLocalId();
        connecting = id;
        auto locating = AccountStoragePaths::onDevice(ports.storage, id);
        const AccountStoragePaths paths = co_await std::move(locating);
        auto creating = vaults.create(paths);
        database = co_await std::move(creating);
        // Set only after creation has succeeded, so a failed create leaves it empty and the
        // cleanup destroys nothing.
        createdVault = paths;

        // The store wipes the text once its write is done; a copy kept here would outlive it.
        auto storing = ports.secrets->writeProviderAuthorization(id, authorization.toJsonText());
        co_await std::move(storing);

        // A provider named by the caller wins over the one detected from the address; with
        // neither, the account is filed under "imap".
        const QString chosenProvider = providerId ? *providerId
                                       : detected ? detected->id
                                                  : QStringLiteral("imap");
        const Account account{id, chosenProvider, address, id};
        // An empty handler is replaced by one that does nothing, since calling an empty function
        // object would throw.
        auto verifying = ports.adapter->verifyAccount(account, onStage ? onStage : [](bool) {});
        const QList<Mailbox> mailboxes = co_await std::move(verifying);
        // Nothing is written to the database until the server has accepted the account. Ownership
        // of the database then moves into the open entry.
        database->saveAccount(account, address);
        database->saveMailboxes(mailboxes);
        open.push_back(makeEntry(account, std::move(database)));
    } catch (...) {
        // The exception is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the cleanup has to wait.
        failure = std::current_exception();
    }
    connecting.reset();
    if (failure) {
        // The database is closed and released before the vault it belongs to is destroyed.
        if (database)
            database->close();
        database.reset();
        if (createdVault) {
            auto destroying = vaults.destroyStoppedAccount(*createdVault);
            try {
                co_await std::move(destroying);
            } catch (...) {
                // The failure that stopped the connection is what the caller needs to see.
            }
        }
        status = LocalMailRepository::failureLabel(failure);
        // Cleared before notify and resumePending, so that neither runs while the failed job still
        // counts as active.
        busy = false;
        notify();
        resumePending();
        std::rethrow_exception(failure);
    }

    // The last entry is the one just added: on the success path nothing suspends between the push
    // and this line.
    const QString id = open.back()->account.id;
    // Two accounts bound to one hint would make every later settings document invalid.
    if (hint) {
        // With account A bound to hint m1, connecting B with m1 finds it taken: B stays connected
        // but gets no binding, and its mapping id remains its own account id.
        const bool taken = std::any_of(open.begin(), open.end(), [&](const Entry &entry) {
            return sameMappingId(mappingId(entry->account.id), hint->localMappingId);
        });
        if (!taken) {
            bindings.insert(id, hint->localMappingId);
            storeHint(hints, *hint);
            auto saving = saveHints();
            try {
                co_await std::move(saving);
            } catch (...) {
                // The account is connected; its hint is saved again with the next change.
            }
        }
    }

    status = QStringLiteral("邮箱已连接");
    busy = false;
    notify();
    // The account is already open and busy is cleared, so an error from this refresh reaches the
    // caller without undoing the connection.
    auto refreshing = refresh(false, false);
    co_await std::move(refreshing);
}

QCoro::Task<LocalMailRepository::ServerDetails> LocalMailRepository::Core::accountServerDetails(QString accountId)
{
    auto self = shared_from_this();
    const bool isOpen = std::any_of(open.begin(), open.end(),
                                    [&](const Entry &entry) { return entry->account.id == accountId; });
    if (!isOpen)
        throw MailFailure(MailFailureCode::configuration);
    auto reading = ports.secrets->readProviderAuthorization(accountId);
    std::optional<QString> text = co_await std::move(reading);
    if (!text)
        throw MailFailure(MailFailureCode::authentication);
    // The stored text holds the sign-in secret, so it is wiped as soon as it is parsed, and also
    // when parsing throws.
    const ImapSmtpAuthorization authorization = [&] {
        try {
            const auto parsed = ImapSmtpAuthorization::fromJson(parseJson(*text));
            secureWipe(*text);
            return parsed;
        } catch (...) {
            secureWipe(*text);
            throw;
        }
    }();
    co_return ServerDetails{{QStringLiteral("收件服务器"), endpointText(authorization.imap())},
                            {QStringLiteral("发件服务器"), endpointText(authorization.smtp())}};
}

QString LocalMailRepository::Core::mappingId(const QString &accountId) const
{
    // An account without a binding is its own mapping id.
    return bindings.value(accountId, accountId);
}

// The result points into hints and is null when none matches; use it before hints changes or the
// coroutine suspends, as either may leave it dangling.
const MailAccountDisplayHint *LocalMailRepository::Core::hintOf(const QString &accountId) const
{
    const QString id = mappingId(accountId);
    for (const MailAccountDisplayHint &hint : hints) {
        if (sameMappingId(hint.localMappingId, id))
            return &hint;
    }
    return nullptr;
}

void LocalMailRepository::Core::storeHint(QList<MailAccountDisplayHint> &into, const MailAccountDisplayHint &hint)
{
    // Two hints of one mapping id could never be saved.
    for (MailAccountDisplayHint &stored : into) {
        // A match is replaced in place and keeps its position, which matters because saves take
        // hints from the front.
        if (sameMappingId(stored.localMappingId, hint.localMappingId)) {
            stored = hint;
            return;
        }
    }
    into.append(hint);
}

QCoro::Task<void> LocalMailRepository::Core::saveHints()
{
    auto self = shared_from_this();
    auto saving = ports.displayStore->save(hints.mid(0, kSavedHints), bindings);
    co_await std::move(saving);
}

QCoro::Task<void> LocalMailRepository::Core::restoreAccountDisplay()
{
    auto self = shared_from_this();
    try {
        auto loading = ports.displayStore->load();
        auto loaded = co_await std::move(loading);
        // Assigned only after the load has succeeded, so a failed one leaves both as they were and
        // notifies nobody.
        bindings = loaded.bindings;
        hints = loaded.hints;
    } catch (...) {
        // A damaged entry is overwritten by the next save; until then the accounts show plainly.
        co_return;
    }
    notify();
}

QCoro::Task<void> LocalMailRepository::Core::applyAccountDisplay(QList<MailAccountDisplayHint> given)
{
    auto self = shared_from_this();
    // Shown only once saved: shown but not saved, the settings sync would read the service's
    // values back from the accounts as changes made here. Either way the screens are told.
    QList<MailAccountDisplayHint> next = hints;
    // Merged into a copy, so hints itself is unchanged while the save is pending and stays so if
    // it fails.
    for (const MailAccountDisplayHint &hint : given)
        storeHint(next, hint);
    // Held back until notify has run, then thrown on to the caller.
    std::exception_ptr failure;
    try {
        auto saving = ports.displayStore->save(next.mid(0, kSavedHints), bindings);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Laid over what is there now: a connection may have stored a hint meanwhile.
        for (const MailAccountDisplayHint &hint : given)
            storeHint(hints, hint);
    }
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane
