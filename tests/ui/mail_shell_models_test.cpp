/*
 * Checks the mail window's models, from pure layout and filter rules up to the whole shell,
 * without drawing anything. The shell tests script a provider adapter, let the repository fetch
 * from it, and then read what the shell, list, rail and detail models expose through roles,
 * getters and signals. Preferences reach the shell through a settings scope, which has to exist
 * before the shell is built. The language scope is one instance for the whole process, so a test
 * that changes it must put it back. Much of the work ends asynchronously, hence the spies, gates
 * and settling between an action and its check.
 */
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "support/gate.h"
#include "support/long_mail_body.h"
#include "ui/mail_account_rail_model.h"
#include "ui/mail_message_body_model.h"
#include "ui/mail_message_detail_model.h"
#include "ui/mail_message_list_model.h"
#include "ui/mail_shell_model.h"

#include "application/repository_fixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

using Failure = ScriptedProviderAdapter::Failure;

// The id fills two fields of the message, and `second` decides its place in the list, as newer
// messages are shown first. Tests therefore give each message its own number and can predict the
// row order from it.
Message mail(const QString &id, qint64 second, bool read = false, bool starred = false,
             const QString &subject = QStringLiteral("主题"))
{
    // The offset is added in seconds and then turned into milliseconds: `second` 3 gives
    // 1'700'000'003'000. That product does not fit 32 bits, so `second` has to stay a qint64.
    return Message{id, QString(), id, subject, QDateTime::fromMSecsSinceEpoch((1'700'000'000 + second) * 1000, Qt::UTC),
                   read, starred, QStringLiteral("sender@example.com"), {QStringLiteral("me@example.com")}};
}

// `count` unread messages m<first>..m<first+count-1>, the higher the number the newer.
MailDeltaPage page(int count, int first = 1)
{
    // With a count of 0 the loop adds nothing and the page holds only its epoch; tests start from
    // page(0) to fill in their own messages, flag updates or removed ids. page(2, 10) holds m10
    // and m11.
    MailDeltaPage delta;
    delta.epoch = QStringLiteral("e1");
    // Messages go in oldest first, the reverse of what the list shows, so a list that merely kept
    // the order of arrival would fail the order checks.
    for (int i = first; i < first + count; ++i)
        delta.messages.append(mail(QStringLiteral("m") + QString::number(i), i));
    return delta;
}

// Reads one role of every row as text, so roles of different types compare with plain string
// lists: a bool becomes "true" or "false", a count its decimal digits.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.data(model.index(row, 0), role).toString());
    return values;
}

// The short message ids ("m3") of the list, top to bottom.
QStringList listIds(const MailMessageListModel &list)
{
    // View ids have the form account:message, as viewId() builds them. Taking the section after
    // the first colon works only while neither part contains a colon itself.
    QStringList ids;
    for (const QString &id : column(list, MailMessageListModel::IdRole))
        ids.append(id.section(QLatin1Char(':'), 1));
    return ids;
}

// The row signals of QAbstractItemModel carry (parent, first, last), so arguments 1 and 2 are the
// range. Each signal gives one range: a result of "0-49" means one insertion of fifty rows, while
// fifty single insertions would give fifty ranges.
QString rowsOf(const QSignalSpy &spy)
{
    QStringList ranges;
    for (const QList<QVariant> &call : spy)
        ranges.append(QStringLiteral("%1-%2").arg(call.at(1).toInt()).arg(call.at(2).toInt()));
    return ranges.join(QLatin1Char(','));
}

// Waits until `spy` has seen `count` signals in all, counting those already seen: operations on
// the scripted provider often end before the call that started them returns.
bool arrived(QSignalSpy &spy, int count = 1)
{
    // The count is tested before waiting, because a signal that has already come would not end a
    // wait. wait() returns at the next signal, so the five seconds start again for each one still
    // missing.
    while (spy.count() < count) {
        if (!spy.wait(5000))
            return false;
    }
    return true;
}

// Runs the event loop until `condition` holds, for at most five seconds.
bool until(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(5000);
    // The condition is tested before the deadline: one that already holds returns without running
    // any events, and one that comes true during the last pass still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The language the tests run in, restored after each test that changes it.
struct LanguageGuard {
    // Sets the fixed language "zh", not the one found at the start. As a destructor it also runs
    // when a failed ASSERT leaves the test early, which a plain call at the end of the test would
    // not.
    ~LanguageGuard() { MailLanguageScope::instance().setLanguage(QStringLiteral("zh")); }
};

// Fixture for the tests that need a repository; the repository, the adapter and the clock come
// from RepositoryTest. It adds an optional settings scope and the shell, and each test decides
// whether accounts are connected before or after the shell is built.
class MailShellTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // Initialization is waited for here, so that a test can connect accounts or build a shell
        // on its first line.
        wait(repository_->initialize());
    }

    // Preferences in memory, saved through the observed store the application uses; each
    // completed save comes back to the scope as the application state does it.
    MailUiSettingsScope &useSettings(const MailUiPreferencesChange &change = {})
    {
        // The start record is written to the inner store and also handed to the observed store and
        // the scope, so all three agree before the first change. A test can then tell what was
        // really saved by loading from inner_.
        const MailUiPreferences start = MailUiPreferences::defaults().copyWith(change);
        inner_ = std::make_shared<MemoryMailUiPreferenceStore>();
        wait(inner_->save(start));
        // The callback uses scope_, which is assigned only after the store exists. Nothing may be
        // saved through store_ in between, or the callback would reach a null scope on a first
        // call.
        store_ = std::make_shared<ObservedMailUiPreferenceStore>(
            inner_, start, [this](const MailUiPreferences &saved) { scope_->setPreferences(saved); });
        scope_ = std::make_unique<MailUiSettingsScope>(store_, start);
        return *scope_;
    }

    // The default size of 1280 by 800 is large enough for three panes in the adaptive mode. Tests
    // of the other arrangements pass a smaller size or change it later.
    MailShellModel &makeShell(double width = 1280, double height = 800)
    {
        // The shell gets the scope as it is now: without an earlier useSettings() that is null,
        // and the shell runs without preferences. A second call destroys the previous shell, so
        // references to it or to its models must not be used afterwards.
        shell_ = std::make_unique<MailShellModel>(*repository_, scope_.get(), MailShellModel::Options{});
        shell_->setAvailableSize(width, height);
        return *shell_;
    }

    // Connects `address` with `pages` in its inbox. Connecting refreshes every account, and the
    // scripted inbox is the same for all: the accounts already open fail that refresh, so that
    // each keeps only its own messages (and shows the failure as its status).
    QString connectWith(const QString &address, QList<MailDeltaPage> pages, qint64 unread = 0)
    {
        // Replaces the scripted pages instead of adding to them. The unread count is scripted
        // apart from the messages, so it need not match how many of them are unread.
        adapter_->refreshes[QStringLiteral("inbox")].pages = std::move(pages);
        adapter_->refreshes[QStringLiteral("inbox")].result.unreadCount = unread;
        // Only accounts that are already open are listed here; the new one has no id yet and so
        // cannot be given a failure.
        for (const MailViewAccount &account : repository_->accounts())
            adapter_->accountListFailures.insert(account.id, Failure{MailFailureCode::network});
        const QString id = connect(address);
        // The failures must go once the new account is connected, or every later refresh of the
        // older accounts would fail as well.
        adapter_->accountListFailures.clear();
        return id;
    }

    // Delivers `pages` through a manual refresh of every account.
    void deliver(QList<MailDeltaPage> pages)
    {
        // All accounts are refreshed from this one script and none is made to fail, so with two
        // accounts both would receive the same pages. The unread count keeps the value set by the
        // last connectWith().
        adapter_->refreshes[QStringLiteral("inbox")].pages = std::move(pages);
        wait(repository_->refresh());
    }

    // Builds the id under which the shell knows a message. The account comes first, so the same
    // message id in two accounts stays distinct.
    QString viewId(const QString &accountId, const QString &messageId) const { return accountId + QLatin1Char(':') + messageId; }

    // Members are destroyed from the last to the first: the shell goes before the scope it points
    // to, and the scope before the stores. Keep this order when adding members.
    std::shared_ptr<MemoryMailUiPreferenceStore> inner_;
    std::shared_ptr<ObservedMailUiPreferenceStore> store_;
    std::unique_ptr<MailUiSettingsScope> scope_;
    std::unique_ptr<MailShellModel> shell_;
};

// --- Pure rules ---------------------------------------------------------------------------------

TEST(MailBreakpoints, EveryBoundIncludesEquality)
{
    // The cases fix two bounds. Three panes need at least 960 by 560 and two need at least 600 by
    // 320, and a window short in either direction drops a step: 960 by 559 gives two panes, 600 by
    // 319 gives one. The "reading" mode stops at two panes however large the window is.
    struct Case {
        double width, height;
        const char *mode;
        MailPaneLayout expected;
    };
    const Case cases[] = {
        {959, 800, "adaptive", MailPaneLayout::double_}, {960, 559, "adaptive", MailPaneLayout::double_},
        {960, 560, "adaptive", MailPaneLayout::triple},  {599, 800, "adaptive", MailPaneLayout::single},
        {600, 319, "adaptive", MailPaneLayout::single},  {600, 320, "adaptive", MailPaneLayout::double_},
        {1600, 1000, "reading", MailPaneLayout::double_}, {599, 1000, "reading", MailPaneLayout::single},
        {700, 500, "reading", MailPaneLayout::double_},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.mode);
        // Names are compared instead of enum values, so a failing case prints a readable layout.
        EXPECT_EQ(enumName(MailBreakpoints::layoutFor(QSizeF(c.width, c.height), QString::fromLatin1(c.mode))),
                  enumName(c.expected));
    }
}

TEST(MailPaneArrangement, DisplayClampsFollowTheWindowWidth)
{
    // With three panes the widths add up to the window: rail, 8 for its handle, list, 8 for its
    // handle, detail. The detail pane keeps at least 420. For a window of 960 the rail gets what
    // the smallest list leaves it, 960 - 8 - 300 - 8 - 420 = 224, although 260 is stored.
    struct Case {
        const char *what;
        MailPaneLayout layout;
        double width, sidebar, list;
        bool sidebarVisible, listVisible;
        double shownSidebar, shownList, largestList, detail;
    };
    // The largest list width is what remains beside a detail pane of 420: 1600 - 216 - 8 - 8 - 420
    // = 948. A hidden rail gives up its handle too, 960 - 8 - 420 = 532. A hidden list still
    // reports the width it could have, 1200 - 216 - 8 - 8 - 420 = 548. Two panes have no handles,
    // and the list takes 43 % of the width, held between 300 and 420.
    const Case cases[] = {
        {"960 wide with a stored rail of 260", MailPaneLayout::triple, 960, 260, 342, true, true, 224, 300, 300, 420},
        {"wide window keeps the stored widths", MailPaneLayout::triple, 1600, 216, 342, true, true, 216, 342, 948,
         1600 - 216 - 8 - 342 - 8},
        {"rail never wider than 260", MailPaneLayout::triple, 1600, 400, 342, true, true, 260, 342, 904,
         1600 - 260 - 8 - 342 - 8},
        {"list wider than the room left", MailPaneLayout::triple, 1100, 216, 560, true, true, 216, 448, 448, 420},
        {"hidden rail gives its room to the list", MailPaneLayout::triple, 960, 260, 560, false, true, 0, 532, 532, 420},
        {"hidden list", MailPaneLayout::triple, 1200, 216, 342, true, false, 216, 0, 548, 1200 - 216 - 8},
        {"double: 43 % of the width", MailPaneLayout::double_, 800, 216, 342, true, true, 0, 344, 344, 456},
        {"double: at least 300", MailPaneLayout::double_, 600, 216, 342, true, true, 0, 300, 300, 300},
        {"double: at most 420", MailPaneLayout::double_, 1000, 216, 342, true, true, 0, 420, 420, 580},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto arranged = MailPaneArrangement::arrange(c.layout, c.width, c.sidebar, c.list, c.sidebarVisible, c.listVisible);
        // Outside three panes the rail is not shown even when the preference says it is visible,
        // and its width is then 0.
        EXPECT_EQ(arranged.sidebarShown, c.layout == MailPaneLayout::triple && c.sidebarVisible);
        EXPECT_DOUBLE_EQ(arranged.sidebarWidth, c.shownSidebar);
        EXPECT_DOUBLE_EQ(arranged.listWidth, c.shownList);
        EXPECT_DOUBLE_EQ(arranged.largestListWidth, c.largestList);
        EXPECT_DOUBLE_EQ(arranged.detailWidth, c.detail);
    }
}

TEST(VisibleMessages, FilterByAccountCategoryAndQuickView)
{
    // Sets just the fields the filter is tested on; all others keep their defaults.
    const auto message = [](const char *id, const char *account, MailCategory category, bool read, bool starred,
                            bool attachments) {
        MailViewMessage view;
        view.id = QString::fromLatin1(id);
        view.accountId = QString::fromLatin1(account);
        view.category = category;
        view.isRead = read;
        view.isStarred = starred;
        view.hasAttachments = attachments;
        return view;
    };
    // The order matters: the filter keeps it, so the expected ids stand in the order of this list
    // and not sorted by account or date.
    const QList<MailViewMessage> all = {
        message("a1", "a", MailCategory::primary, false, false, false),
        message("b1", "b", MailCategory::primary, true, true, false),
        message("a2", "a", MailCategory::social, true, false, true),
        message("a3", "a", MailCategory::primary, true, false, true),
        message("b2", "b", MailCategory::promotions, false, true, false),
    };
    // An account of nullopt stands for all accounts. The three filters apply together, and a
    // message has to pass each of them.
    struct Case {
        std::optional<QString> account;
        MailPrimaryView primary;
        MailQuickView quick;
        QStringList expected;
    };
    // Some cases differ from a wrong result by one message. Both a1 and b2 are unread, but b2 is a
    // promotion, so the unread primary view holds a1 alone. Account a has no starred promotion, so
    // that combination is empty although b2 is one for all accounts. The archive view does not
    // fall back to showing everything.
    const Case cases[] = {
        {std::nullopt, MailPrimaryView::primary, MailQuickView::all, {"a1", "b1", "a3"}},
        {QStringLiteral("a"), MailPrimaryView::primary, MailQuickView::all, {"a1", "a3"}},
        {std::nullopt, MailPrimaryView::primary, MailQuickView::unread, {"a1"}},
        {std::nullopt, MailPrimaryView::primary, MailQuickView::starred, {"b1"}},
        {std::nullopt, MailPrimaryView::primary, MailQuickView::attachments, {"a3"}},
        {std::nullopt, MailPrimaryView::social, MailQuickView::all, {"a2"}},
        {QStringLiteral("a"), MailPrimaryView::promotions, MailQuickView::starred, {}},
        {std::nullopt, MailPrimaryView::promotions, MailQuickView::starred, {"b2"}},
        {std::nullopt, MailPrimaryView::transactions, MailQuickView::all, {}},
        {std::nullopt, MailPrimaryView::archive, MailQuickView::all, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.account.value_or(QStringLiteral("all")).toStdString() << " "
                                        << enumName(c.primary).toStdString() << " " << enumName(c.quick).toStdString());
        QStringList shown;
        for (const MailViewMessage &view : visibleMessages(all, c.account, c.primary, c.quick))
            shown.append(view.id);
        EXPECT_EQ(shown, c.expected);
    }
}

TEST(MailRailFolders, PinnedFoldersComeFirstWithPins)
{
    // Pinned folders keep the order in which they were pinned, and the others follow as inbox,
    // drafts, sent without repeating a pinned one. The archive appears only when it is pinned. A
    // folder pinned twice, as in {"drafts", "drafts"}, gives one entry.
    struct Case {
        QStringList pinned;
        QStringList order;
        QStringList pins;
    };
    const Case cases[] = {
        {{"sent", "archive"}, {"sent", "archive", "inbox", "drafts"}, {"sent", "archive"}},
        {{"archive"}, {"archive", "inbox", "drafts", "sent"}, {"archive"}},
        {{}, {"inbox", "drafts", "sent"}, {}},
        {{"drafts", "drafts"}, {"drafts", "inbox", "sent"}, {"drafts"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pinned.join(QLatin1Char(',')).toStdString());
        QStringList order;
        QStringList pins;
        for (const MailRailEntry &entry : mailRailFolders(c.pinned)) {
            order.append(entry.id);
            // Pinned entries trade their own icon for the pin, so the icon is checked only for
            // those.
            if (entry.pinned) {
                pins.append(entry.id);
                EXPECT_EQ(entry.icon, QStringLiteral("pin"));
            }
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(pins, c.pins);
    }
}

// --- Arrangement in the shell ---------------------------------------------------------------------

TEST_F(MailShellTest, StoredWidthsSurviveDisplayClampsAndDragsStopAtTheirLimits)
{
    // A stored rail of 260 does not fit a window of 960 beside the smallest list and detail pane,
    // so it is shown as 224. Only the shown width gives way; the stored one returns in a wider
    // window.
    useSettings({.sidebarWidth = 260});
    MailShellModel &shell = makeShell(960, 800);
    EXPECT_EQ(shell.layout(), QStringLiteral("triple"));
    EXPECT_DOUBLE_EQ(shell.sidebarWidth(), 224);
    EXPECT_DOUBLE_EQ(shell.listWidth(), 300);
    EXPECT_DOUBLE_EQ(shell.storedSidebarWidth(), 260);

    // The window is widened first, so that the drags below meet the limits of the panes and not
    // those of a narrow window.
    shell.setAvailableSize(1600, 900);
    shell.dragSidebarHandle(-500);
    EXPECT_DOUBLE_EQ(shell.storedSidebarWidth(), 192);
    // The drag before stopped at 192, and this one counts from there: 192 + 30 = 222. The part of
    // a drag that went past a limit is dropped and need not be dragged back.
    shell.dragSidebarHandle(30);
    EXPECT_DOUBLE_EQ(shell.storedSidebarWidth(), 222);
    shell.dragSidebarHandle(500);
    EXPECT_DOUBLE_EQ(shell.storedSidebarWidth(), 260);
    shell.dragListHandle(-500);
    EXPECT_DOUBLE_EQ(shell.storedListWidth(), 300);
    // The upper limit of the list depends on the window and on the rail as it now is: 1600 - 260 -
    // 8 - 420 - 8 = 904. The detail pane is left with exactly its smallest width.
    shell.dragListHandle(5000);
    EXPECT_DOUBLE_EQ(shell.storedListWidth(), 1600 - 260 - 8 - 420 - 8) << "the largest list width of the window";
    EXPECT_DOUBLE_EQ(shell.detailWidth(), 420);

    // Only the end of a drag stores the widths; a list width above what loading allows is stored
    // as it is.
    EXPECT_DOUBLE_EQ(wait(inner_->load()).sidebarWidth, 260);
    shell.endHandleDrag();
    // Saving is asynchronous, so the store is read only after the pending work has run.
    settle();
    const MailUiPreferences saved = wait(inner_->load());
    EXPECT_DOUBLE_EQ(saved.sidebarWidth, 260);
    EXPECT_DOUBLE_EQ(saved.listWidth, 904);
    // The saved record is a whole one: settings the shell does not touch have to come through a
    // change of widths unaltered.
    EXPECT_EQ(saved.theme, QStringLiteral("system"));
    EXPECT_EQ(saved.language, QStringLiteral("zh"));
}

TEST_F(MailShellTest, TogglesAreStoredInOrderAndANewPreferencesRecordResetsThePanes)
{
    useSettings();
    MailShellModel &shell = makeShell(1280, 800);
    QSignalSpy arranged(&shell, &MailShellModel::arrangementChanged);
    // The three toggles follow each other without letting a save finish. Each must build on the
    // state left by the one before: the rail is toggled twice and ends visible, the list once and
    // ends hidden. A save made from an older record would lose one of them.
    shell.toggleSidebar();
    shell.toggleList();
    shell.toggleSidebar();
    EXPECT_TRUE(shell.sidebarShown());
    EXPECT_FALSE(shell.listShown());
    settle();
    const MailUiPreferences saved = wait(inner_->load());
    EXPECT_TRUE(saved.sidebarVisible);
    EXPECT_FALSE(saved.listVisible) << "every quick toggle is stored, the last one last";

    // Preferences saved elsewhere (a synced record, the settings page) replace the pane values.
    scope_->setPreferences(MailUiPreferences::defaults().copyWith({.sidebarWidth = 250, .listVisible = true}));
    EXPECT_DOUBLE_EQ(shell.storedSidebarWidth(), 250);
    EXPECT_TRUE(shell.listShown());
    // Three toggles and the new preferences record give at least four changes. More are allowed,
    // since completed saves also come back through the scope.
    EXPECT_GT(arranged.count(), 3);

    // The menu button toggles the rail in three panes and opens the account sheet otherwise.
    QSignalSpy sheet(&shell, &MailShellModel::accountSheetRequested);
    // The window is still 1280 wide, so three panes are shown and the menu hides the rail instead
    // of asking for the account sheet.
    shell.openMenu();
    EXPECT_FALSE(shell.sidebarShown());
    EXPECT_EQ(sheet.count(), 0);
    // At 800 by 600 there are two panes and no rail to toggle, so the same call now asks for the
    // sheet.
    shell.setAvailableSize(800, 600);
    EXPECT_FALSE(shell.paneTogglesShown());
    shell.openMenu();
    EXPECT_EQ(sheet.count(), 1);
}

TEST_F(MailShellTest, ReadingLayoutModeNeverShowsThreePanes)
{
    useSettings({.layoutMode = QStringLiteral("reading")});
    MailShellModel &shell = makeShell(1600, 1000);
    EXPECT_EQ(shell.layout(), QStringLiteral("double"));
    // The shell takes on the new mode at once, without being resized or built again.
    scope_->setPreferences(MailUiPreferences::defaults());
    EXPECT_EQ(shell.layout(), QStringLiteral("triple"));
}

// --- Compose and pages ----------------------------------------------------------------------------

TEST_F(MailShellTest, ComposeNeedsAnAccountAndPrefersTheSelectionThenTheDefaultSender)
{
    useSettings();
    MailShellModel &shell = makeShell();
    QSignalSpy compose(&shell, &MailShellModel::composeRequested);
    QSignalSpy addAccount(&shell, &MailShellModel::addAccountRequested);

    // At this point no account is connected, so composing turns into a request to add one.
    shell.openCompose();
    EXPECT_EQ(addAccount.count(), 1) << "without accounts Ctrl+N adds one";
    EXPECT_EQ(compose.count(), 0);

    // The accounts are connected after the shell was built, so the test also depends on the shell
    // following changes in the repository.
    const QString a = connectWith(QStringLiteral("a@example.com"), {page(2)});
    const QString b = connectWith(QStringLiteral("b@example.com"), {page(2, 10)});
    // The default sender is stored as a mapping id, not as the account id that the compose signal
    // carries. An empty mapping would read as "no default sender" and the second case would test
    // nothing, hence the ASSERT that follows.
    const QString mappingB = repository_->mappingId(b);
    ASSERT_FALSE(mappingB.isEmpty());
    // The order of accounts is taken from the repository, so the first case does not assume that
    // the account connected first is listed first.
    QStringList first;
    for (const auto &account : repository_->accounts())
        first.append(account.id);

    struct Case {
        const char *what;
        QString defaultSender;
        std::optional<QString> selected;
        std::optional<QString> composesFrom; // none: the add-account page
    };
    // The order of choice is the selected account, then the default sender, then the first
    // account. The first account is used only when no default is set: a default that matches no
    // account here leads to the add-account page, so that mail is not sent from an address the
    // user did not choose.
    const Case cases[] = {
        {"no default sender, no selection: the first account", QString(), std::nullopt, first.first()},
        {"the default sender account", mappingB, std::nullopt, b},
        {"the selection wins", mappingB, a, a},
        {"a default sender known only from another device", QStringLiteral("elsewhere"), std::nullopt, std::nullopt},
        {"... unless an account is selected", QStringLiteral("elsewhere"), b, b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scope_->setPreferences(MailUiPreferences::defaults().copyWith({.defaultSenderAccount = c.defaultSender}));
        shell.selectAccount(c.selected);
        // Cleared after the preferences and the selection are set, so the counts belong to
        // openCompose() alone.
        compose.clear();
        addAccount.clear();
        shell.openCompose();
        if (c.composesFrom) {
            // The next line reads the first signal, so a missing one has to end the test here.
            ASSERT_EQ(compose.count(), 1);
            EXPECT_EQ(compose.first().first().toString(), *c.composesFrom);
            EXPECT_EQ(addAccount.count(), 0);
        } else {
            EXPECT_EQ(compose.count(), 0);
            EXPECT_EQ(addAccount.count(), 1);
        }
    }
}

TEST_F(MailShellTest, FoldersMapToViewsOrToTheDraftQueue)
{
    MailShellModel &shell = makeShell();
    // Both "drafts" and "sent" lead to the draft queue instead of a view of the list, and the
    // queue belongs to an account. Without one the calls do nothing.
    QSignalSpy queue(&shell, &MailShellModel::draftQueueRequested);
    shell.openFolder(QStringLiteral("drafts"));
    shell.openFolder(QStringLiteral("sent"));
    EXPECT_EQ(queue.count(), 0) << "no account, no draft queue";

    const QString a = connectWith(QStringLiteral("a@example.com"), {page(3)});
    // The archive is a view of its own. Switching to it empties the list, and the detail pane
    // loses its message along with it.
    shell.openFolder(QStringLiteral("archive"));
    EXPECT_EQ(shell.primaryView(), QStringLiteral("archive"));
    EXPECT_EQ(shell.messages()->count(), 0) << "the archive view lists no messages";
    EXPECT_FALSE(shell.detail()->hasMessage());
    shell.openFolder(QStringLiteral("inbox"));
    EXPECT_EQ(shell.primaryView(), QStringLiteral("primary"));
    EXPECT_EQ(shell.messages()->count(), 3);
    // No account is selected, yet the signal names the only connected one, so the receiver knows
    // whose queue to open.
    shell.openFolder(QStringLiteral("sent"));
    ASSERT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.first().first().toString(), a);
}

TEST_F(MailShellTest, ReplyPrefixesTheSubjectEvenWhenItHasOne)
{
    // The empty page supplies the epoch, and its message list is then replaced by one whose
    // subject already begins with "Re: ".
    MailDeltaPage delta = page(0);
    delta.messages = {mail(QStringLiteral("r1"), 1, false, false, QStringLiteral("Re: 周报"))};
    const QString a = connectWith(QStringLiteral("a@example.com"), {delta});
    MailShellModel &shell = makeShell();
    QSignalSpy reply(&shell, &MailShellModel::replyRequested);
    // Nothing is selected first: the detail pane shows the newest message from the start, and the
    // reply goes to that one.
    shell.detail()->reply();
    ASSERT_EQ(reply.count(), 1);
    EXPECT_EQ(reply.first().at(0).toString(), a);
    EXPECT_EQ(reply.first().at(1).toString(), QStringLiteral("sender@example.com"));
    // The prefix is added without looking at the subject, so "Re: 周报" becomes "Re: Re: 周报".
    EXPECT_EQ(reply.first().at(2).toString(), QStringLiteral("Re: Re: 周报"));
}

TEST_F(MailShellTest, TheFirstFrameAsksForOneAutomaticRefresh)
{
    connectWith(QStringLiteral("a@example.com"), {page(1)});
    clock_.advance(31s);
    MailShellModel &shell = makeShell();
    const auto refreshes = [&] { return adapter_->calls.count(QStringLiteral("refreshMailbox:inbox")); };
    // Connecting has already refreshed the inbox, so the check compares with this count instead of
    // with zero.
    const qsizetype before = refreshes();
    shell.firstFrameShown();
    // A second first frame must not start another refresh; both calls come before anything
    // settles, so the shell cannot rely on the first refresh having ended.
    shell.firstFrameShown();
    settle();
    EXPECT_EQ(refreshes(), before + 1);
}

// --- Selection and the list ----------------------------------------------------------------------

TEST_F(MailShellTest, SelectionFiltersTheListAndShowsTheFirstVisibleMessage)
{
    // x1 is read, and x2 is unread and starred, so each quick view used below gives a different
    // list.
    MailDeltaPage mixed = page(0);
    mixed.messages = {mail(QStringLiteral("x1"), 1, true), mail(QStringLiteral("x2"), 2, false, true)};
    const QString a = connectWith(QStringLiteral("a@example.com"), {mixed}, 1);
    // Connecting b makes the refresh of a fail, so a keeps its unread count of 1. With 2 for b the
    // unified inbox shows 3.
    const QString b = connectWith(QStringLiteral("b@example.com"), {page(2, 10)}, 2);
    MailShellModel &shell = makeShell();

    // Right after start "welcome" matches nothing: no row selected, the newest message shown.
    EXPECT_EQ(shell.selectedMessageId(), QStringLiteral("welcome"));
    // The accounts are merged by date and not listed one after the other: the seconds are 11, 10,
    // 2 and 1.
    EXPECT_EQ(listIds(*shell.messages()), QStringList({"m11", "m10", "x2", "x1"}));
    EXPECT_EQ(column(*shell.messages(), MailMessageListModel::SelectedRole).count(QStringLiteral("true")), 0);
    EXPECT_EQ(shell.detail()->messageId(), viewId(b, QStringLiteral("m11")));
    EXPECT_EQ(shell.title(), QStringLiteral("统一收件箱"));
    EXPECT_EQ(shell.unreadLabel(), QStringLiteral("未读 3"));

    // Choosing an account filters the list and makes a real selection, the first row left. This
    // ends the starting state in which a message is shown but no row is marked.
    shell.selectAccount(a);
    EXPECT_EQ(listIds(*shell.messages()), QStringList({"x2", "x1"}));
    EXPECT_EQ(shell.selectedMessageId(), viewId(a, QStringLiteral("x2")));
    EXPECT_EQ(shell.title(), QStringLiteral("a@example.com"));
    EXPECT_EQ(shell.unreadLabel(), QStringLiteral("未读 1"));
    EXPECT_EQ(column(*shell.messages(), MailMessageListModel::SelectedRole), QStringList({"true", "false"}));

    shell.selectQuick(QStringLiteral("starred"));
    EXPECT_EQ(listIds(*shell.messages()), QStringList({"x2"}));
    shell.selectQuick(QStringLiteral("attachments"));
    EXPECT_EQ(shell.messages()->count(), 0);
    EXPECT_EQ(shell.selectedMessageId(), QString()) << "nothing matches, nothing selected";
    EXPECT_FALSE(shell.detail()->hasMessage()) << "the detail pane shows its empty prompt";

    // The empty view has cleared the selection, so the filter is opened again before a message is
    // chosen by its id.
    shell.selectQuick(QStringLiteral("all"));
    shell.selectMessage(viewId(a, QStringLiteral("x1")));
    EXPECT_EQ(shell.detail()->messageId(), viewId(a, QStringLiteral("x1")));
    // An id that is not in the list is ignored; the earlier selection stays and is not cleared.
    shell.selectMessage(QStringLiteral("not-a-row"));
    EXPECT_EQ(shell.selectedMessageId(), viewId(a, QStringLiteral("x1")));

    // In one pane no row is ever drawn selected.
    shell.setAvailableSize(400, 700);
    EXPECT_TRUE(shell.compact());
    EXPECT_EQ(column(*shell.messages(), MailMessageListModel::SelectedRole).count(QStringLiteral("true")), 0);

    // An empty account id means the unified inbox, so the two messages of each account are back.
    shell.selectAccount(QString());
    EXPECT_EQ(shell.messages()->count(), 4);
}

TEST_F(MailShellTest, UnreadChipShowsAKnownZeroAndOnlyTheLabelWhenUnknown)
{
    // An unknown count and a count of zero are different states: the first shows the bare label,
    // the second the label with a 0.
    MailShellModel &shell = makeShell();
    EXPECT_EQ(shell.unreadLabel(), QStringLiteral("未读")) << "no account knows a count";
    MailDeltaPage read = page(0);
    read.messages = {mail(QStringLiteral("r1"), 1, true)};
    connectWith(QStringLiteral("a@example.com"), {read}, 0);
    // The list is empty in this view, but the chip takes its number from the accounts and not from
    // the rows shown.
    shell.selectQuick(QStringLiteral("unread"));
    EXPECT_EQ(shell.messages()->count(), 0);
    EXPECT_EQ(shell.unreadLabel(), QStringLiteral("未读 0"));
    {
        // The inner block ends the change of language right after the checks that need it.
        LanguageGuard guard;
        MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
        // Only the label is translated and the number is put behind it. The text is read on each
        // call, so the language can change under an existing shell.
        EXPECT_EQ(shell.unreadLabel(), mailText(QStringLiteral("未读"), QStringLiteral("en")) + QStringLiteral(" 0"));
        EXPECT_EQ(shell.listStatus(), mailText(QStringLiteral("刚刚更新"), QStringLiteral("en")));
    }
}

TEST_F(MailShellTest, ASyncPageInsertsAndRemovesRowsWithoutAReset)
{
    const QString a = connectWith(QStringLiteral("a@example.com"), {page(100)});
    MailShellModel &shell = makeShell();
    MailMessageListModel &list = *shell.messages();
    // The spies below are created after the first fill, so they record just what the later pages
    // change.
    ASSERT_EQ(list.count(), 100);

    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);

    // Brings m101 to m150. The list shows the 100 newest messages, so it moves from m100..m1 to
    // m150..m51.
    deliver({page(50, 101)});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rowsOf(inserted), QStringLiteral("0-49")) << "the new messages go in on top, in one run";
    // The range uses the row numbers before the insertion: in m100..m1 the messages m50..m1 are
    // rows 50 to 99. Removing after the insertion would report 100-149, so this fixes the order in
    // which the model changes its rows.
    EXPECT_EQ(rowsOf(removed), QStringLiteral("50-99")) << "the oldest leave the 100-message window";
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(listIds(list).first(), QStringLiteral("m150"));
    EXPECT_EQ(listIds(list).last(), QStringLiteral("m51"));

    // A flag change from the server touches its row only.
    inserted.clear();
    removed.clear();
    MailDeltaPage flags = page(0);
    // With m150 on top, m140 is in row 150 - 140 = 10. The update marks it read and starred, and
    // both changes arrive in one signal.
    flags.flagUpdates = {MailFlagUpdate{QStringLiteral("m140"), true, true}};
    deliver({flags});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 10);
    EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), 10);
    const QModelIndex row = list.index(10);
    EXPECT_FALSE(list.data(row, MailMessageListModel::UnreadRole).toBool());
    EXPECT_TRUE(list.data(row, MailMessageListModel::StarredRole).toBool());

    // A message removed at the server leaves; the next older one comes into the window.
    changed.clear();
    MailDeltaPage removal = page(0);
    removal.removedIds = {QStringLiteral("m120")};
    // m120 is in row 30. Its removal leaves 99 rows, so m50, which the repository kept outside the
    // window, comes in as row 99. Inserting first would have reported row 100.
    deliver({removal});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rowsOf(removed), QStringLiteral("30-30"));
    EXPECT_EQ(rowsOf(inserted), QStringLiteral("99-99"));
    EXPECT_EQ(listIds(list).last(), QStringLiteral("m50"));
    Q_UNUSED(a);
}

TEST_F(MailShellTest, RowsCarryTheirAccountAndTranslateAnUnknownSender)
{
    MailDeltaPage delta = page(0);
    Message anonymous = mail(QStringLiteral("u1"), 1);
    // An empty sender stands for an unknown one. The list and the detail pane then show a label
    // that follows the language.
    anonymous.sender.clear();
    delta.messages = {anonymous};
    const QString a = connectWith(QStringLiteral("a@example.com"), {delta});
    MailShellModel &shell = makeShell();
    MailMessageListModel &list = *shell.messages();
    const QModelIndex row = list.index(0);
    EXPECT_EQ(list.data(row, MailMessageListModel::SenderRole).toString(), QStringLiteral("未知发件人"));
    EXPECT_EQ(list.data(row, MailMessageListModel::AccountNameRole).toString(), QStringLiteral("a@example.com"));
    EXPECT_EQ(list.data(row, MailMessageListModel::AccountColorRole).toString(), QStringLiteral("#315F88"));
    // The colour comes with a flag saying that it is the default, so a view can tell it from a
    // colour set for the account.
    EXPECT_TRUE(list.data(row, MailMessageListModel::AccountColorIsDefaultRole).toBool());
    EXPECT_EQ(list.data(row, MailMessageListModel::SwipeKeyRole).toString(), QStringLiteral("swipe-") + viewId(a, "u1"));
    EXPECT_EQ(shell.detail()->avatarText(), QStringLiteral("未")) << "the avatar keeps the source text";

    LanguageGuard guard;
    // The row exists already, so a change of language has to announce itself through dataChanged
    // for views to read the sender again. One signal is expected for it.
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    MailLanguageScope::instance().setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.data(row, MailMessageListModel::SenderRole).toString(),
              mailText(QStringLiteral("未知发件人"), QStringLiteral("ja")));
    EXPECT_EQ(shell.detail()->senderName(), mailText(QStringLiteral("未知发件人"), QStringLiteral("ja")));
}

TEST_F(MailShellTest, SwipeArchivesOrStarsByThePreferenceAndPullRefreshes)
{
    MailDeltaPage delta = page(0);
    delta.messages = {mail(QStringLiteral("s1"), 1), mail(QStringLiteral("s2"), 2, false, true)};
    const QString a = connectWith(QStringLiteral("a@example.com"), {delta});

    // With no preferences there is no swipe and the roomy density.
    {
        // useSettings() has not been called yet, so this shell has no settings scope. The block
        // keeps the reference from outliving the shell, which the next makeShell() destroys.
        MailShellModel &plain = makeShell();
        EXPECT_FALSE(plain.messages()->swipeEnabled());
        EXPECT_EQ(plain.messages()->rowPaddingTop(), 15);
        EXPECT_EQ(plain.messages()->rowPaddingBottom(), 16);
        // With swiping off the call must not reach the provider; the recorded calls are searched
        // for a mutation below.
        plain.messages()->swipe(viewId(a, "s1"));
        settle();
        EXPECT_FALSE(adapter_->calls.join(' ').contains(QStringLiteral("mutation:")));
    }

    useSettings({.listDensity = QStringLiteral("compact"), .swipeAction = QStringLiteral("star")});
    MailShellModel &shell = makeShell();
    MailMessageListModel &list = *shell.messages();
    EXPECT_EQ(list.rowPaddingTop(), 8);
    EXPECT_EQ(list.rowPaddingBottom(), 8);
    // The star action turns the flag over: s1 is not starred and gets a star, while s2 came in
    // starred and loses its own.
    list.swipe(viewId(a, "s1"));
    list.swipe(viewId(a, "s2"));
    settle();
    // The new preference applies to the next swipe without building the shell again, so the same
    // message s1 is now archived.
    scope_->setPreferences(MailUiPreferences::defaults().copyWith({.swipeAction = QStringLiteral("archive")}));
    list.swipe(viewId(a, "s1"));
    settle();
    // The adapter records refreshes as well, so the mutations are picked out first. Their order is
    // part of the check.
    QStringList mutations;
    for (const QString &call : adapter_->calls) {
        if (call.startsWith(QStringLiteral("mutation:")))
            mutations.append(call);
    }
    EXPECT_EQ(mutations, QStringList({"mutation:s1:star", "mutation:s2:unstar", "mutation:s1:archive"}));

    // The server reports the archived message gone on the refresh that follows a pull, once the
    // refreshes that followed the mutations have ended.
    ASSERT_TRUE(until([&] { return !repository_->busy(); }));
    MailDeltaPage gone = page(0);
    gone.removedIds = {QStringLiteral("s1")};
    // The page is only scripted here, not fetched through deliver(), because the refresh has to
    // start from the list's own pull.
    adapter_->refreshes[QStringLiteral("inbox")].pages = {gone};
    QSignalSpy refreshing(&list, &MailMessageListModel::refreshingChanged);
    QList<bool> states;
    // Notes the value at the moment of each change. Reading it after the test has waited would
    // show just the last state.
    QObject::connect(&list, &MailMessageListModel::refreshingChanged, [&] { states.append(list.refreshing()); });
    list.refresh();
    ASSERT_TRUE(arrived(refreshing, 2));
    EXPECT_EQ(states, QList<bool>({true, false})) << "the pull indicator stays until the refresh ends";
    EXPECT_EQ(listIds(list), QStringList({"s2"}));
}

TEST_F(MailShellTest, AFailedMutationShowsTheTranslatedFailureLabel)
{
    connectWith(QStringLiteral("a@example.com"), {page(1)});
    MailShellModel &shell = makeShell();
    // Set after the account is connected, so that the failure meets the star below and nothing
    // before it.
    adapter_->mutationFailure = Failure{MailFailureCode::network};
    LanguageGuard guard;
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    QSignalSpy snack(&shell, &MailShellModel::snackBarTextChanged);
    shell.detail()->star();
    ASSERT_TRUE(arrived(snack));
    EXPECT_EQ(shell.snackBarText(), mailText(QStringLiteral("网络暂不可用，请稍后重试。"), QStringLiteral("en")));
    // Without this line the check above would also pass if the lookup gave back the Chinese source
    // text unchanged.
    EXPECT_NE(shell.snackBarText(), QStringLiteral("网络暂不可用，请稍后重试。"));
    shell.dismissSnackBar();
    EXPECT_TRUE(shell.snackBarText().isEmpty());
}

TEST_F(MailShellTest, RailListsAccountsInOrderWithUnreadCountsAndRunsItsEntries)
{
    // The refresh caused by connecting b fails for a. So a shows the network failure in its
    // subtitle below but still has its badge of 2 from before.
    const QString a = connectWith(QStringLiteral("a@example.com"), {page(2)}, 2);
    const QString b = connectWith(QStringLiteral("b@example.com"), {page(1, 10)}, 0);
    useSettings({.pinnedFolders = QStringList{QStringLiteral("archive")}});
    MailShellModel &shell = makeShell();
    MailAccountRailModel &rail = *shell.rail();
    // The tests below address rows by number: 0 unified inbox, 2 and 3 the accounts, 4 add
    // account, 6 to 9 the folders, 10 settings, and 1 and 5 the section headings. A change to this
    // order moves all of them.
    EXPECT_EQ(column(rail, MailAccountRailModel::KindRole),
              QStringList({"unified", "section", "account", "account", "addAccount", "section", "folder", "folder",
                           "folder", "folder", "settings"}));
    EXPECT_EQ(column(rail, MailAccountRailModel::EntryIdRole).mid(2, 2), QStringList({a, b}));
    // An account known to have nothing unread has the badge "0" and not an empty text.
    EXPECT_EQ(column(rail, MailAccountRailModel::BadgeRole).mid(2, 2), QStringList({"2", "0"}));
    EXPECT_EQ(column(rail, MailAccountRailModel::EntryIdRole).mid(6, 4), QStringList({"archive", "inbox", "drafts", "sent"}));
    EXPECT_EQ(rail.data(rail.index(3), MailAccountRailModel::SubtitleRole).toString(), QStringLiteral("其他邮箱 · 刚刚更新"));
    EXPECT_EQ(rail.data(rail.index(2), MailAccountRailModel::SubtitleRole).toString(),
              QStringLiteral("其他邮箱 · 网络暂不可用，请稍后重试。"));
    EXPECT_EQ(rail.data(rail.index(2), MailAccountRailModel::ProviderIconRole).toString(), QStringLiteral("other"));
    EXPECT_TRUE(rail.data(rail.index(0), MailAccountRailModel::SelectedRole).toBool());
    EXPECT_TRUE(rail.data(rail.index(7), MailAccountRailModel::HighlightedRole).toBool()) << "the inbox entry";
    // Choosing a folder leaves the account sheet open while choosing an account closes it, so the
    // two kinds of row answer differently.
    EXPECT_FALSE(rail.data(rail.index(6), MailAccountRailModel::ClosesSheetRole).toBool()) << "folders keep the sheet";
    EXPECT_TRUE(rail.data(rail.index(3), MailAccountRailModel::ClosesSheetRole).toBool());

    QSignalSpy reset(&rail, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&rail, &QAbstractItemModel::dataChanged);
    rail.choose(3);
    EXPECT_EQ(shell.selectedAccountId(), b);
    // Moving the selection changes rows in place. A reset would make attached views build all
    // their rows again.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_FALSE(rail.data(rail.index(0), MailAccountRailModel::SelectedRole).toBool());
    EXPECT_TRUE(rail.data(rail.index(3), MailAccountRailModel::SelectedRole).toBool());
    EXPECT_GE(changed.count(), 1);

    QSignalSpy settings(&shell, &MailShellModel::settingsRequested);
    QSignalSpy add(&shell, &MailShellModel::addAccountRequested);
    rail.choose(10);
    rail.choose(4);
    // Row 1 is a heading, and choosing it does nothing: the counts below come from rows 10 and 4,
    // and the view from row 6.
    rail.choose(1);
    rail.choose(6);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(add.count(), 1);
    EXPECT_EQ(shell.primaryView(), QStringLiteral("archive"));
    rail.choose(0);
    EXPECT_EQ(shell.selectedAccountId(), QString());

    // Another language changes the texts in place.
    LanguageGuard guard;
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rail.rowCount(), 11);
    EXPECT_EQ(rail.data(rail.index(5), MailAccountRailModel::TitleRole).toString(),
              mailText(QStringLiteral("文件夹"), QStringLiteral("en")));
    // The provider name and the status are translated one by one and joined by " · ", so neither
    // needs an entry of its own for the combination.
    EXPECT_EQ(rail.data(rail.index(3), MailAccountRailModel::SubtitleRole).toString(),
              mailText(QStringLiteral("其他邮箱"), QStringLiteral("en")) + QStringLiteral(" · ") +
                  mailText(QStringLiteral("刚刚更新"), QStringLiteral("en")));
}

// --- Detail and the message page -----------------------------------------------------------------

TEST_F(MailShellTest, ThePanelLoadsTheBodyOfTheSelectedMessage)
{
    const QString a = connectWith(QStringLiteral("a@example.com"), {page(2)});
    adapter_->bodies[QStringLiteral("m1")] = MailBody{QStringLiteral("<b>x</b> plain"), std::nullopt, {}};
    MailShellModel &shell = makeShell();
    Gate gate;
    // The gate holds the scripted body fetch, which makes the state between choosing a message and
    // having its body visible to the test. It has to be in place before the message is selected.
    adapter_->bodyGate = &gate;
    // The newest message, m2, is shown at the start, so choosing m1 is a real change that has to
    // load a body.
    shell.selectMessage(viewId(a, "m1"));
    settle();
    MailMessageDetailModel &detail = *shell.detail();
    EXPECT_TRUE(detail.bodyPending());
    EXPECT_TRUE(detail.loadingBody());
    EXPECT_EQ(detail.bodyText(), QStringLiteral("正文尚未下载；打开邮件后按需获取。"));
    // Created while loading is already under way, so the first signal seen is the one for its end.
    QSignalSpy loaded(&detail, &MailMessageDetailModel::loadingBodyChanged);
    gate.open();
    ASSERT_TRUE(arrived(loaded));
    EXPECT_FALSE(detail.loadingBody());
    EXPECT_EQ(detail.bodyText(), QStringLiteral("<b>x</b> plain")) << "text as it is, never markup";
    EXPECT_EQ(detail.accountAddress(), QStringLiteral("a@example.com"));
    // Opening a message also marks it read at the provider, without a separate call from the test.
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("mutation:m1:markRead")));
}

TEST_F(MailShellTest, OpeningInOnePaneWaitsOnceAndACachedBodyOpensAtOnce)
{
    const QString a = connectWith(QStringLiteral("a@example.com"), {page(3)});
    adapter_->bodies[QStringLiteral("m2")] = MailBody{QStringLiteral("body two"), std::nullopt, {}};
    // A width of 400 leaves one pane, where a chosen message opens as a page of its own instead of
    // filling the detail pane.
    MailShellModel &shell = makeShell(400, 700);
    QSignalSpy pages(&shell, &MailShellModel::messagePageRequested);
    Gate gate;
    adapter_->bodyGate = &gate;

    shell.selectMessage(viewId(a, "m2"));
    settle();
    EXPECT_TRUE(shell.openingMessage());
    // Taps while m2 is still opening, on the same row and on another, are dropped and not queued.
    // Nothing is fetched for m3 even after the gate opens.
    shell.selectMessage(viewId(a, "m2"));
    shell.selectMessage(viewId(a, "m3"));
    settle();
    EXPECT_EQ(pages.count(), 0);
    gate.open();
    ASSERT_TRUE(arrived(pages));
    // Gives a second page request time to show up before the count is checked.
    settle();
    EXPECT_EQ(pages.count(), 1) << "taps while the body loads open nothing more";
    EXPECT_FALSE(shell.openingMessage());
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("fetchBody:m2")), 1);
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("mutation:m2:markRead")), 1);
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("fetchBody:m3")), 0);
    // The signal carries the page's own model, separate from the shell's detail pane. The ASSERT
    // comes before its use because a value of another type would give null.
    auto *page = pages.first().first().value<MailMessageDetailModel *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->route(), QStringLiteral("/mail/message/") + viewId(a, "m2"));
    EXPECT_EQ(page->bodyText(), QStringLiteral("body two"));

    // The body is cached now: the page opens before any round trip, which still marks it read.
    adapter_->bodyGate = nullptr;
    shell.selectMessage(viewId(a, "m2"));
    // Checked without running the event loop, so the page must have been requested inside
    // selectMessage() itself.
    ASSERT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.last().first().value<MailMessageDetailModel *>()->bodyText(), QStringLiteral("body two"));
    settle();
    EXPECT_EQ(adapter_->calls.count(QStringLiteral("mutation:m2:markRead")), 2);

    // The page keeps the message it was opened with; its star acts on that state.
    page->star();
    settle();
    EXPECT_TRUE(adapter_->calls.contains(QStringLiteral("mutation:m2:star")));
}

TEST_F(MailShellTest, ASearchResultOutsideTheListWindowOpensWithItsBody)
{
    MailDeltaPage many = page(120);
    // Ids start at 1 and the list at 0, so index 4 is m5. Of 120 messages the list shows m120 to
    // m21, which leaves m5 out.
    many.messages[4].subject = QStringLiteral("Quarterly ledger");
    const QString a = connectWith(QStringLiteral("a@example.com"), {many});
    adapter_->bodies[QStringLiteral("m5")] = MailBody{QStringLiteral("the ledger body"), std::nullopt, {}};
    MailShellModel &shell = makeShell();
    ASSERT_EQ(shell.messages()->count(), 100);

    const QList<MailViewMessage> results = repository_->search(QStringLiteral("Quarterly"));
    ASSERT_EQ(results.size(), 1);
    // The result comes without its body; if it already had one, the rest of the test would not
    // show that opening the page loads it.
    ASSERT_TRUE(results.first().bodyPending);
    QSignalSpy pages(&shell, &MailShellModel::messagePageRequested);
    // Takes the message itself and not an id, so opening does not depend on a row in the list. The
    // page is requested once the body is there.
    shell.openMessagePage(results.first());
    ASSERT_TRUE(arrived(pages));
    auto *page = pages.first().first().value<MailMessageDetailModel *>();
    EXPECT_FALSE(page->bodyPending());
    EXPECT_EQ(page->bodyText(), QStringLiteral("the ledger body"));
    EXPECT_EQ(page->messageId(), viewId(a, "m5"));
}

TEST(MailMessageDetail, AvatarTakesTheWholeFirstCharacter)
{
    // The avatar is the first character as a reader sees it, which can be several UTF-16 units:
    // the thumb with its skin tone takes four, and the e with its combining accent two. Cutting
    // after one unit would break both. An empty label gives "?".
    struct Case {
        QString label;
        QString avatar;
    };
    const Case cases[] = {
        {QStringLiteral("王小明"), QStringLiteral("王")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("👍🏽 thumbs"), QStringLiteral("👍🏽")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("e\u0301")},
    };
    // Without any actions the model can show messages but offers no star.
    MailMessageDetailModel detail(MailMessageDetailModel::Actions{});
    EXPECT_FALSE(detail.canStar());
    for (const Case &c : cases) {
        MailViewMessage message;
        message.id = QStringLiteral("a:1");
        message.senderLabel = c.label;
        detail.show(message, QString());
        EXPECT_EQ(detail.avatarText(), c.avatar);
    }
    // Showing nothing must clear what the last message left behind, the route included.
    detail.show(std::nullopt, QString());
    EXPECT_FALSE(detail.hasMessage());
    EXPECT_EQ(detail.route(), QString());
}

// The body blocks, checked to cover `text` in order: between two blocks lies nothing (a break
// inside a line) or exactly one line break, and no block ends inside a surrogate pair.
QStringList blocksOf(const QString &text, qsizetype cap)
{
    QStringList blocks;
    // `at` is the end of the block before, or 0 at the start, so the first gap also catches text
    // skipped ahead of the first block.
    qsizetype at = 0;
    for (const MailMessageBodyModel::Block &block : MailMessageBodyModel::split(text, cap)) {
        // Whatever lies between two blocks is not shown by either. Anything more than one line
        // break here would be text lost to the reader.
        const QString gap = text.mid(at, block.start - at);
        EXPECT_TRUE(gap.isEmpty() || gap == u"\n" || gap == u"\r\n" || gap == u"\r") << "gap at " << at;
        EXPECT_LE(block.length, cap);
        at = block.start + block.length;
        EXPECT_FALSE(at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate()) << "split pair at " << at;
        blocks.append(text.mid(block.start, block.length));
    }
    // The loop checks only the gaps in front of blocks; this catches text missing after the last
    // one. An empty text has no blocks and passes with 0.
    EXPECT_EQ(at, text.size());
    return blocks;
}

TEST(MailMessageBody, BreaksAtTheLeastVisiblePlaceWithinTheCap)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten eleven");
    // Each emoji takes two UTF-16 units, so the text is 60 units long. The string is filled with a
    // placeholder first because that constructor repeats a single unit only.
    const QString pairs = QString(30, u'x').replace(u'x', QStringLiteral("😀"));
    // A base letter with marks above it that lie outside the basic plane: one character to a
    // reader however long, so nothing but the cap can break it.
    QString marked = QStringLiteral("a");
    // One base letter and 40 marks of two units each make 81 units. With a cap of 40 the first
    // block holds the letter and 19 marks, 39 units, as one more unit would split a pair. The next
    // holds 20 marks and the last the one that remains.
    for (int i = 0; i < 40; ++i)
        marked += QStringLiteral("\U0001D167");
    // The cases go from the least visible break to the most visible. A blank line is preferred to
    // a later line break: one of its two breaks stays in the first block and the other is dropped.
    // Then come a line break, which is dropped, a space, which stays at the end of its block, and
    // a place between characters. "Short." stands alone because even an early line break is better
    // than a cut inside a line.
    const struct {
        const char *name;
        QString text;
        qsizetype cap;
        QStringList blocks;
    } cases[] = {
        {"empty", QString(), 40, {}},
        {"short", QStringLiteral("Hi team,\n\nSee you."), 40, {QStringLiteral("Hi team,\n\nSee you.")}},
        {"at a blank line before a later line break", QStringLiteral("First paragraph here.\n\nSecond line\nthird line goes on."), 40,
         {QStringLiteral("First paragraph here.\n"), QStringLiteral("Second line\nthird line goes on.")}},
        {"at a line break", QStringLiteral("A line of some twenty-five\nand the next line of the text"), 40,
         {QStringLiteral("A line of some twenty-five"), QStringLiteral("and the next line of the text")}},
        {"a carriage return goes with its line feed", QStringLiteral("A line of some twenty-five\r\nand the next line of it"), 40,
         {QStringLiteral("A line of some twenty-five"), QStringLiteral("and the next line of it")}},
        {"a break just past the cap", QString(40, u'a') + u'\n' + QStringLiteral("b"), 40, {QString(40, u'a'), QStringLiteral("b")}},
        {"at an early line break before a line longer than a block", QStringLiteral("Short.\n") + words, 40,
         {QStringLiteral("Short."), QStringLiteral("one two three four five six seven eight "), QStringLiteral("nine ten eleven")}},
        {"after a space inside a line", words, 40,
         {QStringLiteral("one two three four five six seven eight "), QStringLiteral("nine ten eleven")}},
        {"between ideographs", QStringLiteral("季度预算复核请在周五前确认各部门的差旅与采购明细"), 10,
         {QStringLiteral("季度预算复核请在周五"), QStringLiteral("前确认各部门的差旅与"), QStringLiteral("采购明细")}},
        {"between pairs, never inside one", pairs, 25,
         {pairs.left(24), pairs.mid(24, 24), pairs.mid(48)}},
        {"inside one long character, not inside a pair", marked, 40, {marked.left(39), marked.mid(39, 40), marked.mid(79)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // blocksOf() checks the general rules on every case before the exact blocks are compared,
        // so a wrong split also reports which rule it broke.
        EXPECT_EQ(blocksOf(c.text, c.cap), c.blocks);
    }
}

TEST(MailMessageBody, ALongBodyBecomesBlocksOfUpToTheCap)
{
    const QString body = corvane::testing::longMailBody();
    const QStringList blocks = blocksOf(body, MailMessageBodyModel::kBlockCap);
    // Blocks stay large: half the cap on average at least.
    EXPECT_GE(blocks.size(), body.size() / MailMessageBodyModel::kBlockCap);
    // For a text ten caps long the two bounds allow 10 to 21 blocks. A split at every line break
    // would give far more in a body of short lines.
    EXPECT_LE(blocks.size(), 2 * body.size() / MailMessageBodyModel::kBlockCap + 1);

    // The model shows those blocks, and the same text again leaves its views as they are.
    MailMessageBodyModel model;
    // Created before the first text is set, so the single reset expected at the end is that of the
    // first call, and the second adds none.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setText(body);
    ASSERT_EQ(model.rowCount(), blocks.size());
    EXPECT_EQ(model.data(model.index(1), MailMessageBodyModel::BlockTextRole).toString(), blocks[1]);
    // Qt Quick delegates find a role by its name, so renaming it would break them without a
    // compile error.
    EXPECT_EQ(model.roleNames().value(MailMessageBodyModel::BlockTextRole), QByteArray("blockText"));
    model.setText(body);
    EXPECT_EQ(resets.count(), 1);
}

TEST(MailMessageDetail, TheBodyBlocksFollowTheShownText)
{
    MailMessageDetailModel detail(MailMessageDetailModel::Actions{});
    MailMessageBodyModel &blocks = *detail.bodyBlocks();
    // Reads the model anew on each call, so the checks see what a view would read at that moment.
    const auto blockTexts = [&] {
        QStringList texts;
        for (int row = 0; row < blocks.rowCount(); ++row)
            texts.append(blocks.data(blocks.index(row), MailMessageBodyModel::BlockTextRole).toString());
        return texts;
    };
    MailViewMessage message;
    message.id = QStringLiteral("a:1");
    // While the body is pending the placeholder is the shown text and takes the same path into the
    // blocks, here as a single one.
    message.bodyPending = true;
    detail.show(message, QString());
    EXPECT_EQ(blockTexts(), QStringList{QStringLiteral("正文尚未下载；打开邮件后按需获取。")});
    {
        LanguageGuard guard;
        // The placeholder is translated while it is shown, without another call to show(). The
        // guard then brings back the Chinese text before the body arrives.
        MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
        EXPECT_EQ(blockTexts(), QStringList{mailText(QStringLiteral("正文尚未下载；打开邮件后按需获取。"), QStringLiteral("en"))});
    }

    message.bodyPending = false;
    message.body = QStringLiteral("<b>x</b> plain");
    detail.show(message, QString());
    EXPECT_EQ(blockTexts(), QStringList{QStringLiteral("<b>x</b> plain")});
    // A star changes the message but not its text: the shown blocks stay.
    QSignalSpy resets(&blocks, &QAbstractItemModel::modelReset);
    message.isStarred = true;
    detail.show(message, QString());
    EXPECT_EQ(resets.count(), 0);
    // With no message there are no blocks at all, not one empty block.
    detail.show(std::nullopt, QString());
    EXPECT_EQ(blocks.rowCount(), 0);
}

} // namespace
