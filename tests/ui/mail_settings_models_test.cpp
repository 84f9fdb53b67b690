// The settings pages' models on the real repository over encrypted databases, with the provider
// scripted; the account details read the server settings from the Secret Service of a private
// session through the host's credential handler.
#include "channels/credential_channel.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "platform/platform.h"
#include "security/account_secret_store.h"
#include "security/windows_credential_store.h"
#include "ui/mail_account_settings_model.h"
#include "ui/mail_reading_preferences_model.h"
#include "ui/mail_settings_model.h"
#include "ui/mail_shell_model.h"

#include "application/repository_fixture.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// The language the tests run in and the settings page's language action, restored after each
// test that changes them.
struct LanguageGuard {
    // The guard is declared ahead of the locals a test's action captures, so it is destroyed after
    // them. Clearing the action here keeps the process-wide scope from holding a lambda whose
    // captured references are gone.
    ~LanguageGuard()
    {
        MailLanguageScope::instance().setChangeLanguageAction({});
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
    }
};

// A test calls useSettings first if it needs stored preferences, then makeShell or readingPage,
// and reads what happened from the three recording lists. Without useSettings the shell gets a
// null settings scope.
class MailSettingsTest : public RepositoryTest {
protected:
    // The models read accounts from the repository, so it is initialized before a test body can
    // build a shell on it.
    void SetUp() override
    {
        RepositoryTest::SetUp();
        wait(repository_->initialize());
    }

    // Preferences in memory, saved through the observed store; every completed save is recorded
    // and comes back to the scope as the application state does it.
    MailUiSettingsScope &useSettings(const MailUiPreferencesChange &change = {})
    {
        // The change is laid over the defaults, so a test names just the fields it wants
        // different.
        const MailUiPreferences start = MailUiPreferences::defaults().copyWith(change);
        inner_ = std::make_shared<MemoryMailUiPreferenceStore>();
        // The starting values go straight into the inner store, before the observed one wraps it.
        // This save therefore does not appear in saved_, and tests can count from zero.
        wait(inner_->save(start));
        // The callback dereferences scope_, which is set a few lines below, so no save may
        // complete through store_ before this method has returned. The save is recorded first and
        // then given to the scope, from which the pages show it.
        store_ = std::make_shared<ObservedMailUiPreferenceStore>(inner_, start, [this](const MailUiPreferences &saved) {
            saved_.append(saved);
            scope_->setPreferences(saved);
        });
        scope_ = std::make_unique<MailUiSettingsScope>(store_, start);
        return *scope_;
    }

    MailShellModel &makeShell(double width = 1280, double height = 800)
    {
        MailShellModel::Options options;
        options.appearanceChanged = [this](MailAppearance appearance) { appearances_.append(enumName(appearance)); };
        options.notice = [this](const QString &source, std::chrono::milliseconds duration) {
            // Source text and duration are joined by a space, so one string comparison checks
            // both: a notice shown for two seconds ends in " 2000".
            notices_.append(QStringLiteral("%1 %2").arg(source).arg(duration.count()));
        };
        // Replaces an earlier shell, so pages taken from that one must not be used after a second
        // call. scope_ is passed as a raw pointer and may be null.
        shell_ = std::make_unique<MailShellModel>(*repository_, scope_.get(), std::move(options));
        // The layout depends on this size: the default 1280 by 800 gives three panes, which the
        // layout test takes as its starting point.
        shell_->setAvailableSize(width, height);
        return *shell_;
    }

    MailReadingPreferencesModel &readingPage()
    {
        // A scope the test has set up with its own starting preferences is kept; the defaults are
        // used just when there is none.
        if (!scope_)
            useSettings();
        MailSettingsModel *settings = makeShell().createSettingsPage();
        MailReadingPreferencesModel *page = settings->createReadingPreferencesPage();
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // One entry per completed save, including saves that changed some other field, so a needless
    // extra save shows up as a repeated number.
    QList<double> savedScales() const
    {
        QList<double> scales;
        for (const MailUiPreferences &saved : saved_)
            scales.append(saved.fontScale);
        return scales;
    }

    // The order of these members matters on destruction, which runs backwards: the shell goes
    // before the scope it points at, and the scope before its store.
    std::shared_ptr<MemoryMailUiPreferenceStore> inner_;
    std::shared_ptr<ObservedMailUiPreferenceStore> store_;
    std::unique_ptr<MailUiSettingsScope> scope_;
    std::unique_ptr<MailShellModel> shell_;
    QList<MailUiPreferences> saved_;
    QStringList appearances_;
    QStringList notices_;
};

// An entry without the key adds an empty string instead of being skipped, so a missing value makes
// the compared lists differ at its position.
QStringList values(const QVariantList &choices, const char *key)
{
    QStringList list;
    for (const QVariant &choice : choices)
        list.append(choice.toMap().value(QString::fromLatin1(key)).toString());
    return list;
}

// --- Settings page ----------------------------------------------------------------------------------

TEST_F(MailSettingsTest, TheSettingsPageListsItsChoicesAndCategoriesInOrder)
{
    // No settings scope exists in this test, so the choices and categories have to come from the
    // page itself. The lists are compared whole, which fixes their order as well as their content.
    MailSettingsModel *page = makeShell().createSettingsPage();
    EXPECT_EQ(values(page->appearanceChoices(), "value"),
              (QStringList{QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")}));
    EXPECT_EQ(values(page->appearanceChoices(), "label"),
              (QStringList{QStringLiteral("跟随系统"), QStringLiteral("纯白"), QStringLiteral("纯黑")}));
    EXPECT_EQ(values(page->languageChoices(), "value"),
              (QStringList{QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("en"), QStringLiteral("system")}));
    EXPECT_EQ(values(page->languageChoices(), "label"),
              (QStringList{QStringLiteral("简体中文"), QStringLiteral("日本語"), QStringLiteral("English"),
                           QStringLiteral("跟随系统")}));
    EXPECT_EQ(values(page->categories(), "label"),
              (QStringList{QStringLiteral("账户"), QStringLiteral("同步与刷新"), QStringLiteral("通知"),
                           QStringLiteral("写邮件"), QStringLiteral("隐私与安全"), QStringLiteral("存储"),
                           QStringLiteral("关于")}));
    for (const QVariant &category : page->categories())
        EXPECT_FALSE(category.toMap().value(QStringLiteral("icon")).toString().isEmpty());
}

// The choice is followed through three places: the callback given to the shell, the shell's own
// value and the page's value, which has to change with one signal.
TEST_F(MailSettingsTest, AppearancePillsGoThroughTheShellAndShowTheCurrentOne)
{
    useSettings();
    MailShellModel &shell = makeShell();
    MailSettingsModel *page = shell.createSettingsPage();
    EXPECT_EQ(page->appearance(), QStringLiteral("system"));
    QSignalSpy changed(page, &MailSettingsModel::appearanceChanged);
    page->chooseAppearance(QStringLiteral("dark"));
    EXPECT_EQ(appearances_, QStringList{QStringLiteral("dark")});
    EXPECT_EQ(shell.appearance(), QStringLiteral("dark"));
    EXPECT_EQ(page->appearance(), QStringLiteral("dark"));
    EXPECT_EQ(changed.count(), 1);
    page->chooseAppearance(QStringLiteral("sepia"));
    EXPECT_EQ(page->appearance(), QStringLiteral("dark")) << "unknown names are ignored";
}

TEST_F(MailSettingsTest, LanguagePillsCallTheScopesActionAndFollowTheScope)
{
    LanguageGuard guard;
    QStringList asked;
    // The action records the request and then switches the scope itself, so a single choice can be
    // checked as a call with the right code and as a change the page picks up from the scope.
    MailLanguageScope::instance().setChangeLanguageAction([&](QString code) {
        asked.append(code);
        MailLanguageScope::instance().setLanguage(code);
    });
    MailSettingsModel *page = makeShell().createSettingsPage();
    EXPECT_EQ(page->language(), QStringLiteral("zh"));
    QSignalSpy changed(page, &MailSettingsModel::languageChanged);
    page->chooseLanguage(QStringLiteral("ja"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("ja")});
    EXPECT_EQ(page->language(), QStringLiteral("ja"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MailSettingsTest, RowsLeadToTheirPagesAndTheOthersOnlyShowThePreviewNotice)
{
    useSettings();
    MailShellModel &shell = makeShell();
    MailSettingsModel *page = shell.createSettingsPage();
    QSignalSpy accounts(page, &MailSettingsModel::accountSettingsRequested);
    QSignalSpy reading(page, &MailSettingsModel::readingPreferencesRequested);
    QSignalSpy personal(&shell, &MailShellModel::personalCenterRequested);

    // These six keys are the categories without a page of their own. "accounts" is left out
    // because it leads somewhere and is tried further down.
    for (const char *key : {"sync", "notifications", "compose", "privacy", "storage", "about"})
        page->openCategory(QString::fromLatin1(key));
    EXPECT_EQ(notices_.size(), 6);
    for (const QString &notice : std::as_const(notices_))
        EXPECT_EQ(notice, QStringLiteral("当前为静态预览；这项能力将在后续阶段接入。 2000"));
    EXPECT_EQ(accounts.count() + reading.count() + personal.count(), 0) << "a preview row does nothing else";
    EXPECT_EQ(saved_.size(), 0);

    page->openCategory(QStringLiteral("accounts"));
    EXPECT_EQ(accounts.count(), 1);
    page->openReadingPreferences();
    EXPECT_EQ(reading.count(), 1);
    page->openPersonalCenter();
    EXPECT_EQ(personal.count(), 1);
    // Still the six notices from the preview rows: the three commands that lead to a page raised
    // none.
    EXPECT_EQ(notices_.size(), 6);

    // The pages it leads to are closed through the shell, like the page itself.
    QPointer<QObject> list = page->createAccountSettingsPage();
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead page.
    QPointer<QObject> preferences = page->createReadingPreferencesPage();
    shell.closePage(list);
    shell.closePage(preferences);
    // Deletion is deferred, and no event loop runs here to carry it out. Delivering the posted
    // DeferredDelete events by hand destroys both pages before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());
    EXPECT_TRUE(preferences.isNull());
}

// --- Reading preferences ----------------------------------------------------------------------------

TEST_F(MailSettingsTest, TheFontSliderSavesAtEachStep)
{
    MailReadingPreferencesModel &page = readingPage();
    EXPECT_EQ(page.fontScaleLabel(), QStringLiteral("100%"));
    // The positions snap to tenths, and a save follows when the step changes: 1.0 and 1.02 stay at
    // 1.0, 1.06 to 1.13 give 1.1, 1.17 and 1.21 give 1.2, and the rest give 1.3. Ten moves thus
    // make three saves.
    for (double position : {1.0, 1.02, 1.06, 1.1, 1.13, 1.17, 1.21, 1.26, 1.3, 1.3})
        page.moveFontScale(position);
    // Saves complete asynchronously, so saved_ is read after they have had time to finish.
    settle();
    EXPECT_EQ(savedScales(), (QList<double>{1.1, 1.2, 1.3}));
    EXPECT_DOUBLE_EQ(scope_->fontScale(), 1.3);
    EXPECT_EQ(page.fontScaleLabel(), QStringLiteral("130%"));
    // Positions beyond the ends are bounded and still saved: 9 becomes 1.6 and 0.1 becomes 0.8.
    page.moveFontScale(9);
    page.moveFontScale(0.1);
    settle();
    EXPECT_EQ(savedScales(), (QList<double>{1.1, 1.2, 1.3, 1.6, 0.8})) << "the slider's ends bound it";
}

TEST_F(MailSettingsTest, ChoicesSaveTheirOneFieldAtOnce)
{
    MailReadingPreferencesModel &page = readingPage();
    // Taken before the density changes, so the later comparison needs no fixed pixel value.
    const double listPadding = shell_->messages()->rowPaddingTop();
    // A precondition for the layout check below: the change to two panes proves something only if
    // the window starts with three.
    ASSERT_EQ(shell_->layout(), QStringLiteral("triple"));

    page.chooseListDensity(QStringLiteral("compact"));
    settle();
    EXPECT_EQ(page.listDensity(), QStringLiteral("compact"));
    EXPECT_LT(shell_->messages()->rowPaddingTop(), listPadding) << "rows grow shorter at once";

    page.chooseLayoutMode(QStringLiteral("reading"));
    settle();
    EXPECT_EQ(shell_->layout(), QStringLiteral("double")) << "a wide window turns three panes into two";

    // Two changes without settling in between: the second must build on the first, even though
    // that save may still be under way, or one of the two fields would fall back to its old value.
    page.chooseSwipeAction(QStringLiteral("star"));
    page.setNotificationsEnabled(false);
    settle();
    EXPECT_EQ(scope_->swipeAction(), QStringLiteral("star"));
    EXPECT_FALSE(page.notificationsEnabled());
    // Density, layout, swipe action and notifications make four saves. The assertion also protects
    // the access to index 3 below.
    ASSERT_EQ(saved_.size(), 4);
    // Each save changed its one field over the one before.
    EXPECT_EQ(saved_[3].listDensity, QStringLiteral("compact"));
    EXPECT_EQ(saved_[3].layoutMode, QStringLiteral("reading"));
    EXPECT_DOUBLE_EQ(saved_[3].fontScale, 1.0);
    EXPECT_EQ(values(page.densityChoices(), "value"), (QStringList{QStringLiteral("comfortable"), QStringLiteral("compact")}));
    EXPECT_EQ(values(page.layoutChoices(), "label"), (QStringList{QStringLiteral("自适应"), QStringLiteral("优先阅读")}));
    EXPECT_EQ(values(page.swipeChoices(), "value"),
              (QStringList{QStringLiteral("none"), QStringLiteral("archive"), QStringLiteral("star")}));
}

// The store counts the signature's 2000 in UTF-16 code units; the field counts the same way, so
// that an emoji-rich signature never reaches a save the store refuses.
TEST_F(MailSettingsTest, TheSignatureStopsAtTheStoresLimit)
{
    MailReadingPreferencesModel &page = readingPage();
    const QString emoji = QStringLiteral("😀");
    struct Case {
        const char *name;
        QString typed;
        QString saved;
    };
    // An emoji here takes two code units. 1000 of them fill the 2000 exactly, and 1001 need 2002,
    // so the last is dropped. After 1999 letters one unit is left, half of what the emoji needs,
    // so the text stays at 1999.
    const Case cases[] = {
        {"short", QStringLiteral("此致\n敬礼"), QStringLiteral("此致\n敬礼")},
        {"exactly 2000", QString(2000, u'a'), QString(2000, u'a')},
        {"2001 cut to 2000", QString(2001, u'b'), QString(2000, u'b')},
        {"1000 emoji fill the limit", emoji.repeated(1000), emoji.repeated(1000)},
        {"the 1001st emoji stays out", emoji.repeated(1001), emoji.repeated(1000)},
        {"never half an emoji", QString(1999, u'c') + emoji, QString(1999, u'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // editSignature returns the text as accepted, which may be shorter than what was typed.
        // The same text must then be found in the scope and in the page.
        EXPECT_EQ(page.editSignature(c.typed), c.saved);
        settle();
        EXPECT_EQ(scope_->signatureTemplate(), c.saved) << "the store took it";
        EXPECT_EQ(page.signatureTemplate(), c.saved);
    }
    // One save per case. The two emoji cases end in the same 1000 emoji and still count as two
    // saves.
    EXPECT_EQ(saved_.size(), std::size(cases));
}

// --- Account list -----------------------------------------------------------------------------------

TEST_F(MailSettingsTest, TheAccountListFollowsTheRepository)
{
    LanguageGuard guard;
    MailSettingsModel *settings = makeShell().createSettingsPage();
    MailAccountSettingsModel *list = settings->createAccountSettingsPage();
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(list->rowCount(), 0);

    // The signal is about crossing between empty and filled, not about rows: two accounts are
    // connected below and it comes once.
    QSignalSpy emptied(list, &MailAccountSettingsModel::emptyChanged);
    const QString a = connect(QStringLiteral("first.with.a.long.address@example.com"));
    const QString b = connect(QStringLiteral("second@example.com"));
    EXPECT_FALSE(list->empty());
    EXPECT_EQ(emptied.count(), 1);
    ASSERT_EQ(list->rowCount(), 2);
    // The rows are compared with the repository's own list, so the order of the model has to match
    // it too.
    const auto accounts = repository_->accounts();
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list->index(row);
        EXPECT_EQ(list->data(index, MailAccountSettingsModel::AccountIdRole).toString(), accounts[row].id);
        EXPECT_EQ(list->data(index, MailAccountSettingsModel::AddressRole).toString(), accounts[row].address);
        EXPECT_EQ(list->data(index, MailAccountSettingsModel::SubtitleRole).toString(),
                  QStringLiteral("其他邮箱 · ") + accounts[row].status);
        EXPECT_EQ(list->data(index, MailAccountSettingsModel::IconRole).toString(), QStringLiteral("mail"));
    }
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    // Provider name and status are translated separately and then joined by the same separator, so
    // a new status needs its own entry in the strings.
    EXPECT_EQ(list->data(list->index(0), MailAccountSettingsModel::SubtitleRole).toString(),
              mailText(QStringLiteral("其他邮箱"), QStringLiteral("en")) + QStringLiteral(" · ") +
                  mailText(accounts[0].status, QStringLiteral("en")));
    // An id the repository does not know gives a null page instead of an empty one, so callers
    // have to check the result.
    EXPECT_EQ(list->createDetailsPage(QStringLiteral("no-such-account")), nullptr);
    EXPECT_NE(list->createDetailsPage(b), nullptr);
    EXPECT_NE(a, b);
}

// An empty provider id gets the same generic icon as "imap".
TEST(MailProviderIcon, FollowsTheProviderAssets)
{
    EXPECT_EQ(mailProviderIcon(QStringLiteral("imap")), QStringLiteral("mail"));
    EXPECT_EQ(mailProviderIcon(QString()), QStringLiteral("mail"));
}

// --- Account details against the Secret Service -----------------------------------------------------

class MailAccountDetailsTest : public MailSettingsTest {
protected:
    // The base class has already set up a repository on other secrets. It is replaced by one that
    // reads authorizations through the credential channel, and the handler for that channel is
    // installed first.
    void SetUp() override
    {
        MailSettingsTest::SetUp();
        messenger_.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleCredentialCall(*vault_, method, arguments);
        });
        deviceSecrets_ = std::make_shared<DeviceAccountSecretStore>(std::make_shared<WindowsMailCredentialStore>(messenger_));
        // No shell exists yet at this point. That matters because makeShell gives the shell a
        // reference to the repository, which would be left dangling by this replacement.
        repository_ = std::make_unique<LocalMailRepository>(LocalMailRepository::Ports{
            HostChannel(messenger_, kStorageChannel), deviceSecrets_, adapter_,
            std::make_shared<MailAccountDisplayStore>([preferences = preferences_] { return preferences; }), &clock_});
        wait(repository_->initialize());
    }

    // Walks the same path as the pages do, from settings to the account list to the details. The
    // result is null for an unknown account, so tests assert on it before use.
    MailAccountDetailsModel *detailsOf(const QString &accountId)
    {
        MailSettingsModel *settings = makeShell().createSettingsPage();
        return settings->createAccountSettingsPage()->createDetailsPage(accountId);
    }

    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
    std::shared_ptr<DeviceAccountSecretStore> deviceSecrets_;
};

TEST_F(MailAccountDetailsTest, ShowTheServersFromTheStoredAuthorizationAndNeverItsSecrets)
{
    const QString id = connect(QStringLiteral("me@example.com"));
    MailAccountDetailsModel *details = detailsOf(id);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->address(), QStringLiteral("me@example.com"));
    EXPECT_FALSE(details->expanded()) << "the section starts closed";
    EXPECT_EQ(details->phase(), QStringLiteral("loading")) << "the request starts with the page";
    // The request began when the page was created, but its answer arrives through the event loop,
    // which has not run since. A spy made here is therefore early enough.
    QSignalSpy arrived(details, &MailAccountDetailsModel::detailsChanged);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(details->phase(), QStringLiteral("ready"));
    const QVariantList shown = details->details();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("收件服务器"));
    EXPECT_EQ(shown[0].toMap().value(QStringLiteral("value")).toString(), QStringLiteral("imap.example.com:993 · tls"));
    EXPECT_EQ(shown[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("发件服务器"));
    EXPECT_EQ(shown[1].toMap().value(QStringLiteral("value")).toString(),
              QStringLiteral("smtp.example.com:587 · startTls"));
    // Goes through the values of both maps whatever their keys, so a field added later is covered
    // by the check too.
    for (const QVariant &entry : shown) {
        for (const QVariant &text : entry.toMap())
            EXPECT_FALSE(text.toString().contains(QStringLiteral("pw-"))) << "never a password";
    }
    details->toggleExpanded();
    EXPECT_TRUE(details->expanded());
    details->toggleExpanded();
    EXPECT_FALSE(details->expanded());
}

TEST_F(MailAccountDetailsTest, AMissingAuthorizationShowsTheFailure)
{
    const QString id = connect(QStringLiteral("me@example.com"));
    // Deleted after connecting and before the page is made: the account stays in the repository,
    // so a details page is still created, and it is the loading of the authorization that fails.
    wait(deviceSecrets_->deleteProviderAuthorization(id));
    MailAccountDetailsModel *details = detailsOf(id);
    ASSERT_NE(details, nullptr);
    QSignalSpy arrived(details, &MailAccountDetailsModel::detailsChanged);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(details->phase(), QStringLiteral("failed"));
    EXPECT_TRUE(details->details().isEmpty());
}

} // namespace
