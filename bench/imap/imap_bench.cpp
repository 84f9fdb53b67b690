// IMAP figures against a Dovecot inbox of 50,000 messages over loopback TLS: the adapter's
// first synchronisation, a no-change refresh, one page back, a 200 KB body and the memory of the
// no-change refresh; then the protocol floors of the same steps with a minimal raw client.
// Then the figures at internet distance, through a proxy of our own that delays every chunk by a
// fixed time in each direction: a no-change refresh of the running app (adapter, engine and
// database), a body on a warm session, a refresh after 100 flag changes, and the logins that 100
// operations cost.
// Starts its own peers with tests/peers/peers-up.sh and stops them at the end.
#include "core/mail_failure.h"
#include "providers/imap_smtp_adapter.h"
#include "storage/encrypted_account_database.h"
#include "support/figures.h"
#include "support/large_database.h"
#include "support/stopwatch.h"
#include "sync/mail_sync_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

const QString kAccountId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
// The seed script gets this count, while the code addresses message 50,001 (kMessages + 1) as the
// last one. That is the 200 KB message the body figures fetch.
constexpr int kMessages = 50000;

// Keeps the login in memory in place of a keyring. The adapters share it through a shared_ptr, so
// `authorization` has to be set before the first operation runs. Writes and deletes are accepted
// and dropped, and there is no database key to read.
class BenchSecrets final : public AccountSecretStore {
public:
    QString authorization;
    QCoro::Task<std::optional<QByteArray>> readDatabaseKey(QString) override { co_return std::nullopt; }
    QCoro::Task<void> writeDatabaseKey(QString, QByteArray) override { co_return; }
    QCoro::Task<std::optional<QString>> readProviderAuthorization(QString) override
    {
        co_return std::optional<QString>(authorization);
    }
    QCoro::Task<void> writeProviderAuthorization(QString, QString) override { co_return; }
    QCoro::Task<void> deleteProviderAuthorization(QString) override { co_return; }
    QCoro::Task<void> deleteAccountSecrets(QString) override { co_return; }
};

// Drives a coroutine to its end from plain code and hands back its value or rethrows its
// exception. T cannot be void, because the result is held in a std::optional; callers with nothing
// to return use bool.
template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    QEventLoop loop;
    // The wrapper takes its pointers as parameters, which are copied into the coroutine frame.
    // Captures would belong to the temporary closure, which is gone after this statement, while
    // the coroutine may still be suspended. The locals pointed to stay valid because run() does
    // not return before the task has settled.
    auto settle = [](QCoro::Task<T> t, std::optional<T> *out, std::exception_ptr *error, QEventLoop *l) -> QCoro::Task<void> {
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *error = std::current_exception();
        }
        l->quit();
    }(std::move(task), &value, &failure, &loop);
    // A QCoro task starts at once and may finish without suspending. quit() has then already been
    // called on a loop that was not running, which has no effect, and exec() would wait forever.
    if (!value && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

// Runs a program to its end and returns what it wrote to standard output; its error output goes
// straight to this process's own. A non-zero exit code ends the whole benchmark with status 1, so
// callers need not check anything.
QString shell(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(600000);
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        std::exit(1);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes a copy, so the caller's order of measurements stays as it was. With an even count it picks
// the upper of the two middle values: of 10 runs, index 5, the sixth smallest. The list must not
// be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads one kB figure of this process. `field` includes the colon: for "VmRSS:" a line "VmRSS:
// 61234 kB" is cut after the name, trimmed and split, which gives 61234. The result is -1 when no
// line starts with the field.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// Writing 5 sets the kernel's peak resident size (VmHWM) back to the current resident size, so
// that a later reading covers only what happened after this call.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The least a client can do: one socket, blocking reads, nothing parsed beyond the tag.
class RawClient {
public:
    // Returns once the server's greeting has been read. Timing the constructor therefore covers
    // TCP, TLS and greeting, and the first command finds no greeting left in the buffer.
    RawClient(const QSslConfiguration &tls, quint16 port)
    {
        socket_.setSslConfiguration(tls);
        socket_.connectToHostEncrypted(QStringLiteral("localhost"), port);
        socket_.waitForEncrypted(10000);
        readUntil("* OK");
    }
    // Sends one command and blocks until its tagged answer, returning all lines up to and
    // including it. The space after the tag is part of the match: "r1 " does not match a line that
    // starts with "r10 ".
    QByteArray command(const QByteArray &text)
    {
        const QByteArray tag = "r" + QByteArray::number(++tag_);
        socket_.write(tag + ' ' + text + "\r\n");
        return readUntil(tag + ' ');
    }
    // Sends all commands first, then reads all answers.
    void pipelined(const QList<QByteArray> &commands)
    {
        // Only the last tag is waited for, which counts on the server answering in the order of
        // the commands. The list needs at least one entry; with none, the wait would be for a line
        // that starts with a space.
        QByteArray last;
        for (const QByteArray &text : commands) {
            last = "r" + QByteArray::number(++tag_);
            socket_.write(last + ' ' + text + "\r\n");
        }
        readUntil(last + ' ');
    }

private:
    // Gathers lines until one begins with `start`. If 30 seconds pass without new data, or the
    // connection closes, it returns what has arrived so far, so a result need not end with the
    // awaited line.
    QByteArray readUntil(const QByteArray &start)
    {
        QByteArray all;
        while (true) {
            // Lines already buffered are used up before waiting again. waitForReadyRead() reports
            // new data only, so waiting with the answer already in the buffer would block until
            // the timeout.
            while (socket_.canReadLine()) {
                const QByteArray line = socket_.readLine();
                all += line;
                if (line.startsWith(start))
                    return all;
            }
            if (!socket_.waitForReadyRead(30000))
                return all;
        }
    }
    QSslSocket socket_;
    int tag_ = 0;
};

// The same steps with the raw client: what the server and the network cost at least.
void measureFloors(const QSslConfiguration &tls, quint16 imapsPort, const char *when)
{
    std::vector<double> handshake, login, select, connect, newest50, flags, flagsPipelined, rawBody;
    // Each round opens a connection of its own, so that handshake, LOGIN and SELECT are measured
    // five times as well.
    for (int i = 0; i < 5; ++i) {
        Stopwatch watch;
        RawClient raw(tls, imapsPort);
        handshake.push_back(watch.elapsedMs());
        Stopwatch loggingIn;
        raw.command("LOGIN user1 secret");
        login.push_back(loggingIn.elapsedMs());
        Stopwatch selecting;
        raw.command("SELECT INBOX");
        select.push_back(selecting.elapsedMs());
        // `watch` has been running since before the connection was opened, so this figure contains
        // the three steps above it.
        connect.push_back(watch.elapsedMs());
        Stopwatch fetch;
        // Sequence numbers 49952 to 50001, which is 50 messages, the last of them the large one.
        raw.command("FETCH " + QByteArray::number(kMessages + 1 - 49) + ":" + QByteArray::number(kMessages + 1) +
                    " (UID FLAGS ENVELOPE INTERNALDATE RFC822.SIZE)");
        newest50.push_back(fetch.elapsedMs());
        Stopwatch all;
        raw.command("UID FETCH 1:* (UID FLAGS)");
        flags.push_back(all.elapsedMs());
        QList<QByteArray> chunks;
        // Starts at 1, 101, 201 and so on up to 50001, which makes 501 commands. The last one asks
        // for 50001:50100; IMAP allows UIDs in a range that do not exist, so only message 50,001
        // answers it.
        for (int from = 1; from <= kMessages + 1; from += 100)
            chunks << "UID FETCH " + QByteArray::number(from) + ":" + QByteArray::number(from + 99) + " (UID FLAGS)";
        Stopwatch pipelined;
        raw.pipelined(chunks);
        flagsPipelined.push_back(pipelined.elapsedMs());
        Stopwatch big;
        // PEEK keeps the server from setting \Seen, so reading the body leaves the mailbox as it
        // was for the next round.
        raw.command("UID FETCH " + QByteArray::number(kMessages + 1) + " (BODY.PEEK[])");
        rawBody.push_back(big.elapsedMs());
        raw.command("LOGOUT");
    }
    std::printf("\nprotocol floors, minimal raw client (median), %s\n", when);
    std::printf("  connect + TLS + LOGIN + SELECT               %8.1f ms\n", median(connect));
    std::printf("    of which TCP, TLS and greeting             %8.1f ms\n", median(handshake));
    std::printf("    of which LOGIN                             %8.1f ms\n", median(login));
    std::printf("    of which SELECT                            %8.1f ms\n", median(select));
    std::printf("  newest 50 with ENVELOPE                      %8.1f ms\n", median(newest50));
    std::printf("  UID FETCH 1:* (UID FLAGS)                    %8.1f ms\n", median(flags));
    std::printf("  the same in chunks of 100, pipelined         %8.1f ms\n", median(flagsPipelined));
    std::printf("  BODY.PEEK[] of the 200 KB message            %8.1f ms\n", median(rawBody));

}

// Forwards 127.0.0.1 connections to `target`, handing each chunk on after `delay` in either
// direction. Runs on a thread of its own, so its work does not count as the client's.
class DelayProxy {
public:
    // Returns only when the server is listening: the blocking call makes port_ valid before anyone
    // can ask for it, and port() needs no lock. Server and sockets are created inside the call
    // because Qt sockets belong to the thread that creates them.
    DelayProxy(quint16 target, std::chrono::milliseconds delay) : target_(target), delay_(delay)
    {
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            context_,
            [this] {
                auto *server = new QTcpServer(context_);
                // Port 0 lets the system choose a free port, which is then read back.
                server->listen(QHostAddress::LocalHost, 0);
                port_ = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, context_, [this, server] {
                    // One newConnection signal may stand for several waiting clients, so the queue
                    // is emptied each time.
                    while (QTcpSocket *client = server->nextPendingConnection()) {
                        // Without this, Nagle's algorithm could hold back small chunks and add a
                        // wait of its own to the fixed delay.
                        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        auto *upstream = new QTcpSocket(context_);
                        // The option is set on the open socket, which the upstream side has only
                        // once it is connected.
                        QObject::connect(upstream, &QTcpSocket::connected, upstream, [upstream] {
                            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        });
                        upstream->connectToHost(QHostAddress::LocalHost, target_);
                        pipe(client, upstream);
                        pipe(upstream, client);
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    // The context owns the server and the upstream sockets, and the server owns the client
    // sockets, so one delete closes them all. It has to happen on the proxy's thread, where they
    // live, and before that thread's event loop ends. The wait is needed because a QThread must
    // not be destroyed while it still runs.
    ~DelayProxy()
    {
        QMetaObject::invokeMethod(context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }

private:
    // Forwards one direction; a connection needs two calls with the sockets swapped. Each chunk
    // gets a timer of its own, so chunks overlap in flight: the proxy adds latency but does not
    // cap the throughput at one chunk per delay.
    void pipe(QTcpSocket *from, QTcpSocket *to)
    {
        // `to` is the context of the connection and of the timers, so a chunk still waiting is
        // dropped when its receiver has been destroyed. The precise timer matters because Qt's
        // default one may be off by 5 percent, or 5 ms at a delay of 100 ms.
        QObject::connect(from, &QTcpSocket::readyRead, to, [this, from, to] {
            const QByteArray data = from->readAll();
            if (delay_.count() == 0)
                to->write(data);
            else
                QTimer::singleShot(delay_, Qt::PreciseTimer, to, [to, data] { to->write(data); });
        });
        // The close is delayed like the data. Passed on at once, it would overtake chunks that are
        // still waiting in their timers and cut off the end of an answer.
        QObject::connect(from, &QTcpSocket::disconnected, to, [this, to] {
            QTimer::singleShot(delay_, Qt::PreciseTimer, to, [to] { to->disconnectFromHost(); });
        });
    }

    quint16 target_;
    std::chrono::milliseconds delay_;
    QThread thread_;
    // Created by the constructor's thread and then moved; from there on it is touched only on the
    // proxy's thread, including its deletion.
    QObject *context_ = nullptr;
    quint16 port_ = 0;
};

// Counts every login of the user since the log began, so a caller takes the count before and after
// and subtracts.
int loginsOf(const QString &dovecotLog, const QByteArray &user)
{
    QThread::msleep(200); // Dovecot's log process writes a moment after the login
    QFile log(dovecotLog);
    log.open(QIODevice::ReadOnly);
    return static_cast<int>(log.readAll().count("Login: user=<" + user + ">,"));
}

// The running app at a distance: the inbox of 50,001 messages is cached in an account database,
// the engine refreshes it through the adapter over the delaying proxy.
void measureAtDistance(const QSslConfiguration &tls, quint16 imapsPort, const QString &dovecotDir, const QString &user,
                       int delayMs)
{
    const auto delay = std::chrono::milliseconds(delayMs);
    // A command and its answer each pass the proxy once, so 25 ms one-way makes a round trip of 50
    // ms.
    const double roundTrip = 2.0 * delayMs;
    // Declared before the adapter and the engine, and so destroyed after them: their connections
    // never lose the proxy while they are still in use.
    DelayProxy proxy(imapsPort, delay);
    auto secrets = std::make_shared<BenchSecrets>();
    const MailServerEndpoint imap(QStringLiteral("localhost"), proxy.port(), MailTransportSecurity::tls);
    // The same endpoint fills both server places, as nothing in this benchmark sends mail.
    secrets->authorization = ImapSmtpAuthorization(imap, imap, user, QStringLiteral("secret"), user, QStringLiteral("secret"))
                                 .toJsonText();
    ImapSmtpAdapter::Options options;
    options.tls = tls;
    ImapSmtpAdapter adapter(secrets, options);
    const Account account{kAccountId, QStringLiteral("imap"), user + QStringLiteral("@localhost"), kAccountId};
    const Mailbox inbox{ImapSmtpAdapter::encodeToken(Json::array({"INBOX"})), kAccountId, QStringLiteral("INBOX"),
                        QStringLiteral("INBOX"), MailboxKind::inbox};

    // The cache: every message of the inbox, as a refresh would have stored it.
    QTemporaryDir dir;
    auto db = EncryptedAccountDatabase::createNew(dir.filePath(QStringLiteral("account.db")), benchKey());
    // A first synchronisation whose page is thrown away. It is run for its result: the epoch,
    // highest UID, older cursor and unread count that the cache below is built from.
    MailIncrementalResult first = run(adapter.refreshMailbox(
        account, inbox, {}, std::nullopt, [](MailDeltaPage) -> QCoro::Task<void> { co_return; }, std::nullopt));
    db->saveMailboxes({inbox});
    db->transaction([&] {
        // Assumes UIDs run from 1 without gaps, as in the freshly seeded inbox. Each id is a token
        // of mailbox name, epoch and UID, and the receive times lie one minute apart, so a higher
        // UID is also a newer message.
        for (qint64 uid = 1; uid <= first.highestUid; ++uid) {
            const QString id = ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.epoch.toLongLong(), uid}));
            db->saveMessage(LocalMailMessage{.id = id,
                                             .providerMessageId = id,
                                             .mailboxId = inbox.id,
                                             .subject = QStringLiteral("Message %1").arg(uid),
                                             .receivedAt = QDateTime::fromMSecsSinceEpoch(uid * 60000, Qt::UTC)});
        }
    });
    // Stored before the engine first runs, so that its refreshes start from a mailbox already
    // synchronised up to the highest UID.
    db->saveMailboxSyncState(inbox.id, first.epoch, first.olderCursor, first.highestUid, first.unreadCount);
    MailSyncEngine engine(account, adapter, *db, [] {});
    // One refresh outside the figures, so that opening the first session does not count as a
    // no-change refresh. The lambda returns a bool because run() cannot hold a void result.
    run([](MailSyncEngine &e) -> QCoro::Task<bool> { co_await e.refreshInbox(); co_return true; }(engine));

    const auto refreshed = [&engine] {
        Stopwatch watch;
        run([](MailSyncEngine &e) -> QCoro::Task<bool> { co_await e.refreshInbox(); co_return true; }(engine));
        return watch.elapsedMs();
    };
    std::vector<double> noChange;
    for (int i = 0; i < 10; ++i)
        noChange.push_back(refreshed());

    // The highest UID belongs to the last message, the 200 KB one.
    const Message big{ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.epoch.toLongLong(), first.highestUid})),
                      kAccountId, QString()};
    Message body = big;
    body.providerMessageId = big.id;
    std::vector<double> bodies;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        run(adapter.fetchBody(account, body));
        bodies.push_back(watch.elapsedMs());
    }

    std::vector<double> flagged;
    // With no delay the runs use UIDs 1000-1099 twice (add, then remove), 1200-1299 twice and
    // 1400-1499 once. At 25 ms they start at 3500, 3700 and 3900, at 100 ms at 11000, 11200 and
    // 11400. The ranges never meet, so flags left set by the fifth run do not turn a later "add"
    // into no change.
    for (int i = 0; i < 5; ++i) {
        // Odd runs take back the flags the run before added, and each delay has messages of its
        // own: every run changes 100 flags.
        const qint64 from = 1000 + delayMs * 100 + (i / 2) * 200;
        // The flags are changed on the server, behind the adapter's back and outside the
        // stopwatch; only the refresh that has to find them is timed.
        shell(QStringLiteral("doveadm"), {"-c", dovecotDir + "/dovecot.conf", "flags", i % 2 ? "remove" : "add", "-u", user,
                                          "\\Flagged", "mailbox", "INBOX", "uid",
                                          QStringLiteral("%1:%2").arg(from).arg(from + 99)});
        flagged.push_back(refreshed());
        // The figure counts only when the refresh brought the changes.
        QStringList ids;
        for (qint64 uid = from; uid < from + 100; ++uid)
            ids << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.epoch.toLongLong(), uid}));
        const auto stored = db->messageFlags(ids);
        // Even runs added the flag and expect true, odd runs removed it and expect false. A
        // shortfall is printed and the runs go on.
        const auto brought = std::count_if(stored.begin(), stored.end(), [i](const auto &flags) {
            return flags.second == (i % 2 == 0);
        });
        if (brought != 100)
            std::printf("  the refresh after flag changes brought %lld of the 100\n", static_cast<long long>(brought));
    }

    const QString log = dovecotDir + QStringLiteral("/dovecot.log");
    const int loginsBefore = loginsOf(log, user.toUtf8());
    {
        // A new adapter has no session yet, so its first login falls between the two counts. The
        // block ends it before the log is read again.
        ImapSmtpAdapter fresh(secrets, options);
        for (int i = 0; i < 100; ++i)
            run(fresh.fetchBody(account, body));
    }
    const int logins = loginsOf(log, user.toUtf8()) - loginsBefore;

    const std::string at = " at " + std::to_string(delayMs) + " ms one-way";
    // The targets grow with the round trip. At 25 ms one-way they are 110 ms for the no-change
    // refresh, 115 ms for the body and 170 ms after flag changes. With no delay the first formula
    // would leave only 10 ms, so a fixed 30 ms stands in its place.
    report("no-change refresh of the running app" + at, median(noChange), "ms", Goal::atMost,
           delayMs == 0 ? 30.0 : 2 * roundTrip + 10);
    report("fetchBody of the 200 KB message on a warm session" + at, median(bodies), "ms", Goal::atMost,
           2 * roundTrip + 15);
    report("refresh after 100 flag changes" + at, median(flagged), "ms", Goal::atMost, 3 * roundTrip + 20);
    report("logins for 100 operations within one minute" + at, logins, "logins", Goal::atMost, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString scripts = QStringLiteral(CORVANE_TEST_PEERS_SCRIPTS);
    QTemporaryDir peers(QStringLiteral("/tmp/cvb.XXXXXX"));
    shell(scripts + QStringLiteral("/peers-up.sh"), {peers.path()});
    QMap<QString, QString> env;
    QFile ports(peers.path() + QStringLiteral("/ports.env"));
    ports.open(QIODevice::ReadOnly);
    // Splits each NAME=value line at its first equals sign, so a value may contain further ones;
    // lines without one are skipped.
    for (const QByteArray &line : ports.readAll().split('\n'))
        if (line.contains('='))
            env.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
    const quint16 imapsPort = static_cast<quint16>(env.value(QStringLiteral("IMAPS_PORT")).toUInt());
    const QString mail = env.value(QStringLiteral("DOVECOT")) + QStringLiteral("/mail/user1");
    // The directory is made under the same user and group ids as the seeding below, so that the
    // script can write into it. Switching to them requires the benchmark to run with the privilege
    // to do so.
    shell(QStringLiteral("setpriv"), {"--reuid=5000", "--regid=5000", "--clear-groups", "mkdir", "-p", mail});
    std::printf("%s", qPrintable(shell(QStringLiteral("setpriv"),
                                      {"--reuid=5000", "--regid=5000", "--clear-groups", "/usr/bin/python3",
                                       QStringLiteral(CORVANE_BENCH_IMAP_DIR) + "/seed_bench_mailbox.py",
                                       mail + "/Maildir", QString::number(kMessages)})));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities with the one the test peers use. Certificate checks stay
    // on, for the raw client and the adapter alike.
    tls.setCaCertificates(QSslCertificate::fromPath(env.value(QStringLiteral("CERTS")) + QStringLiteral("/ca.pem")));

    // Settle the mailbox as a mailbox in use is settled: one SELECT builds the index, then two
    // full fetches of what synchronisation and bodies ask for. Without the BODYSTRUCTURE pass,
    // Dovecot's cache keeps a field that only a few messages have, and every later SELECT of the
    // 50,000 messages pays about 45 ms for it (measured).
    for (int session = 0; session < 2; ++session) {
        RawClient settle(tls, imapsPort);
        settle.command("LOGIN user1 secret");
        settle.command("SELECT INBOX");
        settle.command("UID FETCH 1:* (UID FLAGS ENVELOPE INTERNALDATE RFC822.SIZE)");
        settle.command("UID FETCH 1:* (UID BODYSTRUCTURE)");
        settle.command("LOGOUT");
    }

    // The same floors are taken again after the adapter's runs. Comparing the two tables shows
    // whether the server itself became faster or slower in between.
    measureFloors(tls, imapsPort, "before the adapter's runs");

    auto secrets = std::make_shared<BenchSecrets>();
    const MailServerEndpoint imap(QStringLiteral("localhost"), imapsPort, MailTransportSecurity::tls);
    secrets->authorization = ImapSmtpAuthorization(imap, imap, QStringLiteral("user1"), QStringLiteral("secret"),
                                                   QStringLiteral("user1"), QStringLiteral("secret"))
                                 .toJsonText();
    ImapSmtpAdapter::Options options;
    options.tls = tls;
    ImapSmtpAdapter adapter(secrets, options);
    const Account account{kAccountId, QStringLiteral("imap"), QStringLiteral("user1@localhost"), kAccountId};
    const Mailbox inbox{ImapSmtpAdapter::encodeToken(Json::array({"INBOX"})), kAccountId, QStringLiteral("INBOX"),
                        QStringLiteral("INBOX"), MailboxKind::inbox};
    MailProviderAdapter::PageHandler ignore = [](MailDeltaPage) -> QCoro::Task<void> {
        return []() -> QCoro::Task<void> { co_return; }();
    };
    QList<Message> newest;
    // The handler is an ordinary function that returns a finished task, not a coroutine itself.
    // The page is therefore stored before the task is handed back, and no coroutine frame depends
    // on the captured reference. Each page replaces the one before.
    MailProviderAdapter::PageHandler keep = [&newest](MailDeltaPage page) -> QCoro::Task<void> {
        newest = page.messages;
        return []() -> QCoro::Task<void> { co_return; }();
    };

    std::vector<double> firstSync;
    MailIncrementalResult first;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        // No cached ids, no highest UID and no epoch are passed, so each round starts as if
        // nothing had been synchronised. The last result is kept for the steps below.
        first = run(adapter.refreshMailbox(account, inbox, {}, std::nullopt, keep, std::nullopt));
        firstSync.push_back(watch.elapsedMs());
    }

    // Built once and outside the stopwatch, so the no-change figure does not include encoding
    // 50,001 ids.
    QStringList cached;
    for (qint64 uid = 1; uid <= first.highestUid; ++uid)
        cached << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.epoch.toLongLong(), uid}));
    std::vector<double> noChange;
    long idleKb = 0;
    long peakKb = 0;
    for (int i = 0; i < 5; ++i) {
        // The order matters: read the resident size, reset the peak to it, then run. The
        // difference afterwards is the growth caused by this refresh alone. With 60,000 kB before
        // and a peak of 85,000 kB it is 25,000 kB, printed as 24.4 MB. The largest of the five
        // runs is kept, not the median.
        idleKb = statusKb("VmRSS:");
        resetPeakMemory();
        Stopwatch watch;
        run(adapter.refreshMailbox(account, inbox, cached, first.highestUid, ignore, first.epoch));
        noChange.push_back(watch.elapsedMs());
        peakKb = std::max(peakKb, statusKb("VmHWM:") - idleKb);
    }

    std::vector<double> delta;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        // The cursor must be present, which holds here because the inbox has far more messages
        // than one page. It is not advanced, so all ten runs fetch the same page.
        run(adapter.fetchDelta(account, inbox, *first.olderCursor));
        delta.push_back(watch.elapsedMs());
    }

    std::vector<double> body;
    qsizetype bodyChars = 0;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        // Relies on the kept page listing the newest message first, which is the 200 KB one. The
        // character count printed with the figure shows whether the right body came back.
        const MailBody fetched = run(adapter.fetchBody(account, newest.first()));
        body.push_back(watch.elapsedMs());
        bodyChars = fetched.plainText.size() + fetched.html.value_or(QString()).size();
    }

    // The targets in this table are only printed for the reader; nothing compares the values with
    // them or changes the exit code.
    std::printf("\nadapter, %d messages, loopback TLS (median)             target\n", kMessages + 1);
    std::printf("  first synchronisation (connect + newest 50)  %8.1f ms   <= 120 ms\n", median(firstSync));
    std::printf("  no-change refreshMailbox, %lld ids cached    %8.1f ms   <= 400 ms\n",
                static_cast<long long>(cached.size()), median(noChange));
    std::printf("  one fetchDelta page                          %8.1f ms   <= 80 ms\n", median(delta));
    std::printf("  fetchBody of the 200 KB multipart (%lld chars) %6.1f ms   <= 60 ms\n",
                static_cast<long long>(bodyChars), median(body));
    std::printf("  peak memory of the no-change refresh         %8.1f MB   <= 40 MB above idle\n", peakKb / 1024.0);

    measureFloors(tls, imapsPort, "after the adapter's runs");

    std::printf("\nat internet distance, through a delaying proxy (median)\n");
    // The run without delay goes through the proxy too, so it shows what the detour itself costs
    // next to the delayed runs.
    for (const int delayMs : {0, 25, 100})
        measureAtDistance(tls, imapsPort, env.value(QStringLiteral("DOVECOT")), QStringLiteral("user1"), delayMs);

    // Has to come before the return, since the temporary directory with the peers' files is
    // removed when main() ends.
    shell(scripts + QStringLiteral("/peers-down.sh"), {peers.path()});
    return 0;
}
