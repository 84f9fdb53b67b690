// The mail shell's share of a sync page: the UI-thread time from the repository's change
// notification to an updated message list, rail and detail pane. Five accounts of 100 cached
// messages each fill the unified inbox; every refresh then brings each account a page of 50 new
// messages. Prints the figures with their target.

#include "ui/mail_message_list_model.h"
#include "ui/mail_shell_model.h"

#include "support/figures.h"
#include "support/scripted_repository.h"
#include "support/stopwatch.h"
#include "support/wait.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace corvane::testing;

namespace {

constexpr int kAccounts = 5;
constexpr int kCached = 100;
constexpr int kPage = 50;
constexpr int kRefreshes = 10;

MailDeltaPage pageOf(int first, int count)
{
    MailDeltaPage page;
    page.epoch = QStringLiteral("e1");
    for (int i = first; i < first + count; ++i) {
        const QString id = QStringLiteral("m") + QString::number(i);
        page.messages.append(Message{id, QString(), id, QStringLiteral("季度报告 %1").arg(i),
                                     QDateTime::fromMSecsSinceEpoch((1'700'000'000LL + i * 60) * 1000, Qt::UTC), false,
                                     i % 7 == 0, QStringLiteral("sender%1@example.com").arg(i % 13),
                                     {QStringLiteral("me@example.com")}});
    }
    return page;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ScriptedRepository mail;
    LocalMailRepository &repository = mail.repository;
    for (int account = 0; account < kAccounts; ++account) {
        mail.script.pages = {pageOf(account * kCached, kCached)};
        mail.connectAccount(account);
    }

    // Slots run in connection order: the stopwatch starts before the shell's and stops after it.
    // A change that inserts rows is the one that publishes a page; the others carry status lines.
    std::optional<Stopwatch> running;
    bool inserted = false;
    std::vector<double> pageUpdates;
    std::vector<double> otherUpdates;
    QObject::connect(&repository, &LocalMailRepository::changed, [&] {
        inserted = false;
        running.emplace();
    });
    MailShellModel shell(repository, nullptr, MailShellModel::Options{});
    shell.setAvailableSize(1440, 900);
    QObject::connect(shell.messages(), &QAbstractItemModel::rowsInserted, [&] { inserted = true; });
    QObject::connect(&repository, &LocalMailRepository::changed,
                     [&] { (inserted ? pageUpdates : otherUpdates).push_back(running->elapsedMs()); });
    std::printf("unified inbox: %d rows\n", shell.messages()->count());

    int next = kAccounts * kCached;
    for (int refresh = 0; refresh < kRefreshes; ++refresh) {
        mail.script.pages = {pageOf(next, kPage)};
        next += kPage;
        const int before = shell.messages()->count();
        wait(repository.refresh());
        if (shell.messages()->count() != before)
            std::printf("unexpected row count %d\n", shell.messages()->count());
    }
    note("list updated after a sync page of 50 new messages (median of " + std::to_string(pageUpdates.size()) +
             " pages)",
         percentile(pageUpdates, 0.5), "ms");
    note("shell updated after a change without new rows (median)", percentile(otherUpdates, 0.5), "ms");
    // What the shell reads from the repository at each change, for reference.
    const auto timed = [](const char *what, const auto &read) {
        constexpr int kReads = 20;
        Stopwatch watch;
        for (int i = 0; i < kReads; ++i)
            read();
        note(std::string("  of which repository ") + what + " (mean)", watch.elapsedMs() / kReads, "ms");
    };
    timed("messages()", [&] { return repository.messages().size(); });
    timed("accounts()", [&] { return repository.accounts().size(); });
    timed("inboxUnreadCount()", [&] { return repository.inboxUnreadCount().value_or(0); });
    report("list updated after a sync page of 50 new messages (90th percentile)", percentile(pageUpdates, 0.9), "ms",
           Goal::atMost, 10);
    return 0;
}
