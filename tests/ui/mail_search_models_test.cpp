/*
 * Tests the search page's model without a window, on a repository fed by a scripted provider. A
 * test first connects accounts with connectWith(), then has searchPage() build a shell and take
 * the search model from it, and finally drives that model with setText() and reads phase() and
 * results() straight afterwards. The results are a snapshot taken when the text changes, in
 * account order. Opening a result and closing the page both go through the shell, which owns the
 * page models.
 */
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_search_model.h"
#include "ui/mail_shell_model.h"

#include "application/repository_fixture.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;

namespace {

using Failure = ScriptedProviderAdapter::Failure;

// The id fills two of the message's fields, and sender and recipient are the same for every
// message, so messages differ only in id, time and subject.
Message mail(const QString &id, qint64 second, const QString &subject)
{
    // The base is in seconds and multiplied afterwards: second 5 becomes 1,700,000,005,000 ms. A
    // higher `second` is a newer message.
    return Message{id, QString(), id, subject, QDateTime::fromMSecsSinceEpoch((1'700'000'000 + second) * 1000, Qt::UTC),
                   false, false, QStringLiteral("sender@example.com"), {QStringLiteral("me@example.com")}};
}

// Messages named <prefix>1.. with the given subjects, the later the newer, from `second` on.
MailDeltaPage page(const QString &prefix, const QStringList &subjects, qint64 second = 0)
{
    MailDeltaPage delta;
    delta.epoch = QStringLiteral("e1");
    for (qsizetype i = 0; i < subjects.size(); ++i)
        delta.messages.append(mail(prefix + QString::number(i + 1), second + i, subjects[i]));
    return delta;
}

class MailSearchTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // The repository has to be ready before a test connects an account, so the start is waited
        // for here.
        wait(repository_->initialize());
    }

    // Connects `address` with `delivered` in its inbox; the accounts already open fail that
    // connection's refresh, so that each keeps only its own messages.
    QString connectWith(const QString &address, MailDeltaPage delivered)
    {
        adapter_->refreshes[QStringLiteral("inbox")].pages = {std::move(delivered)};
        // The scripted inbox is keyed by folder only, not by account. Without these failures, the
        // accounts connected earlier would be given the new account's messages as well.
        for (const MailViewAccount &account : repository_->accounts())
            adapter_->accountListFailures.insert(account.id, Failure{MailFailureCode::network});
        const QString id = connect(address);
        // Cleared at once, so that a later refresh() reaches every account again.
        adapter_->accountListFailures.clear();
        return id;
    }

    // Call this after the accounts are connected. The size is set before the page is made, and the
    // test that opens a result expects a message page to be requested at this size.
    MailSearchModel &searchPage()
    {
        shell_ = std::make_unique<MailShellModel>(*repository_, nullptr, MailShellModel::Options{});
        shell_->setAvailableSize(400, 700);
        page_ = shell_->createSearchPage();
        return *page_;
    }

    // The subjects of the results, top to bottom.
    QStringList subjects() const
    {
        QStringList shown;
        const MailMessageListModel &results = *page_->results();
        for (int row = 0; row < results.rowCount(); ++row)
            shown.append(results.data(results.index(row), MailMessageListModel::SubjectRole).toString());
        return shown;
    }

    std::unique_ptr<MailShellModel> shell_;
    // Owned by shell_, so it dangles once the page is closed and its deletion has run; subjects()
    // needs it set by searchPage() and still open.
    MailSearchModel *page_ = nullptr;
};

TEST_F(MailSearchTest, EmptyAndBlankTextShowTheStartTextAndSearchNothing)
{
    // The subject has spaces of its own, so a blank query that was searched for literally would
    // find it and leave the "start" phase.
    connectWith(QStringLiteral("a@example.com"), page(QStringLiteral("m"), {QStringLiteral("  spaced  ")}));
    MailSearchModel &search = searchPage();
    EXPECT_EQ(search.phase(), QStringLiteral("start"));
    search.setText(QStringLiteral("   "));
    EXPECT_EQ(search.phase(), QStringLiteral("start")) << "only spaces: the start text, not the no-match text";
    EXPECT_EQ(search.results()->count(), 0);
    search.setText(QStringLiteral("zzz"));
    EXPECT_EQ(search.phase(), QStringLiteral("none"));
    // The spaces around the word are ignored for the search but kept in text(), so the field does
    // not change under the user's typing.
    search.setText(QStringLiteral(" spaced "));
    EXPECT_EQ(search.phase(), QStringLiteral("results"));
    EXPECT_EQ(search.text(), QStringLiteral(" spaced ")) << "the field keeps what was typed";
    search.setText(QString());
    EXPECT_EQ(search.phase(), QStringLiteral("start"));
    EXPECT_EQ(search.results()->count(), 0);
}

// Capitals find what the same text in lower case finds, on the one- and two-character path and
// on the longer one, non-ASCII letters included.
TEST_F(MailSearchTest, CapitalsFindWhatLowerCaseFinds)
{
    connectWith(QStringLiteral("a@example.com"),
                page(QStringLiteral("m"), {QStringLiteral("Äpfel kaufen"), QStringLiteral("Quarterly report"),
                                           QStringLiteral("ÉCOLE du soir"), QStringLiteral("季度报告")}));
    MailSearchModel &search = searchPage();
    struct Case {
        QString typed;
        QStringList found;
    };
    // "  ÄP " is two characters once trimmed and so takes the short path, as do "RE" and "季度".
    // Accents are not folded: "ä" must not find the plain "a" in "Quarterly report", nor "é" the
    // "e" in "Äpfel kaufen".
    const Case cases[] = {
        {QStringLiteral("Ä"), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("  ÄP "), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("ÄPFEL"), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("äpfel"), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("École"), {QStringLiteral("ÉCOLE du soir")}},
        {QStringLiteral("É"), {QStringLiteral("ÉCOLE du soir")}},
        {QStringLiteral("é"), {QStringLiteral("ÉCOLE du soir")}},
        {QStringLiteral("ä"), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("äP"), {QStringLiteral("Äpfel kaufen")}},
        {QStringLiteral("écOLE"), {QStringLiteral("ÉCOLE du soir")}},
        {QStringLiteral("Q"), {QStringLiteral("Quarterly report")}},
        {QStringLiteral("q"), {QStringLiteral("Quarterly report")}},
        {QStringLiteral("RE"), {QStringLiteral("Quarterly report")}},
        {QStringLiteral("REPORT"), {QStringLiteral("Quarterly report")}},
        {QStringLiteral("季度"), {QStringLiteral("季度报告")}},
    };
    // One model runs all the cases, so each text also has to replace the results of the one before
    // it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search.setText(c.typed);
        EXPECT_EQ(subjects(), c.found);
        EXPECT_EQ(search.text(), c.typed);
    }
}

// A's messages lie at seconds 0 and 1, B's at 1000 and 1001. Sorted by date alone the list would
// be B2, B1, A2, A1; expected is A2, A1, B2, B1: accounts in the repository's order, and the
// newest first within each.
TEST_F(MailSearchTest, ResultsKeepTheAccountOrderNotTheDateOrder)
{
    connectWith(QStringLiteral("a@example.com"),
                page(QStringLiteral("a"), {QStringLiteral("report old A1"), QStringLiteral("report old A2")}, 0));
    connectWith(QStringLiteral("b@example.com"),
                page(QStringLiteral("b"), {QStringLiteral("report new B1"), QStringLiteral("report new B2")}, 1000));
    MailSearchModel &search = searchPage();
    search.setText(QStringLiteral("report"));
    EXPECT_EQ(subjects(), (QStringList{QStringLiteral("report old A2"), QStringLiteral("report old A1"),
                                       QStringLiteral("report new B2"), QStringLiteral("report new B1")}));
    const auto accounts = repository_->accounts();
    ASSERT_EQ(accounts.size(), 2);
    const MailMessageListModel &results = *search.results();
    EXPECT_EQ(results.data(results.index(0), MailMessageListModel::AccountNameRole).toString(),
              accounts[0].displayName);
    EXPECT_EQ(results.data(results.index(3), MailMessageListModel::AccountNameRole).toString(),
              accounts[1].displayName);
    // Results carry neither a selection nor swipe actions, unlike what the list model can offer
    // elsewhere.
    for (int row = 0; row < results.rowCount(); ++row)
        EXPECT_FALSE(results.data(results.index(row), MailMessageListModel::SelectedRole).toBool());
    EXPECT_FALSE(results.swipeEnabled());
}

TEST_F(MailSearchTest, ResultsStayUntilTheTextChanges)
{
    const QString a = connectWith(QStringLiteral("a@example.com"), page(QStringLiteral("m"), {QStringLiteral("ledger one")}));
    MailSearchModel &search = searchPage();
    search.setText(QStringLiteral("ledger"));
    ASSERT_EQ(subjects(), QStringList{QStringLiteral("ledger one")});
    // Created after the first search, so it counts only what happens from here on.
    QSignalSpy changed(&search, &MailSearchModel::resultsChanged);

    adapter_->refreshes[QStringLiteral("inbox")].pages = {page(QStringLiteral("n"), {QStringLiteral("ledger two")}, 50)};
    wait(repository_->refresh());
    settle();
    EXPECT_EQ(subjects(), QStringList{QStringLiteral("ledger one")}) << "the page does not follow the repository";
    search.setText(QStringLiteral("ledger"));
    EXPECT_EQ(changed.count(), 0) << "the same text searches nothing again";

    // The added space leaves the trimmed words the same but changes the typed text, and that is
    // enough to search again. "ledger two", at second 50, is newer than "ledger one" at 0 and
    // comes first.
    search.setText(QStringLiteral("ledger "));
    EXPECT_EQ(subjects(), (QStringList{QStringLiteral("ledger two"), QStringLiteral("ledger one")}))
        << "the next keystroke searches again";
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MailSearchTest, AResultOutsideTheListWindowOpensThroughTheShellWithItsBody)
{
    QStringList subjectsOf120;
    // Message i gets second i - 1, so m5 is the fifth oldest and the 116th from the top. The
    // shell's list holds 100, which leaves m5 findable only by the search.
    for (int i = 1; i <= 120; ++i)
        subjectsOf120.append(i == 5 ? QStringLiteral("Quarterly ledger") : QStringLiteral("主题"));
    const QString a = connectWith(QStringLiteral("a@example.com"), page(QStringLiteral("m"), subjectsOf120));
    adapter_->bodies[QStringLiteral("m5")] = MailBody{QStringLiteral("the ledger body"), std::nullopt, {}};
    MailSearchModel &search = searchPage();
    ASSERT_EQ(shell_->messages()->count(), 100);
    search.setText(QStringLiteral("LEDGER"));
    ASSERT_EQ(search.results()->count(), 1);

    QSignalSpy pages(shell_.get(), &MailShellModel::messagePageRequested);
    search.results()->select(a + QStringLiteral(":m5"));
    // QSignalSpy::wait() waits for a new emission and would time out if the signal had already
    // come, so the count is looked at first.
    ASSERT_TRUE(pages.count() == 1 || pages.wait(5000));
    auto *opened = pages.first().first().value<MailMessageDetailModel *>();
    EXPECT_EQ(opened->messageId(), a + QStringLiteral(":m5"));
    EXPECT_EQ(opened->bodyText(), QStringLiteral("the ledger body"));
    EXPECT_EQ(search.text(), QStringLiteral("LEDGER")) << "the search page stays as it was below the message";
    EXPECT_EQ(search.results()->count(), 1);
}

TEST_F(MailSearchTest, AClosedPageGoesWithTheShellsHandBack)
{
    MailSearchModel &search = searchPage();
    QPointer<MailSearchModel> alive(&search);
    shell_->closePage(&search);
    // Deferred deletions normally wait for the event loop; sending these events directly lets the
    // result be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    // This object lives on the stack and is no page of the shell. closePage() must leave it alone,
    // since deleting it would be undefined behaviour, and must accept null as well.
    QObject stranger;
    shell_->closePage(&stranger);
    shell_->closePage(nullptr);
    // The panes' models are the shell's children too, and stay.
    const QPointer<QObject> panes[] = {shell_->messages(), shell_->rail(), shell_->detail()};
    for (QObject *pane : panes)
        shell_->closePage(pane);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QObject> &pane : panes)
        EXPECT_FALSE(pane.isNull());
    settle();
}

} // namespace
