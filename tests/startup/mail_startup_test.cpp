/*
 * Runs the mail app from its first frame to the loaded home screen, and on through preference,
 * network, lifecycle and window events. The tests set their conditions before makeApp(), because
 * stores, failures and the network state have to be in place when the app is built. They then call
 * startAndLoad(), or firstFrameShown() when they need to look at the app halfway. A gated store
 * holds loading at a known point until its gate opens. The slow-message and snack bar times are
 * tested by moving clock_ by hand, while waits on the event loop are bounded by patience.
 */
#include "startup/startup_fixture.h"

#include "analytics/mail_usage.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_shell_model.h"

#include <QSignalSpy>
#include <QWindow>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// The Chinese texts serve twice: as expected values and as the input from which mailText() gives
// the text in another language. They have to match the app's own to the character.
const QString kOpening = QStringLiteral("正在打开本地邮箱…");
const QString kSlow = QStringLiteral("本地邮箱加载较慢，正在等待设备安全存储…");
const QString kFailed = QStringLiteral("本地邮箱暂不可用，请稍后重新打开。已有数据仍保留。");
const QString kWaiting = QStringLiteral("等待网络，已有邮件仍可阅读。");
const QString kWindowModeFailed = QStringLiteral("暂时无法切换窗口模式，请使用窗口标题栏。");

// Emits Qt's signal by hand, so listeners react as to a real change of focus, but
// QGuiApplication::applicationState() keeps its old value. Code that asks for the state instead of
// listening would not notice.
void setForeground(bool foreground)
{
    Q_EMIT qGuiApp->applicationStateChanged(foreground ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

} // namespace

// --- Start-up screen ----------------------------------------------------------------------------

TEST_F(StartupTest, AnElevenSecondStartShowsTheSlowMessageFromSecondTen)
{
    wait(preferences_->writeString(QStringLiteral("mail.ui.theme"), QStringLiteral("dark")));
    // Has to be set before the app is built, so that the read of the display hints is held from
    // the start.
    displayStore_->gated = true;
    makeApp();
    EXPECT_EQ(startup().message(), kOpening);
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return displayStore_->gate.hasWaiters(); }, patience))
        << "start-up waits at the display hints";

    clock_.advance(9999ms);
    settle();
    EXPECT_FALSE(startup().slow());
    EXPECT_EQ(startup().message(), kOpening);

    // Watching starts one millisecond before the limit, so the count covers just the switch to the
    // slow message: 9999 ms and 1 ms make the ten seconds since the first frame. The further
    // second gives the eleven, during which the message must stay.
    QSignalSpy messages(&startup(), &MailStartup::messageChanged);
    clock_.advance(1ms);
    settle();
    EXPECT_TRUE(startup().slow());
    EXPECT_EQ(startup().message(), kSlow);
    EXPECT_EQ(messages.size(), 1);

    clock_.advance(1s);
    settle();
    EXPECT_FALSE(startup().loaded());
    EXPECT_EQ(startup().message(), kSlow) << "the slow message stays until the home screen";
    EXPECT_EQ(app_->shell(), nullptr);
    EXPECT_FALSE(MailTheme::instance().dark()) << "the stored theme applies once loaded";

    displayStore_->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->loaded(); }, patience));
    EXPECT_FALSE(startup().failed());
    ASSERT_NE(app_->shell(), nullptr);
    ASSERT_NE(app_->settings(), nullptr);
    EXPECT_EQ(app_->appearance(), MailAppearance::dark);
    EXPECT_TRUE(MailTheme::instance().dark());
    EXPECT_EQ(app_->settings()->theme(), u"dark");
}

TEST_F(StartupTest, AFailureThatEscapesStartUpStaysWithoutRetryOrSlowMessage)
{
    repositoryFails_ = true;
    makeApp();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startup().failed(); }, patience));
    EXPECT_EQ(startup().message(), kFailed);
    // Twice the ten-second limit. A slow timer still running after the failure would replace the
    // failed message here.
    clock_.advance(20s);
    settle();
    EXPECT_FALSE(startup().slow());
    EXPECT_FALSE(startup().loaded());
    EXPECT_EQ(startup().message(), kFailed);
    EXPECT_EQ(app_->shell(), nullptr);
}

TEST_F(StartupTest, StartUpOpensTheAccountsWithoutContactingAnyServerAndRecordsTheLaunch)
{
    connect(QStringLiteral("a@example.com"));
    connect(QStringLiteral("b@example.com"));
    // Connecting the accounts may have called the adapter already; from here on the list holds
    // just what start-up causes.
    adapter_->calls.clear();
    makeApp();
    EXPECT_FALSE(preferences_->values.contains(QStringLiteral("mail.analytics.local_counts.v1")))
        << "the ledger starts after the first frame";
    startAndLoad();
    EXPECT_EQ(repository().accounts().size(), 2);
    const MailAccountRailModel &rail = *app_->shell()->rail();
    QStringList railAccounts;
    for (int row = 0; row < rail.rowCount(); ++row) {
        if (rail.data(rail.index(row), MailAccountRailModel::KindRole).toString() == u"account")
            railAccounts.append(rail.data(rail.index(row), MailAccountRailModel::TitleRole).toString());
    }
    EXPECT_EQ(railAccounts.size(), 2) << "the shell's rail lists the accounts";
    EXPECT_TRUE(adapter_->calls.isEmpty()) << adapter_->calls.join(u' ').toStdString();
    EXPECT_TRUE(preferences_->values.contains(QStringLiteral("mail.analytics.local_counts.v1")));
    EXPECT_NE(app_->usageLedger(), nullptr);
}

TEST_F(StartupTest, PreferencesThatCannotBeReadInTimeGiveTheDefaults)
{
    // Stored so that the outcome tells the two cases apart: "en" would mean that the store was
    // read after all, "zh" is the default.
    wait(preferences_->writeString(QStringLiteral("mail.ui.language"), QStringLiteral("en")));
    // The plain reads of the preferences never answer; the display hints do.
    auto never = std::make_shared<GatedKeyValueStore>(preferences_);
    never->gated = true;
    uiPreferences_ = never;
    makeApp();
    startup().firstFrameShown();
    // clock_ is not moved in this test, so the limit runs in real time and patience has to be
    // longer than it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startup().loaded(); }, patience)) << "the 2-second limit ends the wait";
    EXPECT_EQ(app_->preferences().language, u"zh");
    EXPECT_EQ(MailLanguageScope::instance().language(), u"zh");
    // Lets the held reads finish, and settle() runs what follows from them, before the fixture is
    // taken down.
    never->gate.open();
    settle();
}

TEST_F(StartupTest, WithoutAKeyValueStoreTheAppRunsOnDefaultsKeptInMemory)
{
    preferencesUnavailable_ = true;
    makeApp();
    startAndLoad();
    EXPECT_EQ(app_->usageLedger(), nullptr) << "no ledger without a store, and no failure";
    EXPECT_EQ(app_->preferences().theme, u"system");
    EXPECT_EQ(app_->preferences().language, u"zh");

    // Changes last for this run.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("theme"), QStringLiteral("dark")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->appearance() == MailAppearance::dark; }, patience));
    EXPECT_TRUE(MailTheme::instance().dark());
    auto loading = startup().preferenceStore()->load();
    EXPECT_EQ(wait(std::move(loading)).theme, u"dark");
    EXPECT_TRUE(preferences_->values.isEmpty()) << "nothing reached a store";
}

TEST_F(StartupTest, ClosingWhileLoadingCancelsTheSlowTimerAndEndsQuietly)
{
    displayStore_->gated = true;
    makeApp();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return displayStore_->gate.hasWaiters(); }, patience));
    // A spy keeps its own record, so the counts can still be read after the app is gone.
    QSignalSpy states(&startup(), &MailStartup::stateChanged);
    QSignalSpy messages(&startup(), &MailStartup::messageChanged);
    int published = 0;
    QObject::connect(&repository(), &LocalMailRepository::changed, [&] { ++published; });

    // The order matters: the app goes while its load is still held at the gate. Opening the gate
    // then lets that load resume, and eleven seconds take the clock past the slow limit, so both
    // have their chance to report to an app that no longer exists.
    app_.reset();
    displayStore_->gate.open();
    clock_.advance(11s);
    settle();
    EXPECT_EQ(states.size(), 0);
    EXPECT_EQ(messages.size(), 0);
    EXPECT_EQ(published, 0) << "the repository publishes nothing once disposed";
}

// --- Preferences, theme and language -------------------------------------------------------------

TEST_F(StartupTest, ASavedThemeIsReadBackByTheNextStart)
{
    const QString file = path(QStringLiteral("config/preferences.json"));
    uiPreferences_ = FileKeyValueStore::open(file);
    makeApp();
    startAndLoad();
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("theme"), QStringLiteral("light")}}));
    // change() returns before the new theme has taken effect, so closing the app without this wait
    // could overtake the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().theme == u"light"; }, patience));

    // The next start: nothing of this one is left but the file.
    app_.reset();
    uiPreferences_.reset();
    settle();
    uiPreferences_ = FileKeyValueStore::open(file);
    makeApp();
    startAndLoad();
    EXPECT_EQ(app_->preferences().theme, u"light");
    EXPECT_EQ(app_->appearance(), MailAppearance::light);
}

TEST_F(StartupTest, SystemAppearanceFollowsTheDesktopLive)
{
    const QString group = QStringLiteral("org.freedesktop.appearance");
    const QString key = QStringLiteral("color-scheme");
    makeApp();
    startAndLoad();
    ASSERT_EQ(app_->appearance(), MailAppearance::system);
    EXPECT_FALSE(MailTheme::instance().dark());
    // In the freedesktop setting 1 asks for dark and 0 states no preference. The value is an
    // unsigned integer there, hence the suffix.
    desktop_.apply(group, key, 1u);
    EXPECT_TRUE(MailTheme::instance().dark());

    // A chosen appearance wins over the desktop's; "system" follows it again.
    app_->setAppearance(QStringLiteral("light"));
    EXPECT_FALSE(MailTheme::instance().dark());
    // Going to 0 and back to 1 makes real changes for the app to ignore. It also leaves the
    // desktop on dark, which is what "system" has to pick up again.
    desktop_.apply(group, key, 0u);
    desktop_.apply(group, key, 1u);
    EXPECT_FALSE(MailTheme::instance().dark());
    app_->setAppearance(QStringLiteral("system"));
    EXPECT_TRUE(MailTheme::instance().dark());
    // An unknown name must not lead to some other appearance. As "system" was already set, the
    // check holds whether the name is ignored or read as "system".
    app_->setAppearance(QStringLiteral("sepia"));
    EXPECT_EQ(app_->appearance(), MailAppearance::system);
}

TEST_F(StartupTest, TextScaleFollowsTheFontScale)
{
    wait(preferences_->writeString(QStringLiteral("mail.ui.reading.v2"), QStringLiteral("{\"font_scale\":1.25}")));
    makeApp();
    EXPECT_EQ(MailTheme::instance().textScale(), 1.0);
    startAndLoad();
    EXPECT_EQ(MailTheme::instance().textScale(), 1.25);
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("fontScale"), 0.9}}));
    // An exact comparison: unlike 1.25, 0.9 has no exact binary form, so the scale has to come
    // through as the same double, without a detour through float.
    ASSERT_TRUE(QTest::qWaitFor([&] { return MailTheme::instance().textScale() == 0.9; }, patience));
}

TEST_F(StartupTest, ALanguageChangeAppliesAtOnceAndKeepsAQuickThemeChange)
{
    QWindow window;
    makeApp(&window);
    EXPECT_EQ(window.title(), u"栎川邮箱");
    startAndLoad();
    QSignalSpy titles(app_.get(), &CorvaneMailApp::titleChanged);
    QSignalSpy messages(&startup(), &MailStartup::messageChanged);

    // Two quick changes from two places: both last.
    MailLanguageScope::instance().changeLanguage(QStringLiteral("en"));
    // Nothing runs between the two changes, so the language may not be saved yet. If the theme
    // change wrote back a full set of preferences read earlier, it would undo the language; the
    // checks on both values, in the app and in the store, guard against that.
    ASSERT_TRUE(app_->settings()->change({{QStringLiteral("theme"), QStringLiteral("dark")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->preferences().theme == u"dark"; }, patience));
    EXPECT_EQ(app_->preferences().language, u"en");
    EXPECT_EQ(MailLanguageScope::instance().activeLanguage(), u"en");
    EXPECT_EQ(app_->title(), mailText(QStringLiteral("栎川邮箱"), QStringLiteral("en")));
    EXPECT_EQ(window.title(), app_->title());
    EXPECT_GE(titles.size(), 1);
    EXPECT_GE(messages.size(), 1);
    EXPECT_EQ(startup().message(), mailText(kOpening, QStringLiteral("en")));

    auto stored = startup().preferenceStore()->load();
    const MailUiPreferences saved = wait(std::move(stored));
    EXPECT_EQ(saved.language, u"en");
    EXPECT_EQ(saved.theme, u"dark");

    // A language the store refuses changes nothing.
    MailLanguageScope::instance().changeLanguage(QStringLiteral("fr"));
    settle();
    EXPECT_EQ(app_->preferences().language, u"en");
}

// --- Lifecycle and network ----------------------------------------------------------------------

TEST_F(StartupTest, NetworkLossAndReturnInTheForegroundAndTheBackground)
{
    connect(QStringLiteral("a@example.com"));
    connect(QStringLiteral("b@example.com"));
    makeApp();
    startAndLoad();
    // Both accounts were refreshed a moment ago: the throttle holds the next automatic refresh.
    wait(repository().refresh());
    adapter_->calls.clear();

    struct Step {
        const char *what;
        std::function<void()> act;
        qsizetype refreshes;
        std::optional<QString> status;
    };
    // The steps run in order, each from the state the last one left. Losing the network sets the
    // waiting status, which stays in the background even when the network returns there. The next
    // return to the foreground makes up for it and refreshes both accounts, hence 2. The last step
    // goes off and on within the foreground and gives 2 again, because the counts are per step. A
    // status of nullopt is not checked.
    const Step steps[] = {
        {"back to the foreground within the throttle", [] { setForeground(false), setForeground(true); }, 0, std::nullopt},
        {"losing the network shows the waiting status at once",
         [this] { connectivity_->set(false); }, 0, kWaiting},
        {"to the background", [] { setForeground(false); }, 0, kWaiting},
        {"the network back in the background triggers nothing", [this] { connectivity_->set(true); }, 0, kWaiting},
        {"back to the foreground refreshes every account despite the throttle", [] { setForeground(true); }, 2,
         QStringLiteral("刚刚更新")},
        {"lost and back in the foreground refreshes at once",
         [this] { connectivity_->set(false), connectivity_->set(true); }, 2, QStringLiteral("刚刚更新")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        adapter_->calls.clear();
        step.act();
        if (step.status == kWaiting) {
            // Checked before waitIdle(), so a status that is set by queued work and not by the
            // event itself fails here.
            EXPECT_EQ(repository().status(), kWaiting) << "without waiting for anything";
        }
        waitIdle();
        EXPECT_EQ(refreshes(), step.refreshes);
        if (step.status) {
            EXPECT_EQ(repository().status(), step.status);
        }
    }
}

TEST_F(StartupTest, NetworkAndLifecycleEventsDuringStartUpRefreshNothing)
{
    connect(QStringLiteral("a@example.com"));
    adapter_->calls.clear();
    displayStore_->gated = true;
    makeApp();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return displayStore_->gate.hasWaiters(); }, patience));
    ASSERT_EQ(repository().accounts().size(), 1) << "the accounts are open while the hints load";

    connectivity_->set(false);
    EXPECT_EQ(repository().status(), kWaiting);
    connectivity_->set(true);
    // The same events refresh the accounts once the app is loaded, as the test above shows. During
    // start-up the status still follows the network, but neither the return of the network nor the
    // foreground may start a refresh, nor may one be made up for when loading ends.
    setForeground(false);
    setForeground(true);
    settle();
    EXPECT_EQ(refreshes(), 0);
    EXPECT_TRUE(adapter_->calls.isEmpty()) << adapter_->calls.join(u' ').toStdString();

    displayStore_->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return startup().loaded(); }, patience));
    settle();
    EXPECT_EQ(refreshes(), 0) << "the home screen asks for the first refresh when it is shown";
}

TEST_F(StartupTest, AnOfflineStartShowsTheWaitingStatus)
{
    online_ = false;
    makeApp();
    // The network is checked from the start-up screen's first frame on.
    startup().firstFrameShown();
    // Read without letting the event loop run, so the status has to be set within
    // firstFrameShown() itself.
    EXPECT_EQ(repository().status(), kWaiting);
    startAndLoad();
    EXPECT_EQ(app_->shell()->listStatus(), kWaiting);
}

// --- Window keys ----------------------------------------------------------------------------------

TEST_F(StartupTest, FullScreenKeysGoToTheWindowChannelAndARefusalShowsASnackBar)
{
    QStringList calls;
    bool refuse = false;
    // Captures by reference, so setting refuse later changes the answers without a new handler.
    messenger_.setHandler(kWindowChannel, [&](const QString &method, const QVariant &) {
        calls.append(method);
        return refuse ? MethodReply::error(QStringLiteral("window_unavailable"), QStringLiteral("Window mode change failed"))
                      : MethodReply::success();
    });
    makeApp();
    startAndLoad();

    app_->toggleFullscreen();
    app_->exitFullscreen();
    settle();
    EXPECT_EQ(calls, QStringList({QStringLiteral("toggleFullscreen"), QStringLiteral("exitFullscreen")}));
    EXPECT_EQ(app_->snackMessage(), QString());

    refuse = true;
    app_->toggleFullscreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->snackMessage().isEmpty(); }, patience));
    EXPECT_EQ(app_->snackMessage(), kWindowModeFailed);
    // The snack bar is still showing, so its text has to follow the language and not stay as it
    // was when the refusal came.
    MailLanguageScope::instance().setLanguage(QStringLiteral("ja"));
    EXPECT_EQ(app_->snackMessage(), mailText(kWindowModeFailed, QStringLiteral("ja")));
    // The clock has stood still since the message appeared, so 3999 ms and 1 ms make exactly the
    // four seconds.
    clock_.advance(3999ms);
    EXPECT_FALSE(app_->snackMessage().isEmpty());
    clock_.advance(1ms);
    EXPECT_EQ(app_->snackMessage(), QString()) << "shown for 4 seconds";

    // The empty handler also drops the references to calls and refuse, which end before messenger_
    // does. The earlier message has already run out, so text showing up now comes from this
    // request.
    messenger_.setHandler(kWindowChannel, {});
    app_->exitFullscreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app_->snackMessage().isEmpty(); }, patience))
        << "a host without the channel counts as a refusal";
}
