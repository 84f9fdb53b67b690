// Kills a repository process at random moments of its work (a first sync, a refresh with new mail,
// an outbox run, a draft save) and checks what every kill leaves behind: each database passes
// the engine's integrity check and opens again, no message reaches the submission server twice,
// and every draft whose save had returned is still there.
//
// Everything is real: the child runs the repository against Dovecot and the submission server,
// its keys live in the Secret Service of this test's session and its databases on disk.
//
// CORVANE_CRASH_KILLS sets the number of kill points (default 32) and CORVANE_CRASH_SEED the seed
// of the moments (default: a new one, printed for a rerun). bench/repository/crash_series runs a
// long series with them.

#include "security/account_secret_store.h"
#include "security/windows_credential_store.h"
#include "support/database_fixture.h"
#include "support/host_credentials.h"
#include "support/mail_peers.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace corvane;
using namespace corvane::testing;

namespace {

struct Work {
    const char *name;
    // Kills land uniformly between the child's "start" and this many milliseconds later.
    int latestKillMs;
};
const Work kFirstSync{"firstSync", 600};
// A first sync cut short widens the next one's window by this factor, up to the cap: under the
// sanitizers a first sync can outlast any fixed window, and the round would never reach its work.
constexpr int kFirstSyncWidening = 2;
constexpr int kFirstSyncLatestCapMs = 30000;
const Work kLaterWork[] = {{"refresh", 1200}, {"outbox", 1500}, {"draft", 400}};
// A round is one data root and one mailbox: its first kills fall into the first sync.
constexpr int kKillsPerRound = 8;
constexpr int kSeededMessages = 120;
constexpr int kNewMessagesPerRefresh = 10;

struct CrashCounts {
    int kills = 0;
    int integrityFailures = 0;
    int duplicateSubmissions = 0;
    int lostDrafts = 0;
    int reopenFailures = 0;
    // What the kills cut into, so that a series that never reached its work shows.
    int acknowledgedDrafts = 0;
    int submitted = 0;
    int firstSyncsCut = 0;      // killed before the account was connected and refreshed
    int submissionsUnknown = 0; // queue entries a kill cut off between claim and outcome
    int unfinishedVaults = 0;   // a connection killed while its new database was being made
};

int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The Message-ID of each message the submission server accepted from `address`.
QStringList submittedMessageIds(const MailPeers &peers, const QString &address)
{
    static const QRegularExpression header(QStringLiteral("^(From|Message-I[Dd]):\\s*(.*)$"),
                                           QRegularExpression::MultilineOption);
    QStringList ids;
    for (const QByteArray &message : peers.acceptedMessages()) {
        const QString headers = QString::fromUtf8(message.left(message.indexOf("\r\n\r\n")));
        QString from;
        QString id;
        for (auto match = header.globalMatch(headers); match.hasNext();) {
            const auto found = match.next();
            (found.captured(1) == QLatin1String("From") ? from : id) = found.captured(2).trimmed();
        }
        from.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
        if (from.section(QLatin1Char(' '), -1) == address)
            ids.append(id);
    }
    return ids;
}

// The keyring of this test's session, as the child's repository reaches it.
struct SessionSecrets {
    ChannelMessenger messenger;
    HostCredentials credentials{messenger};
    DeviceAccountSecretStore secrets{std::make_shared<WindowsMailCredentialStore>(messenger)};
};

QString accountsDirectory(const QString &dataHome)
{
    return dataHome + QStringLiteral("/CORVANE/Mail/mail-v1/accounts");
}

// Starts the repository child on the data root under `dataHome`.
bool startChild(QProcess &child, const QString &dataHome, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(CORVANE_CRASH_CHILD), arguments);
    return child.waitForStarted(patience);
}

class CrashSeries {
public:
    CrashSeries(MailPeers &peers, quint32 seed) : peers_(peers), random_(seed) {}

    const CrashCounts &counts() const { return counts_; }
    const QStringList &problems() const { return problems_; }

    void runRound(int kills)
    {
        QTemporaryDir home;
        dataHome_ = home.path();
        user_ = peers_.addUser();
        peers_.seed(user_, kSeededMessages);
        acknowledged_.clear();
        connected_ = false;
        firstSyncLatestMs_ = kFirstSync.latestKillMs;
        unfinished_.clear();
        submittedInRound_ = 0;
        unknownInRound_.clear();
        for (int i = 0; i < kills; ++i) {
            // Until a child has seen the account through its first sync, the next one tries again.
            // Later work takes turns, so that a series whose first syncs ran long still cuts into
            // every kind of work.
            const Work &work = !connected_ ? kFirstSync : kLaterWork[laterTurn_++ % std::size(kLaterWork)];
            if (std::string_view(work.name) == "refresh")
                peers_.seed(user_, kNewMessagesPerRefresh, false, true);
            const int latest = !connected_ ? firstSyncLatestMs_ : work.latestKillMs;
            const int delay = static_cast<int>(random_() % static_cast<quint32>(latest + 1));
            const quint32 childSeed = random_();
            killDuring(work, delay, childSeed);
            check(QStringLiteral("%1 killed after %2 ms (child seed %3)").arg(QLatin1String(work.name)).arg(delay).arg(childSeed));
        }
        counts_.submitted += submittedInRound_;
        counts_.unfinishedVaults += static_cast<int>(unfinished_.size());
        for (const int unknown : std::as_const(unknownInRound_))
            counts_.submissionsUnknown += unknown;
    }

private:
    // Starts the child, lets it work for `delayMs` after it said "start", and kills it.
    void killDuring(const Work &work, int delayMs, quint32 childSeed)
    {
        QProcess child;
        if (!startChild(child, dataHome_, {QLatin1String(work.name), user_, QString::number(childSeed)})) {
            problems_.append(QStringLiteral("the child did not start"));
            return;
        }
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains("start\n") && child.state() == QProcess::Running && clock.elapsed() < 60000) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        clock.restart();
        while (child.state() == QProcess::Running && clock.elapsed() < delayMs) {
            child.waitForReadyRead(std::max<int>(1, delayMs - static_cast<int>(clock.elapsed())));
            output += child.readAllStandardOutput();
        }
        if (child.state() != QProcess::Running) {
            problems_.append(QStringLiteral("%1: the child ended by itself: %2")
                                 .arg(QLatin1String(work.name), QString::fromUtf8(child.readAllStandardError())));
            return;
        }
        child.kill();
        child.waitForFinished(patience);
        ++counts_.kills;
        output += child.readAllStandardOutput();
        if (output.contains("\nconnected "))
            connected_ = true;
        else if (std::string_view(work.name) == kFirstSync.name) {
            ++counts_.firstSyncsCut;
            firstSyncLatestMs_ = std::min(firstSyncLatestMs_ * kFirstSyncWidening, kFirstSyncLatestCapMs);
        }
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.first() == "draft" && fields.size() == 4) {
                qint64 &revision = acknowledged_[{QString::fromUtf8(fields[1]), QString::fromUtf8(fields[2])}];
                revision = std::max(revision, fields[3].toLongLong());
                ++counts_.acknowledgedDrafts;
            }
        }
    }

    // What the kill left: every database sound and openable, every acknowledged draft there,
    // every message submitted at most once.
    void check(const QString &moment)
    {
        const QString accounts = accountsDirectory(dataHome_);
        QHash<std::pair<QString, QString>, qint64> found;
        for (const QString &id : QDir(accounts).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = accounts + QLatin1Char('/') + id + QStringLiteral("/mail.db");
            if (!QFileInfo::exists(file))
                continue;
            std::optional<QByteArray> key = wait(session_.secrets.readDatabaseKey(id));
            // A directory whose key is gone is the last step of a rollback; nothing can read it.
            if (!key)
                continue;
            const QStringList integrity = integrityCheck(file, *key);
            if (integrity != QStringList{QStringLiteral("ok")}) {
                ++counts_.integrityFailures;
                problems_.append(moment + QStringLiteral(": integrity of ") + id + QStringLiteral(": ") +
                                 integrity.join(QStringLiteral("; ")));
            }
            // A kill inside the new database's first transaction leaves an empty file that never
            // held an account; it cannot be opened and is counted on its own.
            if (isUnfinished(file, *key)) {
                unfinished_.insert(id);
                key->fill('\0');
                continue;
            }
            try {
                auto database = EncryptedAccountDatabase::openExisting(file, *key);
                const QList<LocalOutboxItem> queue = database->outbox();
                unknownInRound_[id] = static_cast<int>(std::count_if(queue.cbegin(), queue.cend(), [](const auto &item) {
                    return item.state == OutboxState::submissionUnknown;
                }));
                // A queued draft is no longer listed among the drafts, but its row stays.
                for (auto draft = acknowledged_.cbegin(); draft != acknowledged_.cend(); ++draft) {
                    if (draft.key().first != id)
                        continue;
                    if (const auto stored = database->readDraft(draft.key().second))
                        found.insert(draft.key(), stored->revision);
                }
                database->close();
            } catch (const std::exception &error) {
                ++counts_.reopenFailures;
                problems_.append(moment + QStringLiteral(": reopening ") + id + QStringLiteral(": ") +
                                 QString::fromUtf8(error.what()));
            }
            key->fill('\0');
        }

        for (auto draft = acknowledged_.begin(); draft != acknowledged_.end();) {
            if (found.value(draft.key(), 0) >= draft.value()) {
                ++draft;
                continue;
            }
            ++counts_.lostDrafts;
            problems_.append(moment + QStringLiteral(": draft %1 revision %2 lost").arg(draft.key().second).arg(draft.value()));
            // Counted once; later saves of the same draft are acknowledged afresh.
            draft = acknowledged_.erase(draft);
        }

        const QStringList submitted = submittedMessageIds(peers_, user_ + QStringLiteral("@localhost"));
        QHash<QString, int> copies;
        for (const QString &id : submitted)
            ++copies[id];
        submittedInRound_ = static_cast<int>(copies.size());
        for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy) {
            if (copy.value() > 1 && !duplicated_.contains(copy.key())) {
                duplicated_.insert(copy.key());
                ++counts_.duplicateSubmissions;
                problems_.append(moment + QStringLiteral(": %1 submitted %2 times").arg(copy.key()).arg(copy.value()));
            }
        }
    }

    static bool isUnfinished(const QString &file, const QByteArray &key)
    {
        RawAccountConnection connection(file, key);
        const auto number = [&connection](const char *sql) {
            SqliteStatement &row = connection.query(QString::fromLatin1(sql));
            const qint64 value = row.next() ? row.integerAt(0) : -1;
            row.reset();
            return value;
        };
        const bool empty = number("PRAGMA user_version") == 0 && number("SELECT count(*) FROM sqlite_master") == 0;
        connection.close();
        return empty;
    }

    // The engine's own check of the file as the kill left it, before the app opens it again.
    static QStringList integrityCheck(const QString &file, const QByteArray &key)
    {
        QStringList result;
        try {
            RawAccountConnection connection(file, key);
            SqliteStatement &rows = connection.query(QStringLiteral("PRAGMA integrity_check"));
            while (rows.next())
                result.append(rows.optionalTextAt(0).value_or(QString()));
            connection.close();
        } catch (const std::exception &error) {
            result.append(QString::fromUtf8(error.what()));
        }
        return result;
    }

    MailPeers &peers_;
    std::mt19937 random_;
    SessionSecrets session_;
    CrashCounts counts_;
    QStringList problems_;
    QString dataHome_;
    QString user_;
    bool connected_ = false;
    int firstSyncLatestMs_ = kFirstSync.latestKillMs;
    std::size_t laterTurn_ = 0;
    QSet<QString> unfinished_;
    QHash<std::pair<QString, QString>, qint64> acknowledged_; // (account, draft) -> revision
    int submittedInRound_ = 0;
    QHash<QString, int> unknownInRound_; // account -> entries in submissionUnknown
    QSet<QString> duplicated_;
};

} // namespace

TEST(RepositoryCrashTest, KillsLeaveSoundDatabasesNoDuplicateSubmissionsAndEveryAcknowledgedDraft)
{
    const int kills = environmentNumber("CORVANE_CRASH_KILLS", 32);
    const auto seed = static_cast<quint32>(environmentNumber("CORVANE_CRASH_SEED", static_cast<int>(QRandomGenerator::system()->bounded(1u << 30))));
    std::printf("crash series: seed %u (CORVANE_CRASH_SEED), %d kill points (CORVANE_CRASH_KILLS)\n", seed, kills);
    std::fflush(stdout);

    CrashSeries series(MailPeers::instance(), seed);
    for (int done = 0; done < kills; done += kKillsPerRound)
        series.runRound(std::min(kKillsPerRound, kills - done));

    const CrashCounts &counts = series.counts();
    std::printf("crash series: kills %d, integrity failures %d, duplicate submissions %d, lost drafts %d, "
                "reopen failures %d (first syncs cut %d, acknowledged draft saves %d, messages submitted %d, "
                "submissions left unknown %d, unfinished vaults %d)\n",
                counts.kills, counts.integrityFailures, counts.duplicateSubmissions, counts.lostDrafts,
                counts.reopenFailures, counts.firstSyncsCut, counts.acknowledgedDrafts, counts.submitted,
                counts.submissionsUnknown, counts.unfinishedVaults);
    EXPECT_TRUE(series.problems().isEmpty()) << series.problems().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(counts.kills, kills);
    EXPECT_EQ(counts.integrityFailures, 0);
    EXPECT_EQ(counts.duplicateSubmissions, 0);
    EXPECT_EQ(counts.lostDrafts, 0);
    EXPECT_EQ(counts.reopenFailures, 0);
    // The kills must have cut into real work.
    EXPECT_GT(counts.acknowledgedDrafts, 0);
    EXPECT_GT(counts.submitted, 0);
}

TEST(RepositoryCrashTest, AConnectionKilledInItsServerCheckLeavesNoVaultOrSecretsAfterTheNextStart)
{
    // An IMAP server that takes the connection and never answers holds the connection inside
    // its check, after the vault, its key and the authorization were written.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir home;
    SessionSecrets session;
    const QString user = MailPeers::instance().addUser();

    QProcess connecting;
    ASSERT_TRUE(startChild(connecting, home.path(), {QStringLiteral("stalledConnect"), user, QString::number(silent.serverPort())}));
    const QString accounts = accountsDirectory(home.path());
    QString id;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && connecting.state() == QProcess::Running) {
        const QStringList vaults = QDir(accounts).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (vaults.size() == 1 && QFileInfo::exists(accounts + QLatin1Char('/') + vaults[0] + QStringLiteral("/mail.db")) &&
            wait(session.secrets.readProviderAuthorization(vaults[0]))) {
            id = vaults[0];
            break;
        }
        connecting.waitForFinished(20);
    }
    ASSERT_FALSE(id.isEmpty()) << "the connection never reached its server check: "
                               << connecting.readAllStandardError().toStdString();
    connecting.kill();
    ASSERT_TRUE(connecting.waitForFinished(patience));
    ASSERT_TRUE(wait(session.secrets.readDatabaseKey(id)));

    QProcess restarted;
    ASSERT_TRUE(startChild(restarted, home.path(), {QStringLiteral("open"), user, QStringLiteral("0")}));
    ASSERT_TRUE(restarted.waitForFinished(60000));
    EXPECT_EQ(restarted.exitCode(), 0) << restarted.readAllStandardError().toStdString();
    EXPECT_EQ(restarted.readAllStandardOutput(), QByteArray("opened 0\n"));
    EXPECT_FALSE(QFileInfo::exists(accounts + QLatin1Char('/') + id));
    // Only whether they are there: a failure must not print a secret.
    EXPECT_FALSE(wait(session.secrets.readDatabaseKey(id)).has_value()) << "the key slot is left";
    EXPECT_FALSE(wait(session.secrets.readProviderAuthorization(id)).has_value()) << "the authorization slot is left";
}
