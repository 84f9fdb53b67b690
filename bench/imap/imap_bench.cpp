// IMAP figures against a Dovecot inbox of 50,000 messages over loopback TLS: the adapter's
// first synchronisation, a no-change refresh, one page back, a 200 KB body and the memory of the
// no-change refresh; then the protocol floors of the same steps with a minimal raw client.
// Starts its own peers with tests/peers/peers-up.sh and stops them at the end.
#include "core/mail_failure.h"
#include "providers/imap_smtp_adapter.h"
#include "support/stopwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

const QString kAccountId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
constexpr int kMessages = 50000;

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

template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr failure;
    QEventLoop loop;
    auto settle = [](QCoro::Task<T> t, std::optional<T> *out, std::exception_ptr *error, QEventLoop *l) -> QCoro::Task<void> {
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *error = std::current_exception();
        }
        l->quit();
    }(std::move(task), &value, &failure, &loop);
    if (!value && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The least a client can do: one socket, blocking reads, nothing parsed beyond the tag.
class RawClient {
public:
    RawClient(const QSslConfiguration &tls, quint16 port)
    {
        socket_.setSslConfiguration(tls);
        socket_.connectToHostEncrypted(QStringLiteral("localhost"), port);
        socket_.waitForEncrypted(10000);
        readUntil("* OK");
    }
    QByteArray command(const QByteArray &text)
    {
        const QByteArray tag = "r" + QByteArray::number(++tag_);
        socket_.write(tag + ' ' + text + "\r\n");
        return readUntil(tag + ' ');
    }
    // Sends all commands first, then reads all answers.
    void pipelined(const QList<QByteArray> &commands)
    {
        QByteArray last;
        for (const QByteArray &text : commands) {
            last = "r" + QByteArray::number(++tag_);
            socket_.write(last + ' ' + text + "\r\n");
        }
        readUntil(last + ' ');
    }

private:
    QByteArray readUntil(const QByteArray &start)
    {
        QByteArray all;
        while (true) {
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
        connect.push_back(watch.elapsedMs());
        Stopwatch fetch;
        raw.command("FETCH " + QByteArray::number(kMessages + 1 - 49) + ":" + QByteArray::number(kMessages + 1) +
                    " (UID FLAGS ENVELOPE INTERNALDATE RFC822.SIZE)");
        newest50.push_back(fetch.elapsedMs());
        Stopwatch all;
        raw.command("UID FETCH 1:* (UID FLAGS)");
        flags.push_back(all.elapsedMs());
        QList<QByteArray> chunks;
        for (int from = 1; from <= kMessages + 1; from += 100)
            chunks << "UID FETCH " + QByteArray::number(from) + ":" + QByteArray::number(from + 99) + " (UID FLAGS)";
        Stopwatch pipelined;
        raw.pipelined(chunks);
        flagsPipelined.push_back(pipelined.elapsedMs());
        Stopwatch big;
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
    for (const QByteArray &line : ports.readAll().split('\n'))
        if (line.contains('='))
            env.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
    const quint16 imapsPort = static_cast<quint16>(env.value(QStringLiteral("IMAPS_PORT")).toUInt());
    const QString mail = env.value(QStringLiteral("DOVECOT")) + QStringLiteral("/mail/user1");
    shell(QStringLiteral("setpriv"), {"--reuid=5000", "--regid=5000", "--clear-groups", "mkdir", "-p", mail});
    std::printf("%s", qPrintable(shell(QStringLiteral("setpriv"),
                                      {"--reuid=5000", "--regid=5000", "--clear-groups", "/usr/bin/python3",
                                       QStringLiteral(CORVANE_BENCH_IMAP_DIR) + "/seed_bench_mailbox.py",
                                       mail + "/Maildir", QString::number(kMessages)})));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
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
    MailProviderAdapter::PageHandler keep = [&newest](MailDeltaPage page) -> QCoro::Task<void> {
        newest = page.messages;
        return []() -> QCoro::Task<void> { co_return; }();
    };

    std::vector<double> firstSync;
    MailIncrementalResult first;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        first = run(adapter.refreshMailbox(account, inbox, {}, std::nullopt, keep, std::nullopt));
        firstSync.push_back(watch.elapsedMs());
    }

    QStringList cached;
    for (qint64 uid = 1; uid <= first.highestUid; ++uid)
        cached << ImapSmtpAdapter::encodeToken(Json::array({"INBOX", first.epoch.toLongLong(), uid}));
    std::vector<double> noChange;
    long idleKb = 0;
    long peakKb = 0;
    for (int i = 0; i < 5; ++i) {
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
        run(adapter.fetchDelta(account, inbox, *first.olderCursor));
        delta.push_back(watch.elapsedMs());
    }

    std::vector<double> body;
    qsizetype bodyChars = 0;
    for (int i = 0; i < 10; ++i) {
        Stopwatch watch;
        const MailBody fetched = run(adapter.fetchBody(account, newest.first()));
        body.push_back(watch.elapsedMs());
        bodyChars = fetched.plainText.size() + fetched.html.value_or(QString()).size();
    }

    std::printf("\nadapter, %d messages, loopback TLS (median)             target\n", kMessages + 1);
    std::printf("  first synchronisation (connect + newest 50)  %8.1f ms   <= 120 ms\n", median(firstSync));
    std::printf("  no-change refreshMailbox, %lld ids cached    %8.1f ms   <= 400 ms\n",
                static_cast<long long>(cached.size()), median(noChange));
    std::printf("  one fetchDelta page                          %8.1f ms   <= 80 ms\n", median(delta));
    std::printf("  fetchBody of the 200 KB multipart (%lld chars) %6.1f ms   <= 60 ms\n",
                static_cast<long long>(bodyChars), median(body));
    std::printf("  peak memory of the no-change refresh         %8.1f MB   <= 40 MB above idle\n", peakKb / 1024.0);

    measureFloors(tls, imapsPort, "after the adapter's runs");

    shell(scripts + QStringLiteral("/peers-down.sh"), {peers.path()});
    return 0;
}
