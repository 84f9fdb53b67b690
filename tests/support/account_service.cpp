/*
 * Runs a Python HTTPS service as a child process and steers it from the test. The constructor
 * blocks until the child prints its port, and the addresses used later are built from that port.
 * The calls that change or read the service's state go through hook(), which sends one request,
 * spins a local event loop until the answer comes, and throws on failure.
 */
#include "support/account_service.h"

#include "support/mail_peers.h"
#include "support/wait.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <stdexcept>

namespace corvane::testing {

AccountService::AccountService(const char *certificate) : process_(std::make_unique<QProcess>())
{
    MailPeers &peers = MailPeers::instance();
    const QString name = QString::fromLatin1(certificate);
    // Only the child's error output goes straight to the test's own; standard output stays
    // readable here, because the port arrives on it.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(CORVANE_TEST_PEERS_SCRIPTS "/account_service.py"), QStringLiteral("--cert"),
                     peers.certificate((name + QStringLiteral(".pem")).toLatin1().constData()), QStringLiteral("--key"),
                     peers.certificate((name + QStringLiteral(".key")).toLatin1().constData()),
                     QStringLiteral("--test-hooks")});
    if (!process_->waitForStarted(patience))
        throw std::runtime_error("the account service did not start");
    // A read may deliver just part of a line, so this waits until a whole one is buffered. Each
    // wait gets the full time limit anew.
    while (!process_->canReadLine()) {
        if (!process_->waitForReadyRead(patience))
            throw std::runtime_error("the account service did not report its port");
    }
    const QByteArray line = process_->readLine().trimmed();
    if (!line.startsWith("READY "))
        throw std::runtime_error("the account service did not get ready");
    // Skips the six characters of "READY ", so "READY 41873" gives port 41873.
    port_ = static_cast<quint16>(line.mid(6).toUInt());
}

AccountService::~AccountService()
{
    process_->kill();
    process_->waitForFinished(5000);
}

QString AccountService::origin() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
}

QSslConfiguration AccountService::tls() const
{
    return MailPeers::instance().tls();
}

CorvaneAccountClient::Options AccountService::clientOptions(std::chrono::milliseconds limit) const
{
    CorvaneAccountClient::Options options;
    options.origin = origin();
    options.tls = tls();
    options.limit = limit;
    return options;
}

Json AccountService::hook(const char *method, const QString &path, const Json &body) const
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(origin() + path));
    request.setSslConfiguration(tls());
    request.setRawHeader("Content-Type", "application/json");
    // A null body would be dumped as the text "null", so it is sent as no bytes at all; an empty
    // object still goes out as "{}".
    const std::string text = body.is_null() ? std::string() : body.dump();
    QNetworkReply *reply = network.sendCustomRequest(request, method, QByteArray::fromStdString(text));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    loop.exec();
    // The timer quits the same loop as the reply, and a reply cut short by it has no error yet, so
    // both checks are needed. On a throw, `network` still deletes the reply, its child.
    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("a test hook of the account service failed");
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return Json::parse(answer.constData(), answer.constData() + answer.size());
}

void AccountService::reset()
{
    hook("POST", QStringLiteral("/_test/reset"), Json::object());
}

void AccountService::addUser(const QString &username, const QString &password, const QString &email, Json extra)
{
    // The three named arguments overwrite fields of the same name in `extra`.
    extra["username"] = toUtf8String(username);
    extra["password"] = toUtf8String(password);
    extra["email"] = toUtf8String(email);
    hook("POST", QStringLiteral("/_test/users"), extra);
}

void AccountService::expireSessions(const QString &username)
{
    hook("POST", QStringLiteral("/_test/expire"), Json{{"username", toUtf8String(username)}});
}

void AccountService::script(Json answer)
{
    hook("POST", QStringLiteral("/_test/script"), answer);
}

Json AccountService::requests() const
{
    return hook("GET", QStringLiteral("/_test/log"), Json())["requests"];
}

int AccountService::count(const QString &path) const
{
    // Fetches the whole log on each call and counts exact matches of the path.
    int found = 0;
    for (const Json &request : requests()) {
        if (request["path"] == toUtf8String(path))
            ++found;
    }
    return found;
}

} // namespace corvane::testing
