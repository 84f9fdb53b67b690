// The search page as fast as the keyboard: from a keystroke in the search field to the frame that
// shows that text's results, over five accounts of 50,000 cached messages each, for one-, two-
// and three-character queries in Chinese and Latin letters. Each query is typed a character at a
// time (Chinese as committed input-method text, Latin as key presses), so every keystroke is one
// sample, put in the group of the text it made: its script, its length, and whether it found
// 50 messages in every account (frequent), fewer (rare) or none (absent). Beside it, each
// account database's own search time for the same texts.
//
// The page runs in a real window of the Qt Quick software renderer on the offscreen platform;
// the five databases are made once (minutes) and kept in the benchmark cache, and are opened in
// place with their keys held in memory.

#include "application/local_mail_repository.h"
#include "design/mail_fonts.h"
#include "platform/mail_account_display_store.h"
#include "storage/encrypted_account_database.h"
#include "ui/mail_search_model.h"
#include "ui/mail_shell_model.h"

#include "support/account_data_root.h"
#include "support/figures.h"
#include "support/large_database.h"
#include "support/memory_secret_store.h"
#include "support/scripted_provider_adapter.h"
#include "support/stopwatch.h"
#include "support/wait.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::MemorySecretStore;
using corvane::testing::ScriptedProviderAdapter;

namespace {

constexpr int kAccounts = 5;
constexpr int kMessagesPerAccount = 50'000;
constexpr int kPerAccount = 50;
constexpr int kRounds = 5;

// Typed one character at a time; every prefix is measured. The corpus decides what each finds.
const QStringList kQueries = {
    QStringLiteral("销售额"), QStringLiteral("会议纪"), QStringLiteral("季度"), QStringLiteral("鑫淼犇"),
    QStringLiteral("鑫会"),   QStringLiteral("项目进"), QStringLiteral("培训报"), QStringLiteral("rep"),
    QStringLiteral("dea"),    QStringLiteral("kpi"),    QStringLiteral("xqz"),    QStringLiteral("Q3"),
    QStringLiteral("jw"),     QStringLiteral("zh"),     QStringLiteral("pli"),    QStringLiteral("wal"),
    QStringLiteral("听该"),   QStringLiteral("龙飞"),   QStringLiteral("yqu"),
};

bool isLatin(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString kind(qsizetype found)
{
    if (found == 0)
        return QStringLiteral("absent");
    return found >= kAccounts * kPerAccount ? QStringLiteral("frequent") : QStringLiteral("rare");
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(values.size() - 1, at)];
}

// Waits for the next frame the window draws.
double untilNextFrame(QQuickView &view, const Stopwatch &watch)
{
    double shownAt = -1;
    QEventLoop loop;
    const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
        shownAt = watch.elapsedMs();
        loop.quit();
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return shownAt;
}

// One keystroke into the focused field: a key press for ASCII, committed input-method text for
// anything else.
void type(QQuickView &view, QChar character)
{
    QObject *target = QGuiApplication::focusObject();
    if (character.unicode() < 0x80) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(character));
        QCoreApplication::sendEvent(target, &commit);
    }
    view.update();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    registerMailFonts();
    const QString root = benchAccountDataRoot(kAccounts, kMessagesPerAccount);

    ChannelMessenger messenger;
    messenger.setHandler(kStorageChannel, [root](const QString &, const QVariant &) { return MethodReply::success(root); });
    auto secrets = std::make_shared<MemorySecretStore>();
    for (int i = 0; i < kAccounts; ++i)
        secrets->keys.insert(benchAccountId(i), benchKey());
    LocalMailRepository repository(LocalMailRepository::Ports{HostChannel(messenger, kStorageChannel), secrets,
                                                              std::make_shared<ScriptedProviderAdapter>(),
                                                              std::make_shared<MailAccountDisplayStore>()});
    testing::wait(repository.initialize());
    std::printf("%lld accounts of %d cached messages, data root %s\n",
                static_cast<long long>(repository.accounts().size()), kMessagesPerAccount, qPrintable(root));

    MailShellModel shell(repository, nullptr, MailShellModel::Options{});
    MailSearchModel *page = shell.createSearchPage();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(page)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/pages/MailSearchPage.qml")));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    untilNextFrame(view, Stopwatch());
    auto *input = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("searchInput"));
    if (!input)
        return 1;
    input->forceActiveFocus();

    // Samples by group, and the result count of every text typed.
    std::map<QString, std::vector<double>> shown;
    std::vector<double> all;
    std::map<QString, qsizetype> found;
    for (int round = 0; round <= kRounds; ++round) {
        for (const QString &query : kQueries) {
            input->setProperty("text", QString());
            untilNextFrame(view, Stopwatch());
            for (qsizetype length = 1; length <= query.size(); ++length) {
                Stopwatch watch;
                type(view, query.at(length - 1));
                const double ms = untilNextFrame(view, watch);
                const QString text = query.left(length);
                if (page->text() != text) {
                    std::fprintf(stderr, "the field holds \"%s\", not \"%s\"\n", qPrintable(page->text()), qPrintable(text));
                    return 1;
                }
                found[text] = page->results()->count();
                // The first round warms the caches, as earlier searches of a session would.
                if (round == 0)
                    continue;
                const QString group = QStringLiteral("%1, %2 char%3, %4")
                                          .arg(isLatin(text) ? QStringLiteral("Latin") : QStringLiteral("Chinese"))
                                          .arg(length)
                                          .arg(length == 1 ? QString() : QStringLiteral("s"))
                                          .arg(kind(found[text]));
                shown[group].push_back(ms);
                all.push_back(ms);
            }
        }
    }
    for (const auto &[group, samples] : shown) {
        const std::string name = "keystroke -> results shown, " + group.toStdString();
        note(name + " (median of " + std::to_string(samples.size()) + ")", percentile(samples, 0.5), "ms");
        note(name + " (95th percentile)", percentile(samples, 0.95), "ms");
    }

    // Each account's database search of the same texts, on a connection of its own.
    std::printf("database search per account (median of %d), results of all accounts:\n", kRounds);
    std::vector<std::unique_ptr<EncryptedAccountDatabase>> databases;
    for (int i = 0; i < kAccounts; ++i)
        databases.push_back(EncryptedAccountDatabase::openExisting(
            root + QStringLiteral("/accounts/") + benchAccountId(i) + QStringLiteral("/mail.db"), benchKey()));
    std::vector<double> slowest;
    for (const auto &[text, count] : found) {
        QString line = QStringLiteral("  \"%1\" (%2):").arg(text).arg(count);
        double sum = 0;
        for (auto &database : databases) {
            std::vector<double> times;
            for (int round = 0; round < kRounds; ++round) {
                Stopwatch watch;
                database->searchMessages(text);
                times.push_back(watch.elapsedMs());
            }
            const double ms = percentile(times, 0.5);
            sum += ms;
            line += QStringLiteral(" %1").arg(ms, 0, 'f', 2);
        }
        slowest.push_back(sum);
        std::printf("%s ms, all five %.2f ms\n", qPrintable(line), sum);
    }
    for (auto &database : databases)
        database->close();
    note("database search of all five accounts, slowest text", *std::max_element(slowest.begin(), slowest.end()), "ms");
    report("keystroke -> results shown, every text (95th percentile of " + std::to_string(all.size()) + ")",
           percentile(all, 0.95), "ms", Goal::atMost, 50);
    return 0;
}
