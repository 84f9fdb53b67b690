// The search and settings pages in the application's window, opened from the shell.
#include "ui/screen_fixture.h"

#include "l10n/mail_strings.h"
#include "ui/mail_shell_model.h"

#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

namespace corvane::testing {
namespace {

// Gives each test one connected account with three inbox messages in Chinese, English and
// Japanese. Tests work on the real item tree: item() looks a name up in the window, while onTop()
// and topName() concern the page on top of the stack, so an assertion on them also tells whether
// navigation went where it should.
class PagesScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        MailDeltaPage inbox;
        inbox.epoch = QStringLiteral("e1");
        inbox.messages = {
            screenMessage(QStringLiteral("m1"), 1, QStringLiteral("王芳 <wang.fang@example.cn>"),
                 QStringLiteral("季度预算复核：请在周五前确认各部门的差旅与采购明细")),
            screenMessage(QStringLiteral("m2"), 2, QStringLiteral("Olivia Brooks <olivia@example.com>"),
                 QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release")),
            screenMessage(QStringLiteral("m3"), 3, QStringLiteral("佐藤 健 <sato@example.jp>"),
                 QStringLiteral("来週の打ち合わせの議題について（資料を添付しました）")),
        };
        // The inbox and the body are scripted before connect(), so that the account's first
        // refresh finds them. Only m2 has a body; the reply test reads its "Hi team," back from
        // the message page.
        adapter_->refreshes[QStringLiteral("inbox")].pages = {inbox};
        adapter_->bodies[QStringLiteral("m2")] = MailBody{QStringLiteral("Hi team,\n\nThe revised timeline."), std::nullopt, {}};
        connect(QStringLiteral("olivia.brooks.quarterly.planning@example.com"));
    }

    // The 3 matches the messages scripted in SetUp and has to change with them. This overload
    // hides the two-argument one, so a fixture with another inbox calls ScreenTest::showShell with
    // its own count.
    void showShell(QSize size) { ScreenTest::showShell(size, 3); }

    // Key presses of Latin letters and spaces into the focused item.
    void typeText(const QString &text)
    {
        // toLatin1() gives 0 for a character outside Latin-1, so Chinese or Japanese text cannot
        // be typed through this helper.
        for (const QChar c : text)
            QTest::keyClick(view_.get(), c.toLatin1());
    }

    // Counts the pages over the shell, not the shell itself: 0 means the shell is showing alone,
    // and search, message and reply together make 3.
    int depth() { return item("pageStack")->property("depth").toInt(); }

    // The model the top page shows, held in its property `name`.
    QPointer<QObject> topModel(const char *name)
    {
        // An empty stack, or a page without that property, gives null, so callers that need the
        // model assert it first. The QPointer result lets a test hold on to a model without owning
        // it and see later whether it was deleted.
        QQuickItem *top = item("pageStack")->property("currentItem").value<QQuickItem *>();
        return top ? top->property(name).value<QObject *>() : nullptr;
    }
};

TEST_F(PagesScreenTest, SearchKeepsItsQueryAndResultsBelowAnOpenedMessage)
{
    showShell(QSize(480, 760));
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("searchPage"));
    QQuickItem *input = onTop("searchInput");
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hasActiveFocus()) << "the field has the keyboard on open";
    EXPECT_TRUE(isShown(onTop("searchPrompt")));
    EXPECT_EQ(onTop("searchPrompt")->property("text").toString(), QStringLiteral("搜索本机已缓存邮件"));

    // Blank input has to leave the start prompt in place, yet the spaces stay in the field: the
    // next text typed is appended to them, which is why the field then reads "  QUARTERLY" while
    // the search still finds m2 by its lower-case letters.
    typeText(QStringLiteral("  "));
    settleFrames();
    EXPECT_EQ(onTop("searchPrompt")->property("text").toString(), QStringLiteral("搜索本机已缓存邮件"));
    typeText(QStringLiteral("QUARTERLY"));
    settleFrames();
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("  QUARTERLY"));
    EXPECT_FALSE(isShown(onTop("searchPrompt")));
    QQuickItem *row = onTop("messageRow_0");
    ASSERT_TRUE(row);
    EXPECT_EQ(findItem(row, QStringLiteral("rowSubject"))->property("text").toString(),
              QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release"));
    EXPECT_GE(checkTexts(), 4);

    click(row);
    // The message page does not have to be there when click() returns, so its arrival is waited
    // for before anything on it is looked up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topName() == u"messagePage"; }, patience));
    settleFrames();
    click(findItem(item("messagePage"), QStringLiteral("detailBackButton")));
    // Waits until the page's item has left the window, not just the top of the stack. The search
    // page below must then still hold its text and its row without a new search being typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findItem(root(), QStringLiteral("messagePage")); }, patience));
    EXPECT_EQ(topName(), QStringLiteral("searchPage"));
    EXPECT_EQ(onTop("searchInput")->property("text").toString(), QStringLiteral("  QUARTERLY"));
    EXPECT_TRUE(onTop("messageRow_0"));

    // Keys go to whatever has the focus, so this also shows that the field got the keyboard back
    // after the message page closed. With "zz" added to the query no subject matches, and the
    // prompt returns with its other text.
    typeText(QStringLiteral("zz"));
    settleFrames();
    EXPECT_EQ(onTop("searchPrompt")->property("text").toString(), QStringLiteral("没有找到匹配的邮件"));
    checkEveryLook(QStringLiteral("search-none"), 2);

    // The pointer is taken while the page is still on top; after back() there is no current item
    // to read it from. Deletion may come later than the page's closing, hence the wait below.
    QPointer<QObject> model = item("pageStack")->property("currentItem").value<QQuickItem *>()->property("model").value<QObject *>();
    back();
    EXPECT_FALSE(isShown(item("pageStack")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.isNull(); }, patience)) << "the closed page's model is gone";
}

TEST_F(PagesScreenTest, SearchResultsLookRightEverywhere)
{
    showShell(QSize(820, 640));
    shell().openSearch();
    settleFrames();
    typeText(QStringLiteral("e"));
    settleFrames();
    ASSERT_TRUE(onTop("messageRow_0"));
    checkEveryLook(QStringLiteral("search-results"), 8);
    shell().openSearch();
}

// Walks through the settings pages in one window, so each step starts from the state the one
// before it left. Appearance and language are put back before the walk goes on, and every page is
// left again before the next is opened from the settings page.
TEST_F(PagesScreenTest, EverySettingsPageOpensFromTheShellAndLooksRight)
{
    // Tall enough for every row of the settings page at the normal text size.
    showShell(QSize(820, 1000));
    shell().openSettings();
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("settingsPage"));
    EXPECT_TRUE(onTop("appearancePill_system")->property("selected").toBool());
    checkEveryLook(QStringLiteral("settings"), 14);

    click(onTop("appearancePill_dark"));
    EXPECT_EQ(app_->appearanceName(), QStringLiteral("dark"));
    EXPECT_TRUE(onTop("appearancePill_dark")->property("selected").toBool());
    click(onTop("languagePill_en"));
    // The appearance is expected to change within the click, but the language may arrive later, so
    // it is waited for before the translated texts are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MailLanguageScope::instance().activeLanguage() == u"en"; }, patience));
    settleFrames();
    EXPECT_TRUE(onTop("languagePill_en")->property("selected").toBool());
    // The Chinese text is the lookup key for mailText(), which returns its English form here; the
    // test therefore follows the translation table instead of repeating the English word.
    EXPECT_EQ(onTop("pageTitle")->property("text").toString(), mailText(QStringLiteral("设置"), QStringLiteral("en")));
    // The texts compared further down, such as the snack bar's and the reading preferences', are
    // the Chinese ones, so the language has to go back first.
    click(onTop("languagePill_zh"));
    click(onTop("appearancePill_light"));

    // The storage row opens no page: the settings page stays on top and a snack bar answers
    // instead.
    click(onTop("categoryRow_storage"));
    EXPECT_EQ(topName(), QStringLiteral("settingsPage"));
    EXPECT_EQ(item("snackText")->property("text").toString(),
              QStringLiteral("当前为静态预览；这项能力将在后续阶段接入。"));
    // The time is the test clock's, so nothing really waits. After 1900 ms the bar is still shown;
    // another 100 ms makes exactly 2000 ms, at which it must already be gone.
    clock_.advance(std::chrono::milliseconds(1900));
    settleFrames();
    EXPECT_TRUE(isShown(item("snackBar")));
    clock_.advance(std::chrono::milliseconds(100));
    settleFrames();
    EXPECT_FALSE(isShown(item("snackBar"))) << "shown for 2 seconds";

    click(onTop("categoryRow_accounts"));
    ASSERT_EQ(topName(), QStringLiteral("accountSettingsPage"));
    EXPECT_FALSE(isShown(onTop("noAccounts")));
    checkEveryLook(QStringLiteral("settings-accounts"), 4);

    click(onTop("accountRow_0"));
    ASSERT_EQ(topName(), QStringLiteral("accountDetailsPage"));
    EXPECT_FALSE(isShown(onTop("advancedSection")));
    click(onTop("advancedToggle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(onTop("detailsNote")); }, patience));
    EXPECT_EQ(onTop("detailValue_0")->property("text").toString(), QStringLiteral("imap.example.com:993 · tls"));
    checkEveryLook(QStringLiteral("settings-account-details"), 7);

    back();
    back();
    ASSERT_EQ(topName(), QStringLiteral("settingsPage"));
    // The personal center is the application's page; the settings page's first row opens it.
    click(onTop("personalCenterRow"));
    ASSERT_EQ(topName(), QStringLiteral("personalCenterPage"));
    click(onTop("personalCenterBackButton"));
    ASSERT_EQ(topName(), QStringLiteral("settingsPage"));
    click(onTop("readingPreferencesRow"));
    ASSERT_EQ(topName(), QStringLiteral("readingPreferencesPage"));
    checkEveryLook(QStringLiteral("settings-reading"), 12);
    EXPECT_EQ(onTop("densityBox")->property("displayText").toString(), QStringLiteral("舒适"));
    EXPECT_EQ(onTop("layoutBox")->property("displayText").toString(), QStringLiteral("自适应"));
    EXPECT_EQ(onTop("swipeBox")->property("displayText").toString(), QStringLiteral("关闭"));

    // The slider moved three steps by keyboard saves each, and every text of the app grows.
    QQuickItem *slider = onTop("fontScaleSlider");
    // The arrow keys reach the slider only while it has the focus. The title's size is read before
    // the first step, to have something to compare the grown text with.
    slider->forceActiveFocus();
    const double titleSize = onTop("pageTitle")->property("font").value<QFont>().pixelSize();
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(view_.get(), Qt::Key_Right);
    // The limit lies just under 1.3, so a rounding difference in the stored double cannot keep the
    // wait from ending. The scale itself is then compared on the theme, the value label and the
    // title's font.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().fontScale > 1.29; }, patience));
    settleFrames();
    EXPECT_DOUBLE_EQ(MailTheme::instance().textScale(), 1.3);
    EXPECT_EQ(onTop("fontScaleValue")->property("text").toString(), QStringLiteral("130%"));
    EXPECT_GT(onTop("pageTitle")->property("font").value<QFont>().pixelSize(), titleSize);

    // The signature field takes no more than the store's limit.
    QQuickItem *signature = onTop("signatureField");
    // The emoji takes two UTF-16 units, so the text is 1999 + 2 = 2001 units long, one over the
    // limit of 2000. Cutting at 2000 would leave half a surrogate pair; the whole emoji has to go,
    // which leaves 1999 units and the count "1999/2000".
    signature->setProperty("text", QString(1999, u'a') + QStringLiteral("😀"));
    settleFrames();
    EXPECT_EQ(signature->property("text").toString(), QString(1999, u'a'));
    EXPECT_EQ(onTop("signatureCount")->property("text").toString(), QStringLiteral("1999/2000"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().signatureTemplate.size() == 1999; }, patience));

    back();
    back();
    EXPECT_FALSE(isShown(item("pageStack")));
}

// A reply from a message opened from a search: the shell asked for the search and the message
// page, the application opened the compose page, and all three are on the window's one stack.
// Back closes the top page and shows the one it was opened over, down to the shell; each model
// goes after its page, and the shell's keys wait until it is on top again.
TEST_F(PagesScreenTest, BackFromAReplyReturnsToTheMessageThenTheSearchThenTheShell)
{
    showShell(QSize(480, 760));
    // Counts the shell's requests rather than the pages, so a shortcut that acted under a covering
    // page is noticed even if the top page stays the same.
    QSignalSpy searches(&shell(), &MailShellModel::searchRequested);
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("searchPage"));
    // Each model is caught while its page is on top. On the way back the three pointers must turn
    // null one at a time, in reverse order, while those of the pages still open stay set.
    const QPointer<QObject> search = topModel("model");
    typeText(QStringLiteral("QUARTERLY"));
    settleFrames();
    click(onTop("messageRow_0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topName() == u"messagePage"; }, patience));
    settleFrames();
    const QPointer<QObject> message = topModel("detail");
    EXPECT_FALSE(isShown(item("searchPage"))) << "the message page covers the search";
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    settleFrames();
    EXPECT_EQ(searches.count(), 1) << "no second search under the message page";
    EXPECT_EQ(topName(), QStringLiteral("messagePage"));

    click(onTop("detailReplyButton"));
    ASSERT_EQ(topName(), QStringLiteral("composePage"));
    const QPointer<QObject> compose = topModel("compose");
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->property("subject").toString(),
              QStringLiteral("Re: Quarterly planning notes and the revised launch timeline for the spring release"));
    // The subject is longer than its field, which shows its start.
    QQuickItem *subject = findItem(onTop("composeSubject"), QStringLiteral("fieldInput"));
    ASSERT_TRUE(subject);
    // Makes sure the subject really overflows the field; if it fitted, the position check below
    // would hold wherever the field had scrolled to.
    EXPECT_GT(subject->property("contentWidth").toDouble(), subject->width());
    QRectF start;
    // Asks the text input for the rectangle at character 0, in the input's own coordinates. Had
    // the field scrolled to the end of the subject, that x would be negative. The call goes by
    // name through the meta-object, so no C++ type for the QML text input is needed.
    ASSERT_TRUE(QMetaObject::invokeMethod(subject, "positionToRectangle", Q_RETURN_ARG(QRectF, start), Q_ARG(int, 0)));
    EXPECT_GE(start.x(), 0);
    EXPECT_EQ(depth(), 3);
    EXPECT_FALSE(isShown(item("mailShell")));
    // Only the reply is drawn, none of the pages below it.
    shootEveryThemeAndLanguage(QStringLiteral("stack-reply-over-message"), 4);
    // A Ctrl+N that still acted would put a second compose page on the stack and raise the depth
    // to 4; a Ctrl+F would raise the spy's count to 2. Both are checked.
    QTest::keyClick(view_.get(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    settleFrames();
    EXPECT_EQ(depth(), 3) << "the shell's keys act while the shell is on top only";
    EXPECT_EQ(searches.count(), 1);

    back();
    ASSERT_EQ(topName(), QStringLiteral("messagePage"));
    // Only the reply's model may go here. The message page is on top again and still needs its
    // own, which the next check covers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return compose.isNull(); }, patience)) << "the reply's model goes with its page";
    EXPECT_TRUE(message);
    EXPECT_TRUE(onTop("detailBody")->property("text").toString().startsWith(QStringLiteral("Hi team,")));

    click(onTop("detailBackButton"));
    ASSERT_EQ(topName(), QStringLiteral("searchPage"));
    EXPECT_EQ(onTop("searchInput")->property("text").toString(), QStringLiteral("QUARTERLY"));
    EXPECT_TRUE(onTop("messageRow_0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return message.isNull(); }, patience));
    EXPECT_TRUE(search);

    back();
    EXPECT_EQ(depth(), 0);
    EXPECT_TRUE(isShown(item("mailShell")));
    EXPECT_TRUE(isShown(item("messageListPane")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.isNull(); }, patience));
    // The count going from 1 to 2 shows that the earlier silence came from the covering pages, not
    // from a shortcut lost for good.
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    settleFrames();
    EXPECT_EQ(searches.count(), 2) << "the shell has its keys back";
    EXPECT_EQ(topName(), QStringLiteral("searchPage"));
}

// The other way round: pages the shell asks for while a compose page the application opened is
// on top go over it, and back returns to compose, which kept its edit. Escape is the window's
// full-screen key on every page and closes none.
TEST_F(PagesScreenTest, ShellPagesOverComposeGoBackToComposeAndEscapeClosesNoPage)
{
    QStringList windowCalls;
    // Answers the window channel in place of the platform and records the method names. The waits
    // below expect exactly one and then two entries, so any further window call during this test
    // would upset them.
    messenger_.setHandler(kWindowChannel, [&](const QString &method, const QVariant &) {
        windowCalls.append(method);
        return MethodReply::success();
    });
    showShell(QSize(820, 640));
    QTest::keyClick(view_.get(), Qt::Key_N, Qt::ControlModifier);
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("composePage"));
    const QPointer<QObject> compose = topModel("compose");
    ASSERT_TRUE(compose);
    // The edit is made on the model, not typed. When it is read back from the subject field at the
    // end, that shows both that the model was kept and that the field follows it.
    compose->setProperty("subject", QStringLiteral("Kept below"));

    shell().openSettings();
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("settingsPage"));
    EXPECT_FALSE(isShown(item("composePage")));
    click(onTop("categoryRow_accounts"));
    ASSERT_EQ(topName(), QStringLiteral("accountSettingsPage"));
    shell().openAddAccount();
    settleFrames();
    ASSERT_EQ(topName(), QStringLiteral("addAccountPage"));
    // From the bottom these are compose, settings, the account list and add account.
    EXPECT_EQ(depth(), 4);
    EXPECT_GE(checkTexts(), 4) << "the top page alone is drawn";

    // With the keyboard in a field of the top page, and again with it on the page.
    QQuickItem *address = onTop("addressFieldInput");
    click(address);
    ASSERT_TRUE(address->hasActiveFocus());
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    // Waiting for the recorded call proves that Escape was handled before the top page is checked;
    // otherwise an unchanged page might only mean that the key had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowCalls.size() == 1; }, patience));
    settleFrames();
    EXPECT_EQ(topName(), QStringLiteral("addAccountPage"));
    // Leaving by the page's own back button also takes the address field away, so the second
    // Escape is pressed without a text field holding the keyboard.
    click(onTop("addAccountBack"));
    ASSERT_EQ(topName(), QStringLiteral("accountSettingsPage"));
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowCalls.size() == 2; }, patience));
    settleFrames();
    EXPECT_EQ(windowCalls, QStringList({QStringLiteral("exitFullscreen"), QStringLiteral("exitFullscreen")}));
    EXPECT_EQ(depth(), 3);

    back();
    ASSERT_EQ(topName(), QStringLiteral("settingsPage"));
    back();
    ASSERT_EQ(topName(), QStringLiteral("composePage"));
    ASSERT_TRUE(compose) << "compose stays open under the pages over it";
    EXPECT_EQ(findItem(onTop("composeSubject"), QStringLiteral("fieldInput"))->property("text").toString(),
              QStringLiteral("Kept below"));
    back();
    EXPECT_EQ(depth(), 0);
    EXPECT_TRUE(isShown(item("mailShell")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return compose.isNull(); }, patience));
}

// Without accounts the window opens the shell as it is; the list shows only its note.
class NoAccountScreenTest : public PagesScreenTest {
protected:
    // Skips PagesScreenTest::SetUp on purpose, since that one connects the account, and keeps its
    // helpers.
    void SetUp() override { ScreenTest::SetUp(); }
};

TEST_F(NoAccountScreenTest, TheAccountListShowsOnlyTheNote)
{
    // Needs the qualified name, because the inherited one-argument showShell hides this overload;
    // 0 is the count for an empty inbox.
    ScreenTest::showShell(QSize(820, 640), 0);
    shell().openSettings();
    settleFrames();
    click(onTop("categoryRow_accounts"));
    ASSERT_EQ(topName(), QStringLiteral("accountSettingsPage"));
    EXPECT_TRUE(isShown(onTop("accountsNote")));
    EXPECT_TRUE(isShown(onTop("noAccounts")));
    // The count is exact, so an account row or any other extra text on the page fails the test.
    EXPECT_EQ(checkTexts(), 3) << "the title, the note and the empty text";
    checkEveryLook(QStringLiteral("settings-accounts-none"), 3);
}

} // namespace
} // namespace corvane::testing
