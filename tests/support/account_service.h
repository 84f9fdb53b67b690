#pragma once

#include "core/json.h"
#include "identity/corvane_account_client.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <ostream>

namespace corvane {

// Readable account errors in test failures.
inline void PrintTo(CorvaneAccountError error, std::ostream *out)
{
    *out << corvaneAccountErrorName(error).toStdString();
}

} // namespace corvane

namespace corvane::testing {

// The local cloud account service (tests/peers/account_service.py) with its test hooks, on
// 127.0.0.1 over TLS with a certificate of the mail peers' test CA. Each instance is a process
// of its own; the tests steer it through the hooks and read what it received.
class AccountService {
public:
    // `certificate` names the server certificate in the peers' certificate folder ("server" or
    // "wronghost"); the key file has the same name.
    explicit AccountService(const char *certificate = "server");
    ~AccountService();

    quint16 port() const { return port_; }
    QString origin() const;
    // Trusts only the test CA.
    QSslConfiguration tls() const;
    // Client options for this service: its origin, the test CA, and `limit` per call.
    CorvaneAccountClient::Options clientOptions(std::chrono::milliseconds limit = std::chrono::seconds(12)) const;

    // Forgets users, sessions, documents, scripted answers and the request log.
    void reset();
    // Adds a user; `extra` holds further fields ("otp_code", the review flags, "sync_unavailable").
    void addUser(const QString &username, const QString &password, const QString &email, Json extra = Json::object());
    // Every session of the user expires.
    void expireSessions(const QString &username);
    // The next request on answer["path"] gets this answer (see the service's usage).
    void script(Json answer);
    // The requests received since the last reset, oldest first, each with "method", "path",
    // "headers", "body" and "session_user". Holds secrets: compare it, never print it.
    Json requests() const;
    // How many requests reached `path` since the last reset.
    int count(const QString &path) const;

private:
    Json hook(const char *method, const QString &path, const Json &body) const;

    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
};

// A suite with one account service for all its tests, over the fixture `Base`; each test starts
// on a service that has forgotten everything.
template <typename Base = ::testing::Test>
class AccountServiceSuite : public Base {
protected:
    static void SetUpTestSuite() { service_ = new AccountService(); }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        Base::SetUp();
        service_->reset();
    }

    static inline AccountService *service_ = nullptr;
};

using AccountServiceTest = AccountServiceSuite<>;

} // namespace corvane::testing
