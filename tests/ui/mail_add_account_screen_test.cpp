/*
 * Drives the add-account page in a real window through mouse clicks and model calls, and saves
 * pictures of it in two themes and three languages. SetUp connects a mailbox, builds the app,
 * waits for the shell and takes the page's model out of the signal the shell emits. The tests use
 * that model both to move the page and to read its step, while item lookups check what is drawn.
 * The first test walks four steps in a fixed order, each starting from the state the last one
 * left; the second goes back until page and model are gone.
 */
#include "ui/screen_fixture.h"

#include "l10n/mail_strings.h"
#include "ui/mail_add_account_model.h"
#include "ui/mail_shell_model.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

namespace corvane::testing {
namespace {

// The add-account page as the shell's "add mailbox" entry opens it, in every step, theme and
// language. Nothing here reaches a server: no step shown needs one.
class AddAccountScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        connect(QStringLiteral("me@example.com"));
        makeApp();
        show(QSize(760, 980));
        startup().firstFrameShown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("mailShell")) != nullptr; }, patience));
        waitIdle();
        // The spy has to exist before openAddAccount(), because the signal is expected during that
        // call: its count is checked at once, without a wait.
        QSignalSpy requested(app_->shell(), &MailShellModel::addAccountRequested);
        app_->shell()->openAddAccount();
        ASSERT_EQ(requested.size(), 1);
        page_ = requested.first().first().value<MailAddAccountModel *>();
        ASSERT_TRUE(page_);
        ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("addAccountPage")) != nullptr; }, patience));
        settleFrames();
    }

    void click(const char *name)
    {
        // An ASSERT here returns from click() but does not stop the calling test, which goes on
        // with its next line.
        QQuickItem *target = item(name);
        ASSERT_TRUE(target);
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, sceneRectOf(target).center().toPoint());
        settle();
    }

    // Not owned by the test. The pointer dangles once the page has closed, so a test that closes
    // the page must watch it through a QPointer.
    MailAddAccountModel *page_ = nullptr;
};

TEST_F(AddAccountScreenTest, EveryStepInEveryThemeAndLanguageFitsTheWindow)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *step;
        std::function<void()> reach;
    } steps[] = {
        {"choose", [&] { page_->setAddress(QStringLiteral("li.lei@163.com")); }},
        {"credentials",
         [&] {
             page_->selectProvider(QStringLiteral("netease163"));
             // A click toggles the section, so one that is already open must be left alone or it
             // would close.
             if (!item("whySection")->property("open").toBool())
                 click("whySection");
         }},
        {"discovery",
         [&] {
             page_->back();
             page_->setAddress(QStringLiteral("li.lei@example.org"));
             page_->selectProvider(QStringLiteral("other"));
         }},
        {"advanced",
         [&] {
             page_->advanced();
             // An empty host and port 0 make connectAccount() stop at validation: the step stays
             // "advanced" and the errors checked after the loops appear. The IMAP port is not
             // touched and so shows none.
             page_->setImapHost(QString());
             page_->setSmtpPort(QStringLiteral("0"));
             page_->connectAccount();
             if (!item("optionsSection")->property("open").toBool())
                 click("optionsSection");
         }},
    };
    for (const auto &step : steps) {
        // Reached once per step, outside the inner loops, so theme and language change under a
        // page already on show. Four steps, two themes and three languages give 24 pictures, the
        // first named add-account-choose-light-zh.png.
        step.reach();
        ASSERT_EQ(page_->step(), QString::fromLatin1(step.step));
        for (const bool dark : {false, true}) {
            app_->setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(std::string(step.step) + (dark ? " dark " : " light ") + language);
                MailLanguageScope::instance().setLanguage(QString::fromLatin1(language));
                settleFrames();
                EXPECT_EQ(item("addAccountTitle")->property("text").toString(),
                          mailText(QStringLiteral("添加邮箱"), QString::fromLatin1(language)));
                EXPECT_EQ(isShown(item("providerGrid")), step.step == std::string("choose"));
                EXPECT_GE(checkTexts(), 4);
                const QString name = QStringLiteral("add-account-%1-%2-%3.png")
                                         .arg(QString::fromLatin1(step.step), dark ? u"dark" : u"light",
                                              QString::fromLatin1(language));
                EXPECT_TRUE(view_->grabWindow().save(folder + u'/' + name)) << name.toStdString();
            }
        }
    }
    // The validation texts of the manual form are on screen.
    EXPECT_TRUE(isShown(item("imapHostFieldError")));
    EXPECT_TRUE(isShown(item("smtpPortFieldError")));
    EXPECT_FALSE(isShown(item("imapPortFieldError")));
}

TEST_F(AddAccountScreenTest, BackOnTheFirstStepClosesThePageAndTheShellReturns)
{
    page_->selectProvider(QStringLiteral("qq"));
    settleFrames();
    click("addAccountBack");
    EXPECT_EQ(page_->step(), QStringLiteral("choose"));
    // Taken before the closing click, while page_ is still valid. The model may be deleted some
    // time after its item has left the window, hence the two separate waits.
    QPointer<MailAddAccountModel> watched(page_);
    click("addAccountBack");
    EXPECT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("addAccountPage")) == nullptr; }, patience));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, patience));
}

} // namespace
} // namespace corvane::testing
