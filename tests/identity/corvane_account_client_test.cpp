/*
 * Drives the account client over real requests against a local account service and checks three
 * things after each call: the result or error, the token left in the store, and the requests the
 * service recorded. Tests usually sign a user in first, then change what the service, the store or
 * the next answer does and call the client again. Clients built on the same store share one
 * session, which is how a restart or a lost connection is played. Failures are compared as error
 * values through errorOf, while wait runs a task to its end and lets its exception through.
 */
#include "identity/corvane_account_client.h"

#include "support/account_service.h"
#include "support/memory_session_store.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using Error = CorvaneAccountError;
using namespace std::chrono_literals;

const QString kLogin = QStringLiteral("/api/account/login");
const QString kMfa = QStringLiteral("/api/account/login/mfa");
const QString kLogout = QStringLiteral("/api/account/logout");
const QString kProfile = QStringLiteral("/api/account/player-center/profile");
const QString kSync = QStringLiteral("/api/account/mail/sync");
// Sixty-four letters are a well-formed token, so an answer carrying it is refused for its other
// fields. With "!" appended it has 65 characters, still a fine length, and the character itself is
// what fails.
const QString kToken = QString(64, QLatin1Char('T'));

// The error `task` fails with, or nothing when it succeeds.
template <typename T>
std::optional<Error> errorOf(QCoro::Task<T> task)
{
    // Only CorvaneAccountFailure becomes a value. Another exception, such as FormatError, passes
    // through and fails the test, so an empty result does mean that the task finished.
    try {
        wait(std::move(task));
    } catch (const CorvaneAccountFailure &failure) {
        return failure.error();
    }
    return std::nullopt;
}

// The recorded requests hold UTF-8 strings and the client works with QString, so values are
// converted before they are compared or put into JSON.
std::string text(const QString &value)
{
    return toUtf8String(value);
}

// The service runs for the whole program; every test starts from a fresh state and a fresh client.
class AccountClientTest : public AccountServiceTest {
protected:

    void SetUp() override
    {
        // The base set-up comes first because the users below are added to the state it prepares.
        AccountServiceTest::SetUp();
        service_->addUser(QStringLiteral("alice"), QStringLiteral("wonder land"), QStringLiteral("alice@example.com"));
        // The one-time code makes bob the user with a second factor: beginSignIn gives him a
        // challenge id and no profile.
        service_->addUser(QStringLiteral("bob"), QStringLiteral("builder"), QStringLiteral("bob.b@example.org"),
                          Json{{"otp_code", "135790"}});
        makeClient(12s);
    }

    // Replaces the client but keeps the store, so a session that is already stored can be used by
    // the new client. The limit is the time allowed for a call.
    void makeClient(std::chrono::milliseconds limit)
    {
        client_ = std::make_unique<CorvaneAccountClient>(store_, service_->clientOptions(limit));
    }

    // Leaves alice's token in the store for the calls that follow. EXPECT is used because a fatal
    // ASSERT cannot return from a function with a result; a missing profile becomes an empty one.
    CorvaneProfile signInAlice()
    {
        const CorvaneSignInStart start = wait(client_->beginSignIn(QStringLiteral("alice"), QStringLiteral("wonder land")));
        EXPECT_FALSE(start.challengeId);
        return start.profile.value_or(CorvaneProfile{});
    }

    // Shared with each client a test builds, and read or overwritten directly through its token,
    // so it plays the device's storage across restarts.
    std::shared_ptr<MemorySessionStore> store_ = std::make_shared<MemorySessionStore>();
    std::unique_ptr<CorvaneAccountClient> client_;
};

// A sign-in without a second factor is two requests, the login and then a profile read with the
// new session. The store ends up with the token, and the profile returned carries the masked
// address.
TEST_F(AccountClientTest, SignsInWithoutSecondFactorAndKeepsOnlyTheToken)
{
    const CorvaneSignInStart start =
        wait(client_->beginSignIn(QStringLiteral("  alice \t"), QStringLiteral("wonder land")));
    ASSERT_TRUE(start.profile);
    EXPECT_FALSE(start.challengeId);
    EXPECT_EQ(*start.profile, (CorvaneProfile{QStringLiteral("alice"), QStringLiteral("a***@example.com")}));
    ASSERT_TRUE(store_->token);
    EXPECT_TRUE(CorvaneAccountClient::isTokenShaped(*store_->token));

    const Json requests = service_->requests();
    ASSERT_EQ(requests.size(), 2u);
    const Json &login = requests[0];
    EXPECT_EQ(login["method"], "POST");
    EXPECT_EQ(login["path"], text(kLogin));
    // The body is parsed before the comparison, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(login["body"].get<std::string>()),
              (Json{{"username", "alice"}, {"password", "wonder land"}, {"login_purpose", "WEB_ACCOUNT_2FA"}}))
        << "the user name goes without the white space around it";
    EXPECT_EQ(login["headers"]["Accept"], "application/json");
    EXPECT_EQ(login["headers"]["Cache-Control"], "no-store");
    EXPECT_EQ(login["headers"]["Content-Type"], "application/json; charset=utf-8");
    // There is no session yet at login, so no Authorization header may go out, not even an empty
    // one.
    EXPECT_FALSE(login["headers"].contains("Authorization"));
    const Json &profile = requests[1];
    EXPECT_EQ(profile["method"], "GET");
    EXPECT_EQ(profile["path"], text(kProfile));
    // This is the user whose session the service found in the request, which proves that the new
    // token was sent with the profile read.
    EXPECT_EQ(profile["session_user"], "alice");
    EXPECT_EQ(profile["body"], "");
    EXPECT_FALSE(profile["headers"].contains("Content-Type"));

    // The stored session is read back at the next start.
    CorvaneAccountClient again(store_, service_->clientOptions());
    EXPECT_EQ(wait(again.restore()), start.profile);
}

// The challenge id links the two steps, and no token may be stored until the second one succeeds.
// A wrong code leaves the challenge usable, a right one uses it up, and a used challenge gives the
// same error as a wrong code.
TEST_F(AccountClientTest, SecondFactorByChallengeRefusesAWrongCodeAndTakesTheRightOne)
{
    const CorvaneSignInStart start = wait(client_->beginSignIn(QStringLiteral("bob"), QStringLiteral("builder")));
    ASSERT_TRUE(start.challengeId);
    EXPECT_FALSE(start.profile);
    EXPECT_FALSE(store_->token);

    EXPECT_EQ(errorOf(client_->completeSignIn(*start.challengeId, QStringLiteral("000000"))), Error::secondFactorRequired);
    EXPECT_FALSE(store_->token);
    const CorvaneProfile profile = wait(client_->completeSignIn(*start.challengeId, QStringLiteral("135790")));
    EXPECT_EQ(profile, (CorvaneProfile{QStringLiteral("bob"), QStringLiteral("b***@example.org")}));
    EXPECT_TRUE(store_->token);
    const Json requests = service_->requests();
    // Request 0 is the login, so request 1 is the attempt with the wrong code.
    EXPECT_EQ(Json::parse(requests[1]["body"].get<std::string>()),
              (Json{{"auth_challenge_id", text(*start.challengeId)}, {"otp_code", "000000"}}));

    // A used challenge is gone.
    EXPECT_EQ(errorOf(client_->completeSignIn(*start.challengeId, QStringLiteral("135790"))), Error::secondFactorRequired);
}

TEST_F(AccountClientTest, RepeatedWrongPasswordsAreRateLimited)
{
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("alice"), QStringLiteral("wrong"))), Error::invalidCredentials);
    // The sixth attempt has the right password, so rateLimited shows that the five failures before
    // it decide the answer and not the password.
    EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("alice"), QStringLiteral("wonder land"))), Error::rateLimited);
    EXPECT_FALSE(store_->token);
}

// The service accepts the password here, but the flag on the account makes the client refuse it. A
// session already exists by then, so the client has to end it rather than just drop the token.
TEST_F(AccountClientTest, AccountsUnderReviewAreRefusedAndTheirNewSessionIsEnded)
{
    for (const char *flag : {"age_gate_required", "policy_update_required"}) {
        SCOPED_TRACE(flag);
        // The reset empties the request list, so in both rounds index 0 is the login and index 1
        // the logout.
        service_->reset();
        service_->addUser(QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("c@example.com"), Json{{flag, true}});
        EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("carol"), QStringLiteral("pw"))),
                  Error::accountReviewRequired);
        EXPECT_FALSE(store_->token);
        const Json requests = service_->requests();
        ASSERT_EQ(requests.size(), 2u) << "no profile read, one logout";
        EXPECT_EQ(requests[1]["path"], text(kLogout));
        EXPECT_EQ(requests[1]["session_user"], "carol") << "the logout carries the new session";
        EXPECT_EQ(requests[1]["body"], "{}");
    }
    // Dave is added without a reset. Only his error is checked, so the requests left from carol do
    // not matter.
    service_->addUser(QStringLiteral("dave"), QStringLiteral("pw"), QStringLiteral("d@example.com"),
                      Json{{"deletion_pending", true}});
    EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("dave"), QStringLiteral("pw"))), Error::accountReviewRequired);
}

// Both calls meet the same expired session but treat it differently. The settings pull reports
// sessionExpired and keeps the token; restore removes it and gives no profile instead of an error.
// The last pull fails with sessionExpired again, this time because no token is stored.
TEST_F(AccountClientTest, AnExpiredSessionIsForgottenByRestoreOnly)
{
    signInAlice();
    service_->expireSessions(QStringLiteral("alice"));
    EXPECT_EQ(errorOf(client_->pullMailSettings()), Error::sessionExpired);
    EXPECT_TRUE(store_->token) << "the sync calls leave the session in place";
    EXPECT_EQ(wait(client_->restore()), std::nullopt);
    EXPECT_FALSE(store_->token);
    EXPECT_EQ(errorOf(client_->pullMailSettings()), Error::sessionExpired);
}

TEST_F(AccountClientTest, RestoreKeepsTheSessionWhenTheServiceCannotBeReached)
{
    signInAlice();
    CorvaneAccountClient::Options options = service_->clientOptions();
    // Only the origin changes, to a loopback port where no service is expected to listen. The
    // store is shared, so this client has alice's token and does try to connect.
    options.origin = QStringLiteral("https://127.0.0.1:1");
    CorvaneAccountClient offline(store_, options);
    // An unreachable service says nothing about the session, so restore must fail with an error
    // here. An empty result would mean signed out, and dropping the token would force a new
    // sign-in after each outage.
    EXPECT_EQ(errorOf(offline.restore()), Error::serviceUnavailable);
    EXPECT_TRUE(store_->token);
}

// The result of signOut tells whether the session is known to be over at the service. The local
// token is removed in each of these cases, confirmed or not.
TEST_F(AccountClientTest, SignOutReportsWhetherTheServiceConfirmed)
{
    // Confirmed: the server session is gone too.
    signInAlice();
    const QString token = *store_->token;
    EXPECT_TRUE(wait(client_->signOut()));
    EXPECT_FALSE(store_->token);
    // The old token is put back by hand, so restore has something to ask about and the service
    // itself has to reject it.
    store_->token = token;
    EXPECT_EQ(wait(client_->restore()), std::nullopt) << "the service no longer knows the session";

    // Already expired at the service: as good as confirmed.
    signInAlice();
    service_->expireSessions(QStringLiteral("alice"));
    EXPECT_TRUE(wait(client_->signOut()));
    EXPECT_FALSE(store_->token);

    // Unreachable: only the device's copy goes.
    signInAlice();
    CorvaneAccountClient::Options options = service_->clientOptions();
    options.origin = QStringLiteral("https://127.0.0.1:1");
    CorvaneAccountClient offline(store_, options);
    EXPECT_FALSE(wait(offline.signOut()));
    EXPECT_FALSE(store_->token);

    // Nothing stored, or a stored value of the wrong shape: nothing to ask.
    EXPECT_TRUE(wait(client_->signOut()));
    store_->token = QStringLiteral("short");
    // The reset clears the earlier requests, so the zero below counts what the sign-out with the
    // short value sent.
    service_->reset();
    EXPECT_TRUE(wait(client_->signOut()));
    EXPECT_FALSE(store_->token);
    EXPECT_EQ(service_->requests().size(), 0u);
}

// The error code in the body decides, not the status: rate_limited gives rateLimited with 429 and
// with 200 alike. An unknown code, a code that is not text or a missing one falls back to
// serviceUnavailable. The later rows claim success but are unusable: ok as the text "true", a
// challenge id of 19 characters, one sent as a 20-digit number, and a token of 47 characters where
// 48 is the least.
TEST_F(AccountClientTest, EveryErrorCodeMapsToItsError)
{
    const struct {
        const char *path;
        int status;
        Json answer;
        Error expected;
    } cases[] = {
        {"/api/account/login", 401, {{"ok", false}, {"error", "invalid_credentials"}}, Error::invalidCredentials},
        {"/api/account/login", 401, {{"ok", false}, {"error", "totp_required"}}, Error::secondFactorRequired},
        {"/api/account/login", 401, {{"ok", false}, {"error", "otp_invalid"}}, Error::secondFactorRequired},
        {"/api/account/login", 401, {{"ok", false}, {"error", "challenge_invalid"}}, Error::secondFactorRequired},
        {"/api/account/login", 429, {{"ok", false}, {"error", "rate_limited"}}, Error::rateLimited},
        {"/api/account/login", 200, {{"ok", false}, {"error", "rate_limited"}}, Error::rateLimited},
        {"/api/account/login", 401, {{"error", "authentication_required"}}, Error::sessionExpired},
        {"/api/account/login", 403, {{"ok", false}, {"error", "deletion_pending"}}, Error::accountReviewRequired},
        {"/api/account/login", 409, {{"ok", false}, {"error", "revision_conflict"}}, Error::syncConflict},
        {"/api/account/login", 404, {{"ok", false}, {"error", "not_found"}}, Error::serviceUnavailable},
        {"/api/account/login", 400, {{"ok", false}, {"error", "something_new"}}, Error::serviceUnavailable},
        {"/api/account/login", 400, {{"ok", false}, {"error", 7}}, Error::serviceUnavailable},
        {"/api/account/login", 500, {{"ok", false}}, Error::serviceUnavailable},
        {"/api/account/login", 200, Json::object(), Error::serviceUnavailable},
        {"/api/account/login", 200, {{"ok", "true"}, {"session_token", text(kToken)}}, Error::serviceUnavailable},
        {"/api/account/login", 200, {{"ok", true}, {"status", "mfa_required"}, {"challenge_id", std::string(19, 'c')}},
         Error::serviceUnavailable},
        {"/api/account/login", 200, {{"ok", true}, {"status", "mfa_required"}, {"challenge_id", 12345678901234567890u}},
         Error::serviceUnavailable},
        {"/api/account/login", 200, {{"ok", true}, {"session_token", std::string(47, 't')}}, Error::serviceUnavailable},
        {"/api/account/login", 200, {{"ok", true}, {"session_token", text(kToken) + "!"}}, Error::serviceUnavailable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.dump());
        service_->reset();
        // The scripted answer stands in for the service's own on that path, so the user name and
        // password sent below have no influence on the result.
        service_->script({{"path", c.path}, {"status", c.status}, {"json", c.answer}});
        EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("alice"), QStringLiteral("pw"))), c.expected);
        // A refused login has to stop there. A second request would mean that the client took some
        // part of the answer for a session.
        EXPECT_EQ(service_->requests().size(), 1u) << "no profile read and no logout";
        EXPECT_FALSE(store_->token);
    }
}

// The same not_found code has two meanings. On the profile path it is a plain failure of the
// service; on the sync path it says that this account has no sync.
TEST_F(AccountClientTest, NotFoundMeansNoSyncOnlyOnTheSyncPath)
{
    signInAlice();
    service_->script({{"path", text(kProfile)}, {"status", 404}, {"json", {{"ok", false}, {"error", "not_found"}}}});
    EXPECT_EQ(errorOf(client_->restore()), Error::serviceUnavailable);
    service_->addUser(QStringLiteral("alice"), QStringLiteral("wonder land"), QStringLiteral("alice@example.com"),
                      Json{{"sync_unavailable", true}});
    EXPECT_EQ(errorOf(client_->pullMailSettings()), Error::syncUnavailable);
}

// Answers to a profile read that are not a usable answer, whatever they carry.
TEST_F(AccountClientTest, MalformedOversizedNonObjectAndRedirectingAnswersAreUnavailable)
{
    const std::string profile = R"({"ok": true, "username": "alice", "email": "alice@example.com", "pad": ")";
    // Builds a valid profile answer of exactly `total` bytes. The opening part has 72 bytes and
    // the closing quote and brace take 2, so 131072 needs 130998 fill characters. `total` must be
    // at least 74, or the unsigned subtraction wraps around.
    const auto padded = [&](int total) { return profile + std::string(total - profile.size() - 2, 'x') + "\"}"; };
    const struct {
        const char *name;
        Json answer;
        // Empty means that restore succeeds. That holds for the body of exactly 131072 bytes,
        // which also shows that the unknown "pad" key is ignored.
        std::optional<Error> expected;
    } cases[] = {
        {"a redirect with a valid body",
         {{"status", 302}, {"headers", {{"Location", "https://127.0.0.1:1/elsewhere"}}},
          {"json", {{"ok", true}, {"username", "alice"}, {"email", "a@b.c"}}}},
         Error::serviceUnavailable},
        {"a 307 redirect", {{"status", 307}, {"headers", {{"Location", "/api/account/player-center/profile"}}}, {"body", "{}"}},
         Error::serviceUnavailable},
        {"not JSON", {{"body", "<html>busy</html>"}}, Error::serviceUnavailable},
        {"truncated JSON", {{"body", R"({"ok": true, "username": "al)"}}, Error::serviceUnavailable},
        {"malformed UTF-8", {{"body_hex", "7b226f6b223a747275652c22757365726e616d65223a22ff222c22656d61696c223a22227d"}},
         Error::serviceUnavailable},
        {"an array", {{"json", Json::array({1, 2})}}, Error::serviceUnavailable},
        {"a text", {{"json", "ok"}}, Error::serviceUnavailable},
        {"a number", {{"body", "200"}}, Error::serviceUnavailable},
        {"an empty body", {{"body", ""}}, Error::serviceUnavailable},
        {"no email", {{"json", {{"ok", true}, {"username", "alice"}}}}, Error::serviceUnavailable},
        {"an empty user name", {{"json", {{"ok", true}, {"username", ""}, {"email", ""}}}}, Error::serviceUnavailable},
        {"a user name of 81", {{"json", {{"ok", true}, {"username", std::string(81, 'u')}, {"email", ""}}}},
         Error::serviceUnavailable},
        {"a body of exactly 131072 bytes", {{"body", padded(131072)}}, std::nullopt},
        {"a body one byte longer", {{"body", padded(131073)}}, Error::serviceUnavailable},
        {"a far longer body in pieces", {{"body", padded(200000)}, {"chunks", 20}}, Error::serviceUnavailable},
    };
    // Restore reads the profile only when a token is stored. No case below removes it, so one
    // sign-in serves them all.
    signInAlice();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const, so the path is added to a copy.
        Json answer = c.answer;
        answer["path"] = text(kProfile);
        service_->script(answer);
        EXPECT_EQ(errorOf(client_->restore()), c.expected);
        // A bad answer is no verdict on the session, so the token has to survive each case.
        EXPECT_TRUE(store_->token);
    }
    EXPECT_EQ(service_->count(QStringLiteral("/elsewhere")), 0);
}

// The limit covers the whole call and not the pause between pieces. In the second case a piece
// comes every 0.6 seconds, so a limit of 1.5 seconds on silence alone would never strike.
TEST_F(AccountClientTest, AStalledServiceHitsTheTimeLimit)
{
    makeClient(1500ms);
    signInAlice();
    const struct {
        const char *name;
        Json answer;
    } cases[] = {
        {"no head", {{"delay", 6}, {"json", {{"ok", true}, {"username", "alice"}, {"email", ""}}}}},
        {"a head and then a piece every 0.6 seconds",
         {{"chunks", 8}, {"chunk_interval", 0.6}, {"json", {{"ok", true}, {"username", "alice"}, {"email", ""}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Json answer = c.answer;
        answer["path"] = text(kProfile);
        service_->script(answer);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(errorOf(client_->restore()), Error::serviceUnavailable);
        // The bound separates the two outcomes: waiting for the server would take 6 seconds in the
        // first case and about 4.2 in the second (7 pauses of 0.6), while the limit ends the call
        // after about 1.5.
        EXPECT_LT(elapsed.elapsed(), 4000) << "the call ended with the limit, not with the server";
        EXPECT_TRUE(store_->token);
    }
}

TEST_F(AccountClientTest, ACertificateForAnotherNameIsRefused)
{
    // The service's own users sign in there; its test hooks are out of reach for the same reason.
    AccountService wrongName("wronghost");
    // The user name and password are valid at that service, so the failure has to come from the
    // connection and not from the login.
    CorvaneAccountClient client(store_, wrongName.clientOptions());
    EXPECT_EQ(errorOf(client.beginSignIn(QStringLiteral("demo"), QStringLiteral("corvane-demo"))),
              Error::serviceUnavailable);
    EXPECT_FALSE(store_->token);
}

// The client checks lengths and shapes before it sends anything. The user name is measured with
// its white space: one space, 79 letters and one space make 81, over the limit of 80, although the
// trimmed name would fit. A password may have 4096 characters, and 4097 is refused.
TEST_F(AccountClientTest, InputTheClientCanJudgeIsRefusedWithoutARequest)
{
    const struct {
        QString username;
        QString password;
    } refusedSignIns[] = {
        {QString(), QStringLiteral("pw")},
        {QStringLiteral(" \t "), QStringLiteral("pw")},
        {QStringLiteral(" ") + QString(79, QLatin1Char('a')) + QStringLiteral(" "), QStringLiteral("pw")},
        {QStringLiteral("alice"), QString()},
        {QStringLiteral("alice"), QString(4097, QLatin1Char('p'))},
    };
    for (const auto &c : refusedSignIns)
        EXPECT_EQ(errorOf(client_->beginSignIn(c.username, c.password)), Error::invalidCredentials) << c.username.size();
    const QString challenge(24, QLatin1Char('c'));
    // A code is exactly six ASCII digits. The full-width digits count as digits in Unicode but not
    // here, and the code with a leading space has six characters but only five digits.
    const QString refusedCodes[] = {QStringLiteral("12345"), QStringLiteral("1234567"), QStringLiteral("12a456"),
                                    QStringLiteral("１２３４５６"), QStringLiteral(" 12345")};
    for (const QString &code : refusedCodes)
        EXPECT_EQ(errorOf(client_->completeSignIn(challenge, code)), Error::secondFactorRequired) << text(code);
    EXPECT_EQ(errorOf(client_->completeSignIn(QString(19, QLatin1Char('c')), QStringLiteral("123456"))),
              Error::secondFactorRequired);
    EXPECT_EQ(service_->requests().size(), 0u);

    // The longest allowed values do go out.
    EXPECT_EQ(errorOf(client_->beginSignIn(QString(80, QLatin1Char('a')), QString(4096, QLatin1Char('p')))),
              Error::invalidCredentials);
    // The error is the same whether the client or the service refuses, so the request count is
    // what proves that these values went out.
    EXPECT_EQ(service_->requests().size(), 1u);
}

// A token that cannot be stored would leave a live session that nobody can use or end later, so
// the client logs it out at once. The token is in no store then, and the logout has to carry it
// from memory.
TEST_F(AccountClientTest, ASessionThatCannotBeStoredIsEndedAtTheService)
{
    store_->failWrites = true;
    EXPECT_EQ(errorOf(client_->beginSignIn(QStringLiteral("alice"), QStringLiteral("wonder land"))), Error::secureStorage);
    const Json requests = service_->requests();
    // The three requests are the login, the profile read and the logout, so the write to the store
    // is tried after the profile has been read.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2]["path"], text(kLogout));
    EXPECT_EQ(requests[2]["session_user"], "alice");

    store_->failWrites = false;
    // A store that cannot be read must not look like an empty one. Otherwise restore would report
    // a signed-out user and signOut would claim success with the token still there.
    store_->failReads = true;
    EXPECT_EQ(errorOf(client_->restore()), Error::secureStorage);
    EXPECT_EQ(errorOf(client_->signOut()), Error::secureStorage);
    EXPECT_EQ(errorOf(client_->pullMailSettings()), Error::secureStorage);
}

TEST_F(AccountClientTest, RestoreDropsAStoredValueOfTheWrongShapeWithoutAsking)
{
    // A token has 48 to 256 characters from a limited set. The values break one rule each or more:
    // 47 is too short, 257 too long, 48 letters with "=" have a bad character, and the JSON text
    // is both short and wrong in its characters.
    for (const QString &value : {QString(47, QLatin1Char('a')), QString(48, QLatin1Char('a')) + QLatin1Char('='),
                                 QString(257, QLatin1Char('a')), QStringLiteral("{\"token\":\"x\"}")}) {
        store_->token = value;
        EXPECT_EQ(wait(client_->restore()), std::nullopt);
        EXPECT_FALSE(store_->token);
    }
    EXPECT_EQ(service_->requests().size(), 0u);
    EXPECT_EQ(wait(client_->restore()), std::nullopt) << "nothing stored";
}

// Follows one document through its revisions: 0 before anything is stored, 1 after the patch, 2
// after the deletion. A deletion counts as a change too and does not go back to 0.
TEST_F(AccountClientTest, SettingsDocumentRevisionsConflictsAndDeletion)
{
    signInAlice();
    const MailLightSyncSnapshot empty = wait(client_->pullMailSettings());
    EXPECT_EQ(empty.revision, 0);
    EXPECT_EQ(empty.document, MailLightSyncDocument());

    // The client asks this function before it sends a change. False means that the change no
    // longer belongs to the current identity, and the call ends without a request.
    const auto always = [] { return true; };
    // The first argument is the revision the change is based on. Each key is a path into the
    // document and comes with a value and its time; the service returns the times apart from the
    // values, in fieldTimes.
    const MailLightSyncDelta theme(0, Json{{"preferences/theme", {{"value", "dark"}, {"updated_at", 1700}}}});
    const MailLightSyncSnapshot changed = wait(client_->patchMailSettings(theme, always));
    EXPECT_EQ(changed.revision, 1);
    EXPECT_EQ(changed.document.preferences(), (Json{{"theme", "dark"}}));
    EXPECT_EQ(changed.fieldTimes, (Json{{"preferences/theme", 1700}}));
    EXPECT_GT(changed.updatedAt, 0);
    const Json patch = service_->requests().back();
    EXPECT_EQ(patch["method"], "PATCH");
    EXPECT_EQ(Json::parse(patch["body"].get<std::string>()), theme.toJson());

    EXPECT_EQ(errorOf(client_->patchMailSettings(theme, always)), Error::syncConflict) << "revision 0 is stale now";

    // The delta below is based on revision 1, which is current, so a conflict cannot be the reason
    // for the refusal. The unchanged request count shows that nothing was sent.
    const int before = int(service_->requests().size());
    EXPECT_EQ(errorOf(client_->patchMailSettings(MailLightSyncDelta(1, theme.changes()), [] { return false; })),
              Error::serviceUnavailable);
    EXPECT_EQ(errorOf(client_->deleteMailSettings([] { return false; })), Error::serviceUnavailable);
    EXPECT_EQ(int(service_->requests().size()), before) << "a stale identity sends nothing";

    const MailLightSyncSnapshot deleted = wait(client_->deleteMailSettings(always));
    EXPECT_EQ(deleted.revision, 2);
    EXPECT_EQ(deleted.document, MailLightSyncDocument());
    EXPECT_GT(deleted.deletedAt, 0);
    EXPECT_EQ(service_->requests().back()["body"], "");

    // A document the parsers refuse passes through as their format error.
    Json refused = {{"ok", true}, {"revision", -1}, {"updated_at", 0}, {"deleted_at", 0}};
    refused["document"] = {{"preferences", Json::object()}, {"accounts", Json::array()}};
    refused["field_times"] = Json::object();
    service_->script({{"path", text(kSync)}, {"json", refused}});
    // errorOf does not catch FormatError, so the exception is caught here by hand. ADD_FAILURE
    // covers the case where the pull accepts the document.
    try {
        wait(client_->pullMailSettings());
        ADD_FAILURE() << "expected a format error";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Invalid sync response"));
    }
}

// Masking keeps the first character, puts three asterisks after it and adds the rest from the
// first "@" on, so a@b@c becomes a***@b@c. With nothing before or after the "@", or without one,
// the result is empty and no part of the input is shown.
TEST(CorvaneAccountModelTest, MasksTheEmailAndNamesFailuresWithoutDetail)
{
    const struct {
        const char *email;
        const char *masked;
    } masks[] = {
        {"alice@example.com", "a***@example.com"},
        {"a@b", "a***@b"},
        {"@example.com", ""},
        {"alice@", ""},
        {"no-at-sign", ""},
        {"", ""},
        {"张伟@example.cn", "张***@example.cn"},
        {"a@b@c", "a***@b@c"},
    };
    for (const auto &m : masks)
        EXPECT_EQ(CorvaneAccountClient::maskEmail(QString::fromUtf8(m.email)), QString::fromUtf8(m.masked)) << m.email;

    const struct {
        Error error;
        const char *what;
    } names[] = {
        {Error::invalidCredentials, "CorvaneAccountFailure(invalidCredentials)"},
        {Error::secondFactorRequired, "CorvaneAccountFailure(secondFactorRequired)"},
        {Error::rateLimited, "CorvaneAccountFailure(rateLimited)"},
        {Error::sessionExpired, "CorvaneAccountFailure(sessionExpired)"},
        {Error::serviceUnavailable, "CorvaneAccountFailure(serviceUnavailable)"},
        {Error::secureStorage, "CorvaneAccountFailure(secureStorage)"},
        {Error::accountReviewRequired, "CorvaneAccountFailure(accountReviewRequired)"},
        {Error::syncUnavailable, "CorvaneAccountFailure(syncUnavailable)"},
        {Error::syncConflict, "CorvaneAccountFailure(syncConflict)"},
    };
    for (const auto &n : names)
        EXPECT_STREQ(CorvaneAccountFailure(n.error).what(), n.what);

    EXPECT_TRUE(CorvaneAccountClient::isTokenShaped(QString(48, QLatin1Char('a'))));
    // Four characters repeated 64 times make 256, the longest token allowed, and show that "-" and
    // "_" belong to the set.
    EXPECT_TRUE(CorvaneAccountClient::isTokenShaped(QStringLiteral("A-_9").repeated(64)));
    EXPECT_FALSE(CorvaneAccountClient::isTokenShaped(QString(257, QLatin1Char('a'))));
    EXPECT_FALSE(CorvaneAccountClient::isTokenShaped(QString(47, QLatin1Char('a'))));
    // With the line break the length is 48, so the character alone must cause the refusal. A
    // pattern that tolerates a line break at the end would let it through.
    EXPECT_FALSE(CorvaneAccountClient::isTokenShaped(QString(47, QLatin1Char('a')) + QStringLiteral("\n")));
}

} // namespace
} // namespace corvane::testing
