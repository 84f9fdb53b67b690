// The compose page and the draft queue in the application's window over the real peers.

#include "ui/server_screen_fixture.h"

#include "l10n/mail_strings.h"
#include "ui/mail_compose_model.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Adds two lookups to the server fixture: one reaches the model behind the visible compose page,
// the other the drafts stored for the connected account. With them a test can compare what is
// drawn with what is kept.
class ComposeServerScreenTest : public ServerScreenTest {
protected:
    // Looked up on each call, because a new page brings its own model. Returns null when another
    // page is on top, so use it only after the compose page has been waited for.
    MailComposeModel *compose()
    {
        QQuickItem *page = topPage("composePage");
        return page ? page->property("compose").value<MailComposeModel *>() : nullptr;
    }

    // A page opened through the window gives the test no draft id, so the subject has to identify
    // the draft. The first match wins; subjects must differ within a test.
    std::optional<LocalDraft> draftWithSubject(const QString &subject)
    {
        for (const LocalDraft &draft : repository().drafts(accountId_)) {
            if (draft.subject == subject)
                return draft;
        }
        return std::nullopt;
    }
};

TEST_F(ComposeServerScreenTest, TheUnreadCountsAreTheServersOwn)
{
    // Done before the app connects, so the first sync already meets a read message. With read and
    // unread mail side by side, a badge that showed the total would fail.
    peers_.doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user_, QStringLiteral("\\Seen"),
                    QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("1")});
    showConnected(QSize(1280, 800));
    // The server is asked for its own count: the search prints one line per message, and the empty
    // part after the last line break is skipped.
    const qsizetype unseen = peers_.doveadm({QStringLiteral("search"), QStringLiteral("-u"), user_, QStringLiteral("mailbox"),
                                             QStringLiteral("INBOX"), QStringLiteral("unseen")})
                                 .split(u'\n', Qt::SkipEmptyParts)
                                 .size();
    ASSERT_EQ(unseen, 2);
    EXPECT_EQ(text("quickChip_unread"), QStringLiteral("未读 2"));
    EXPECT_EQ(text("railEntryBadge"), QStringLiteral("2"));
}

TEST_F(ComposeServerScreenTest, CtrlNTypedSentUndoneFromTheSnackBarThenSentAgainArrivesOnce)
{
    showConnected(QSize(1280, 800));
    QTest::keyClick(view_.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("composePage") != nullptr; }, patience));
    settleFrames();
    EXPECT_FALSE(isShown(item("mailShell"))) << "the page covers the shell";
    EXPECT_EQ(text("composeSender"), QStringLiteral("发件人 · ") + address());

    // A recipient only this test sends to picks its messages out of the server's.
    const QString recipient = QStringLiteral("undo-%1@example.org").arg(user_);
    // Typed through the window's input fields; the check of the model afterwards shows that the
    // keys reached it before the clock moves.
    type(input("composeRecipients"), recipient);
    type(input("composeSubject"), QStringLiteral("Undo check 撤回"));
    type(item("composeBody"), QStringLiteral("Hello from the compose page.\n你好。"));
    ASSERT_EQ(compose()->recipients(), recipient);
    // The body field keeps room for ten lines.
    EXPECT_GE(item("composeBody")->height(), 10 * 16 * 1.2);

    // Saved once, 600 ms after the last key.
    advance(599ms);
    EXPECT_FALSE(draftWithSubject(QStringLiteral("Undo check 撤回")));
    advance(1ms);
    const std::optional<LocalDraft> saved = draftWithSubject(QStringLiteral("Undo check 撤回"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recipients, QStringList{recipient});
    EXPECT_EQ(saved->body, QStringLiteral("Hello from the compose page.\n你好。"));

    click(item("composeSendButton"));
    settleFrames();
    EXPECT_TRUE(compose()->sent());
    EXPECT_EQ(text("composeNotice"), QStringLiteral("邮件已准备发送 · 10 秒内可撤回"));
    EXPECT_TRUE(isShown(item("composeUndoButton")));
    EXPECT_TRUE(input("composeRecipients")->property("readOnly").toBool());
    EXPECT_FALSE(item("composeSendButton")->isEnabled());
    // The window's one snack bar offers the undo too.
    ASSERT_TRUE(isShown(item("snackBar")));
    // The page and the snack bar show the same notice and offer the same undo. The snack bar's
    // button is the one used below, so the test also covers its way back to the page's model.
    EXPECT_EQ(text("snackText"), QStringLiteral("邮件已准备发送 · 10 秒内可撤回"));
    EXPECT_EQ(text("snackActionButton"), QStringLiteral("撤回"));
    shootEveryThemeAndLanguage(QStringLiteral("compose-sent"), 6);

    // Undone from the snack bar five seconds later: the draft is back and editable, nothing was
    // submitted, and nothing is submitted later either.
    advance(5s);
    click(item("snackActionButton"));
    settleFrames();
    EXPECT_FALSE(compose()->sent());
    EXPECT_EQ(text("composeNotice"), QStringLiteral("已取消发送，可继续编辑。"));
    EXPECT_FALSE(isShown(item("snackBar")));
    EXPECT_FALSE(input("composeRecipients")->property("readOnly").toBool());
    EXPECT_TRUE(draftWithSubject(QStringLiteral("Undo check 撤回")));
    // Twenty seconds after the send in all, twice the undo window. waitIdle() lets pending work
    // finish first, so that an empty result does not merely mean that it was too early to look.
    advance(15s);
    waitIdle();
    EXPECT_TRUE(peers_.acceptedContaining(recipient.toUtf8()).isEmpty());

    // Sent again: not before the ten seconds, then exactly one copy.
    click(item("composeSendButton"));
    settleFrames();
    ASSERT_TRUE(compose()->sent());
    // One second short of the window's end, counted from the second send.
    advance(9s);
    waitIdle();
    EXPECT_TRUE(peers_.acceptedContaining(recipient.toUtf8()).isEmpty());
    advance(6s);
    // The clock is now 15 s past the send, but the delivery to the peer takes real time, so it has
    // to be waited for and cannot be checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers_.acceptedContaining(recipient.toUtf8()).size() == 1; }, patience));
    // Time for a retry or a second pass to show itself: the count has to stay at one.
    advance(20s);
    waitIdle();
    EXPECT_EQ(peers_.acceptedContaining(recipient.toUtf8()).size(), 1);
    settleFrames();
    EXPECT_EQ(text("composeNotice"), QStringLiteral("已进入本地发送队列，实际状态见发送队列。"));
    EXPECT_FALSE(isShown(item("snackBar")));

    // Back to the shell; a sent page leaves no draft behind.
    click(item("pageBackButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("mailShell")); }, patience));
    // The stack is hidden once its last page has gone, which leaves the shell in view.
    EXPECT_FALSE(item("pageStack")->isVisible());
}

TEST_F(ComposeServerScreenTest, AScheduledMessageAndADraftInTheDraftQueue)
{
    showConnected(QSize(1280, 800));

    // A draft left unfinished: leaving the page saves it.
    click(item("composeButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("composePage") != nullptr; }, patience));
    type(input("composeSubject"), QStringLiteral("Unfinished note"));
    // No time is advanced between typing and leaving, so the autosave has not come due. The stored
    // draft comes from leaving the page.
    click(item("pageBackButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("mailShell")); }, patience));
    EXPECT_TRUE(draftWithSubject(QStringLiteral("Unfinished note")));

    // A message scheduled through the pickers for tomorrow at 09:30.
    click(item("composeButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("composePage") != nullptr; }, patience));
    settleFrames();
    type(input("composeRecipients"), QStringLiteral("scheduled-%1@example.org").arg(user_));
    type(input("composeSubject"), QStringLiteral("Weekly report"));
    click(item("composeScheduleButton"));
    settleFrames();
    ASSERT_TRUE(isShown(item("schedulePicker")));
    // Today and the 365 days after it make 366 entries, so index 0 is today and index 1 tomorrow.
    EXPECT_EQ(item("scheduleDays")->property("count").toInt(), 366);
    item("scheduleDays")->setProperty("currentIndex", 1);
    // One button confirms both stages: here it goes on from the day to the time, and the second
    // click closes the picker.
    click(item("scheduleConfirmButton"));
    settleFrames();
    ASSERT_TRUE(isShown(item("scheduleHours")));
    // The time starts at the present hour. The indexes are the values themselves: 9 and 30 give
    // the 09:30 expected below.
    EXPECT_EQ(item("scheduleHours")->property("currentIndex").toInt(), clock_.now().toLocalTime().time().hour());
    item("scheduleHours")->setProperty("currentIndex", 9);
    item("scheduleMinutes")->setProperty("currentIndex", 30);
    click(item("scheduleConfirmButton"));
    settleFrames();
    EXPECT_FALSE(isShown(item("schedulePicker")));
    // Worked out from the same clock as the picker, in local time, so the expected date holds
    // whatever day the test runs on.
    const QDate tomorrow = clock_.now().toLocalTime().date().addDays(1);
    const QString scheduled = tomorrow.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:30");
    EXPECT_EQ(findItem(item("composeScheduleButton"), QStringLiteral("pillText"))->property("text").toString(), scheduled);
    shootEveryThemeAndLanguage(QStringLiteral("compose-scheduled"), 6);
    click(item("composeSendButton"));
    settleFrames();
    ASSERT_TRUE(compose()->sent());
    click(item("pageBackButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("mailShell")); }, patience));

    // The rail's drafts folder opens the draft queue.
    QQuickItem *drafts = nullptr;
    // The rail's titles share one object name, so the folder is told by its Chinese text. The
    // first match is kept.
    visitItems(root(), [&](QQuickItem *title) {
        if (!drafts && title->objectName() == u"railEntryTitle" && title->property("text").toString() == u"草稿")
            drafts = title;
    });
    click(drafts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("draftQueuePage") != nullptr; }, patience));
    settleFrames();
    EXPECT_EQ(text("pageTitle"), QStringLiteral("本地草稿与发送队列"));
    EXPECT_EQ(text("outboxSubject"), QStringLiteral("Weekly report"));
    // The queue prints the stored time down to milliseconds. The picker sets whole minutes, so
    // ":00.000" follows the label seen on the compose page.
    EXPECT_EQ(text("outboxState"), QStringLiteral("等待发送 · 撤回窗口\n") + scheduled + QStringLiteral(":00.000"));
    EXPECT_TRUE(isShown(item("outboxUndoButton")));
    EXPECT_EQ(text("draftSubject"), QStringLiteral("Unfinished note"));

    // Once the undo time has passed the entry waits for its time and can no longer be taken back.
    advance(11s);
    // Eleven seconds are past the undo window but far from tomorrow's time. The state text changes
    // and the undo button goes, and the peer must not have received the message.
    settleFrames();
    EXPECT_EQ(text("outboxState"), QStringLiteral("等待计划时间\n") + scheduled + QStringLiteral(":00.000"));
    EXPECT_FALSE(isShown(item("outboxUndoButton")));
    EXPECT_TRUE(peers_.acceptedContaining(QStringLiteral("scheduled-%1@").arg(user_).toUtf8()).isEmpty());
    shootEveryThemeAndLanguage(QStringLiteral("draft-queue"), 6);

    // A draft opens in the compose page with what it holds.
    click(shown("draftSubject"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("composePage") != nullptr; }, patience));
    settleFrames();
    // The stored subject is back in the field, which shows that the page loaded the draft and did
    // not start a new one.
    EXPECT_EQ(input("composeSubject")->property("text").toString(), QStringLiteral("Unfinished note"));
    click(item("pageBackButton"));
    // Going back returns to the page that opened this one. The draft queue is still on the stack
    // below, so it appears and not the shell.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topPage("draftQueuePage") != nullptr; }, patience));
}

} // namespace
} // namespace corvane::testing
