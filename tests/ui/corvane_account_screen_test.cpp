/*
 * Drives the personal center and the sign-in page through a real window: tests click and type into
 * named items, read the shown texts back and save screenshots. The models talk to a local account
 * service and keep the session in memory, while the website launcher's requests end in a handler
 * that records them. A test calls show before it touches an item and waits for the models before
 * it reads the scene, because answers arrive through the event loop. Theme and language are shared
 * by the whole process, so the fixture sets them before and after each test. The last test checks
 * the launcher's addresses without a window.
 */
#include "ui/quick_scene.h"

#include "channel/channel_messenger.h"
#include "design/mail_fonts.h"
#include "design/mail_motion.h"
#include "design/mail_tokens.h"
#include "identity/mail_corvane_account.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "ui/mail_personal_center.h"
#include "web/account_website_launcher.h"

#include "support/account_service.h"
#include "support/memory_session_store.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>

namespace corvane::testing {
namespace {

// The personal center and the sign-in page in a window of their own, over the local account
// service, with a host that records which website pages it was asked to open.
class AccountScreenTest : public AccountServiceTest {
protected:

    void SetUp() override
    {
        registerMailFonts();
        AccountServiceTest::SetUp();
        service_->addUser(QStringLiteral("alice"), QStringLiteral("wonder land"), QStringLiteral("alice.liddell@example.com"));
        // Bob has a one-time code and so passes through the code step; alice, without one, is
        // signed in by her password alone.
        service_->addUser(QStringLiteral("bob"), QStringLiteral("builder"), QStringLiteral("bob@example.org"),
                          Json{{"otp_code", "135790"}});
        // Plays the host. The arguments are recorded before the decision, so a refused request
        // counts in opened_ too; "zhulan" stands for a browser that cannot be started.
        messenger_.setHandler(kAccountWebsiteChannel, [this](const QString &method, const QVariant &arguments) {
            opened_ << arguments.toMap();
            if (method != u"open" || arguments.toMap().value(QStringLiteral("browser")).toString() == QLatin1String("zhulan"))
                return MethodReply::error(QStringLiteral("browser_unavailable"), QStringLiteral("Selected browser unavailable"));
            return MethodReply::success();
        });
        identity_ = std::make_unique<MailCorvaneAccount>(
            std::make_shared<CorvaneAccountClient>(store_, service_->clientOptions()));
        center_ = new MailPersonalCenterModel(identity_.get(), &website_);
        // The model is handed to QML but deleted by the fixture, so the script engine must not
        // take it over.
        QQmlEngine::setObjectOwnership(center_, QQmlEngine::CppOwnership);
        // The expected texts in the tests are the Chinese ones.
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        MailTheme::instance().setDark(false);
    }

    // The order matters: the scene uses center_, and center_ was given a plain pointer to
    // identity_, so each goes before what it uses. A test that deleted center_ itself must have
    // set it to null, which makes the delete here harmless.
    void TearDown() override
    {
        view_.reset();
        delete center_;
        identity_.reset();
        MailTheme::instance().setDark(false);
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
    }

    // An ASSERT in here ends only this helper; the calling test goes on with the failure recorded.
    void show(QSize size = QSize(520, 760))
    {
        view_ = std::make_unique<QQuickView>();
        // The page comes from the application's resources, and its QML modules are looked up there
        // as well.
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        MailMotion::instance().followWindow(*view_);
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(size);
        // Has to come before setSource, which creates the root item and needs the center by then.
        view_->setInitialProperties({{QStringLiteral("center"), QVariant::fromValue(center_)}});
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/pages/MailPersonalCenterPage.qml")));
        ASSERT_EQ(view_->status(), QQuickView::Ready);
        view_->show();
        // Input and screenshots need a window that is really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        settleFrames();
    }

    // Asks for three frames and runs the event loop for at least 30 ms after each, so that a
    // change in a model gets through bindings, layout and painting before a test reads positions
    // or texts.
    void settleFrames()
    {
        for (int i = 0; i < 3; ++i) {
            view_->update();
            QTest::qWait(30);
        }
    }

    QQuickItem *root() const { return view_->rootObject(); }
    // The shown item of that name, else the first: both pages have a website dialog.
    QQuickItem *item(const char *name) const
    {
        QQuickItem *first = nullptr;
        QQuickItem *shown = nullptr;
        visitItems(root(), [&](QQuickItem *candidate) {
            if (candidate->objectName() != QString::fromUtf8(name))
                return;
            if (!first)
                first = candidate;
            if (!shown && isShown(candidate))
                shown = candidate;
        });
        // A missing name is recorded as a failure and the result is null. click and type check for
        // that, textOf needs the item to exist. The item returned may be hidden, which is what the
        // isShown checks rely on.
        EXPECT_TRUE(first) << name;
        return shown ? shown : first;
    }
    // Reads the text whether or not the item is shown, so visibility needs a check of its own.
    QString textOf(const char *name) const { return item(name)->property("text").toString(); }

    // The press goes to the window at the middle of the item, not to the item itself, so anything
    // lying over that point would receive it, just as for a user.
    void click(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target && isShown(target)) << name;
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, sceneRectOf(target).center().toPoint());
        settleFrames();
    }

    // Adds to what the field already holds and does not clear it first. Only Latin-1 characters
    // can be typed this way, as toLatin1 gives 0 for all others.
    void type(const char *field, const QString &text)
    {
        QQuickItem *input = item(field);
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        for (const QChar character : text)
            QTest::keyClick(view_.get(), character.toLatin1());
        settleFrames();
    }

    // Screenshots of what is shown now in both themes and all three languages, each checked for
    // texts that overflow or overlap.
    void shootEveryLook(const QString &state, int least)
    {
        // The folder comes from the build as a macro.
        const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Two themes and three languages give six pictures for each state, for example
        // account-login-dark-ja.png.
        for (const bool dark : {false, true}) {
            MailTheme::instance().setDark(dark);
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(state.toStdString() + (dark ? " dark " : " light ") + language);
                MailLanguageScope::instance().setLanguage(QString::fromLatin1(language));
                settleFrames();
                // The number of texts checked must reach the given least, so that a page which
                // failed to show its content does not pass for having nothing that overlaps.
                EXPECT_GE(checkSceneTexts(root(), view_->size()), least);
                const QString name = QStringLiteral("account-%1-%2-%3.png")
                                         .arg(state, dark ? u"dark" : u"light", QString::fromLatin1(language));
                EXPECT_TRUE(view_->grabWindow().save(folder + u'/' + name)) << name.toStdString();
            }
        }
        // Back to light and Chinese, since the tests go on to compare Chinese texts.
        MailTheme::instance().setDark(false);
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        settleFrames();
    }

    // Returns at once when nothing is under way, so the action before it must already have made
    // the account busy. False means that patience ran out.
    bool waitIdle()
    {
        return QTest::qWaitFor([&] { return !identity_->busy(); }, patience);
    }

    // Shared with the account client, so a test can put in a token beforehand or see whether one
    // is left.
    std::shared_ptr<MemorySessionStore> store_ = std::make_shared<MemorySessionStore>();
    ChannelMessenger messenger_;
    // Built on messenger_, which therefore has to be declared first.
    AccountWebsiteLauncher website_{messenger_, QStringLiteral("https://account.corvane.net")};
    QList<QVariantMap> opened_;
    std::unique_ptr<MailCorvaneAccount> identity_;
    // A plain pointer, as one test deletes the model early; the fixture owns it.
    MailPersonalCenterModel *center_ = nullptr;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(AccountScreenTest, SignInWithTheCodeShowsTheProfileAndSignOutReportsIt)
{
    show();
    EXPECT_EQ(textOf("personalCenterAccount"), QStringLiteral("未登录 · 邮箱功能无需 CORVANE 账号"));
    EXPECT_FALSE(isShown(item("personalCenterSyncLine")));
    EXPECT_FALSE(isShown(item("personalCenterSignOut")));
    // The second argument is the least number of texts expected in this state; it differs from
    // state to state.
    shootEveryLook(QStringLiteral("center-signed-out"), 5);

    click("personalCenterSignIn");
    ASSERT_TRUE(isShown(item("corvaneLoginPage")));
    shootEveryLook(QStringLiteral("login"), 8);

    // Validation runs on submit only and sends nothing.
    click("loginSubmit");
    EXPECT_EQ(textOf("loginUsernameError"), QStringLiteral("请输入 CORVANE 账号"));
    EXPECT_EQ(textOf("loginPasswordError"), QStringLiteral("请输入密码"));
    // The empty form was stopped before it reached the account service.
    EXPECT_EQ(service_->requests().size(), 0u);
    shootEveryLook(QStringLiteral("login-invalid"), 10);

    type("loginUsernameInput", QStringLiteral("bob"));
    type("loginPasswordInput", QStringLiteral("builder"));
    // In Qt Quick, 2 is TextInput.Password.
    EXPECT_EQ(item("loginPasswordInput")->property("echoMode").toInt(), 2) << "the password is hidden";
    // Return in the password field submits just as the button does.
    QTest::keyClick(view_.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("loginCode")); }, patience));
    settleFrames();
    EXPECT_FALSE(isShown(item("loginPassword")));
    EXPECT_EQ(item("loginPasswordInput")->property("text").toString(), QString()) << "the password is emptied";
    EXPECT_EQ(textOf("loginMessage"), QStringLiteral("请输入逐岚令当前的 6 位动态码。"));
    shootEveryLook(QStringLiteral("login-code"), 9);

    // An empty code sends nothing; a wrong one is refused and the code step stays.
    click("loginSubmit");
    EXPECT_EQ(textOf("loginCodeError"), QStringLiteral("请输入 6 位动态码"));
    // Bob's code is 135790, so this one is complete but wrong and does go to the service.
    type("loginCodeInput", QStringLiteral("000000"));
    click("loginSubmit");
    ASSERT_TRUE(waitIdle());
    settleFrames();
    EXPECT_TRUE(isShown(item("loginCode")));
    // The refused code has been cleared. Otherwise the next typing would be added to it and give
    // 000000135790.
    EXPECT_EQ(item("loginCodeInput")->property("text").toString(), QString());

    type("loginCodeInput", QStringLiteral("135790"));
    QTest::keyClick(view_.get(), Qt::Key_Return);
    // The page has to be gone from the scene, not just hidden. findItem is used here because item
    // would record a failure for a missing name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("corvaneLoginPage")) == nullptr; }, patience))
        << "a successful sign-in closes the page";
    settleFrames();
    EXPECT_EQ(textOf("personalCenterAccount"), QStringLiteral("bob"));
    EXPECT_EQ(textOf("personalCenterEmail"), QStringLiteral("b***@example.org"));
    EXPECT_EQ(textOf("personalCenterSyncLine"), QStringLiteral("轻量设置同步尚未开启")) << "sync is off";
    EXPECT_TRUE(isShown(item("personalCenterManage")));
    EXPECT_TRUE(isShown(item("personalCenterSignOut")));
    shootEveryLook(QStringLiteral("center-signed-in"), 7);

    click("personalCenterSignOut");
    ASSERT_TRUE(waitIdle());
    settleFrames();
    EXPECT_EQ(textOf("personalCenterMessage"), QStringLiteral("已退出 CORVANE，第三方邮箱保持连接。"));
    EXPECT_TRUE(isShown(item("personalCenterSignIn")));
    // Signing out also takes the token from the store, so a later start finds no session to
    // restore.
    EXPECT_FALSE(store_->token);
}

TEST_F(AccountScreenTest, AnAbandonedCodeStepDoesNotTakeOverTheNextSignIn)
{
    show();
    click("personalCenterSignIn");
    type("loginUsernameInput", QStringLiteral("bob"));
    type("loginPasswordInput", QStringLiteral("builder"));
    // Leads bob to the code step, so that a challenge is pending when the page is left.
    click("loginSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("loginCode")); }, patience));
    ASSERT_TRUE(identity_->challengePending());

    click("loginBackButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("corvaneLoginPage")) == nullptr; }, patience));
    EXPECT_FALSE(identity_->challengePending()) << "closing the page forgets the challenge";

    // The next sign-in asks for the password again and sends it.
    click("personalCenterSignIn");
    // If the old challenge had survived, the page would open at the code and alice's password
    // could not be entered.
    EXPECT_TRUE(isShown(item("loginPassword")));
    EXPECT_FALSE(isShown(item("loginCode")));
    type("loginUsernameInput", QStringLiteral("alice"));
    type("loginPasswordInput", QStringLiteral("wonder land"));
    click("loginSubmit");
    // Alice has no code, so the profile arrives straight after her password.
    ASSERT_TRUE(QTest::qWaitFor([&] { return identity_->profile().has_value(); }, patience));
    EXPECT_EQ(identity_->profile()->username, QStringLiteral("alice"));
}

TEST_F(AccountScreenTest, ThePersonalCenterTakesAnOpenSignInPageAlongWhenItGoes)
{
    // The sign-in page's model belongs to the script engine, which may collect it much later:
    // its password and code must not wait for that once the personal center has gone, whether
    // the application lets the page go or the model itself goes.
    show();
    click("personalCenterSignIn");
    type("loginUsernameInput", QStringLiteral("bob"));
    type("loginPasswordInput", QStringLiteral("builder"));
    // A QPointer becomes null when its object is deleted. The check after closeSignIn thus shows
    // that the model still exists and was emptied, not merely destroyed.
    const QPointer<MailCorvaneLoginPageModel> login(root()->property("login").value<MailCorvaneLoginPageModel *>());
    ASSERT_TRUE(login);
    ASSERT_EQ(login->password(), QStringLiteral("builder"));
    // Set on the model directly, because the page is still at the password step and shows no field
    // for the code.
    login->setCode(QStringLiteral("135790"));

    // Stands for the application letting go of the page; the model is to be emptied within this
    // very call.
    center_->closeSignIn();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->password(), QString());
    EXPECT_EQ(login->code(), QString());
    EXPECT_EQ(textOf("loginPasswordInput"), QString()) << "the field lets go of the password too";

    // A second sign-in page, and the model goes this time.
    const QPointer<MailCorvaneLoginPageModel> next(center_->createLoginPage());
    // Keeps the script engine from owning this model, so that the test can look at it after the
    // center has gone and delete it itself.
    QQmlEngine::setObjectOwnership(next, QQmlEngine::CppOwnership);
    next->setPassword(QStringLiteral("builder"));
    delete center_;
    // TearDown deletes center_ too, so the pointer must not be left behind.
    center_ = nullptr;
    ASSERT_TRUE(next);
    EXPECT_EQ(next->password(), QString());
    // The center emptied the model but did not delete it; that falls to the test as its owner.
    delete next.data();
}

TEST_F(AccountScreenTest, BackToPasswordKeepsTheUserNameAndClearsTheMessage)
{
    show();
    click("personalCenterSignIn");
    type("loginUsernameInput", QStringLiteral("bob"));
    type("loginPasswordInput", QStringLiteral("builder"));
    click("loginSubmit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("loginCode")); }, patience));
    settleFrames();
    // Leaves the code step but keeps the page open, unlike loginBackButton, which closes it.
    click("loginBackToPassword");
    EXPECT_TRUE(isShown(item("loginPassword")));
    // The name stays for another attempt, while the password has to be typed again.
    EXPECT_EQ(item("loginUsernameInput")->property("text").toString(), QStringLiteral("bob"));
    EXPECT_EQ(item("loginPasswordInput")->property("text").toString(), QString());
    EXPECT_FALSE(isShown(item("loginMessage")));
    // The account forgets the challenge as well, so the next submit sends a password and not a
    // code.
    EXPECT_FALSE(identity_->challengePending());
}

TEST_F(AccountScreenTest, WebsitePagesOpenInTheChosenBrowserAndLanguage)
{
    // The language is chosen before the page is shown and ends up in the addresses as /ja/.
    MailLanguageScope::instance().setLanguage(QStringLiteral("ja"));
    show();
    click("personalCenterSignIn");
    click("loginForgotPassword");
    ASSERT_TRUE(isShown(item("websiteDialogCard")));
    // The dialog covers the page; its own texts are checked.
    EXPECT_GE(checkSceneTexts(item("websiteDialogCard"), view_->size()), 5);
    // A single picture, in the theme and language of this test, instead of the whole series.
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/account-website-dialog-light-ja.png")));
    click("websiteSystemBrowser");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened_.isEmpty(); }, patience));
    // The handler gets exactly these two values: the full address and the name of the chosen
    // browser.
    EXPECT_EQ(opened_.last(), (QVariantMap{{QStringLiteral("url"), QStringLiteral("https://account.corvane.net/ja/support/account/?view=forgot-password")},
                                           {QStringLiteral("browser"), QStringLiteral("system")}}));

    // A browser the host cannot start shows the notice; the page stays as it was.
    click("loginRegister");
    click("websiteZhulanBrowser");
    // The handler records a request before it refuses it, so the list grows although no browser
    // opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened_.size() == 2; }, patience));
    EXPECT_EQ(opened_.last().value(QStringLiteral("url")), QStringLiteral("https://account.corvane.net/ja/register/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("websiteNotice")); }, patience));
    // mailText is given the Chinese text and the language and returns the Japanese wording.
    EXPECT_EQ(textOf("websiteNoticeText"), mailText(QStringLiteral("无法打开所选浏览器，请选择另一浏览器重试。"), QStringLiteral("ja")));

    // Dismissing the dialog opens nothing.
    click("loginForgotUsername");
    click("websiteDialogCancel");
    EXPECT_FALSE(isShown(item("websiteDialogCard")));
    // Runs the event loop for a while, so that a request sent late would still be counted below.
    QTest::qWait(100);
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(AccountScreenTest, TheSignInButtonWaitsForTheStartUpCheck)
{
    // A stored token gives restore a session to check; its value does not matter, as the answer is
    // scripted.
    store_->token = QString(64, QLatin1Char('x'));
    // The answer is held back, which leaves time to see the button while the check is still
    // running. It then refuses the token, so the page ends up signed out.
    service_->script({{"path", "/api/account/player-center/profile"}, {"delay", 5},
                      {"json", {{"ok", false}, {"error", "authentication_required"}}}, {"status", 401}});
    // Started before the window appears, as in a real start of the application, and awaited only
    // after the disabled button was seen.
    auto restoring = identity_->restore();
    show();
    QQuickItem *button = item("personalCenterSignIn");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(center_->signInLabel(), QStringLiteral("正在检查登录状态…"));
    // A refused token is a normal end of the check: it does not throw here and the button becomes
    // usable.
    wait(std::move(restoring));
    settleFrames();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(center_->signInLabel(), QStringLiteral("CORVANE 登录"));
}

TEST(AccountWebsiteLauncherTest, OnlyTheWebsitesOwnPagesAreOpened)
{
    ChannelMessenger messenger;
    // Counts what reaches the host, to show that refused addresses are stopped in the launcher.
    int calls = 0;
    messenger.setHandler(kAccountWebsiteChannel, [&](const QString &, const QVariant &) {
        ++calls;
        return MethodReply::success();
    });
    const AccountWebsiteLauncher launcher(messenger, QStringLiteral("https://account.corvane.net"));
    EXPECT_FALSE(launcher.lightCoreAvailable());
    // A language the website does not have falls back to English.
    EXPECT_EQ(launcher.address(QStringLiteral("fr"), false, QStringLiteral("forgot-password")),
              QStringLiteral("https://account.corvane.net/en/support/account/?view=forgot-password"));
    // The second argument chooses the registration page, which has no views, so "emergency" is
    // dropped.
    EXPECT_EQ(launcher.address(QStringLiteral("zh"), true, QStringLiteral("emergency")),
              QStringLiteral("https://account.corvane.net/zh/register/"));
    // An unknown view is left out and the plain support page remains.
    EXPECT_EQ(launcher.address(QStringLiteral("ja"), false, QStringLiteral("other")),
              QStringLiteral("https://account.corvane.net/ja/support/account/"));
    // Addresses are compared strictly. The final slash is optional, a view is accepted only on the
    // support page and only from the known names, and anything else is refused, even where a
    // browser would reach the same page: the explicit port 443, a fragment, an empty query or a
    // doubled slash.
    const struct {
        const char *address;
        bool allowed;
    } cases[] = {
        {"https://account.corvane.net/zh/register/", true},
        {"https://account.corvane.net/en/register", true},
        {"https://account.corvane.net/ja/support/account", true},
        {"https://account.corvane.net/ja/support/account/?view=emergency", true},
        {"https://account.corvane.net/zh/support/account?view=forgot-username", true},
        {"https://account.corvane.net/en/register?view=forgot-password", false},
        {"https://account.corvane.net/en/register/?view=forgot-password", false},
        {"https://account.corvane.net:443/zh/register/", false},
        {"https://account.corvane.net/zh/register/#top", false},
        {"https://account.corvane.net/zh/support/account/?view=emergency&x=1", false},
        {"https://account.corvane.net/zh/support/account/?view=other", false},
        {"https://account.corvane.net/zh/support/account/?", false},
        {"https://user@account.corvane.net/zh/register/", false},
        {"http://account.corvane.net/zh/register/", false},
        {"https://other.corvane.net/zh/register/", false},
        {"https://account.corvane.net/fr/register/", false},
        {"https://account.corvane.net/zh/support/", false},
        {"https://account.corvane.net/zh/register//", false},
    };
    for (const auto &c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(launcher.isDestination(address), c.allowed) << c.address;
        // Asking isDestination first is not required of callers: open has to refuse the same
        // addresses by itself.
        if (!c.allowed) {
            try {
                wait(launcher.open(address, QStringLiteral("system")));
                // Records the failure without ending the test, so the remaining addresses are
                // still tried.
                ADD_FAILURE() << c.address;
            } catch (const FormatError &error) {
                EXPECT_EQ(error.message(), QStringLiteral("Invalid official account destination"));
            }
        }
    }
    // None of the refused addresses got as far as the channel.
    EXPECT_EQ(calls, 0);
    // This handler accepts any browser, so the call completes; it shows that the count above
    // stayed at 0 because of the addresses and not because the channel was dead.
    wait(launcher.open(QStringLiteral("https://account.corvane.net/zh/register/"), QStringLiteral("zhulan")));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace corvane::testing
