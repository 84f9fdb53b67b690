/*
 * Signs a user in to the account service over HTTPS, keeps the session token in the session store
 * and exchanges mail settings with it. Public operations check their input, then go through
 * call(), which sends one request and returns the JSON answer or throws. A sign-in runs
 * beginSignIn(), then completeSignIn() if a challenge came back; both end in
 * acceptLoginResponse(), which stores the token last. Later operations read the token back from
 * the store. close() drops the network manager, after which call() refuses to send.
 */
#include "identity/corvane_account_client.h"

#include "core/one_shot_signal.h"
#include "identity/corvane_session_store.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace corvane {

namespace {

const QString kLoginPath = QStringLiteral("/api/account/login");
const QString kSecondFactorPath = QStringLiteral("/api/account/login/mfa");
const QString kLogoutPath = QStringLiteral("/api/account/logout");
const QString kProfilePath = QStringLiteral("/api/account/player-center/profile");
const QString kSyncPath = QStringLiteral("/api/account/mail/sync");

// Counts the bytes of a whole answer, not of one chunk: a body of exactly 131072 bytes passes, one
// byte more is refused.
constexpr qint64 kAnswerByteLimit = 131072;
// Applies to the name the user types as well as to the name the service returns in a profile.
constexpr int kUsernameLimit = 80;
constexpr int kPasswordLimit = 4096;
constexpr int kChallengeMin = 20;
constexpr int kChallengeMax = 256;

// Anchoring makes the pattern cover the whole string, so a valid run of characters inside a longer
// or multi-line text does not match. The permitted characters are all ASCII, which is what lets
// call() put the token into a header with toLatin1().
const QRegularExpression kTokenShape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{48,256}")));
const QRegularExpression kCodeShape(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{6}")));

[[noreturn]] void fail(CorvaneAccountError error)
{
    throw CorvaneAccountFailure(error);
}

struct ErrorCode {
    const char *code;
    CorvaneAccountError error;
};

// Maps the service's error codes to the errors shown to the user. Several codes may share one
// error: a wrong code and an invalid challenge both end as secondFactorRequired.
const ErrorCode kErrorCodes[] = {
    {"invalid_credentials", CorvaneAccountError::invalidCredentials},
    {"totp_required", CorvaneAccountError::secondFactorRequired},
    {"otp_invalid", CorvaneAccountError::secondFactorRequired},
    {"challenge_invalid", CorvaneAccountError::secondFactorRequired},
    {"rate_limited", CorvaneAccountError::rateLimited},
    {"authentication_required", CorvaneAccountError::sessionExpired},
    {"deletion_pending", CorvaneAccountError::accountReviewRequired},
    {"revision_conflict", CorvaneAccountError::syncConflict},
};

// Picks the error from the answer's "error" member alone; the HTTP status plays no part. A
// missing, non-string or unknown code becomes serviceUnavailable.
CorvaneAccountError errorOf(const Json &answer, const QString &path)
{
    const auto found = answer.find("error");
    if (found == answer.end() || !found->is_string())
        return CorvaneAccountError::serviceUnavailable;
    const std::string &code = found->get_ref<const std::string &>();
    for (const auto &known : kErrorCodes) {
        if (code == known.code)
            return known.error;
    }
    // The same code on another path stays serviceUnavailable, since only for the sync path does it
    // say that syncing is not available.
    if (code == "not_found" && path == kSyncPath)
        return CorvaneAccountError::syncUnavailable;
    return CorvaneAccountError::serviceUnavailable;
}

// Accepts only a JSON true. A missing key, the number 1 or the string "true" counts as false, so
// an answer without a proper "ok" is never taken as a success.
bool isTrue(const Json &answer, const char *key)
{
    const auto found = answer.find(key);
    return found != answer.end() && found->is_boolean() && found->get<bool>();
}

// A missing member and one of another type look the same to the caller: both give nothing. An
// empty string is still returned as a value, so callers that need content check for it themselves.
std::optional<QString> textOf(const Json &answer, const char *key)
{
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string())
        return std::nullopt;
    return fromUtf8String(found->get_ref<const std::string &>());
}

// Network-level trouble (no answer, TLS refused, aborted) as opposed to an HTTP status the
// service chose, which Qt reports with codes from 200 on.
bool transportFailed(QNetworkReply::NetworkError error)
{
    // In Qt's numbering a refused connection is 1 and counts as failed, while a 404 is 203 and
    // does not, so the JSON body of an error answer is still parsed for its code.
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

} // namespace

QString corvaneAccountErrorName(CorvaneAccountError error)
{
    // There is no default case, so a compiler that checks enum switches can point out a new value
    // without a name. The return after the switch covers a number outside the enum.
    switch (error) {
    case CorvaneAccountError::invalidCredentials: return QStringLiteral("invalidCredentials");
    case CorvaneAccountError::secondFactorRequired: return QStringLiteral("secondFactorRequired");
    case CorvaneAccountError::rateLimited: return QStringLiteral("rateLimited");
    case CorvaneAccountError::sessionExpired: return QStringLiteral("sessionExpired");
    case CorvaneAccountError::serviceUnavailable: return QStringLiteral("serviceUnavailable");
    case CorvaneAccountError::secureStorage: return QStringLiteral("secureStorage");
    case CorvaneAccountError::accountReviewRequired: return QStringLiteral("accountReviewRequired");
    case CorvaneAccountError::syncUnavailable: return QStringLiteral("syncUnavailable");
    case CorvaneAccountError::syncConflict: return QStringLiteral("syncConflict");
    }
    return {};
}

QString corvaneAccountErrorText(CorvaneAccountError error)
{
    switch (error) {
    case CorvaneAccountError::invalidCredentials: return QStringLiteral("账号或密码不正确，请重新输入。");
    case CorvaneAccountError::secondFactorRequired: return QStringLiteral("请输入逐岚令当前的 6 位动态码。");
    case CorvaneAccountError::rateLimited: return QStringLiteral("尝试过于频繁，请稍后再试。");
    case CorvaneAccountError::sessionExpired: return QStringLiteral("登录已过期，请重新登录。");
    case CorvaneAccountError::serviceUnavailable: return QStringLiteral("账号服务暂不可用，请检查网络后重试。");
    case CorvaneAccountError::secureStorage: return QStringLiteral("设备安全存储暂不可用，登录凭据未保存。");
    case CorvaneAccountError::accountReviewRequired:
        return QStringLiteral("请先在官网完成账号资格、条款或账号状态确认，再返回登录。");
    case CorvaneAccountError::syncUnavailable: return QStringLiteral("暂时无法同步，本机设置保持不变。");
    case CorvaneAccountError::syncConflict: return QStringLiteral("其他设备已更新设置，请稍后重试同步。");
    }
    return {};
}

QString corvaneSignInFootnote()
{
    // The host is joined in as an adjacent string literal at compile time, so the macro has to
    // expand to a string literal.
    return QStringLiteral(u"账号服务：" CORVANE_ACCOUNT_SERVICE_HOST u"\n登录只提供个人中心；邮件仍保存在本机。");
}

// The text holds just the error's name, for example CorvaneAccountFailure(rateLimited), so it can
// be logged without exposing account data.
CorvaneAccountFailure::CorvaneAccountFailure(CorvaneAccountError error)
    : CorvaneError(QStringLiteral("CorvaneAccountFailure(") + corvaneAccountErrorName(error) + QLatin1Char(')')),
      error_(error)
{
}

CorvaneAccountClient::CorvaneAccountClient(std::shared_ptr<CorvaneSessionStore> sessions)
    : CorvaneAccountClient(std::move(sessions), Options())
{
}

CorvaneAccountClient::CorvaneAccountClient(std::shared_ptr<CorvaneSessionStore> sessions, Options options)
    : sessions_(std::move(sessions)), options_(std::move(options)),
      network_(std::make_unique<QNetworkAccessManager>())
{
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
CorvaneAccountClient::~CorvaneAccountClient() = default;

QString CorvaneAccountClient::defaultOrigin()
{
    return QStringLiteral(CORVANE_ACCOUNT_SERVICE_ORIGIN);
}

void CorvaneAccountClient::close()
{
    // Deleting the manager deletes its replies. Their destroyed signal wakes a waiting call(),
    // which then finds its reply pointer null and fails with serviceUnavailable instead of waiting
    // for the time limit.
    network_.reset();
}

bool CorvaneAccountClient::isTokenShaped(const QString &token)
{
    return kTokenShape.match(token).hasMatch();
}

bool CorvaneAccountClient::isCodeShaped(const QString &code)
{
    return kCodeShape.match(code).hasMatch();
}

QString CorvaneAccountClient::maskEmail(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0 || at >= email.size() - 1)
        return {};
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

// What one exchange has seen so far; shared with the reply's handlers, which may outlive the
// waiting coroutine's interest but never the exchange.
struct CorvaneAccountClient::Call {
    // Also the context object of the reply's connections, so these are cut when the exchange is
    // destroyed and a late signal cannot reach freed state.
    OneShotSignal ended;
    QByteArray body;
    bool overflow = false;
    bool timedOut = false;
};

// Sends one request and waits until it finishes, its reply is destroyed or the time limit passes.
// An empty method means POST with a payload and GET without one. Only an object answer with a 2xx
// status and "ok" true is returned; everything else throws. The parameters are taken by value
// because the coroutine still needs them after it has been suspended.
QCoro::Task<Json> CorvaneAccountClient::call(QString path, QString method, std::optional<QString> token,
                                             std::optional<Json> payload)
{
    static const QStringList paths{kLoginPath, kSecondFactorPath, kLogoutPath, kProfilePath, kSyncPath};
    if (!paths.contains(path) || (token && !isTokenShaped(*token)))
        fail(CorvaneAccountError::serviceUnavailable);
    // An explicit method is accepted only for the sync path, and there only PATCH or DELETE. Other
    // callers pass an empty method and leave the choice to the payload.
    if (!method.isEmpty() &&
        (path != kSyncPath || (method != QLatin1String("PATCH") && method != QLatin1String("DELETE"))))
        fail(CorvaneAccountError::serviceUnavailable);
    if (!network_)
        fail(CorvaneAccountError::serviceUnavailable);
    if (method.isEmpty())
        method = payload ? QStringLiteral("POST") : QStringLiteral("GET");

    QNetworkRequest request(QUrl(options_.origin + path));
    request.setSslConfiguration(options_.tls ? *options_.tls : QSslConfiguration::defaultConfiguration());
    // Redirects are not followed, so a token or password is not sent on to another address. The
    // 3xx status then arrives here and is refused below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Answers belong to one session, so they are neither taken from a cache nor saved to one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Cache-Control", "no-store");
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toLatin1());
    QByteArray body;
    if (payload) {
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        const std::string text = payload->dump();
        body = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }

    auto exchange = std::make_shared<Call>();
    // A QPointer, because close() can delete the reply during the wait.
    QPointer<QNetworkReply> reply = network_->sendCustomRequest(request, method.toLatin1(), body);
    Call *state = exchange.get();
    QObject::connect(reply, &QNetworkReply::readyRead, &state->ended, [state, reply] {
        if (!reply || state->overflow)
            return;
        const QByteArray chunk = reply->readAll();
        // Checked before the chunk is appended, so the buffer never grows past the limit: with
        // 131000 bytes held, a chunk of 100 makes 131100 and aborts the request.
        if (state->body.size() + chunk.size() > kAnswerByteLimit) {
            state->overflow = true;
            reply->abort();
            return;
        }
        state->body += chunk;
    });
    QObject::connect(reply, &QNetworkReply::finished, &state->ended, [state] { state->ended.fire(); });
    // A client closed mid-call takes its replies with it.
    QObject::connect(reply, &QObject::destroyed, &state->ended, [state] { state->ended.fire(); });
    // One timer spans the whole exchange and is not restarted by arriving data, so a slow trickle
    // cannot stretch the call. The flag is set before abort(), which itself emits finished; firing
    // again afterwards ends the wait even when the reply is already gone.
    const auto timer = options_.clock->schedule(options_.limit, false, [state, reply] {
        state->timedOut = true;
        if (reply)
            reply->abort();
        state->ended.fire();
    });

    auto ending = state->ended.wait();
    co_await std::move(ending);

    // Has to come before the reply is used below: after close() the pointer is null, and Qt clears
    // it before emitting destroyed.
    if (!reply)
        fail(CorvaneAccountError::serviceUnavailable);
    // The manager does not delete finished replies by default, so each exit from here on has to
    // release this one. deleteLater() is used because the coroutine may be running inside the
    // reply's own finished signal, where a direct delete is not allowed.
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    if (exchange->timedOut || exchange->overflow || transportFailed(reply->error()))
        fail(CorvaneAccountError::serviceUnavailable);
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        fail(CorvaneAccountError::serviceUnavailable);
    // Picks up bytes that no readyRead handler has taken; they count towards the same limit.
    const QByteArray rest = reply->readAll();
    if (exchange->body.size() + rest.size() > kAnswerByteLimit)
        fail(CorvaneAccountError::serviceUnavailable);
    exchange->body += rest;

    const int status = statusValue.toInt();
    if (status >= 300 && status <= 399)
        fail(CorvaneAccountError::serviceUnavailable);
    // The parser refuses malformed UTF-8 as well as malformed JSON.
    const Json answer = Json::parse(exchange->body.constData(), exchange->body.constData() + exchange->body.size(),
                                    nullptr, false);
    // With exceptions turned off, a failed parse gives a discarded value, which is not an object.
    // An empty body and a top-level array or string end here as well.
    if (!answer.is_object())
        fail(CorvaneAccountError::serviceUnavailable);
    // A 2xx answer without "ok" true is still an error: status 200 with the error "rate_limited"
    // gives rateLimited.
    if (status >= 200 && status <= 299 && isTrue(answer, "ok"))
        co_return answer;
    fail(errorOf(answer, path));
}

QCoro::Task<std::optional<QString>> CorvaneAccountClient::readSession()
{
    try {
        auto reading = sessions_->read();
        co_return co_await std::move(reading);
    } catch (...) {
    }
    // Reached only after a caught exception, since success returns from inside the try. Whatever
    // the store threw, the caller sees secureStorage.
    fail(CorvaneAccountError::secureStorage);
}

QCoro::Task<void> CorvaneAccountClient::writeSession(QString token)
{
    try {
        auto writing = sessions_->write(token);
        co_await std::move(writing);
        co_return;
    } catch (...) {
    }
    fail(CorvaneAccountError::secureStorage);
}

QCoro::Task<void> CorvaneAccountClient::deleteSession()
{
    try {
        auto removing = sessions_->remove();
        co_await std::move(removing);
        co_return;
    } catch (...) {
    }
    fail(CorvaneAccountError::secureStorage);
}

// Sends the name and password, and returns either a challenge for completeSignIn() or the profile
// of a finished sign-in, never both. Input that fails the checks is reported as invalidCredentials
// without a request.
QCoro::Task<CorvaneSignInStart> CorvaneAccountClient::beginSignIn(QString username, QString password)
{
    const QString trimmed = username.trimmed();
    // Emptiness is judged on the trimmed name but length on the typed one, so 79 letters with two
    // spaces around them make 81 and are refused. The password is sent as typed, spaces included.
    if (trimmed.isEmpty() || username.size() > kUsernameLimit || password.isEmpty() || password.size() > kPasswordLimit)
        fail(CorvaneAccountError::invalidCredentials);
    Json payload = Json::object();
    payload["username"] = toUtf8String(trimmed);
    payload["password"] = toUtf8String(password);
    payload["login_purpose"] = "WEB_ACCOUNT_2FA";
    auto calling = call(kLoginPath, {}, std::nullopt, std::move(payload));
    const Json answer = co_await std::move(calling);

    const auto status = answer.find("status");
    if (status != answer.end() && status->is_string() && status->get_ref<const std::string &>() == "mfa_required") {
        const std::optional<QString> challenge = textOf(answer, "challenge_id");
        if (!challenge || challenge->size() < kChallengeMin || challenge->size() > kChallengeMax)
            fail(CorvaneAccountError::serviceUnavailable);
        co_return CorvaneSignInStart{*challenge, std::nullopt};
    }
    auto accepting = acceptLoginResponse(answer);
    const CorvaneProfile profile = co_await std::move(accepting);
    co_return CorvaneSignInStart{std::nullopt, profile};
}

QCoro::Task<CorvaneProfile> CorvaneAccountClient::completeSignIn(QString challengeId, QString code)
{
    // A code that is not six digits gives the same error as one the service rejects, so the user
    // is asked again without a request being spent.
    if (challengeId.size() < kChallengeMin || challengeId.size() > kChallengeMax || !isCodeShaped(code))
        fail(CorvaneAccountError::secondFactorRequired);
    Json payload = Json::object();
    payload["auth_challenge_id"] = toUtf8String(challengeId);
    payload["otp_code"] = toUtf8String(code);
    auto calling = call(kSecondFactorPath, {}, std::nullopt, std::move(payload));
    const Json answer = co_await std::move(calling);
    auto accepting = acceptLoginResponse(answer);
    co_return co_await std::move(accepting);
}

// Turns a successful login answer into a stored session. The token is written only after the
// account checks and the profile request have passed, so a sign-in that fails there leaves nothing
// on the device.
QCoro::Task<CorvaneProfile> CorvaneAccountClient::acceptLoginResponse(Json answer)
{
    const std::optional<QString> token = textOf(answer, "session_token");
    if (!token || !isTokenShaped(*token))
        fail(CorvaneAccountError::serviceUnavailable);

    // A catch block may not contain co_await, so the exception is kept here and the revocation
    // runs after the try.
    std::exception_ptr failure;
    std::optional<CorvaneProfile> profile;
    try {
        if (isTrue(answer, "age_gate_required") || isTrue(answer, "policy_update_required"))
            fail(CorvaneAccountError::accountReviewRequired);
        auto reading = this->profile(*token);
        profile = co_await std::move(reading);
        auto storing = writeSession(*token);
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The new session must not outlive a sign-in that did not finish.
        auto revoking = revokeQuietly(*token);
        co_await std::move(revoking);
        // The caller gets the original reason, whatever came of the revocation.
        std::rethrow_exception(failure);
    }
    co_return std::as_const(*profile);
}

// Asks the service to end the session and swallows every failure, so it cannot replace the error
// that acceptLoginResponse() is about to rethrow.
QCoro::Task<void> CorvaneAccountClient::revokeQuietly(QString token)
{
    try {
        auto calling = call(kLogoutPath, {}, token, Json::object());
        co_await std::move(calling);
    } catch (...) {
    }
}

QCoro::Task<CorvaneProfile> CorvaneAccountClient::profile(QString token)
{
    auto calling = call(kProfilePath, {}, token, std::nullopt);
    const Json answer = co_await std::move(calling);
    const std::optional<QString> username = textOf(answer, "username");
    const std::optional<QString> email = textOf(answer, "email");
    // The e-mail has to be present as a string but may be one that cannot be masked; the masked
    // form is then empty. The full address is not kept in the profile.
    if (!username || username->isEmpty() || username->size() > kUsernameLimit || !email)
        fail(CorvaneAccountError::serviceUnavailable);
    co_return CorvaneProfile{*username, maskEmail(*email)};
}

QCoro::Task<std::optional<CorvaneProfile>> CorvaneAccountClient::restore()
{
    auto reading = readSession();
    const std::optional<QString> token = co_await std::move(reading);
    if (!token)
        co_return std::nullopt;
    // A stored value of the wrong shape could never be sent, so it is removed and treated as no
    // session.
    if (!isTokenShaped(*token)) {
        auto removing = deleteSession();
        co_await std::move(removing);
        co_return std::nullopt;
    }
    bool expired = false;
    try {
        auto asking = profile(*token);
        co_return co_await std::move(asking);
    } catch (const CorvaneAccountFailure &failure) {
        // Only an expired session removes the stored token. Other failures, such as a lost
        // network, are passed on and leave it in place for a later try.
        if (failure.error() != CorvaneAccountError::sessionExpired)
            throw;
        expired = true;
    }
    // The removal waits until after the handler because co_await is not allowed inside a catch
    // block.
    if (expired) {
        auto removing = deleteSession();
        co_await std::move(removing);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CorvaneAccountClient::signOut()
{
    // The token is read first because it is still needed for the logout request after its removal.
    // Removing it before that request means a network failure cannot leave the device signed in.
    // If the removal fails, secureStorage is thrown and the service is not asked.
    auto reading = readSession();
    const std::optional<QString> token = co_await std::move(reading);
    auto removing = deleteSession();
    co_await std::move(removing);
    if (!token || !isTokenShaped(*token))
        co_return true;
    try {
        auto calling = call(kLogoutPath, {}, *token, Json::object());
        co_await std::move(calling);
        co_return true;
    } catch (const CorvaneAccountFailure &failure) {
        // An expired session is already over for the service, so it counts as confirmed; other
        // failures report that only the device's copy is gone.
        co_return failure.error() == CorvaneAccountError::sessionExpired;
    }
}

// Reads the token afresh for each sync request, so a sign-out in between is noticed. A missing or
// misshapen token is reported as sessionExpired.
QCoro::Task<QString> CorvaneAccountClient::identityToken()
{
    auto reading = readSession();
    const std::optional<QString> token = co_await std::move(reading);
    if (!token || !isTokenShaped(*token))
        fail(CorvaneAccountError::sessionExpired);
    co_return std::as_const(*token);
}

QCoro::Task<MailLightSyncSnapshot> CorvaneAccountClient::pullMailSettings()
{
    auto taking = identityToken();
    const QString token = co_await std::move(taking);
    auto calling = call(kSyncPath, {}, token, std::nullopt);
    const Json answer = co_await std::move(calling);
    co_return MailLightSyncSnapshot::parse(answer);
}

QCoro::Task<MailLightSyncSnapshot> CorvaneAccountClient::patchMailSettings(MailLightSyncDelta delta,
                                                                           StillCurrent stillCurrent)
{
    // Rebuilt before the first wait, so a delta its constructor refuses ends the call before the
    // store or the network is touched.
    const MailLightSyncDelta checked(delta.revision(), delta.changes());
    auto taking = identityToken();
    const QString token = co_await std::move(taking);
    // Asked after the token has been read, because the settings may have changed during that wait.
    // An empty function counts as not current, so nothing is sent without a check.
    if (!stillCurrent || !stillCurrent())
        fail(CorvaneAccountError::serviceUnavailable);
    auto calling = call(kSyncPath, QStringLiteral("PATCH"), token, checked.toJson());
    const Json answer = co_await std::move(calling);
    co_return MailLightSyncSnapshot::parse(answer);
}

QCoro::Task<MailLightSyncSnapshot> CorvaneAccountClient::deleteMailSettings(StillCurrent stillCurrent)
{
    auto taking = identityToken();
    const QString token = co_await std::move(taking);
    // The same check as for a patch: it follows the wait for the token and directly precedes the
    // request.
    if (!stillCurrent || !stillCurrent())
        fail(CorvaneAccountError::serviceUnavailable);
    auto calling = call(kSyncPath, QStringLiteral("DELETE"), token, std::nullopt);
    const Json answer = co_await std::move(calling);
    co_return MailLightSyncSnapshot::parse(answer);
}

} // namespace corvane
