#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "identity/mail_light_sync.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class CorvaneSessionStore;

// Why a call to the cloud account service did not succeed; each value has one user text.
enum class CorvaneAccountError {
    invalidCredentials,
    secondFactorRequired,
    rateLimited,
    sessionExpired,
    serviceUnavailable,
    secureStorage,
    accountReviewRequired,
    syncUnavailable,
    syncConflict,
};

QString corvaneAccountErrorName(CorvaneAccountError error);
// The Chinese source text shown for the error; screens look it up with mailText.
QString corvaneAccountErrorText(CorvaneAccountError error);

// The Chinese source text of the sign-in page's footnote, naming the service's host.
QString corvaneSignInFootnote();

// The one failure of the account client and the session store. Its text never carries a token,
// a password or anything the service sent.
class CorvaneAccountFailure : public CorvaneError {
public:
    explicit CorvaneAccountFailure(CorvaneAccountError error);
    CorvaneAccountError error() const noexcept { return error_; }

private:
    CorvaneAccountError error_;
};

// Who is signed in, as the personal center shows it.
struct CorvaneProfile {
    QString username;
    // The e-mail with all but the first character of its local part hidden, or empty.
    QString maskedEmail;

    friend bool operator==(const CorvaneProfile &, const CorvaneProfile &) = default;
};

// The first sign-in step's outcome: exactly one of the two is present.
struct CorvaneSignInStart {
    std::optional<QString> challengeId;
    std::optional<CorvaneProfile> profile;
};

// The only component that talks to the cloud account service. It keeps the session token in the
// session store, reads it from there for every call, and never hands it to a caller. Every
// failure is a CorvaneAccountFailure, except the format errors of the settings-sync parsers.
class CorvaneAccountClient {
public:
    struct Options {
        // The service's https origin, without a trailing slash.
        QString origin = defaultOrigin();
        // The trust anchors; tests give their own CA here. None is the system's, read at the first
        // call: reading them loads the TLS library, which the start-up screen should not wait for.
        std::optional<QSslConfiguration> tls;
        // How long one call may take, from the request to the last byte of the answer.
        std::chrono::milliseconds limit = std::chrono::seconds(12);
        Clock *clock = &Clock::system();
    };

    // A still-current check, asked just before a settings-sync change is sent.
    using StillCurrent = std::function<bool()>;

    explicit CorvaneAccountClient(std::shared_ptr<CorvaneSessionStore> sessions);
    CorvaneAccountClient(std::shared_ptr<CorvaneSessionStore> sessions, Options options);
    ~CorvaneAccountClient();

    // The origin this build talks to.
    static QString defaultOrigin();
    QString origin() const { return options_.origin; }

    QCoro::Task<CorvaneSignInStart> beginSignIn(QString username, QString password);
    QCoro::Task<CorvaneProfile> completeSignIn(QString challengeId, QString code);
    // The stored session's profile, or nothing when no usable session is stored.
    QCoro::Task<std::optional<CorvaneProfile>> restore();
    // True when the service confirmed the end of the session or it was already gone; false when
    // only the device's copy was removed.
    QCoro::Task<bool> signOut();

    QCoro::Task<MailLightSyncSnapshot> pullMailSettings();
    QCoro::Task<MailLightSyncSnapshot> patchMailSettings(MailLightSyncDelta delta, StillCurrent stillCurrent);
    QCoro::Task<MailLightSyncSnapshot> deleteMailSettings(StillCurrent stillCurrent);

    // Releases the HTTP client; no call may start afterwards.
    void close();

    // The token shape, checked every time a token is taken or sent.
    static bool isTokenShaped(const QString &token);
    // The shape of a second-factor code: six digits.
    static bool isCodeShaped(const QString &code);
    // The masked form of an e-mail as the personal center shows it.
    static QString maskEmail(const QString &email);

private:
    struct Call;

    QCoro::Task<Json> call(QString path, QString method, std::optional<QString> token, std::optional<Json> payload);
    QCoro::Task<CorvaneProfile> acceptLoginResponse(Json answer);
    QCoro::Task<CorvaneProfile> profile(QString token);
    QCoro::Task<QString> identityToken();
    QCoro::Task<void> revokeQuietly(QString token);

    // One session-store step; any failure of it is secureStorage.
    QCoro::Task<std::optional<QString>> readSession();
    QCoro::Task<void> writeSession(QString token);
    QCoro::Task<void> deleteSession();

    std::shared_ptr<CorvaneSessionStore> sessions_;
    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace corvane
