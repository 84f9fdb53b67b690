// Sync figures: applying pages to a large account database, a no-change refresh, and HTML to
// text of a newsletter. The provider is a fake that hands over prepared pages, so the figures are
// the engine's and the database's time.
#include "storage/encrypted_account_database.h"
#include "support/figures.h"
#include "support/large_database.h"
#include "support/mail_corpus.h"
#include "support/stopwatch.h"
#include "sync/mail_html_text.h"
#include "sync/mail_sync_engine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

const Account kAccount{QStringLiteral("acc"), QStringLiteral("imap"), QStringLiteral("me@qq.com"), QStringLiteral("acc")};
const Mailbox kInbox = benchInbox();

// Hands over prepared pages, one after the other, and a fixed result.
class PreparedAdapter final : public MailProviderAdapter {
public:
    // Left in place by a refresh, so one adapter can serve the same pages again, as figure 3 does
    // five times. pageMs is not cleared either and grows with each refresh.
    QList<MailDeltaPage> pages;
    MailIncrementalResult result{QStringLiteral("1"), 0, false, std::nullopt, 0};
    // How long the engine took for each page it was handed.
    std::vector<double> pageMs;

    QCoro::Task<QList<Mailbox>> listMailboxes(Account) override { co_return QList<Mailbox>{kInbox}; }
    QCoro::Task<MailIncrementalResult> refreshMailbox(Account, Mailbox, CachedMessageIds, std::optional<qint64>,
                                                      PageHandler onPage, std::optional<QString>) override
    {
        // The cached ids and the other arguments are ignored. A page is handed over only once the
        // handler has finished with the one before, so the page times do not overlap.
        for (const MailDeltaPage &page : std::as_const(pages)) {
            Stopwatch watch;
            co_await onPage(page);
            pageMs.push_back(watch.elapsedMs());
        }
        co_return std::as_const(result);
    }
    // The remaining operations answer at once with an empty value. A benchmark that came to need
    // one of them would see no data rather than an error.
    QCoro::Task<MailDeltaPage> fetchDelta(Account, Mailbox, QString) override { co_return MailDeltaPage{}; }
    QCoro::Task<MailBody> fetchBody(Account, Message) override { co_return MailBody{}; }
    QCoro::Task<void> applyMutations(Account, QList<MailMutation>) override { co_return; }
    QCoro::Task<SendReceipt> submit(Account, Draft, QString) override { co_return SendReceipt{}; }
    QCoro::Task<QList<Mailbox>> verifyAccount(Account, StageHandler) override { co_return QList<Mailbox>{}; }
};

// Takes over the header fields and flags; the preview and body stay behind, so sync pages are
// filled without body text. The values are positional and must keep the order of Message's
// members.
Message toServerMessage(const LocalMailMessage &m)
{
    return Message{m.id, kAccount.id, m.providerMessageId, m.subject, m.receivedAt, m.isRead, m.isStarred, m.sender,
                   m.recipients};
}

// Wall time of one refresh; `cpuMs`, when given, receives the CPU time it took.
double refreshMs(EncryptedAccountDatabase &db, PreparedAdapter &adapter, double *cpuMs = nullptr)
{
    // A new engine for each refresh, made before the clocks start, so state inside the engine does
    // not carry over; what persists between runs is in the database and the adapter.
    MailSyncEngine engine(kAccount, adapter, db, [] {});
    CpuStopwatch cpu;
    Stopwatch watch;
    // Blocks until the coroutine ends, running an event loop meanwhile, which is why main()
    // creates the application object first. The CPU clock covers this thread alone, so work done
    // on another thread would show in the wall time only.
    QCoro::waitFor(engine.refreshInbox());
    const double ms = watch.elapsedMs();
    if (cpuMs)
        *cpuMs = cpu.elapsedMs();
    return ms;
}

QString newsletter(int bytes)
{
    // A corpus of its own, so making the newsletter does not move on the one that main() draws
    // messages from.
    MailCorpus corpus(7);
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=utf-8><title>本周精选 Weekly</title>"
                                  "<style>td{font-family:sans-serif;color:#333}.btn{background:#315F88}</style></head>"
                                  "<body><table width=100% cellpadding=0 cellspacing=0><tr><td align=center>");
    int n = 0;
    // Checked between cards, so the result passes the requested size by up to one card and the
    // closing lines. The text is encoded again on each pass, a cost that falls outside the timing.
    while (html.toUtf8().size() < bytes) {
        // The first arg() fills all five places of %1 with the card's number. The three texts then
        // go in together in one pass, so their content is not searched for further markers.
        html += QStringLiteral("<table class=card width=600><tr><td><a href='https://news.example.cn/a/%1?utm_source=mail'>"
                               "<img src='https://img.example.cn/%1.jpg' alt='配图' width=600></a></td></tr>"
                               "<tr><td><h2 style='margin:0'>%2</h2><p style='line-height:1.6'>%3</p>"
                               "<div><span>%4</span> &middot; <a class=btn href='https://news.example.cn/r/%1'>阅读全文 &raquo;</a>"
                               "</div></td></tr></table><!-- card %1 --><script>track(%1)</script>")
                    .arg(n++)
                    .arg(corpus.bodyText(60), corpus.bodyText(600), corpus.bodyText(40));
    }
    return html + QStringLiteral("<p>退订 <a href='https://news.example.cn/u'>unsubscribe</a></p></td></tr></table></body></html>");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    MailCorpus corpus;
    const QString base = largeDatabase(corpus, 100'000);
    // Figures named by their numbers on the command line run alone, e.g. "bench_sync 3".
    const QStringList chosen = app.arguments().mid(1);
    // Compares text, so "3" selects figure 3 and "03" selects nothing. The base database is
    // prepared before this test, whichever figures are chosen.
    const auto wanted = [&](int figure) { return chosen.isEmpty() || chosen.contains(QString::number(figure)); };

    // 1. Pages of 50 new messages into a database of 100,000.
    if (wanted(1)) {
        // Figures 1 to 3 each work on a copy under its own name, so what one writes does not
        // change the starting point of another.
        auto db = openLargeDatabaseCopy(base, dir, QStringLiteral("pages.db"));
        std::vector<double> perPage;
        // The copy is kept across the rounds and grows to 101,000 messages by the last. A new
        // adapter per round makes front() the time of that round's page.
        for (int round = 0; round < 20; ++round) {
            PreparedAdapter adapter;
            MailDeltaPage page{{}, {}, std::nullopt, QStringLiteral("1"), {}};
            // Indexes from 200,000 up give ids that the base database does not hold, so the
            // messages count as new. They are made here, ahead of the timed refresh.
            for (int i = 0; i < 50; ++i)
                page.messages.append(toServerMessage(corpus.message(200'000 + round * 50 + i)));
            adapter.pages = {page};
            refreshMs(*db, adapter);
            perPage.push_back(adapter.pageMs.front());
        }
        // With 20 values, index 10 is the upper of the two middle ones; sorting also puts the
        // worst page last.
        std::sort(perPage.begin(), perPage.end());
        report("apply one page of 50 new messages to a database of 100000 (median of 20 pages, each in its own refresh)",
               perPage[perPage.size() / 2], "ms", Goal::atMost, 5);
        note("  worst of the 20 pages", perPage.back(), "ms");
    }

    // 2. A refresh that brings 2,000 new messages in 40 pages.
    if (wanted(2)) {
        auto db = openLargeDatabaseCopy(base, dir, QStringLiteral("bulk.db"));
        PreparedAdapter adapter;
        for (int p = 0; p < 40; ++p) {
            MailDeltaPage page{{}, {}, std::nullopt, QStringLiteral("1"), {}};
            for (int i = 0; i < 50; ++i)
                page.messages.append(toServerMessage(corpus.message(300'000 + p * 50 + i)));
            adapter.pages.append(page);
        }
        const double ms = refreshMs(*db, adapter);
        report("refresh delivering 2000 new messages in 40 pages", ms / 1000.0, "s", Goal::atMost, 0.2);
        // Both goals draw the same line: 2,000 messages in 0.2 s are 10,000 per second.
        report("  messages stored per second through sync pages", 2000 * 1000.0 / ms, "msg/s", Goal::atLeast, 10'000);
    }

    // 3. No change: 50,000 cached messages checked in 500 pages of flags equal to the stored ones.
    if (wanted(3)) {
        auto db = openLargeDatabaseCopy(base, dir, QStringLiteral("flags.db"));
        PreparedAdapter adapter;
        for (int p = 0; p < 500; ++p) {
            MailDeltaPage page{{}, {}, std::nullopt, QStringLiteral("1"), {}};
            for (int i = 0; i < 100; ++i) {
                // Walks the ids ending in 0 to 49,999, which the base database must hold. Reading
                // the flags from this same copy is what makes the updates equal to the stored
                // state.
                const auto stored = db->readMessage(QStringLiteral("INBOX:1:%1").arg(p * 100 + i));
                page.flagUpdates.append(MailFlagUpdate{stored->id, stored->isRead, stored->isStarred});
            }
            adapter.pages.append(page);
        }
        // Settled as the app finds a file it opens again: the indexes made at the first opening
        // checkpointed and the log empty.
        db->close();
        db = EncryptedAccountDatabase::openExisting(dir.filePath(QStringLiteral("flags.db")), benchKey());
        std::vector<double> runs, cpu;
        for (int r = 0; r < 5; ++r) {
            double cpuMs = 0;
            runs.push_back(refreshMs(*db, adapter, &cpuMs));
            cpu.push_back(cpuMs);
        }
        // Sorted separately, so the two medians may come from different runs.
        std::sort(runs.begin(), runs.end());
        std::sort(cpu.begin(), cpu.end());
        report("no-change refresh, 50000 flags in 500 pages, all equal to the stored ones (median of 5)", runs[2], "ms",
               Goal::atMost, 60);
        note("  its CPU time (median of 5)", cpu[2], "ms");
    }

    // 4. HTML to text of a 500 KB newsletter.
    if (wanted(4)) {
        const QString html = newsletter(500 * 1024);
        std::vector<double> runs;
        qsizetype length = 0;
        for (int r = 0; r < 11; ++r) {
            Stopwatch watch;
            // The returned text is a temporary, freed before the clock is read, so its release is
            // part of the time here.
            length = mailHtmlToText(html).size();
            runs.push_back(watch.elapsedMs());
        }
        std::sort(runs.begin(), runs.end());
        // Held in a variable because report() gets a pointer into it. The size shown is that of
        // the text as built, not the 500 KB asked for.
        const QByteArray figure = "mailHtmlToText of a " + QByteArray::number(html.toUtf8().size() / 1024) + " KB newsletter, " +
                                  QByteArray::number(length) + " characters of text (median of 11)";
        report(figure.constData(), runs[5], "ms", Goal::atMost, 25);
    }
    return 0;
}
