/*
 * Drives the mail shell with mouse and key events in a window, over a scripted adapter instead of
 * a mail server. Each test starts from the mailbox that SetUp writes into the adapter, opens the
 * window with showShell and then compares the drawn items with the shell's model, the adapter's
 * log of calls or both. Bodies, flags and layout changes arrive through the event loop, so the
 * tests wait for a condition first and call settleFrames before they measure positions or take
 * pictures. A test that needs other answers from the provider changes the adapter's script before
 * the click that asks for them.
 */
#include "ui/screen_fixture.h"

#include "l10n/mail_strings.h"
#include "support/long_mail_body.h"
#include "ui/mail_message_body_model.h"
#include "ui/mail_shell_model.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <algorithm>

namespace corvane::testing {
namespace {

// The shell in the application's window over a mailbox of a few messages in three languages.
class ShellScreenTest : public ScreenTest {
protected:
    // The last two arguments of screenMessage are the read and the starred flag. Only m1 is read
    // and only m2 is starred, which leaves m2, m3 and m4 unread and agrees with the count of 3
    // below. The script is filled before the account is connected, so the first refresh already
    // finds it. m1 and m3 have no body here; a test that opens one of them has to script it first.
    void SetUp() override
    {
        ScreenTest::SetUp();
        MailDeltaPage inbox;
        inbox.epoch = QStringLiteral("e1");
        inbox.messages = {
            screenMessage(QStringLiteral("m1"), 1, QStringLiteral("王芳 <wang.fang@example.cn>"),
                 QStringLiteral("季度预算复核：请在周五前确认各部门的差旅与采购明细"), true),
            screenMessage(QStringLiteral("m2"), 2, QStringLiteral("Olivia Brooks <olivia@example.com>"),
                 QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release"),
                 false, true),
            screenMessage(QStringLiteral("m3"), 3, QStringLiteral("佐藤 健 <sato@example.jp>"),
                 QStringLiteral("来週の打ち合わせの議題について（資料を添付しました）")),
            screenMessage(QStringLiteral("m4"), 4, QStringLiteral("Markup Test <markup@example.com>"),
                 QStringLiteral("Formatting check")),
        };
        adapter_->refreshes[QStringLiteral("inbox")].pages = {inbox};
        // The server's own count, as Dovecot reports it: three of the four are unread.
        adapter_->refreshes[QStringLiteral("inbox")].result.unreadCount = 3;
        adapter_->bodies[QStringLiteral("m4")] = MailBody{QStringLiteral("<b>x</b>"), std::nullopt, {}};
        adapter_->bodies[QStringLiteral("m2")] =
            MailBody{QStringLiteral("Hi team,\n\nThe revised timeline is below. Please review it before Thursday.\n\nOlivia"),
                     std::nullopt, {}};
        connect(QStringLiteral("me@example.com"));
    }

    void showShell(QSize size) { ScreenTest::showShell(size, 4); }

    void resize(QSize size)
    {
        view_->resize(size);
        // The root item follows the view's size through the event loop, so the wait is for both of
        // its dimensions; measuring straight after the resize could still read the old layout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return root()->width() == size.width() && root()->height() == size.height(); }, patience));
        settleFrames();
    }
};

TEST_F(ShellScreenTest, TheThreeLayoutsFollowTheWindowInEveryThemeAndLanguage)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    // Saving an image does not create its folder, so this has to come before the first picture.
    // mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(folder));
    showShell(QSize(1280, 800));
    // The pictures show a message whose body has arrived.
    click(rowWithSubject(QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("detailBody")->property("text").toString().startsWith(QStringLiteral("Hi team,")); }, patience));
    // The window size alone picks the layout, and the three flags say which panes must then be
    // visible. One pane shows the list and not the message, even though a message is selected. The
    // handle and the toggle of the sidebar follow the rail's flag.
    const struct {
        const char *layout;
        QSize size;
        bool rail, list, detail;
    } layouts[] = {
        {"single", QSize(480, 760), false, true, false},
        {"double", QSize(820, 640), false, true, true},
        {"triple", QSize(1280, 800), true, true, true},
    };
    for (const auto &layout : layouts) {
        // The window is resized once per layout, while theme and language change in the running
        // window. That gives 3 x 2 x 3 = 18 rounds and as many pictures, and shows that the items
        // follow such a change without the window being opened anew.
        resize(layout.size);
        ASSERT_EQ(shell().layout(), QString::fromLatin1(layout.layout));
        for (const bool dark : {false, true}) {
            app_->setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(std::string(layout.layout) + (dark ? " dark " : " light ") + language);
                MailLanguageScope::instance().setLanguage(QString::fromLatin1(language));
                settleFrames();
                EXPECT_EQ(isShown(item("accountRail")), layout.rail);
                EXPECT_EQ(isShown(item("messageListPane")), layout.list);
                EXPECT_EQ(isShown(item("messageDetailPane")), layout.detail);
                EXPECT_EQ(isShown(item("sidebarHandle")), layout.rail);
                EXPECT_EQ(isShown(item("sidebarToggle")), layout.rail) << "pane toggles in three panes only";
                EXPECT_EQ(item("listTitle")->property("text").toString(),
                          mailText(QStringLiteral("统一收件箱"), QString::fromLatin1(language)));
                // The number is the scripted server count, not a count of the rows: m2 was opened
                // above, and the chip is still expected to say 3.
                EXPECT_EQ(item("quickChip_unread")->property("text").toString(),
                          mailText(QStringLiteral("未读"), QString::fromLatin1(language)) + QStringLiteral(" 3"));
                // The panes sit side by side at the model's widths.
                if (layout.rail) {
                    EXPECT_DOUBLE_EQ(item("accountRail")->width(), shell().sidebarWidth());
                    // The list starts 8 pixels after the rail's right edge, so a rail 192 wide
                    // puts it at 200.
                    EXPECT_DOUBLE_EQ(item("messageListPane")->x(), shell().sidebarWidth() + 8);
                }
                if (layout.detail) {
                    EXPECT_DOUBLE_EQ(item("messageListPane")->width(), shell().listWidth());
                    // The detail pane may differ from the model by up to half a pixel, while the
                    // widths of the rail and the list must match it.
                    EXPECT_NEAR(item("messageDetailPane")->width(), shell().detailWidth(), 0.5);
                    EXPECT_EQ(item("detailSubject")->property("text").toString(),
                              QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release"));
                    EXPECT_TRUE(item("detailBody")->property("text").toString().startsWith(QStringLiteral("Hi team,")));
                } else {
                    // A single pane takes the whole window, here 480 pixels, whatever list width
                    // the model keeps for the wider layouts.
                    EXPECT_DOUBLE_EQ(item("messageListPane")->width(), layout.size.width());
                    EXPECT_TRUE(isShown(item("compactSearchButton")));
                }
                // The lower bound matters as much as the check itself: without it a window with
                // hardly any text in it would pass.
                EXPECT_GE(checkTexts(), 10);

                const QImage image = view_->grabWindow();
                // The name carries all three loop values, for example shell-triple-dark-en.png, so
                // no round overwrites the picture of another.
                const QString name = QStringLiteral("shell-%1-%2-%3.png")
                                         .arg(QString::fromLatin1(layout.layout), dark ? u"dark" : u"light",
                                              QString::fromLatin1(language));
                EXPECT_TRUE(image.save(folder + u'/' + name)) << name.toStdString();
                // The expected colour comes from the loop's own flag and not from the application,
                // so a theme that failed to switch shows up as a wrong pixel.
                const MailPalette palette{dark};
                // The page colour at the window's left edge, top and middle.
                EXPECT_EQ(image.pixel(3, 3), palette.page().rgb());
                EXPECT_EQ(image.pixel(3, image.height() / 2), palette.page().rgb());
            }
        }
    }
}

TEST_F(ShellScreenTest, ClickingARowShowsItsBodyAsPlainTextAndTheDetailStarsIt)
{
    showShell(QSize(1280, 800));
    QQuickItem *row = rowWithSubject(QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release"));
    ASSERT_TRUE(row);
    click(row);
    // The body is fetched after the click, hence the wait. If it runs out, the message tells the
    // stages apart: the calls show whether the body was asked for, the selected id whether the
    // click landed, and the text what the pane holds instead.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("detailBody")->property("text").toString().startsWith(QStringLiteral("Hi team,")); }, patience))
        << adapter_->calls.join(u' ').toStdString() << " selected " << shell().selectedMessageId().toStdString() << " shown "
        << item("detailBody")->property("text").toString().toStdString();
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("fetchBody:m2")));
    // Body lines are 1.65 times the font's height apart.
    settleFrames();
    QQuickItem *shownBody = item("detailBody");
    const int lines = shownBody->property("lineCount").toInt();
    // The scripted body has three lines of text and two blank ones between them. Five is right
    // only while no line wraps, so a narrower pane or a longer body changes this number.
    ASSERT_EQ(lines, 5);
    const double lineSpacing = QFontMetricsF(shownBody->property("font").value<QFont>()).lineSpacing();
    // The tolerance is 2 pixels a line, 10 for the five lines. With a font spacing of 16 the
    // expected height is 5 x 16 x 1.65 = 132, and text set at the plain spacing would be 80 high
    // and fail.
    EXPECT_NEAR(shownBody->property("contentHeight").toDouble(), lines * lineSpacing * 1.65, lines * 2.0);
    EXPECT_EQ(item("detailSubject")->property("text").toString(),
              QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release"));
    EXPECT_EQ(item("detailRecipient")->property("text").toString(), QStringLiteral("至 me@example.com"));

    // Markup in a body is shown as the characters it is made of.
    click(rowWithSubject(QStringLiteral("Formatting check")));
    QQuickItem *body = item("detailBody");
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->property("text").toString() == u"<b>x</b>"; }, patience));
    EXPECT_EQ(body->property("textFormat").toInt(), 0) << "plain text";
    // The eight characters are three for the opening tag, one for the x and four for the closing
    // tag. Had the tags been read as markup, only the x would count and the length would be 1.
    EXPECT_EQ(body->property("length").toInt(), 8) << "no tag was taken as formatting";
    EXPECT_TRUE(body->property("selectByMouse").toBool());
    settleFrames();
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-detail-markup-light-zh.png")));

    // The detail pane's star button stars the shown message at the provider; the pane follows
    // the flags the server then reports (the scripted one is told what it now holds).
    MailDeltaPage starred;
    starred.epoch = QStringLiteral("e1");
    starred.messages = {screenMessage(QStringLiteral("m4"), 4, QStringLiteral("Markup Test <markup@example.com>"),
                                      QStringLiteral("Formatting check"), true, true)};
    // The new answer has to be in place before the click, because the refresh that follows the
    // star reads it. It keeps the epoch, id and number of the first page, so it describes the same
    // message with new flags.
    adapter_->refreshes[QStringLiteral("inbox")].pages = {starred};
    // Without this check a message that was starred from the start would pass the waits below.
    ASSERT_FALSE(shell().detail()->isStarred());
    click(item("detailStarButton"));
    // The two waits cover the two halves of the round trip: the first that the request reached the
    // provider, the second that the flag came back to the detail model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return adapter_->calls.contains(QStringLiteral("mutation:m4:star")); }, patience));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell().detail()->isStarred(); }, patience));
    settleFrames();
    EXPECT_TRUE(item("detailStarButton")->property("selected").toBool());
}

TEST_F(ShellScreenTest, InOnePaneARowOpensTheMessagePageAndBackClosesIt)
{
    showShell(QSize(480, 760));
    ASSERT_EQ(shell().layout(), u"single");
    // The page is made when a row is opened, so before the click it must not exist at all, not
    // merely be hidden.
    EXPECT_FALSE(findItem(root(), QStringLiteral("messagePage")));
    click(rowWithSubject(QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return topName() == u"messagePage"; }, patience));
    settleFrames();
    QQuickItem *page = item("messagePage");
    // The shell's own detail pane uses the same object names, so the parts are looked up below the
    // page and not in the whole window.
    QQuickItem *body = findItem(page, QStringLiteral("detailBody"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->property("text").toString().startsWith(QStringLiteral("Hi team,")));
    EXPECT_TRUE(isShown(findItem(page, QStringLiteral("detailBackButton"))));
    EXPECT_FALSE(isShown(findItem(page, QStringLiteral("sidebarToggle"))));
    shootEveryThemeAndLanguage(QStringLiteral("shell-message-page"), 6, page);

    // The pointer is taken while the page is still open and turns null by itself when the model is
    // destroyed. A plain pointer could not tell a deleted model from a living one.
    QPointer<QObject> model = page->property("detail").value<QObject *>();
    ASSERT_TRUE(model);
    click(findItem(page, QStringLiteral("detailBackButton")));
    // First the page has to leave the item tree, then its model has to go. The second gets a wait
    // of its own because the deletion may come later than the removal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findItem(root(), QStringLiteral("messagePage")); }, patience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.isNull(); }, patience)) << "the closed page's model is gone";
    EXPECT_TRUE(isShown(item("messageListPane")));
}

// The made blocks of the shown body, in the body's order.
QList<QQuickItem *> bodyBlocks(QQuickItem *root)
{
    QList<QQuickItem *> blocks;
    visitItems(root, [&](QQuickItem *block) {
        // The blocks all carry the same object name, so the name finds them and the visibility
        // test drops those that exist but are not on show. The result may be empty, and callers
        // check that before they take the first or last one.
        if (block->objectName() == u"detailBody" && isShown(block))
            blocks.append(block);
    });
    // The order of items in the tree need not be their order in the body, so they are sorted by
    // their index in the model. The checks on neighbouring blocks depend on this.
    std::sort(blocks.begin(), blocks.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->property("index").toInt() < b->property("index").toInt(); });
    return blocks;
}

TEST_F(ShellScreenTest, ALongBodyIsLaidOutAsItComesIntoSight)
{
    const QString body = corvane::testing::longMailBody();
    // The body is scripted before the row is clicked, since the click is what fetches it.
    adapter_->bodies[QStringLiteral("m3")] = MailBody{body, std::nullopt, {}};
    showShell(QSize(1280, 800));
    click(rowWithSubject(QStringLiteral("来週の打ち合わせの議題について（資料を添付しました）")));
    QQuickItem *scroller = item("detailScroller");
    // Waiting for more than 50 blocks shows that the body was really split, and keeps the bound of
    // a tenth below meaningful: it is then at least 5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroller->property("count").toInt() > 50; }, patience));
    settleFrames();

    // Only the blocks in sight and a little past them are made, one after the other, each with
    // the body's line height; the first starts the body.
    const int count = scroller->property("count").toInt();
    QList<QQuickItem *> blocks = bodyBlocks(scroller);
    ASSERT_FALSE(blocks.isEmpty());
    // The division is between integers, so of 80 blocks fewer than 8 may be on show. If all blocks
    // were made at once, this would fail.
    EXPECT_LT(blocks.size(), count / 10) << "of " << count;
    EXPECT_EQ(blocks.first()->property("index").toInt(), 0);
    EXPECT_TRUE(body.startsWith(blocks.first()->property("text").toString()));
    const QString shown = blocks.first()->property("text").toString();
    // The first block must be more than half full, so a model that cut the body into needlessly
    // small pieces fails here.
    EXPECT_GT(shown.size(), MailMessageBodyModel::kBlockCap / 2);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        QQuickItem *block = blocks[i];
        const int lines = block->property("lineCount").toInt();
        const double lineSpacing = QFontMetricsF(block->property("font").value<QFont>()).lineSpacing();
        EXPECT_NEAR(block->property("contentHeight").toDouble(), lines * lineSpacing * 1.65, lines * 2.0);
        EXPECT_EQ(block->property("textFormat").toInt(), 0) << "plain text";
        if (i > 0) {
            // Each block starts exactly where the one before it ends, so the reader sees one
            // running text without gaps or overlaps at the cuts.
            EXPECT_DOUBLE_EQ(block->y(), blocks[i - 1]->y() + blocks[i - 1]->height()) << "blocks follow on";
        }
    }
    EXPECT_GE(checkTexts(), 10);
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-detail-long-top-light-zh.png")));

    // A block selects on its own: the keys select all of it, and nothing of the others.
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, (sceneRectOf(blocks.first()).topLeft() + QPointF(40, 12)).toPoint());
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(blocks.first()->property("selectedText").toString(), shown);

    // The scroll bar reaches the end of the body, and the reply button after it.
    QQuickItem *thumb = findItem(item("messageDetailPane"), QStringLiteral("scrollThumb"));
    ASSERT_TRUE(thumb);
    // A list whose blocks differ in height can only estimate its full length until they are made,
    // so one drag to the bottom may stop short. Each round finds the thumb where it now is and
    // pulls it 40 pixels past the window's lower edge; the fifth is the last, so a bar that never
    // reaches the end fails below instead of looping.
    for (int drag = 0; drag < 5 && !scroller->property("atYEnd").toBool(); ++drag) {
        const QPoint grip = sceneRectOf(thumb).center().toPoint();
        const QPoint end(grip.x(), view_->height() + 40);
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, grip);
        QTest::mouseMove(view_.get(), (grip + end) / 2);
        QTest::mouseMove(view_.get(), end);
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, end);
        settleFrames();
    }
    ASSERT_TRUE(scroller->property("atYEnd").toBool());
    // The blocks are collected again because scrolling has changed which ones exist; pointers from
    // the first list may no longer be valid.
    blocks = bodyBlocks(scroller);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_LT(blocks.size(), count / 10);
    EXPECT_EQ(blocks.last()->property("index").toInt(), count - 1);
    EXPECT_TRUE(blocks.last()->property("text").toString().endsWith(QStringLiteral("The end.")));
    EXPECT_TRUE(isShown(item("detailReplyButton")));
    EXPECT_GE(checkTexts(), 3);
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/shell-detail-long-end-light-zh.png")));

    // Another message starts at its top again.
    click(rowWithSubject(QStringLiteral("Quarterly planning notes and the revised launch timeline for the spring release")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return item("detailBody")->property("text").toString().startsWith(QStringLiteral("Hi team,")); }, patience));
    settleFrames();
    EXPECT_TRUE(isShown(item("detailSubject")));
    // The scroller was left at its end, so being at the beginning now shows that the new message
    // reset it.
    EXPECT_TRUE(scroller->property("atYBeginning").toBool());
}

TEST_F(ShellScreenTest, HandlesShortcutsAndTogglesReachTheModel)
{
    showShell(QSize(1280, 800));
    // The width is remembered to show, after the drag, that it did not happen to be the minimum
    // already.
    const double stored = shell().storedSidebarWidth();

    // Dragging the rail's handle far to the left stops at its least width.
    QQuickItem *handle = item("sidebarHandle");
    const QPoint start = sceneRectOf(handle).center().toPoint();
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, start);
    // Ten moves of 20 pixels carry the pointer 200 to the left. From any width below 392 that
    // would end under 192, so the result shows the limit and not the length of the drag.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(view_.get(), start - QPoint(step * 20, 0));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, start - QPoint(200, 0));
    settleFrames();
    EXPECT_NE(stored, 192);
    EXPECT_DOUBLE_EQ(shell().storedSidebarWidth(), 192);
    EXPECT_DOUBLE_EQ(item("accountRail")->width(), 192);

    // The list pane's menu button hides the rail in three panes.
    click(item("menuButton"));
    settleFrames();
    EXPECT_FALSE(shell().sidebarShown());
    EXPECT_FALSE(isShown(item("accountRail")));
    // With the rail gone, the 8 pixels beside it must go too, so the list starts at the window's
    // edge.
    EXPECT_DOUBLE_EQ(item("messageListPane")->x(), 0);
    click(item("sidebarToggle"));
    settleFrames();
    EXPECT_TRUE(isShown(item("accountRail")));

    // The spies are set up before the first key, as they count only what is emitted after that.
    QSignalSpy compose(&shell(), &MailShellModel::composeRequested);
    QSignalSpy search(&shell(), &MailShellModel::searchRequested);
    QTest::keyClick(view_.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(compose.count(), 1);
    // The compose page covers the shell and takes its keys until it is closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("composePage")); }, patience));
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(search.count(), 0);
    click(item("pageBackButton"));
    // The shell has to be back before the key is repeated. The same key that was ignored under the
    // compose page now counts once, which shows that the page had held it back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("mailShell")); }, patience));
    QTest::keyClick(view_.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(search.count(), 1);
    // The search page covers the shell until its back button closes it.
    settleFrames();
    EXPECT_FALSE(isShown(item("messageListPane")));
    // The compose page has a back button of the same name, so this one is looked up inside the
    // search page.
    click(findItem(item("searchPage"), QStringLiteral("pageBackButton")));
    settleFrames();
    EXPECT_TRUE(isShown(item("messageListPane")));

    // A quick view that matches nothing leaves the detail pane with its prompt.
    click(item("quickChip_attachments"));
    settleFrames();
    EXPECT_TRUE(isShown(item("listEmpty")));
    EXPECT_TRUE(isShown(item("detailEmpty")));
    EXPECT_GE(checkTexts(), 5);
}

TEST_F(ShellScreenTest, TheAccountAndMoreSheetsInTwoPanes)
{
    showShell(QSize(820, 640));
    ASSERT_EQ(shell().layout(), u"double");
    // In three panes this button hides the rail; here, where there is no rail, the same button
    // opens the accounts as a sheet.
    click(item("menuButton"));
    settleFrames();
    ASSERT_TRUE(isShown(item("accountSheet")));
    shootEveryThemeAndLanguage(QStringLiteral("shell-account-sheet"), 8, findItem(item("accountSheet"), QStringLiteral("sheetPanel")));
    // Choosing the account selects it and closes the sheet.
    QQuickItem *account = nullptr;
    // Entries are matched by name and address within the sheet only, since the title of an entry
    // is not unique to it by name. The first match is kept and later ones are ignored.
    visitItems(item("accountSheet"), [&](QQuickItem *title) {
        if (!account && title->objectName() == u"railEntryTitle" && title->property("text").toString() == u"me@example.com")
            account = title;
    });
    click(account);
    settleFrames();
    EXPECT_FALSE(isShown(item("accountSheet")));
    EXPECT_FALSE(shell().selectedAccountId().isEmpty());

    click(item("moreButton"));
    settleFrames();
    ASSERT_TRUE(isShown(item("moreSheet")));
    // The sheet's status line is compared with the model's own text, so the wording can change
    // without touching this test.
    EXPECT_EQ(item("moreStatus")->property("text").toString(), shell().moreStatus());
    shootEveryThemeAndLanguage(QStringLiteral("shell-more-sheet"), 4, findItem(item("moreSheet"), QStringLiteral("sheetPanel")));
    // Opening the draft queue has to close the sheet as well; otherwise it would still lie open
    // when the reader comes back.
    click(item("moreDraftQueueButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("draftQueuePage")); }, patience));
    EXPECT_FALSE(isShown(item("moreSheet")));
}

} // namespace
} // namespace corvane::testing
