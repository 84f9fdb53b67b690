// Repository figures over five accounts of 50,000 cached messages each, with their keys in the
// Secret Service: start-up to the first notification, the list window rebuilt after a sync page,
// and the resident memory once the accounts are open. Prints each figure with its target.
//
// The driver needs a session with the Secret Service: started outside one, it runs itself again
// inside tests/support/desktop-session. The five databases are made once (minutes) and kept in
// the benchmark cache; a run writes the keys into the session's keyring and opens them in place.

#include "application/local_mail_repository.h"
#include "channels/credential_channel.h"
#include "core/mail_failure.h"
#include "platform/platform.h"
#include "security/account_secret_store.h"
#include "security/windows_credential_store.h"
#include "support/account_data_root.h"
#include "support/large_database.h"
#include "support/mail_corpus.h"
#include "support/stopwatch.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::wait;

namespace {

constexpr int kAccounts = 5;
constexpr int kMessagesPerAccount = 50'000;
constexpr int kPagesPerAccount = 40;
constexpr int kRuns = 5;

struct Figure {
    const char *name;
    const char *unit;
    double target;
};
// Each run ends with one line of these figures after the tag, for the summary over the runs.
const std::vector<Figure> kFigures{
    {"initialize(): first notification, five list windows built", "ms", 150},
    {"resident memory after initialize() (VmRSS)", "MB", 60},
    {"list window rebuilt after a sync page (median)", "ms", 3},
};
const char *const kFiguresTag = "figures:";

const QString kStoredEpoch = QStringLiteral("1");

QString benchDataRoot()
{
    return benchAccountDataRoot(kAccounts, kMessagesPerAccount);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

qint64 statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The server side of a refresh: every mailbox answers with empty pages of the stored epoch, so
// that each page costs the repository nothing but the rebuild of the account's list window.
// The time from handing a page over to the repository's notification is one rebuild.
class PagingAdapter final : public MailProviderAdapter {
public:
    std::vector<double> rebuildsMs;
    std::optional<Stopwatch> pageWatch;

    QCoro::Task<QList<Mailbox>> listMailboxes(Account account) override
    {
        co_return QList<Mailbox>{Mailbox{QStringLiteral("inbox"), account.id, QStringLiteral("INBOX"),
                                         QStringLiteral("收件箱"), MailboxKind::inbox}};
    }
    QCoro::Task<MailIncrementalResult> refreshMailbox(Account, Mailbox, CachedMessageIds, std::optional<qint64> highestUid,
                                                      PageHandler onPage, std::optional<QString> epoch) override
    {
        MailDeltaPage page;
        page.epoch = epoch.value_or(kStoredEpoch);
        for (int i = 0; i < kPagesPerAccount; ++i) {
            pageWatch.emplace();
            auto delivering = onPage(page);
            co_await std::move(delivering);
            pageWatch.reset();
        }
        co_return MailIncrementalResult{page.epoch, highestUid.value_or(0), false, std::nullopt, 0};
    }
    void notified()
    {
        if (pageWatch)
            rebuildsMs.push_back(pageWatch->elapsedMs());
    }
    QCoro::Task<MailDeltaPage> fetchDelta(Account, Mailbox, QString) override { throw MailFailure(MailFailureCode::unsupported); }
    QCoro::Task<MailBody> fetchBody(Account, Message) override { throw MailFailure(MailFailureCode::unsupported); }
    QCoro::Task<void> applyMutations(Account, QList<MailMutation>) override { throw MailFailure(MailFailureCode::unsupported); }
    QCoro::Task<SendReceipt> submit(Account, Draft, QString) override { throw MailFailure(MailFailureCode::unsupported); }
    QCoro::Task<QList<Mailbox>> verifyAccount(Account, StageHandler) override { throw MailFailure(MailFailureCode::unsupported); }
};

void figure(const char *name, double value, const char *unit, double target)
{
    std::printf("%-62s %9.2f %s   (target <= %.0f %s)%s\n", name, value, unit, target, unit,
                value <= target ? "" : "   MISSED");
}

int runInSession()
{
    const QString root = benchDataRoot();
    const qint64 rssBefore = statusKilobytes("VmRSS:");

    ChannelMessenger messenger;
    std::unique_ptr<host::CredentialVault> vault = host::makeCredentialVault();
    messenger.setHandler(kStorageChannel, [root](const QString &, const QVariant &) { return MethodReply::success(root); });
    messenger.setHandler(kLocalCredentialsChannel, [&vault](const QString &method, const QVariant &arguments) {
        return host::handleCredentialCall(*vault, method, arguments);
    });
    {
        DeviceAccountSecretStore keys(std::make_shared<WindowsMailCredentialStore>(messenger));
        for (int i = 0; i < kAccounts; ++i)
            wait(keys.writeDatabaseKey(benchAccountId(i), benchKey()));
    }

    auto adapter = std::make_shared<PagingAdapter>();
    LocalMailRepository::Ports ports = LocalMailRepository::onDevice(messenger);
    ports.adapter = adapter;
    LocalMailRepository repository(std::move(ports));

    std::optional<double> firstNotificationMs;
    qsizetype windowAtFirst = 0;
    std::optional<Stopwatch> startWatch;
    QObject::connect(&repository, &LocalMailRepository::changed, [&] {
        if (startWatch && !firstNotificationMs) {
            firstNotificationMs = startWatch->elapsedMs();
            windowAtFirst = repository.messages().size();
        }
        adapter->notified();
    });
    const double cpuBefore = processCpuMs();
    startWatch.emplace();
    wait(repository.initialize());
    const double cpuDuringStart = processCpuMs() - cpuBefore;
    const qint64 rssAfter = statusKilobytes("VmRSS:");
    const qint64 highWater = statusKilobytes("VmHWM:");

    std::printf("%d accounts of %d cached messages, keys in the Secret Service, data root %s\n", kAccounts,
                kMessagesPerAccount, qPrintable(root));
    std::printf("accounts open: %lld, messages in the list windows at the first notification: %lld\n",
                static_cast<long long>(repository.accounts().size()), static_cast<long long>(windowAtFirst));
    if (repository.accounts().size() != kAccounts || windowAtFirst != kAccounts * 100 || !firstNotificationMs) {
        std::printf("start-up did not open every account: %s\n", qPrintable(repository.status().value_or(QString())));
        return 1;
    }
    figure("initialize(): first notification, five list windows built", *firstNotificationMs, "ms", 150);
    std::printf("%-62s %9.2f ms   (the rest is waiting: keyring, disk, other processes)\n",
                "  of which this process's CPU time", cpuDuringStart);
    figure("resident memory after initialize() (VmRSS)", rssAfter / 1024.0, "MB", 60);
    std::printf("%-62s %9.2f MB   (before the repository: %.2f MB)\n", "peak resident memory (VmHWM)", highWater / 1024.0,
                rssBefore / 1024.0);

    wait(repository.refresh());
    if (adapter->rebuildsMs.empty()) {
        std::printf("the refresh delivered no page: %s\n", qPrintable(repository.status().value_or(QString())));
        return 1;
    }
    const double rebuild = median(adapter->rebuildsMs);
    figure("list window rebuilt after a sync page (median)", rebuild, "ms", 3);
    std::sort(adapter->rebuildsMs.begin(), adapter->rebuildsMs.end());
    std::printf("%-62s %9.2f ms   (slowest %.2f ms, %zu pages)\n", "list window rebuilt after a sync page (95th percentile)",
                adapter->rebuildsMs[adapter->rebuildsMs.size() * 95 / 100], adapter->rebuildsMs.back(),
                adapter->rebuildsMs.size());
    std::printf("%s %.3f %.3f %.3f\n", kFiguresTag, *firstNotificationMs, rssAfter / 1024.0, rebuild);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_IN_SESSION"))
        return runInSession();
    // Each run is a fresh process in a fresh session, as a start of the app is; the session has a
    // home of its own, and the databases stay in this user's cache.
    qputenv("CORVANE_BENCH_CACHE", benchCacheDirectory().toUtf8());
    qputenv("CORVANE_BENCH_IN_SESSION", "1");
    std::vector<std::vector<double>> figures(kFigures.size());
    for (int run = 1; run <= kRuns; ++run) {
        QProcess session;
        session.setProcessChannelMode(QProcess::SeparateChannels);
        session.setReadChannel(QProcess::StandardOutput);
        session.start(QStringLiteral(CORVANE_DESKTOP_SESSION), {QCoreApplication::applicationFilePath()});
        if (!session.waitForFinished(-1) || session.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed:\n%s%s", run, session.readAllStandardOutput().constData(),
                         session.readAllStandardError().constData());
            return 1;
        }
        std::printf("run %d\n", run);
        for (const QByteArray &line : session.readAllStandardOutput().split('\n')) {
            if (!line.startsWith(kFiguresTag)) {
                if (!line.isEmpty())
                    std::printf("  %s\n", line.constData());
                continue;
            }
            const QList<QByteArray> values = line.mid(qstrlen(kFiguresTag)).trimmed().split(' ');
            for (std::size_t i = 0; i < kFigures.size() && i < static_cast<std::size_t>(values.size()); ++i)
                figures[i].push_back(values[static_cast<qsizetype>(i)].toDouble());
        }
    }
    std::printf("median of %d runs\n", kRuns);
    for (std::size_t i = 0; i < kFigures.size(); ++i)
        figure(kFigures[i].name, median(figures[i]), kFigures[i].unit, kFigures[i].target);
    return 0;
}
