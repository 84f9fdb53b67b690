// The mail shell in the application's window over the real peers: reading, swiping, pulling to
// refresh and replying change the mailbox at Dovecot and reach the SMTP server.

#include "ui/server_screen_fixture.h"

#include "ui/mail_compose_model.h"
#include "ui/mail_shell_model.h"

#include <QScopeGuard>
#include <QSignalSpy>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

class ShellServerScreenTest : public ServerScreenTest {
protected:
    // The server's uids in `mailbox` that match a doveadm search query such as "seen".
    QStringList uidsAtServer(const QString &mailbox, const QString &query)
    {
        QStringList uids;
        const QString found = peers_.doveadm({QStringLiteral("search"), QStringLiteral("-u"), user_, QStringLiteral("mailbox"),
                                              mailbox, query});
        for (const QString &line : found.split(u'\n', Qt::SkipEmptyParts))
            uids.append(line.section(u' ', 1, 1));
        return uids;
    }

    // A mouse drag of `by` from the centre of `item`, in small steps as a hand moves.
    void drag(QQuickItem *item, QPoint by, const std::function<void()> &beforeRelease = {})
    {
        ASSERT_TRUE(item);
        const QPoint start = sceneRectOf(item).center().toPoint();
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, start);
        constexpr int kSteps = 12;
        for (int step = 1; step <= kSteps; ++step) {
            QTest::mouseMove(view_.get(), start + by * step / kSteps, 16);
            settle();
        }
        if (beforeRelease)
            beforeRelease();
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, start + by, 16);
    }

    QQuickItem *rowOf(const QString &subject)
    {
        QQuickItem *subjectText = rowWithSubject(subject);
        return subjectText ? subjectText->parentItem()->parentItem()->parentItem() : nullptr;
    }
};

TEST_F(ShellServerScreenTest, ClickingARowShowsItsBodyAndTheServerMarksItSeen)
{
    showConnected(QSize(1280, 800));
    ASSERT_TRUE(uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("seen")).isEmpty());
    click(rowWithSubject(QStringLiteral("Test message 2")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("detailBody")->property("text").toString().startsWith(QStringLiteral("Body of message 2.")); }, patience));
    EXPECT_EQ(text("detailSubject"), QStringLiteral("Test message 2"));
    EXPECT_EQ(text("detailRecipient").left(2 + address().size()), QStringLiteral("至 ") + address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("seen")) == QStringList{QStringLiteral("2")}; }, patience));
    // The row is drawn read now; the others stay unread.
    settleFrames();
    EXPECT_EQ(rowOf(QStringLiteral("Test message 2"))->property("unread").toBool(), false);
    EXPECT_EQ(rowOf(QStringLiteral("Test message 1"))->property("unread").toBool(), true);
    // The unread chip is the server's count: the next refresh brings it down.
    EXPECT_EQ(text("quickChip_unread"), QStringLiteral("未读 3"));
    shell().messages()->refresh();
    waitIdle();
    settleFrames();
    EXPECT_EQ(text("quickChip_unread"), QStringLiteral("未读 2"));
}

TEST_F(ShellServerScreenTest, SwipesArchiveOrStarAtTheServerByThePreference)
{
    peers_.doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user_, QStringLiteral("Archive")});
    showConnected(QSize(1280, 800));
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("swipeAction"), QStringLiteral("archive")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell().messages()->swipeEnabled(); }, patience));
    settleFrames();
    const QString selected = shell().selectedMessageId();

    // A short sideways move springs back and changes nothing.
    QQuickItem *row = rowOf(QStringLiteral("Test message 3"));
    drag(row, QPoint(-40, 0));
    settleFrames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return findItem(row, QStringLiteral("rowContent"))->x() == 0; }, patience));
    waitIdle();
    EXPECT_EQ(uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("all")).size(), 3);

    // Swiped to the left past a quarter of its width, the row shows the archive mark beneath it.
    drag(row, QPoint(-int(row->width() / 2), 0), [&] {
        settleFrames();
        ASSERT_TRUE(isShown(findItem(row, QStringLiteral("rowSwipeIcon"))));
        EXPECT_EQ(findItem(row, QStringLiteral("rowSwipeIcon"))->property("name").toString(), QStringLiteral("archive"));
        EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-swipe-archive-light-zh.png")));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return uidsAtServer(QStringLiteral("Archive"), QStringLiteral("all")).size() == 1; }, patience));
    EXPECT_EQ(uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("all")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowWithSubject(QStringLiteral("Test message 3")) == nullptr; }, patience));
    settleFrames();
    EXPECT_TRUE(rowWithSubject(QStringLiteral("Test message 2")));
    EXPECT_EQ(shell().selectedMessageId(), selected) << "a swipe is no tap";

    // With the star preference a swipe to the right stars the message, and the row stays.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("swipeAction"), QStringLiteral("star")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell().messages()->swipeAction() == u"star"; }, patience));
    row = rowOf(QStringLiteral("Test message 2"));
    drag(row, QPoint(int(row->width() / 2), 0), [&] {
        settleFrames();
        QQuickItem *icon = findItem(row, QStringLiteral("rowSwipeIcon"));
        ASSERT_TRUE(isShown(icon));
        EXPECT_EQ(icon->property("name").toString(), QStringLiteral("star"));
        EXPECT_LT(sceneRectOf(icon).center().x(), sceneRectOf(row).center().x()) << "revealed on the left";
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("flagged")) == QStringList{QStringLiteral("2")}; }, patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(findItem(rowOf(QStringLiteral("Test message 2")), QStringLiteral("rowStar"))); }, patience));
    EXPECT_EQ(uidsAtServer(QStringLiteral("INBOX"), QStringLiteral("all")).size(), 2);
}

TEST_F(ShellServerScreenTest, PullingTheListDownFetchesMailThatArrivedAtTheServer)
{
    showConnected(QSize(1280, 800));
    peers_.save(user_, "From: Newcomer <newcomer@example.com>\r\nTo: alice@localhost\r\nSubject: Arrived while open\r\n"
                       "Date: Mon, 01 Jan 2024 08:00:00 +0000\r\nMessage-ID: <arrived-1@example.com>\r\n\r\nJust now.\r\n");
    settleFrames();
    EXPECT_FALSE(rowWithSubject(QStringLiteral("Arrived while open")));

    QSignalSpy refreshing(shell().messages(), &MailMessageListModel::refreshingChanged);
    // A small pull is no refresh.
    drag(item("messageRows"), QPoint(0, 40));
    settleFrames();
    waitIdle();
    EXPECT_EQ(refreshing.count(), 0);
    // The list stays open at its top, with the indicator in the room, while the refresh runs:
    // the server is held still until the list has come to rest.
    QQuickItem *rows = item("messageRows");
    peers_.pause(user_, true);
    bool paused = true;
    const auto resume = qScopeGuard([&] {
        if (paused)
            peers_.pause(user_, false);
    });
    drag(rows, QPoint(0, 180));
    const auto pulled = [rows] { return rows->property("originY").toDouble() - rows->property("contentY").toDouble(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows->property("moving").toBool() && pulled() == 40; }, patience));
    settleFrames();
    EXPECT_TRUE(shell().messages()->refreshing());
    EXPECT_EQ(pulled(), 40);
    EXPECT_TRUE(isShown(item("pullIndicator")));
    peers_.pause(user_, false);
    paused = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowWithSubject(QStringLiteral("Arrived while open")) != nullptr; }, patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shell().messages()->refreshing(); }, patience));
    EXPECT_EQ(refreshing.count(), 2) << "on while the refresh ran, then off";
    // The list goes back to its top edge, and the indicator with it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pulled() == 0; }, patience));
    EXPECT_FALSE(isShown(item("pullIndicator")));
    EXPECT_EQ(shell().messages()->count(), 4);
}

TEST_F(ShellServerScreenTest, AReplyFromTheDetailPaneReachesTheSender)
{
    showConnected(QSize(1280, 800));
    click(rowWithSubject(QStringLiteral("Test message 1")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("detailBody")->property("text").toString().startsWith(QStringLiteral("Body of message 1.")); }, patience));
    click(item("detailReplyButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("composePage") != nullptr; }, patience));
    settleFrames();
    auto *compose = topPage("composePage")->property("compose").value<MailComposeModel *>();
    ASSERT_TRUE(compose);
    EXPECT_EQ(input("composeRecipients")->property("text").toString(), QStringLiteral("sender1@example.com"));
    EXPECT_EQ(input("composeSubject")->property("text").toString(), QStringLiteral("Re: Test message 1"));
    shootEveryThemeAndLanguage(QStringLiteral("compose-reply"), 6);

    // A second recipient only this test writes to picks its copy out of the server's.
    const QString marker = QStringLiteral("reply-%1@example.org").arg(user_);
    type(input("composeRecipients"), QStringLiteral(", ") + marker);
    type(item("composeBody"), QStringLiteral("Thanks, noted."));
    click(item("composeSendButton"));
    settleFrames();
    ASSERT_TRUE(compose->sent());
    advance(11s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers_.acceptedContaining(marker.toUtf8()).size() == 1; }, patience));
    const MailPeers::Accepted accepted = peers_.acceptedContaining(marker.toUtf8()).first();
    EXPECT_TRUE(accepted.envelope.contains("sender1@example.com")) << accepted.envelope.toStdString();
    EXPECT_TRUE(accepted.message.contains("Subject: Re: Test message 1")) << accepted.message.toStdString();
}

} // namespace
} // namespace corvane::testing
