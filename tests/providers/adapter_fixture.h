/*
 * Gives adapter tests an account whose credentials sit in a memory-backed secret store, and an
 * adapter built on that same store. Each account() call writes the serialized authorization under
 * kAccountId and returns an Account that refers to it by that key, so call it before handing the
 * account to the adapter. Default endpoints take their ports from the shared MailPeers instance.
 */
#pragma once

#include "core/mail_failure.h"
#include "providers/imap_smtp_adapter.h"
#include "support/error_message.h"
#include "support/mail_peers.h"
#include "support/memory_secret_store.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace corvane::testing {

inline const QString kAccountId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// An adapter that trusts the test CA, with one account whose servers the test chooses.
class AdapterTest : public ::testing::Test {
protected:
    MailPeers &peers = MailPeers::instance();

    Account account(const QString &user, MailServerEndpoint imap, MailServerEndpoint smtp,
                    const QString &password = QStringLiteral("secret"))
    {
        secrets_->authorizations.insert(kAccountId, ImapSmtpAuthorization(imap, smtp, user, password, user, password).toJsonText());
        return Account{kAccountId, QStringLiteral("imap"), user + QStringLiteral("@localhost"), kAccountId};
    }
    Account account(const QString &user, const QString &password = QStringLiteral("secret"))
    {
        return account(user, imaps(), smtps(), password);
    }
    MailServerEndpoint imaps() const { return {QStringLiteral("localhost"), peers.port("IMAPS_PORT"), MailTransportSecurity::tls}; }
    MailServerEndpoint smtps() const { return {QStringLiteral("localhost"), peers.port("SMTPS_PORT"), MailTransportSecurity::tls}; }

    ImapSmtpAdapter::Options options()
    {
        ImapSmtpAdapter::Options options;
        options.tls = peers.tls();
        return options;
    }

    // Must stay declared before adapter_: members are initialised in declaration order, and the
    // adapter receives this pointer in its constructor.
    std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
    ImapSmtpAdapter adapter_{secrets_, options()};
};

} // namespace corvane::testing
