#include "single_instance.h"

#include "core/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace corvane::host {

namespace {

const QByteArray kShowWindow = "show-window\n";
// How long a later start keeps trying to reach the first, which may still be starting up.
constexpr int kReachMs = 5000;
constexpr int kRetryMs = 50;

// The server's name: in the user's runtime folder, which nobody else can enter, one per data root.
QString serverName(const QString &root)
{
    const QByteArray hash = QCryptographicHash::hash(QDir(root).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    const QString name = QStringLiteral("corvane-mail-") + QString::fromLatin1(hash.toHex().left(24));
#ifdef Q_OS_WIN
    return name;
#else
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : QDir(runtime).filePath(name);
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString &root, QObject *parent)
    : QObject(parent), root_(root), lock_(QDir(root).filePath(QStringLiteral("instance.lock")))
{
    // A running program holds its lock for as long as it runs: only a lock whose process is
    // gone is stale.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    makePrivateDirectory(root_);
    const QString name = serverName(root_);
    if (lock_.tryLock(0)) {
        // A server file left by a killed start would refuse the name; the lock says it is dead.
        QLocalServer::removeServer(name);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        server_.listen(name);
        return true;
    }
    // A root that cannot hold the lock cannot hold mail either: the start-up screen says so.
    if (lock_.error() != QLockFile::LockFailedError)
        return true;
    // The first start may hold the lock before it listens: it is given a moment to.
    const QDeadlineTimer deadline(kReachMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kRetryMs)) {
            socket.write(kShowWindow);
            socket.waitForBytesWritten(kRetryMs * 10);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(kRetryMs);
    }
    return false;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            // Anything beyond the one request is ignored: a start has nothing else to say.
            if (socket->bytesAvailable() < kShowWindow.size())
                return;
            const bool asked = socket->read(kShowWindow.size()) == kShowWindow;
            socket->disconnectFromServer();
            if (asked)
                Q_EMIT windowRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace corvane::host
