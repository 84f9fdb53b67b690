// The settings-sync pages, as view models and in the application's window, over the real
// settings sync against the local account service. The cloud session lives in the Secret
// Service of a private session; mail runs on the repository over the scripted provider.
#include "ui/screen_fixture.h"

#include "identity/corvane_session_store.h"
#include "identity/mail_identity_scope.h"
#include "identity/mail_settings_sync.h"
#include "identity/mail_settings_sync_scope.h"
#include "l10n/mail_date_format.h"
#include "l10n/mail_strings.h"
#include "security/windows_credential_store.h"
#include "ui/mail_add_account_model.h"
#include "ui/mail_settings_sync_page.h"
#include "ui/mail_shell_model.h"
#include "ui/mail_sync_contents_page.h"

#include "support/account_service.h"
#include "support/host_credentials.h"
#include "support/memory_secret_store.h"
#include "support/memory_session_store.h"

#include <QRegularExpression>
#include <QSignalSpy>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("wonder land");
// requests() compares this with the whole path of a logged request, and slowAnswer() scripts its
// replies for it.
const QString kSyncPath = QStringLiteral("/api/account/mail/sync");
// An account another device of the same user announced.
const QString kOtherMapping = QStringLiteral("9b1f3c2e-4d5a-4e6f-8a7b-0c1d2e3f4a5b");

// The default position 37 lies outside the 21 positions the editor offers, 0 to 20, so the editor
// has to add an entry for it. Tests of the choice list depend on that.
MailAccountDisplayHint otherDevicesHint(int sortOrder = 37)
{
    return MailAccountDisplayHint{kOtherMapping, QStringLiteral("126"), QStringLiteral("l***@126.com"),
                                  QStringLiteral("Li Lei travel"), sortOrder, QStringLiteral("#AA3355")};
}

// A test first loads the application, with load() or showSyncPage(), then calls signIn() and
// turnOn(). Another device's hint is announced before the sync is turned on, so that the first
// cycle brings it in.
class SettingsSyncPagesTest : public AccountServiceSuite<ScreenTest> {
protected:
    void SetUp() override
    {
        AccountServiceSuite::SetUp();
        credentials_ = std::make_unique<HostCredentials>(messenger_);
        // A session an earlier test left in the keyring is not restored into this one.
        WindowsMailCredentialStore keyring(messenger_);
        // The removal goes through the same kind of store over the same messenger, before an
        // application exists that could pick the session up at start-up.
        DeviceCorvaneSessionStore sessions(keyring);
        wait(sessions.remove());
        service_->addUser(kUser, kPassword, QStringLiteral("alice@example.com"));
        // The service's address and options must be in place before makeApp() builds the
        // application.
        accountService_ = service_->clientOptions();
        // Connected before the application starts, so this account is there for the first sync to
        // publish. The returned id serves the tests as its mapping id.
        ownAccount_ = connect(QStringLiteral("zhang.wei@163.com"));
    }

    // The page was created by the application, so it is released before the base class takes the
    // fixture apart.
    void TearDown() override
    {
        page_.reset();
        AccountServiceSuite::TearDown();
    }

    // Both accessors dereference the application, so they may be used only after load() or
    // showSyncPage().
    MailCorvaneAccount &identity() { return app_->identityScope()->identity(); }
    MailSettingsSync &sync() { return *app_->settingsSync(); }

    // A completed sign-in does not yet mean the sync can run: it becomes ready a little later, so
    // the second wait polls for that.
    void signIn()
    {
        ASSERT_TRUE(wait(identity().signIn(kUser, kPassword, QString())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync().ready(); }, patience));
    }

    void turnOn()
    {
        // Turning on includes a first cycle, and the wait lasts until that has ended. The status
        // is therefore checked directly, without polling.
        wait(sync().setEnabled(true));
        ASSERT_EQ(sync().status(), MailSettingsSyncStatus::synced);
    }

    // The other device publishes its account's hint, as its own sync would.
    void announceOtherAccount(int sortOrder = 37)
    {
        // With its own session store in memory this client has a separate session and leaves the
        // keyring of the device under test alone.
        CorvaneAccountClient other(std::make_shared<MemorySessionStore>(), service_->clientOptions());
        const CorvaneSignInStart start = wait(other.beginSignIn(kUser, kPassword));
        ASSERT_TRUE(start.profile);
        // A change is sent as a delta against a known revision, so the current snapshot is pulled
        // first to learn it.
        const MailLightSyncSnapshot current = wait(other.pullMailSettings());
        // The time is given in milliseconds from the test's clock, the unit in which changes to
        // the same entry are compared. The key names the entry, here "accounts/" followed by the
        // mapping id.
        const Json change{{"value", otherDevicesHint(sortOrder).toJson()},
                          {"updated_at", clock_.now().toMSecsSinceEpoch()}};
        wait(other.patchMailSettings(MailLightSyncDelta(current.revision, Json{{"accounts/" + kOtherMapping.toStdString(), change}}),
                                     [] { return true; }));
    }

    // The application loaded, without a window.
    void load()
    {
        makeApp();
        startAndLoad();
        ASSERT_TRUE(app_->settingsSync());
    }

    // Made on first use and kept until TearDown, so repeated calls in a test return the same model
    // with its signals still connected.
    MailSettingsSyncPageModel &page()
    {
        if (!page_)
            page_.reset(app_->createSettingsSyncPage());
        return *page_;
    }

    // The hints come in the snapshot's order, so tests look a row up by mapping id instead of
    // assuming its place. The result is -1 when no row matches, and it has to be asked for again
    // after the list changes.
    int rowOf(const QString &mappingId)
    {
        MailSyncHintListModel *hints = page().hints();
        for (int row = 0; row < hints->rowCount(); ++row)
            if (hints->data(hints->index(row), MailSyncHintListModel::MappingIdRole).toString() == mappingId)
                return row;
        return -1;
    }

    // Counts over the service's whole log, so a test that wants to see one more request takes the
    // number beforehand and compares with it.
    int requests(const char *method)
    {
        int count = 0;
        for (const Json &request : service_->requests())
            count += request.at("path") == kSyncPath.toStdString() && request.at("method") == method ? 1 : 0;
        return count;
    }

    // The service's answer to the next request on the sync path, `delay` seconds late.
    void slowAnswer(const MailLightSyncSnapshot &snapshot, int delay)
    {
        // A scripted reply is sent as it stands, so the success flag is added to the snapshot's
        // own fields.
        Json answer = snapshot.toJson();
        answer["ok"] = true;
        service_->script({{"path", kSyncPath.toStdString()}, {"delay", delay}, {"json", answer}});
    }

    // The window with the shell, then the Zoviv Irir page opened the way a user opens it:
    // settings, the personal center, "App settings sync".
    void showSyncPage()
    {
        makeApp();
        show(QSize(480, 780));
        // Loading goes on after this call, which SecondDevice makes as well, although it has no
        // window at all.
        startup().firstFrameShown();
        // The shell item appears some time after the window does, and the clicks that follow need
        // it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("mailShell")) != nullptr; }, patience));
        waitIdle();
        settleFrames();
    }

    void openSyncPage()
    {
        // The name of the top page is checked after each click, so a step that led elsewhere fails
        // here and not later in the test.
        shell().openSettings();
        settleFrames();
        click(onTop("personalCenterRow"));
        ASSERT_EQ(topName(), QStringLiteral("personalCenterPage"));
        click(onTop("personalCenterSettingsSync"));
        ASSERT_EQ(topName(), QStringLiteral("settingsSyncPage"));
    }

    // Replaces the text of the focused field.
    void typeText(const QString &text)
    {
        // Selecting everything and deleting it goes through real key events, so the field must
        // have the focus before this helper is called.
        QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view_.get(), Qt::Key_Backspace);
        // Each character is sent as a Latin-1 key. Text outside Latin-1 would arrive as a null
        // character, so tests type plain ASCII names.
        for (const QChar c : text)
            QTest::keyClick(view_.get(), c.toLatin1());
        settleFrames();
    }

    // Opens a choice box of the top page and picks its entry at `index`.
    void choose(const char *box, int index)
    {
        click(onTop(box));
        // Entries are named after their box, such as "hintOrderBoxChoice3". They are searched from
        // the window's content item, since an open list need not be inside the top page.
        QQuickItem *entry = findItem(view_->contentItem(), QString::fromLatin1(box) + QStringLiteral("Choice") + QString::number(index));
        ASSERT_TRUE(entry) << box << " " << index;
        click(entry);
    }

    std::unique_ptr<HostCredentials> credentials_;
    QString ownAccount_;
    std::unique_ptr<MailSettingsSyncPageModel> page_;
};

// --- The view models -------------------------------------------------------------------------------

TEST_F(SettingsSyncPagesTest, SignedOutOnlyTheSignInHintIsOffered)
{
    load();
    MailSettingsSyncPageModel &model = page();
    EXPECT_FALSE(model.signedIn());
    EXPECT_FALSE(model.enabled());
    EXPECT_FALSE(model.switchEnabled()) << "sync is off, so the switch waits for a user";
    EXPECT_FALSE(model.canOperate());
    EXPECT_FALSE(model.deleteEnabled());
    EXPECT_EQ(model.statusText(), QStringLiteral("同步已关闭"));
    EXPECT_EQ(model.lastSyncText(), QString());
    EXPECT_EQ(model.hints()->rowCount(), 0);

    // The commands are called directly, past the disabled controls, to show that the model itself
    // refuses them without a user.
    model.setEnabled(true);
    model.synchronize();
    model.deleteCloudData();
    settle();
    EXPECT_FALSE(sync().enabled());
    EXPECT_EQ(service_->count(kSyncPath), 0);
}

TEST_F(SettingsSyncPagesTest, OffWithAProfileTheCloudCopyMayGoButNothingSyncs)
{
    load();
    signIn();
    MailSettingsSyncPageModel &model = page();
    EXPECT_TRUE(model.signedIn());
    EXPECT_TRUE(model.switchEnabled());
    EXPECT_TRUE(model.deleteEnabled());
    EXPECT_FALSE(model.canOperate()) << "sync now waits for the switch";

    // With a user but the switch off, the command is refused in the model: the service must see no
    // request on the sync path.
    model.synchronize();
    settle();
    EXPECT_EQ(service_->count(kSyncPath), 0);

    model.deleteCloudData();
    // Two conditions, because a request logged at the service does not mean that its answer has
    // been handled here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("DELETE") == 1 && !model.syncing(); }, patience));
    EXPECT_EQ(model.statusText(), QStringLiteral("同步已关闭"));
    EXPECT_FALSE(model.enabled());
    // A deletion also sets the time of the last sync, although the switch stays off.
    EXPECT_TRUE(model.lastSyncText().startsWith(QStringLiteral("上次同步时间 · ")));
}

// A cycle's result reaches the application only while the cycle is still current: switched off
// while the application reads its stored preferences, the service's theme is not saved here.
TEST_F(SettingsSyncPagesTest, TheApplicationDropsAResultThatIsNoLongerCurrent)
{
    // Wraps the fixture's preferences in a store whose reads can be held. It is put in place
    // before load(), so the application reads through it from the start.
    auto preferences = std::make_shared<GatedKeyValueStore>(preferences_);
    uiPreferences_ = preferences;
    load();
    signIn();
    turnOn();
    // Remembered as the value that has to survive, both in the application and in its store.
    const QString theme = app_->preferences().theme;
    // Takes whichever theme the service does not have, so the patch below is a real change
    // whatever the defaults are.
    const std::string other = sync().remote()->document.preferences().at("theme") == "dark" ? "light" : "dark";
    {
        CorvaneAccountClient device(std::make_shared<MemorySessionStore>(), service_->clientOptions());
        ASSERT_TRUE(wait(device.beginSignIn(kUser, kPassword)).profile);
        const MailLightSyncSnapshot current = wait(device.pullMailSettings());
        // The test's clock has not moved, so the change is stamped one second ahead. That makes it
        // newer than the value this device has just published.
        const Json change{{"value", other}, {"updated_at", clock_.now().toMSecsSinceEpoch() + 1000}};
        wait(device.patchMailSettings(MailLightSyncDelta(current.revision, Json{{"preferences/theme", change}}),
                                      [] { return true; }));
    }

    // Each read waits; they go on one by one until the cycle has the service's theme and applies.
    preferences->gated = true;
    // Started but not awaited: with the gate closed the cycle stops at its first read, and waiting
    // for it here would hang.
    auto cycle = sync().synchronize();
    // Once the local copy of the service's document shows the new theme, the pull is over and what
    // remains is to apply it to the application.
    const auto applying = [&] { return sync().remote()->document.preferences().at("theme") == other; };
    // The number of reads before that point is not fixed, so they are let through one at a time.
    // The bound of 200 keeps a cycle that never gets there from looping on.
    for (int read = 0; read < 200; ++read) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return preferences->gate.hasWaiters(); }, 10000));
        // Leaves with the current read still held. Releasing it first would let the result be
        // applied before the sync is switched off.
        if (applying())
            break;
        preferences->gate.releaseWaiting();
    }
    // Tells the two ways out of the loop apart: reaching the bound without the theme fails here.
    ASSERT_TRUE(applying());
    wait(sync().setEnabled(false));
    // The gate is disabled before it is opened, so the held read goes on and later reads are not
    // stopped again.
    preferences->gated = false;
    preferences->gate.open();
    wait(std::move(cycle));
    settle();
    EXPECT_EQ(app_->preferences().theme, theme);
    // The stored copy is checked besides the one in memory, as a wrongly saved theme could
    // otherwise go unnoticed until the next start.
    EXPECT_EQ(wait(startup().preferenceStore()->load()).theme, theme);
}

TEST_F(SettingsSyncPagesTest, TurningOnShowsTheStatusTheLastSyncAndThisDevicesHint)
{
    load();
    signIn();
    MailSettingsSyncPageModel &model = page();
    QSignalSpy redraws(&model, &MailSettingsSyncPageModel::changed);
    model.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().status() == MailSettingsSyncStatus::synced; }, patience));
    EXPECT_GT(redraws.count(), 0);
    EXPECT_TRUE(model.enabled());
    EXPECT_TRUE(model.canOperate());
    EXPECT_EQ(model.statusText(), QStringLiteral("已同步"));
    // The test's clock stands still, so the time of the sync can be compared exactly and not just
    // by its form.
    const QString stamp = mailMediumDateTime(clock_.now(), QStringLiteral("zh"));
    EXPECT_EQ(model.lastSyncText(), QStringLiteral("上次同步时间 · ") + stamp);
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    EXPECT_TRUE(model.lastSyncText().startsWith(QStringLiteral("Last synced · ")));
    EXPECT_EQ(model.statusText(), QStringLiteral("Synced"));
    // The language scope outlives this test and the texts below are expected in Chinese, so it is
    // set back here.
    MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));

    // This device's own account is listed too, and reconnecting it is refused.
    ASSERT_EQ(model.hints()->rowCount(), 1);
    const QModelIndex own = model.hints()->index(0);
    EXPECT_EQ(own.data(MailSyncHintListModel::MappingIdRole).toString(), ownAccount_);
    EXPECT_EQ(own.data(MailSyncHintListModel::DetailRole).toString(), QStringLiteral("163 · z***@163.com"));
    EXPECT_EQ(own.data(MailSyncHintListModel::DisplayNameRole).toString(), QStringLiteral("zhang.wei@163.com"))
        << "published under the placeholder, shown by its address";
    EXPECT_TRUE(own.data(MailSyncHintListModel::InUseRole).toBool());
    QSignalSpy pages(&shell(), &MailShellModel::addAccountRequested);
    // The refusal is seen from the outside: no request for the add-account page reaches the shell.
    model.reconnect(0);
    EXPECT_EQ(pages.count(), 0);
}

TEST(MailMediumDateTimeTest, FollowsEachLanguagesMediumDateAndTimeOfDay)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'797'000'000'000, Qt::UTC);
    const struct {
        const char *language;
        const char16_t *pattern;
    } cases[] = {
        {"zh", u"^\\d{4}年\\d{1,2}月\\d{1,2}日 \\d{2}:\\d{2}$"},
        {"en", u"^[A-Z][a-z]{2} \\d{1,2}, \\d{4} \\d{1,2}:\\d{2}\\s?[AP]M$"},
        {"ja", u"^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}$"},
    };
    // The patterns check the form and not the digits, so the result does not hang on the time zone
    // the test runs in.
    for (const auto &c : cases) {
        const QString text = mailMediumDateTime(at, QString::fromLatin1(c.language));
        EXPECT_TRUE(QRegularExpression(QString::fromUtf16(c.pattern)).match(text).hasMatch())
            << c.language << ": " << text.toStdString();
    }
}

TEST(MailSyncHintRowsTest, AHintBelongsToTheAccountOfItsMappingIdInAnyCaseAndShowsItsName)
{
    // The local id differs from the mapping id on purpose: a lookup that compared the wrong one
    // would find no account.
    const QList<MailViewAccount> accounts{MailViewAccount{.id = QStringLiteral("local-1"),
                                                          .displayName = QStringLiteral("zhang.wei@163.com"),
                                                          .address = QStringLiteral("zhang.wei@163.com"),
                                                          .mappingId = kOtherMapping}};
    // A name other than the placeholder is shown as it is. The placeholder gives way to the
    // matching account's name, and stays when no account matches, as in the last case.
    const struct {
        const char *name;
        QString mappingId;
        QString displayName;
        bool inUse;
        QString shown;
    } cases[] = {
        {"same id", kOtherMapping, QStringLiteral("Work"), true, QStringLiteral("Work")},
        {"id in capitals", kOtherMapping.toUpper(), QStringLiteral("Work"), true, QStringLiteral("Work")},
        {"placeholder name", kOtherMapping, QString::fromUtf16(kPlaceholderDisplayName), true,
         QStringLiteral("zhang.wei@163.com")},
        {"placeholder of an account not open here", QStringLiteral("0d6e2b9a-1c3f-4a5b-8c7d-9e0f1a2b3c4d"),
         QString::fromUtf16(kPlaceholderDisplayName), false, QString::fromUtf16(kPlaceholderDisplayName)},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh hint and replaces just the two fields under test, so
        // nothing carries over from the case before.
        MailAccountDisplayHint hint = otherDevicesHint();
        hint.localMappingId = c.mappingId;
        hint.displayName = c.displayName;
        EXPECT_EQ(mailAccountOfHint(hint, accounts) != nullptr, c.inUse) << c.name;
        EXPECT_EQ(mailShownHintName(hint, accounts), c.shown) << c.name;
    }
}

// The answers are delayed by two seconds to keep the sync busy long enough to look at the model in
// between.
TEST_F(SettingsSyncPagesTest, WhileACycleOrADeletionRunsNothingElseStarts)
{
    announceOtherAccount();
    load();
    signIn();
    turnOn();
    MailSettingsSyncPageModel &model = page();
    ASSERT_GE(rowOf(kOtherMapping), 0);

    // Answers with the snapshot already held, so the cycle brings nothing new and the test sees
    // just the busy state and its end.
    slowAnswer(*sync().remote(), 2);
    model.synchronize();
    // Polled here, whereas the deletion below is asserted at once: deleteCloudData() marks the
    // model busy before it returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.syncing(); }, patience));
    EXPECT_EQ(model.statusText(), QStringLiteral("正在同步"));
    EXPECT_FALSE(model.canOperate());
    EXPECT_FALSE(model.deleteEnabled());
    EXPECT_TRUE(model.switchEnabled()) << "turning off is always possible";
    EXPECT_EQ(model.editHint(rowOf(kOtherMapping)), nullptr) << "the hint rows cannot be opened";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.syncing(); }, patience));
    EXPECT_EQ(model.statusText(), QStringLiteral("已同步"));

    // A deletion runs with sync off: the switch cannot turn it back on meanwhile.
    MailLightSyncSnapshot deleted;
    // What the service would answer after a deletion: a document without entries at the next
    // revision.
    deleted.revision = sync().remote()->revision + 1;
    slowAnswer(deleted, 2);
    model.deleteCloudData();
    ASSERT_TRUE(model.syncing());
    EXPECT_FALSE(model.switchEnabled());
    EXPECT_FALSE(model.deleteEnabled());
    EXPECT_FALSE(model.canOperate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.syncing(); }, patience));
    EXPECT_EQ(model.statusText(), QStringLiteral("同步已关闭"));
    EXPECT_TRUE(model.switchEnabled());
}

TEST_F(SettingsSyncPagesTest, TheHintEditorOffersThePositionsAndRefusesBadNames)
{
    announceOtherAccount(37);
    load();
    signIn();
    turnOn();
    const int row = rowOf(kOtherMapping);
    ASSERT_GE(row, 0);
    std::unique_ptr<MailHintEditorModel> editor(page().editHint(row));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name(), QStringLiteral("Li Lei travel"));
    EXPECT_EQ(editor->sortOrder(), 37);
    const QVariantList choices = editor->orderChoices();
    // The 21 regular positions plus one for the current 37, which comes first. Labels count from
    // one and values from zero, so 37 reads "38" and the last regular value, 20, reads "21".
    ASSERT_EQ(choices.size(), 22);
    EXPECT_EQ(choices.first().toMap().value(QStringLiteral("label")), QStringLiteral("38"));
    EXPECT_EQ(choices.first().toMap().value(QStringLiteral("value")), 37);
    EXPECT_EQ(choices[1].toMap().value(QStringLiteral("label")), QStringLiteral("1"));
    EXPECT_EQ(choices.last().toMap().value(QStringLiteral("label")), QStringLiteral("21"));
    EXPECT_EQ(choices.last().toMap().value(QStringLiteral("value")), 20);

    // Longer input is cut while it is typed, not refused on saving: 100 characters become 80.
    editor->setName(QString(100, u'x'));
    EXPECT_EQ(editor->name().size(), 80);

    // Both the document and the waiting changes are kept, since a wrongly accepted name could show
    // in either of them.
    const MailLightSyncSnapshot before = *sync().remote();
    const Json pendingBefore = sync().pending().changes();
    // Blank, empty, and with an "@": the last sample is refused for its "@", as it is not blank
    // after trimming.
    for (const QString &bad : {QStringLiteral("   "), QString(), QStringLiteral("li@work"), QStringLiteral(" @ ")}) {
        editor->setName(bad);
        EXPECT_FALSE(editor->save()) << bad.toStdString();
    }
    settle();
    EXPECT_EQ(*sync().remote(), before);
    EXPECT_EQ(sync().pending().changes(), pendingBefore);

    // The spaces around the name are removed on saving, so "Li Lei work" is expected below. The 2
    // is the value, shown to the user as "3".
    editor->setName(QStringLiteral("  Li Lei work "));
    editor->setSortOrder(2);
    EXPECT_TRUE(editor->save());
    // The row is looked up anew at each try, because the changed hint may have moved within the
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().remote()->document.accounts().size() == 2
                                             && page().hints()->index(rowOf(kOtherMapping)).data(MailSyncHintListModel::DisplayNameRole)
                                                    == QStringLiteral("Li Lei work"); }, patience));
    for (const MailAccountDisplayHint &hint : sync().remote()->document.accounts())
        if (hint.localMappingId == kOtherMapping) {
            EXPECT_EQ(hint.sortOrder, 2);
            EXPECT_EQ(hint.visualColor, QStringLiteral("#AA3355")) << "the rest of the hint stays";
        }
    // The edit already shows in the local document while it still waits to be sent: the clock has
    // not moved since, so the quiet period cannot be over.
    EXPECT_FALSE(sync().pending().isEmpty()) << "sent after the quiet period";

    // A hint at a position already offered gets the 21 positions alone.
    std::unique_ptr<MailHintEditorModel> second(page().editHint(rowOf(kOtherMapping)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->orderChoices().size(), 21);
    EXPECT_EQ(second->orderChoices().first().toMap().value(QStringLiteral("label")), QStringLiteral("1"));
}

TEST_F(SettingsSyncPagesTest, TheContentsPageSavesTheDefaultSenderAndPinnedFoldersAtOnce)
{
    announceOtherAccount();
    load();
    signIn();
    turnOn();
    std::unique_ptr<MailSyncContentsPageModel> contents(page().createContentsPage());
    ASSERT_TRUE(contents);
    // Puts each entry into one string, "value=label", and reads the model anew on each call, so
    // the same helper shows the list before and after a change.
    const auto labels = [&] {
        QStringList shown;
        for (const QVariant &entry : contents->senderChoices())
            shown << entry.toMap().value(QStringLiteral("value")).toString() + u'=' + entry.toMap().value(QStringLiteral("label")).toString();
        return shown;
    };
    EXPECT_EQ(contents->defaultSender(), QString());
    // In the snapshot's order; this device's account, published under the placeholder name,
    // shows its address as in the account list.
    const QStringList hinted{kOtherMapping + QStringLiteral("=Li Lei travel · l***@126.com"),
                             ownAccount_ + QStringLiteral("=zhang.wei@163.com · z***@163.com")};
    // The automatic choice comes first and has an empty value, which is why its string starts with
    // the equals sign.
    QStringList expected = QStringList{QStringLiteral("=自动选择")} + hinted;
    EXPECT_EQ(labels(), expected);

    // A default that no hint carries is listed as an account to reconnect.
    const QString gone = QStringLiteral("0d6e2b9a-1c3f-4a5b-8c7d-9e0f1a2b3c4d");
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("defaultSenderAccount"), gone}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents->defaultSender() == gone; }, patience));
    // The unknown default is placed between the automatic choice and the hinted accounts, so that
    // the current value still has an entry in the box.
    expected = QStringList{QStringLiteral("=自动选择"), gone + QStringLiteral("=邮箱需要重新连接")} + hinted;
    EXPECT_EQ(labels(), expected);
    contents->chooseDefaultSender(kOtherMapping);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().defaultSenderAccount == kOtherMapping; }, patience));
    // Once another sender is chosen, the entry to reconnect is gone, since it stood there just for
    // the current value.
    EXPECT_EQ(labels(), QStringList{QStringLiteral("=自动选择")} + hinted);

    // Ticking appends, unticking removes; the only pinned folder unticked leaves none.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("pinnedFolders"), QStringList{QStringLiteral("drafts")}}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return contents->pinnedFolders() == QStringList{QStringLiteral("drafts")}; }, patience));
    // Removing the last entry must leave an empty list, which is a valid choice and must not be
    // taken for a missing one.
    contents->setPinned(QStringLiteral("drafts"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().pinnedFolders.isEmpty(); }, patience));
    EXPECT_TRUE(wait(app_->preferenceStore()->load()).pinnedFolders.isEmpty()) << "the empty list is stored";
    // Three calls without a wait in between: each must build on the list the one before has left.
    // "spam" is refused, so two entries remain.
    contents->setPinned(QStringLiteral("sent"), true);
    contents->setPinned(QStringLiteral("inbox"), true);
    contents->setPinned(QStringLiteral("spam"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().pinnedFolders.size() == 2; }, patience));
    // Gives a wrongly accepted third folder time to arrive before the list is compared.
    settle();
    EXPECT_EQ(app_->preferences().pinnedFolders, (QStringList{QStringLiteral("sent"), QStringLiteral("inbox")}));

    // The saved records go out through the ordinary capture, after the quiet period.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().pending().contains("preferences/pinned_folders"); }, patience));
    // Taken before the clock moves, so that exactly one further request can be expected for the
    // changes made above.
    const int patches = requests("PATCH");
    // The repository notifies after every outbox run meanwhile, which must not push it on.
    for (int i = 0; i < 46; ++i) {
        // Second by second instead of in one jump, so the timers and the repository's runs in
        // between really happen. If they restarted the quiet period, 46 seconds would not be
        // enough.
        clock_.advance(1s);
        settle();
    }
    // One request for the several edits: they are collected during the quiet period and sent
    // together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("PATCH") == patches + 1 && !sync().syncing(); }, patience))
        << sync().statusName().toStdString();
    // The order in which the folders were ticked is kept at the service.
    EXPECT_EQ(sync().remote()->document.preferences().at("pinned_folders"), (Json{"sent", "inbox"}));
}

TEST_F(SettingsSyncPagesTest, ReconnectOpensTheAddAccountPageOnlyForAnAccountNotOpenHere)
{
    announceOtherAccount();
    load();
    signIn();
    turnOn();
    MailSettingsSyncPageModel &model = page();
    ASSERT_EQ(model.hints()->rowCount(), 2);
    EXPECT_TRUE(model.reconnectAvailable());
    QSignalSpy pages(&shell(), &MailShellModel::addAccountRequested);
    model.reconnect(rowOf(ownAccount_));
    EXPECT_EQ(pages.count(), 0) << "this device's own account is open already";

    model.reconnect(rowOf(kOtherMapping));
    ASSERT_EQ(pages.count(), 1);
    // The signal carries the model of the page to open, which the test reads from the first
    // argument of the first recorded emission.
    auto *addAccount = pages.first().first().value<MailAddAccountModel *>();
    ASSERT_TRUE(addAccount);
    EXPECT_EQ(addAccount->providerId(), QStringLiteral("netease126")) << "prefilled from the hint";
    shell().closePage(addAccount);

    // Once an account here carries the hint, its row refuses too.
    wait(app_->startup()->repository().connectAccount(QStringLiteral("li.lei@126.com"), authorization(),
                                                      otherDevicesHint()));
    // Connecting with the hint gives the new account that mapping id, and the row turns to "in
    // use" once the list has caught up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.hints()->index(rowOf(kOtherMapping)).data(MailSyncHintListModel::InUseRole).toBool(); }, patience));
    model.reconnect(rowOf(kOtherMapping));
    EXPECT_EQ(pages.count(), 1);
}

// A second device of the same user in the same process: its own data root, preferences, account
// secrets and host credential store, and its own application on the same account service.
class SecondDevice {
public:
    // The clock is taken by reference and shared with the first device, so it has to outlive this
    // object, and moving it moves the time on both.
    SecondDevice(const QString &root, ManualClock &clock, CorvaneAccountClient::Options service) : root_(root)
    {
        // Storage calls get this device's own root, so its databases stay apart from the first
        // device's. The handler is set before the repository is made, as that works through the
        // same channel.
        messenger_.setHandler(kStorageChannel,
                              [this](const QString &, const QVariant &) { return MethodReply::success(root_); });
        adapter_->mailboxes = {Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"), QStringLiteral("inbox"),
                                       MailboxKind::inbox}};
        // An empty inbox is enough here: what this device tests are its accounts and settings, not
        // its mail.
        adapter_->refreshes[QStringLiteral("inbox")].result.epoch = QStringLiteral("e1");
        MailStartup::Dependencies dependencies;
        // Kept by the start-up and run when it opens the repository, so it refers to members that
        // have to live as long as the application.
        dependencies.makeRepository = [this, &clock] {
            // Copied into a local first, so the inner lambda holds the shared store itself and not
            // a pointer to this object.
            auto preferences = preferences_;
            return std::make_unique<LocalMailRepository>(LocalMailRepository::Ports{
                HostChannel(messenger_, kStorageChannel), secrets_, adapter_,
                std::make_shared<MailAccountDisplayStore>([preferences] { return preferences; }), &clock});
        };
        dependencies.openPreferences = [this]() -> std::shared_ptr<KeyValueStore> { return preferences_; };
        dependencies.clock = &clock;
        CorvaneMailApp::Ports ports;
        ports.messenger = &messenger_;
        ports.connectivity = std::make_unique<FakeConnectivity>();
        ports.clock = &clock;
        ports.accountService = std::move(service);
        app = std::make_unique<CorvaneMailApp>(std::make_unique<MailStartup>(std::move(dependencies)), std::move(ports));
        // Without a window nobody reports a first frame, so it is reported by hand to let the
        // loading proceed.
        app->startup()->firstFrameShown();
        // A constructor cannot contain the fatal ASSERT macros, which return from the function, so
        // a failed start is reported with EXPECT.
        EXPECT_TRUE(QTest::qWaitFor([&] { return app->loaded(); }, patience));
    }

    MailCorvaneAccount &identity() { return app->identityScope()->identity(); }
    MailSettingsSync &sync() { return *app->settingsSync(); }
    LocalMailRepository &repository() { return app->startup()->repository(); }

private:
    QString root_;
    ChannelMessenger messenger_;
    // A vault in memory, apart from the keyring the first device uses: with a shared one the two
    // would find each other's session.
    HostCredentials credentials_{messenger_, std::make_unique<MemoryCredentialVault>()};
    std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
    std::shared_ptr<ScriptedProviderAdapter> adapter_ = std::make_shared<ScriptedProviderAdapter>();
    std::shared_ptr<MemoryKeyValueStore> preferences_ = std::make_shared<MemoryKeyValueStore>();

public:
    // Goes first, while the repository's ports are still there.
    std::unique_ptr<CorvaneMailApp> app;
};

// Runs in four stages: both devices sign in and share an account, changes travel from the first to
// the second, both change one field, and finally the traffic is searched for private data.
TEST_F(SettingsSyncPagesTest, TwoApplicationsOfOneUserKeepTheirDisplaySettingsInStep)
{
    // The subject and the sender are easy to recognize, and the last part of the test looks for
    // them in what the service received.
    MailDeltaPage inbox;
    inbox.epoch = QStringLiteral("e1");
    inbox.messages = {Message{QStringLiteral("m1"), QString(), QStringLiteral("m1"), QStringLiteral("Quarterly budget review"),
                              clock_.now(), false, false, QStringLiteral("Olivia <olivia@example.com>"),
                              {QStringLiteral("zhang.wei@163.com")}}};
    adapter_->refreshes[QStringLiteral("inbox")].pages = {inbox};
    load();
    signIn();
    turnOn();

    // Its own data folder below the test's path, but the same clock and the same account service.
    SecondDevice b(path(QStringLiteral("second")), clock_, service_->clientOptions());
    // Its start-up looks for a stored session first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.identity().busy(); }, patience));
    ASSERT_TRUE(wait(b.identity().signIn(kUser, kPassword, QString())))
        << b.identity().message().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.sync().ready(); }, patience));
    wait(b.sync().setEnabled(true));
    ASSERT_EQ(b.sync().status(), MailSettingsSyncStatus::synced);
    // The second device connects the account the first one announced, on its own.
    ASSERT_TRUE(b.sync().remote());
    // The one hint is the first device's account. The index used in the next step depends on this.
    ASSERT_EQ(b.sync().remote()->document.accounts().size(), 1);
    wait(b.repository().connectAccount(QStringLiteral("zhang.wei@163.com"), authorization(),
                                       b.sync().remote()->document.accounts().first()));
    ASSERT_EQ(b.repository().accounts().size(), 1);
    // The same mapping id on both devices is what makes this one account to the sync, so a name
    // given on one can reach the other.
    EXPECT_EQ(b.repository().accounts().first().mappingId, ownAccount_);
    EXPECT_EQ(b.repository().accounts().first().displayName, QStringLiteral("zhang.wei@163.com"));
    // Puts the changes below two seconds after the first cycles, so they do not share a time with
    // what those published.
    clock_.advance(2s);

    // The theme, the language and the account's name change on the first device...
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("theme"), QStringLiteral("dark")},
                                          {QStringLiteral("language"), QStringLiteral("en")}}));
    std::unique_ptr<MailHintEditorModel> editor(page().editHint(rowOf(ownAccount_)));
    ASSERT_TRUE(editor);
    editor->setName(QStringLiteral("Work"));
    ASSERT_TRUE(editor->save());
    // The settings are taken over asynchronously, and the quiet period has to be running before
    // the clock is moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().pending().contains("preferences/language"); }, patience));
    // ...and go out once the quiet period has passed.
    for (int i = 0; i < 44; ++i) {
        // Both devices live on this clock, so the second one's own waiting period passes here as
        // well.
        clock_.advance(1s);
        settle();
    }
    // After 44 seconds the changes still wait, and two more below let them go. The pair of checks
    // holds the end of the quiet period between those points.
    EXPECT_FALSE(sync().pending().isEmpty());
    // Meanwhile the second device has published the account it connected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.sync().pending().isEmpty() && !b.sync().syncing(); }, patience));
    clock_.advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().pending().isEmpty() && !sync().syncing(); }, patience))
        << sync().statusName().toStdString();
    EXPECT_EQ(sync().status(), MailSettingsSyncStatus::synced);

    // The second device takes them with its next cycle.
    wait(b.sync().synchronize());
    // Checked before the values, so that a failed cycle is not mistaken for a wrong merge.
    ASSERT_EQ(b.sync().status(), MailSettingsSyncStatus::synced);
    EXPECT_EQ(b.app->preferences().theme, QStringLiteral("dark"));
    EXPECT_EQ(b.app->preferences().language, QStringLiteral("en"));
    EXPECT_EQ(b.repository().accounts().first().displayName, QStringLiteral("Work"));

    // The same field changed on both: the later change wins on both devices, though it reaches
    // the service first.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("fontScale"), 1.2}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().pending().contains("preferences/font_scale"); }, patience));
    // Makes the second device's 1.4 ten seconds newer than the 1.2 the first device is still
    // holding back.
    clock_.advance(10s);
    ASSERT_TRUE(b.app->settings()->change({{QStringLiteral("fontScale"), 1.4}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.sync().pending().contains("preferences/font_scale"); }, patience));
    // Synchronizing by command does not wait for the quiet period, so the newer value is at the
    // service before the first device sends its older one.
    wait(b.sync().synchronize());
    ASSERT_TRUE(b.sync().pending().isEmpty());
    // With the ten seconds above this makes 46 since the first device's change, enough for its own
    // cycle to start.
    for (int i = 0; i < 36; ++i) {
        clock_.advance(1s);
        settle();
    }
    // The older 1.2 no longer waits either: it has lost to the newer value and must not be sent
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().pending().isEmpty() && !sync().syncing(); }, patience));
    EXPECT_EQ(sync().status(), MailSettingsSyncStatus::synced);
    EXPECT_DOUBLE_EQ(app_->preferences().fontScale, 1.4);
    // One more cycle on the second device shows that the late, older change has not replaced 1.4
    // at the service.
    wait(b.sync().synchronize());
    EXPECT_DOUBLE_EQ(b.app->preferences().fontScale, 1.4);

    // Nothing but display settings and masked hints reached the service.
    std::string sent;
    // Collects the bodies of the requests both devices made on the sync path, together with those
    // of the deltas.
    for (const Json &request : service_->requests())
        if (request.at("path") == kSyncPath.toStdString())
            sent += request.at("body").get<std::string>();
    // A separate client reads back what the service has kept, so the search covers the stored copy
    // and not just the requests.
    CorvaneAccountClient reader(std::make_shared<MemorySessionStore>(), service_->clientOptions());
    ASSERT_TRUE(wait(reader.beginSignIn(kUser, kPassword)).profile);
    const std::string stored = wait(reader.pullMailSettings()).toJson().dump();
    // The masked address must be found, which shows that the searched text really holds the hint
    // and that the negative checks below mean something.
    EXPECT_NE(stored.find("z***@163.com"), std::string::npos);
    for (const std::string &text : {sent, stored})
        for (const char *secret : {"zhang.wei", "imap.example.com", "smtp.example.com", "pw-imap", "pw-smtp",
                                   "Quarterly budget", "olivia"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

// --- The pages in the window ------------------------------------------------------------------------

TEST_F(SettingsSyncPagesTest, TheZovivIririPageInEveryLookAndItsCommands)
{
    // Notes what the interface asks of the window. The test later uses it to tell whether Escape
    // was taken by a dialog or reached the window.
    QStringList windowCalls;
    messenger_.setHandler(kWindowChannel, [&](const QString &method, const QVariant &) {
        windowCalls.append(method);
        return MethodReply::success();
    });
    announceOtherAccount(37);
    showSyncPage();
    signIn();
    openSyncPage();
    EXPECT_FALSE(isShown(onTop("settingsSyncSignInHint")));
    EXPECT_FALSE(onTop("settingsSyncSwitch")->property("checked").toBool());
    EXPECT_TRUE(onTop("settingsSyncSwitch")->isEnabled());
    EXPECT_FALSE(onTop("settingsSyncNow")->isEnabled()) << "sync is off";
    EXPECT_TRUE(onTop("settingsSyncDelete")->isEnabled());
    checkEveryLook(QStringLiteral("sync-off"), 9);

    click(onTop("settingsSyncSwitch"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().status() == MailSettingsSyncStatus::synced; }, patience));
    settleFrames();
    EXPECT_TRUE(onTop("settingsSyncSwitch")->property("checked").toBool());
    EXPECT_TRUE(onTop("settingsSyncNow")->isEnabled());
    EXPECT_EQ(onTop("settingsSyncStatus")->property("text").toString(), QStringLiteral("已同步"));
    EXPECT_TRUE(isShown(onTop("settingsSyncLastSync")));
    EXPECT_TRUE(isShown(onTop("settingsSyncHintsHeading")));
    EXPECT_TRUE(isShown(onTop("settingsSyncStatusDone")));
    // Looked up once the first cycle has filled the list. The row number is part of the item
    // names, such as "hintReconnect0".
    const int other = rowOf(kOtherMapping);
    const int own = rowOf(ownAccount_);
    const QByteArray otherReconnect = "hintReconnect" + QByteArray::number(other);
    EXPECT_FALSE(onTop(("hintReconnect" + QByteArray::number(own)).constData())->isEnabled()) << "this device's account";
    EXPECT_TRUE(onTop(otherReconnect.constData())->isEnabled());
    checkEveryLook(QStringLiteral("sync-on"), 14);

    // Sync now runs one more cycle.
    const int pulls = requests("GET");
    click(onTop("settingsSyncNow"));
    // One more pull than before, and the cycle finished, so the editor opened next is not refused
    // because of a running sync.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("GET") == pulls + 1 && !sync().syncing(); }, patience));

    // The editor of the other device's hint: a name with "@" or of spaces keeps it open.
    click(onTop(("hintRowArea" + QByteArray::number(other)).constData()));
    QQuickItem *editor = onTop("hintEditor");
    ASSERT_TRUE(editor && isShown(editor));
    QQuickItem *card = onTop("hintEditorCard");
    // "Li Lei travel" has 13 characters, and 80 is the limit the editor model cuts at.
    EXPECT_EQ(onTop("hintNameCounter")->property("text").toString(), QStringLiteral("13/80"));
    EXPECT_EQ(onTop("hintOrderBox")->property("displayText").toString(), QStringLiteral("38"));
    checkEveryLook(QStringLiteral("sync-hint-editor"), 5, card);
    for (const QString &bad : {QStringLiteral("li@work"), QStringLiteral("   ")}) {
        click(onTop("hintNameFieldInput"));
        typeText(bad);
        click(onTop("hintEditorSave"));
        EXPECT_TRUE(isShown(editor)) << bad.toStdString();
    }
    // The refused names have left the document as it was, which the still open dialog alone would
    // not show.
    EXPECT_EQ(sync().remote()->document.accounts()[other].displayName, QStringLiteral("Li Lei travel"));
    click(onTop("hintNameFieldInput"));
    typeText(QStringLiteral("Li Lei work"));
    choose("hintOrderBox", 3);
    // The entry at index 3 reads "3" because the extra "38" takes index 0. Its value is 2, which
    // is what the saved hint holds below.
    EXPECT_EQ(onTop("hintOrderBox")->property("displayText").toString(), QStringLiteral("3"));
    click(onTop("hintEditorSave"));
    EXPECT_FALSE(isShown(editor));
    EXPECT_FALSE(findItem(editor, QStringLiteral("hintNameField"))) << "the field goes with the dialog";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sync().remote()->document.accounts()[other].displayName == u"Li Lei work"; }, patience));
    EXPECT_EQ(sync().remote()->document.accounts()[other].sortOrder, 2);
    settleFrames();
    EXPECT_EQ(onTop(("hintName" + QByteArray::number(other)).constData())->property("text").toString(), QStringLiteral("Li Lei work"));

    // Cancelling changes nothing.
    click(onTop(("hintRowArea" + QByteArray::number(other)).constData()));
    click(onTop("hintNameFieldInput"));
    typeText(QStringLiteral("Never"));
    click(onTop("hintEditorCancel"));
    EXPECT_FALSE(isShown(editor));
    EXPECT_EQ(sync().remote()->document.accounts()[other].displayName, QStringLiteral("Li Lei work"));
    // So does Escape, with the keyboard in the dialog's field.
    click(onTop(("hintRowArea" + QByteArray::number(other)).constData()));
    click(onTop("hintNameFieldInput"));
    // Escape goes to the item with the focus, so the test makes sure it is the dialog's field
    // before pressing the key.
    ASSERT_TRUE(onTop("hintNameFieldInput")->hasActiveFocus());
    typeText(QStringLiteral("Never"));
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    settleFrames();
    EXPECT_FALSE(isShown(editor));
    EXPECT_TRUE(windowCalls.isEmpty()) << "the window keeps its mode";
    // A save that wrongly went out would take a moment to show, so the check waits a little before
    // comparing the name.
    QTest::qWait(100);
    EXPECT_EQ(sync().remote()->document.accounts()[other].displayName, QStringLiteral("Li Lei work"));

    // Reconnect opens the add-account page over the shell.
    click(onTop(otherReconnect.constData()));
    // Searched in the whole window and not in the shell's top page, since this page lies over the
    // shell.
    QQuickItem *addAccount = item("addAccountPage");
    ASSERT_TRUE(addAccount && isShown(addAccount));
    EXPECT_EQ(addAccount->property("model").value<MailAddAccountModel *>()->providerId(), QStringLiteral("netease126"));
    // Back to the providers, then away.
    click(item("addAccountBack"));
    click(item("addAccountBack"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findItem(root(), QStringLiteral("addAccountPage")); }, patience));
    settleFrames();
    EXPECT_EQ(topName(), QStringLiteral("settingsSyncPage"));

    // Deleting asks first; only "Delete" goes on.
    click(onTop("settingsSyncDelete"));
    QQuickItem *confirm = onTop("deleteCloudDialog");
    ASSERT_TRUE(isShown(confirm));
    checkEveryLook(QStringLiteral("sync-delete-confirm"), 4, onTop("deleteCloudDialogCard"));
    click(onTop("deleteCloudCancel"));
    EXPECT_FALSE(isShown(confirm));
    click(onTop("settingsSyncDelete"));
    // A tap beside the card.
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, sceneRectOf(onTop("deleteCloudDialogScrim")).topLeft().toPoint() + QPoint(8, 8));
    settleFrames();
    EXPECT_FALSE(isShown(confirm)) << "dismissed";
    // Escape closes the open dialog before the window takes it for leaving full screen; with
    // the dialog gone it is the window's again.
    click(onTop("settingsSyncDelete"));
    ASSERT_TRUE(isShown(confirm));
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    settleFrames();
    EXPECT_FALSE(isShown(confirm)) << "dismissed by Escape";
    EXPECT_TRUE(windowCalls.isEmpty());
    // The same key again, now without a dialog: this time it must reach the window, which shows
    // that the empty list above was the dialog's doing.
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    settleFrames();
    EXPECT_EQ(windowCalls, QStringList{QStringLiteral("exitFullscreen")});
    EXPECT_EQ(topName(), QStringLiteral("settingsSyncPage"));
    QTest::qWait(100);
    // Cancel, the tap beside the card and Escape have each closed the dialog by now, and none of
    // them may have sent a deletion.
    EXPECT_EQ(requests("DELETE"), 0);
    click(onTop("settingsSyncDelete"));
    click(onTop("deleteCloudConfirm"));
    // Waits for the request and for the end of the run, after which the switch and the status show
    // the result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests("DELETE") == 1 && !sync().syncing(); }, patience));
    settleFrames();
    EXPECT_FALSE(onTop("settingsSyncSwitch")->property("checked").toBool());
    EXPECT_EQ(onTop("settingsSyncStatus")->property("text").toString(), QStringLiteral("同步已关闭"));

    // Signed out while the page is open: the sign-in hint, and nothing to press.
    wait(identity().signOut());
    // The page is not opened again: it has to follow the sign-out while it stays on the screen.
    settleFrames();
    EXPECT_TRUE(isShown(onTop("settingsSyncSignInHint")));
    EXPECT_FALSE(onTop("settingsSyncSwitch")->isEnabled());
    EXPECT_FALSE(onTop("settingsSyncNow")->isEnabled());
    EXPECT_FALSE(onTop("settingsSyncDelete")->isEnabled());
    checkEveryLook(QStringLiteral("sync-signed-out"), 8);
}

// In the sender's box index 0 is the automatic choice, so a hinted account is found one past its
// row. Once a default without a hint is set, the box gains another entry and this sum no longer
// fits.
TEST_F(SettingsSyncPagesTest, TheContentsPageInEveryLookSavesItsChoices)
{
    announceOtherAccount();
    showSyncPage();
    signIn();
    turnOn();
    openSyncPage();
    click(onTop("syncContentsRow"));
    ASSERT_EQ(topName(), QStringLiteral("syncContentsPage"));
    EXPECT_EQ(onTop("defaultSenderBox")->property("displayText").toString(), QStringLiteral("自动选择"));
    checkEveryLook(QStringLiteral("sync-contents"), 13);

    // The other device's account as the default sender.
    choose("defaultSenderBox", 1 + rowOf(kOtherMapping));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().defaultSenderAccount == kOtherMapping; }, patience));
    settleFrames();
    EXPECT_EQ(onTop("defaultSenderBox")->property("displayText").toString(), QStringLiteral("Li Lei travel · l***@126.com"));

    // Tick boxes save at once, in the order ticked.
    const QStringList before = app_->preferences().pinnedFolders;
    // Goes through a copy taken beforehand, since each click changes the list in the application.
    for (const QString &folder : before)
        click(onTop(("pinnedFolder_" + folder).toLatin1().constData()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().pinnedFolders.isEmpty(); }, patience));
    click(onTop("pinnedFolder_archive"));
    // Waiting for the first tick to be saved before the second is made keeps the expected order
    // certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().pinnedFolders.size() == 1; }, patience));
    click(onTop("pinnedFolder_drafts"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().pinnedFolders.size() == 2; }, patience));
    settleFrames();
    EXPECT_EQ(app_->preferences().pinnedFolders, (QStringList{QStringLiteral("archive"), QStringLiteral("drafts")}));
    EXPECT_TRUE(onTop("pinnedFolder_archive")->property("checked").toBool());
    EXPECT_FALSE(onTop("pinnedFolder_inbox")->property("checked").toBool());

    // A default sender no hint carries.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("defaultSenderAccount"), QStringLiteral("0d6e2b9a-1c3f-4a5b-8c7d-9e0f1a2b3c4d")}}));
    // Waits until the application has taken the new value, because the box gets its text from
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().defaultSenderAccount.startsWith(u"0d6e"); }, patience));
    settleFrames();
    EXPECT_EQ(onTop("defaultSenderBox")->property("displayText").toString(), QStringLiteral("邮箱需要重新连接"));
    checkEveryLook(QStringLiteral("sync-contents-reconnect"), 13);

    back();
    EXPECT_EQ(topName(), QStringLiteral("settingsSyncPage"));
}

} // namespace
} // namespace corvane::testing
