/*
 * Reaches the mail servers that were started for the run, and gives tests their users, messages
 * and certificates on them. The constructor follows a file named in the environment to the folder
 * of the peers and loads its settings into env_, which nearly every other method reads for paths
 * and ports. A test claims a user first, then fills the mailbox through a script or doveadm. What
 * the servers did is read back from their log, their process list and the files they leave, and
 * failures of the helper programs surface as exceptions.
 */
#include "support/mail_peers.h"

#include "support/wait.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>

namespace corvane::testing {

namespace {
QString peersScripts()
{
    return QStringLiteral(CORVANE_TEST_PEERS_SCRIPTS);
}

// Blocks until the program ends and returns its standard output. A run longer than 60 seconds or a
// non-zero exit code throws, with the command line and its standard error in the message.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                                  QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

// One object per test program, so that users_ counts on across its tests. If the constructor
// throws, the static stays unbuilt and the next call tries again.
MailPeers &MailPeers::instance()
{
    static MailPeers peers;
    return peers;
}

MailPeers::MailPeers()
{
    QFile pointer(qEnvironmentVariable("CORVANE_PEERS_FILE"));
    if (!pointer.open(QIODevice::ReadOnly))
        throw std::runtime_error("CORVANE_PEERS_FILE does not name the peers of this run");
    // The file holds a path as text; a line break at its end would otherwise become part of every
    // path built from dir_.
    dir_ = QString::fromUtf8(pointer.readAll()).trimmed();
    QFile ports(dir_ + QStringLiteral("/ports.env"));
    if (!ports.open(QIODevice::ReadOnly))
        throw std::runtime_error("the peers are not running");
    for (const QByteArray &line : ports.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only the first '=' separates, so "A=b=c" stores "b=c" under "A". Lines without a name
        // before the '=', blank ones among them, are skipped.
        if (equals > 0)
            env_.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
}

// A name that ports.env does not hold gives 0, as its empty value does not parse as a number.
quint16 MailPeers::port(const char *name) const
{
    return static_cast<quint16>(env_.value(QString::fromLatin1(name)).toUInt());
}

QString MailPeers::certificate(const char *file) const
{
    return env_.value(QStringLiteral("CERTS")) + QLatin1Char('/') + QString::fromLatin1(file);
}

QSslConfiguration MailPeers::tls() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This replaces the default list of authorities instead of adding to it, so certificates from
    // public authorities are refused.
    configuration.setCaCertificates(QSslCertificate::fromPath(certificate("ca.pem")));
    return configuration;
}

QString MailPeers::addUser()
{
    // A user whose mail folder does not exist yet has never been used; making it claims the user.
    // Test programs running at the same time race for the same numbers: only the one whose mkdir
    // succeeds has the user, the others go on to the next number.
    const QString mail = env_.value(QStringLiteral("DOVECOT")) + QStringLiteral("/mail/");
    while (true) {
        // Counting starts at user1, and a number is never tried twice by this object, whether or
        // not it was free.
        const QString user = QStringLiteral("user%1").arg(++users_);
        if (QFileInfo::exists(mail + user))
            continue;
        try {
            // mkdir runs as uid and gid 5000, so the folder belongs to that user and not to the
            // one running the tests. It is called without -p because it has to fail when the
            // folder is already there.
            run(QStringLiteral("setpriv"), {QStringLiteral("--reuid=5000"), QStringLiteral("--regid=5000"),
                                            QStringLiteral("--clear-groups"), QStringLiteral("mkdir"), mail + user});
        } catch (const std::exception &) {
            // If the folder exists now, another program took it between the check and mkdir. If it
            // still does not, mkdir failed for some other reason, and trying further numbers could
            // loop forever.
            if (QFileInfo::exists(mail + user))
                continue;
            throw;
        }
        return user;
    }
}

// Runs under the same ids as the mkdir in addUser, so the script can write into the user's folder
// and the files it makes have the same owner.
void MailPeers::seed(const QString &user, int count, bool samples, bool fresh)
{
    QStringList arguments{QStringLiteral("--reuid=5000"), QStringLiteral("--regid=5000"), QStringLiteral("--clear-groups"),
                          QStringLiteral("/usr/bin/python3"), peersScripts() + QStringLiteral("/seed_maildir.py"),
                          env_.value(QStringLiteral("DOVECOT")) + QStringLiteral("/mail/") + user + QStringLiteral("/Maildir"),
                          QString::number(count)};
    if (samples)
        arguments << QStringLiteral("--samples");
    if (fresh)
        arguments << QStringLiteral("--new");
    run(QStringLiteral("setpriv"), arguments);
}

// Has its own process handling because run() offers no way to feed standard input.
void MailPeers::save(const QString &user, const QByteArray &message) const
{
    QProcess process;
    process.start(QStringLiteral("doveadm"),
                  {QStringLiteral("-c"), env_.value(QStringLiteral("DOVECOT")) + QStringLiteral("/dovecot.conf"),
                   QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), QStringLiteral("INBOX")});
    process.write(message);
    // doveadm reads the message up to the end of its input; with the channel left open it would
    // wait for more until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error("doveadm save failed");
}

QString MailPeers::doveadm(const QStringList &arguments) const
{
    return run(QStringLiteral("doveadm"),
               QStringList{QStringLiteral("-c"), env_.value(QStringLiteral("DOVECOT")) + QStringLiteral("/dovecot.conf")} +
                   arguments);
}

// Returns the last count read, which may be above atLeast, or below it once the deadline has
// passed; the caller has to compare. The log is read at least once, even when atLeast is 0.
int MailPeers::logins(const QString &user, int atLeast) const
{
    // Dovecot's log process writes a moment after the login, later still on a loaded machine: read
    // until the count is there or plainly will not come.
    const QByteArray marker = "Login: user=<" + user.toUtf8() + ">,";
    // Kept outside the loop so that a round in which the log cannot be opened leaves the previous
    // count standing.
    int count = 0;
    QDeadlineTimer deadline(patience);
    do {
        QFile log(env_.value(QStringLiteral("DOVECOT")) + QStringLiteral("/dovecot.log"));
        if (log.open(QIODevice::ReadOnly))
            count = static_cast<int>(log.readAll().count(marker));
        if (count >= atLeast)
            break;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return count;
}

// Throws if a process is still listed when the patience runs out, so a caller that gets control
// back can rely on the connections being gone.
void MailPeers::kick(const QString &user) const
{
    // doveadm only asks the processes to go: the connection is closed once Dovecot's own process
    // for it has ended, which a busy machine takes its time over.
    doveadm({QStringLiteral("kick"), user});
    QDeadlineTimer deadline(patience);
    while (!imapProcesses(user).isEmpty()) {
        if (deadline.hasExpired())
            throw std::runtime_error("the kicked user is still connected");
        QThread::msleep(20);
    }
}

// SIGSTOP freezes the processes without ending them and SIGCONT wakes them. Having none to signal
// is an error, since the test would otherwise go on as if the server had been paused.
void MailPeers::pause(const QString &user, bool paused) const
{
    const QList<int> processes = imapProcesses(user);
    if (processes.isEmpty())
        throw std::runtime_error("the user has no IMAP process to pause or resume");
    for (const int pid : processes)
        ::kill(pid, paused ? SIGSTOP : SIGCONT);
}

// Reads the pids out of doveadm's listing, where each line holds fields such as "username=user3
// pid=412"; that line gives 412 for user3. An empty list means that no connection was found.
QList<int> MailPeers::imapProcesses(const QString &user) const
{
    const QString listing =
        doveadm({QStringLiteral("-f"), QStringLiteral("flow"), QStringLiteral("who"), QStringLiteral("-1"), user});
    QList<int> processes;
    for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Compares the whole field, so that user1 does not pick up the processes of user10.
        if (!fields.contains(QStringLiteral("username=") + user))
            continue;
        for (const QString &field : fields) {
            if (field.startsWith(QLatin1String("pid=")))
                processes.append(field.mid(4).toInt());
        }
    }
    return processes;
}

namespace {
// Reads the matching files in order of their names. A file that cannot be opened is left out, and
// a missing folder gives an empty list.
QList<QByteArray> readAll(const QString &dir, const QString &pattern)
{
    QDir out(dir);
    QList<QByteArray> contents;
    for (const QString &name : out.entryList({pattern}, QDir::Files, QDir::Name)) {
        QFile file(out.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            contents << file.readAll();
    }
    return contents;
}
} // namespace

QList<QByteArray> MailPeers::acceptedMessages() const
{
    return readAll(env_.value(QStringLiteral("SMTP_OUT")), QStringLiteral("*.eml"));
}

// Goes through the same files as acceptedMessages, but keeps the name of each so that it can find
// the envelope beside the message.
QList<MailPeers::Accepted> MailPeers::acceptedContaining(const QByteArray &marker) const
{
    QDir out(env_.value(QStringLiteral("SMTP_OUT")));
    QList<Accepted> found;
    for (const QString &name : out.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile message(out.filePath(name));
        if (!message.open(QIODevice::ReadOnly))
            continue;
        Accepted accepted{message.readAll(), {}};
        if (!accepted.message.contains(marker))
            continue;
        // chopped(4) takes off ".eml", so "0007.eml" leads to "0007.json". A message whose
        // envelope cannot be opened is still returned, with the envelope empty.
        QFile envelope(out.filePath(name.chopped(4) + QStringLiteral(".json")));
        if (envelope.open(QIODevice::ReadOnly))
            accepted.envelope = envelope.readAll();
        found << accepted;
    }
    return found;
}

} // namespace corvane::testing
