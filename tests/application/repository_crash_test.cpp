// Kills the repository (a child process against the real peers) with SIGKILL at random moments
// of its work: first syncs, refreshes with new mail, draft saves and outbox runs. After every
// kill the data must hold: each database passes its integrity check, every draft whose save
// returned is still there (as a draft or in the send queue), and no queued message reached the
// submission server twice.
//
// CORVANE_CRASH_KILLS sets the number of kills (24 by default); CORVANE_CRASH_SEED the random seed.

#include "security/account_secret_store.h"
#include "security/windows_credential_store.h"
#include "support/database_fixture.h"
#include "support/host_credentials.h"
#include "support/mail_peers.h"
#include "support/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace corvane;
using namespace corvane::testing;

namespace {

struct SavedDraft {
    QString accountId;
    QString draftId;
    qint64 revision = 0;
};

// What the children reported before they were killed, over the whole series.
struct Ledger {
    QList<SavedDraft> drafts;
    QStringList keys;
    QMap<QString, int> killedIn; // phase -> kills
    int connected = 0;
    int kills = 0;
    int exited = 0;
};

void readReport(const QByteArray &output, Ledger &ledger)
{
    QString phase = QStringLiteral("start-up");
    for (const QByteArray &raw : output.split('\n')) {
        const QStringList words = QString::fromUtf8(raw).split(QLatin1Char(' '));
        if (words.first() == QLatin1String("phase") && words.size() == 2)
            phase = words[1];
        else if (words.first() == QLatin1String("saved") && words.size() == 4)
            ledger.drafts.append(SavedDraft{words[1], words[2], words[3].toLongLong()});
        else if (words.first() == QLatin1String("queued") && words.size() == 4)
            ledger.keys.append(words[3]);
        else if (words.first() == QLatin1String("connected"))
            ++ledger.connected;
        else if (words.first() == QLatin1String("failed"))
            ADD_FAILURE() << "the child failed: " << raw.toStdString();
    }
    ++ledger.killedIn[phase];
}

QByteArray newMail(int number)
{
    return "From: news@example.com\r\nTo: alice@localhost\r\nSubject: Arrived " + QByteArray::number(number) +
           "\r\nMessage-ID: <arrived-" + QByteArray::number(number) +
           "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nnew\r\n";
}

// How often each Message-ID reached the submission server.
QHash<QByteArray, int> submittedMessageIds()
{
    static const QRegularExpression header(QStringLiteral("^Message-I[Dd]: *(<[^>]*>)"),
                                           QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    QHash<QByteArray, int> counts;
    for (const QByteArray &message : MailPeers::instance().acceptedMessages()) {
        const QString headers = QString::fromLatin1(message.left(message.indexOf("\r\n\r\n")));
        const auto match = header.match(headers);
        if (match.hasMatch())
            ++counts[match.captured(1).toLatin1()];
    }
    return counts;
}

} // namespace

TEST(RepositoryCrashTest, EveryKillLeavesConsistentData)
{
    const int kills = qEnvironmentVariableIsSet("CORVANE_CRASH_KILLS") ? qEnvironmentVariableIntValue("CORVANE_CRASH_KILLS") : 24;
    const quint32 seed = qEnvironmentVariableIsSet("CORVANE_CRASH_SEED") ? qEnvironmentVariableIntValue("CORVANE_CRASH_SEED") : 9;
    QRandomGenerator random(seed);
    MailPeers &peers = MailPeers::instance();

    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/CORVANE/Mail/mail-v1");
    QDir(root).removeRecursively();
    ChannelMessenger messenger;
    HostCredentials credentials(messenger);
    const auto secrets = std::make_shared<DeviceAccountSecretStore>(std::make_shared<WindowsMailCredentialStore>(messenger));

    Ledger ledger;
    QStringList users;
    int delivered = 0;
    int databasesChecked = 0;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE(kill);
        QStringList arguments;
        // A connection killed before it completed leaves no account: then the next child connects.
        if (kill % 8 == 0 || ledger.connected == 0) {
            const QString user = peers.addUser();
            peers.seed(user, 150);
            users.append(user);
            arguments << user;
        } else {
            peers.save(users[random.bounded(users.size())], newMail(++delivered));
        }

        // Each kill aims at one kind of work: it waits for the child to begin it (the first or
        // second time) and strikes a random moment later.
        static const QStringList kTargets{QStringLiteral("refresh"), QStringLiteral("draft-save"), QStringLiteral("outbox")};
        const QString target = arguments.isEmpty() ? kTargets[kill % kTargets.size()] : QStringLiteral("first-sync");
        const QByteArray marker = "phase " + target.toLatin1() + "\n";
        const int occurrence = random.bounded(1, 3);
        const int delay = target == QLatin1String("draft-save") ? random.bounded(0, 3) : random.bounded(0, 400);

        QProcess child;
        child.start(QStringLiteral(CORVANE_CRASH_CHILD), arguments);
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (output.count(marker) < occurrence && waited.elapsed() < 30000 && child.state() == QProcess::Running) {
            if (child.waitForReadyRead(100))
                output += child.readAllStandardOutput();
        }
        if (!child.waitForFinished(delay)) {
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            child.waitForFinished();
            ++ledger.kills;
        } else {
            ++ledger.exited;
        }
        output += child.readAllStandardOutput();
        readReport(output, ledger);

        // Every database that has its key must pass the integrity check.
        for (const QString &id : QDir(root + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = root + QStringLiteral("/accounts/") + id + QStringLiteral("/mail.db");
            const auto key = wait(secrets->readDatabaseKey(id));
            if (!key || !QFileInfo::exists(file))
                continue;
            RawAccountConnection raw(file, *key);
            EXPECT_EQ(raw.textOf(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << id.toStdString();
            ++databasesChecked;
        }

        // Every draft whose save returned is there, as it was saved or since queued.
        struct Opened {
            std::unique_ptr<EncryptedAccountDatabase> database;
            QSet<QString> queued;
        };
        QHash<QString, std::shared_ptr<Opened>> open;
        for (const SavedDraft &saved : std::as_const(ledger.drafts)) {
            auto &opened = open[saved.accountId];
            if (!opened) {
                const auto key = wait(secrets->readDatabaseKey(saved.accountId));
                ASSERT_TRUE(key);
                opened = std::make_shared<Opened>();
                opened->database = EncryptedAccountDatabase::openExisting(
                    root + QStringLiteral("/accounts/") + saved.accountId + QStringLiteral("/mail.db"), *key);
                for (const LocalOutboxItem &item : opened->database->outbox())
                    opened->queued.insert(item.draft.id);
            }
            const auto draft = opened->database->readDraft(saved.draftId);
            EXPECT_TRUE((draft && draft->revision >= saved.revision) || opened->queued.contains(saved.draftId))
                << saved.draftId.toStdString();
        }
        for (const auto &opened : std::as_const(open))
            opened->database->close();

        // No queued message was submitted twice.
        const QHash<QByteArray, int> submitted = submittedMessageIds();
        for (const QString &key : std::as_const(ledger.keys))
            EXPECT_LE(submitted.value("<" + key.toLatin1() + "@localhost>"), 1) << key.toStdString();
        if ((kill + 1) % 25 == 0) {
            std::printf("after %d kills: all checks held so far\n", kill + 1);
            std::fflush(stdout);
        }
    }

    const QHash<QByteArray, int> submitted = submittedMessageIds();
    int sent = 0;
    int twice = 0;
    for (const QString &key : std::as_const(ledger.keys)) {
        const int copies = submitted.value("<" + key.toLatin1() + "@localhost>");
        sent += copies > 0 ? 1 : 0;
        twice += copies > 1 ? 1 : 0;
    }
    std::printf("kills %d (children that ended on their own: %d), accounts connected %d, killed during:", ledger.kills,
                ledger.exited, ledger.connected);
    for (auto phase = ledger.killedIn.cbegin(); phase != ledger.killedIn.cend(); ++phase)
        std::printf(" %s %d", qPrintable(phase.key()), phase.value());
    std::printf("\ndatabase checks %d, drafts checked %lld, messages queued %lld, sent %d, sent more than once %d\n",
                databasesChecked, static_cast<long long>(ledger.drafts.size()), static_cast<long long>(ledger.keys.size()),
                sent, twice);
}
