// The add-account page on the real repository: the IMAP/SMTP adapter against Dovecot and the SMTP
// submission server (the test CA trusted through the adapter's configuration), credential slots
// in the Secret Service of a private session, encrypted databases on disk. The page is the QML
// screen, driven offscreen by clicks.
#include "application/local_mail_repository.h"
#include "channels/credential_channel.h"
#include "channels/storage_channel.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/linux/linux_desktop_services.h"
#include "platform/platform.h"
#include "support/gate.h"
#include "support/mail_peers.h"
#include "support/wait.h"
#include "ui/mail_add_account_model.h"
#include "ui/quick_scene.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Runs the page against real parts: storage and credential calls leave the repository through
// messenger_ and end in the host code, here in the same process. A test calls open() to build the
// model and the QML view over repository_, then drives the window with type() and click() and
// reads results from the items, the model, the repository and the vault. The servers are shared
// through peers, while the data directory is wiped for each test.
class AddAccountPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language scope is a process-wide instance, so it is set before anything is built and
        // again in TearDown. A test that switches to English would otherwise change the texts the
        // next one reads.
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        messenger_.setHandler(kStorageChannel, [this](const QString &method, const QVariant &arguments) {
            return host::handleStorageCall(desktop_, method, arguments);
        });
        // Notes the key of a write before passing the call on, so the list also holds slots that
        // are deleted later or whose write failed. Tests use it both to prove that nothing was
        // written and to look up what became of each slot.
        messenger_.setHandler(kLocalCredentialsChannel, [this](const QString &method, const QVariant &arguments) {
            if (method == QLatin1String("write"))
                writtenSlots_.append(arguments.toMap().value(QStringLiteral("key")).toString());
            return host::handleCredentialCall(*vault_, method, arguments);
        });
        // Must be emptied before the repository opens, or accounts of an earlier test would be
        // loaded and the account counts would be wrong. On Linux the location follows
        // XDG_DATA_HOME, so the environment of the run decides which tree is deleted.
        root_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/CORVANE/Mail/mail-v1");
        QDir(root_).removeRecursively();
        ImapSmtpAdapter::Options options;
        options.tls = peers.tls();
        repository_ = std::make_unique<LocalMailRepository>(LocalMailRepository::onDevice(messenger_, options));
        wait(repository_->initialize());
    }

    // The view goes first because its QML holds a plain pointer to the model, and the model goes
    // before the repository it refers to. Tests that open the page several times reset the two in
    // the same order.
    void TearDown() override
    {
        view_.reset();
        model_.reset();
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
    }

    // Builds a new page over the same repository, so accounts made through an earlier page are
    // still there. The hint decides the step the page starts on. Ports without a discovery factory
    // get one whose lookups all come back empty, so a search ends in nothingFound(); a factory
    // passed by the test is kept.
    void open(std::optional<MailAccountDisplayHint> hint = std::nullopt, MailAddAccountModel::Ports ports = {})
    {
        if (!ports.makeDiscovery)
            ports.makeDiscovery = [] {
                // Nothing of these tests may leave the machine: every fetch gives nothing.
                return std::make_unique<MailProviderDiscovery>(
                    [](QUrl, std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                    [](QString, QString) -> QCoro::Task<QStringList> { co_return QStringList(); });
            };
        model_ = std::make_unique<MailAddAccountModel>(*repository_, std::move(hint), std::move(ports));
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        // Clicks are sent to window coordinates, so a control has to lie inside this area to be
        // hit. The tall window leaves room for the long manual form.
        view_->resize(760, 1600);
        // Has to come before setSource(), which creates the root object and gives it these
        // properties. The model stays owned by model_; the view only gets the pointer.
        view_->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model_.get())}});
        view_->setSource(QUrl(QStringLiteral("qrc:/qt/qml/CorvaneMail/qml/MailAddAccountPage.qml")));
        ASSERT_EQ(view_->status(), QQuickView::Ready);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // A missing item is recorded as a failure but does not stop the test, and null is returned.
    // Helpers that cannot go on without the item, such as click() and type(), assert on the result
    // themselves.
    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = findItem(view_->rootObject(), QString::fromUtf8(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    bool shown(const char *name) const { return isShown(item(name)); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }

    // Sends a mouse event to the centre of the item instead of calling the model, so the event
    // takes the same way as a user's click and a disabled control does not react.
    void click(const char *name)
    {
        // The layout of a step just shown is placed on the next frame.
        QTest::qWait(30);
        QQuickItem *target = item(name);
        ASSERT_TRUE(target && isShown(target)) << name;
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, sceneRectOf(target).center().toPoint());
    }

    // Takes the name of the field and focuses its inner input, so "addressField" leads to
    // "addressFieldInput". An empty value just clears the field. Characters are sent as Latin-1
    // keys, so only such text can be typed, and the field passes through each partial value: "465"
    // arrives as "4", "46", "465".
    void type(const char *field, const QString &value)
    {
        QQuickItem *input = item((std::string(field) + "Input").c_str());
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        // As a user would: select everything, delete it, type.
        QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view_.get(), Qt::Key_Backspace);
        for (const QChar character : value)
            QTest::keyClick(view_.get(), character.toLatin1());
    }

    // Manual settings for a fresh Dovecot user; the submission server knows one user, alice.
    void fillManual(const QString &user, const char *imapPort, const char *imapSecurity, const char *smtpPort,
                    const char *smtpSecurity, const QString &password = QStringLiteral("secret"))
    {
        // Not a table address: discovery, which finds nothing here.
        click(model_->step() == u"choose" ? "continueButton" : "findButton");
        // A plain open() stands at "choose", where continueButton starts the search; a page opened
        // from an "imap" hint already stands at "discovery", where findButton does. Either way the
        // search runs asynchronously, and the manual settings are opened only once it has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model_->nothingFound(); }, patience));
        click("advancedButton");
        ASSERT_EQ(model_->step(), QStringLiteral("advanced"));
        // Security is chosen before the ports are set because choosing it can write a port itself,
        // as STARTTLS does with 587. In the other order the test server's port would be
        // overwritten.
        click((std::string("imapSecurity_") + imapSecurity).c_str());
        click((std::string("smtpSecurity_") + smtpSecurity).c_str());
        ASSERT_EQ(model_->imapSecurity(), QString::fromLatin1(imapSecurity));
        ASSERT_EQ(model_->smtpSecurity(), QString::fromLatin1(smtpSecurity));
        model_->setImapHost(QStringLiteral("localhost"));
        model_->setImapPort(QString::number(peers.port(imapPort)));
        model_->setImapUsername(user);
        model_->setSmtpHost(QStringLiteral("localhost"));
        model_->setSmtpPort(QString::number(peers.port(smtpPort)));
        model_->setSmtpUsername(QStringLiteral("alice"));
        // The password argument replaces only the IMAP one. With "wrong" the SMTP login is still
        // correct, so a failure can only come from the IMAP side.
        type("imapPasswordField", password);
        type("smtpPasswordField", QStringLiteral("secret"));
    }

    // Lists the directories under accounts, one for each account created. A missing parent
    // directory gives an empty list too, so "nothing left" also holds when no account was ever
    // stored.
    QStringList vaultDirectories() const
    {
        return QDir(root_ + QStringLiteral("/accounts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // One instance for the whole process, so server users outlive a test. Tests that log in call
    // addUser() for a mailbox of their own.
    MailPeers &peers = MailPeers::instance();
    // Members are destroyed in reverse order, so the view, the model and the repository are gone
    // before the messenger, the desktop services and the vault that their calls pass through. Keep
    // the repository declared after these.
    ChannelMessenger messenger_;
    host::LinuxDesktopServices desktop_;
    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
    // GoogleTest builds a new fixture object for each test, so this starts empty and holds the
    // writes of one test only.
    QStringList writtenSlots_;
    QString root_;
    std::unique_ptr<LocalMailRepository> repository_;
    std::unique_ptr<MailAddAccountModel> model_;
    std::unique_ptr<QQuickView> view_;
};

// Two rounds swap the security of the two servers, so STARTTLS and direct TLS are each used once
// for IMAP and once for SMTP. Both rounds share one repository, and the accounts add up to two
// directories at the end.
TEST_F(AddAccountPageTest, ManualSetupOverStarttlsAndTlsShowsBothStagesAndCreatesTheAccount)
{
    const struct {
        const char *imapPort, *imapSecurity, *smtpPort, *smtpSecurity;
    } cases[] = {
        {"IMAP_PORT", "startTls", "SMTPS_PORT", "tls"},
        {"IMAPS_PORT", "tls", "SMTP_STARTTLS_PORT", "startTls"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.imapSecurity);
        const QString user = peers.addUser();
        const QString address = user + QStringLiteral("@example.org");
        open();
        type("addressField", address);
        fillManual(user, c.imapPort, c.imapSecurity, c.smtpPort, c.smtpSecurity);
        EXPECT_FALSE(model_->portAdviceShown());

        // What the screen shows at each change: the two lines come in order, IMAP first.
        QStringList seen;
        // The signal also fires for changes that leave both flags alone, so equal neighbours are
        // dropped. Each state is two digits, IMAP then SMTP: "00", "10", "11". A "01" would mean
        // SMTP was verified first and would fail the comparison.
        QObject::connect(model_.get(), &MailAddAccountModel::changed, [&] {
            const QString state = QString::number(model_->imapVerified()) + QString::number(model_->smtpVerified());
            if (seen.isEmpty() || seen.last() != state)
                seen << state;
        });
        QSignalSpy closed(model_.get(), &MailAddAccountModel::closed);
        // The checks that follow run without returning to the event loop, so they see the page as
        // the click left it, with verification still pending. The spy is created before the click
        // so that no closing signal is missed.
        click("connectButton");
        EXPECT_TRUE(model_->busy());
        EXPECT_FALSE(item("addAccountBack")->isEnabled()) << "back is disabled while busy";
        EXPECT_EQ(text("connectButton"), mailText(QStringLiteral("正在验证…")));
        ASSERT_TRUE(closed.wait(20000)) << model_->message().toStdString();
        EXPECT_EQ(seen, (QStringList{QStringLiteral("00"), QStringLiteral("10"), QStringLiteral("11")}));
        // Once the account exists the model must no longer hold any of the passwords; the
        // repository has its own stored copy.
        EXPECT_TRUE(model_->secret().isEmpty() && model_->imapPassword().isEmpty() && model_->smtpPassword().isEmpty());
        bool found = false;
        for (const auto &account : repository_->accounts())
            found = found || account.address == address;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(vaultDirectories().size(), 2);
}

// A failed login must undo whatever was begun: no account, no directory, no credential. The page
// stays on the manual step with back enabled, so the user can correct the password.
TEST_F(AddAccountPageTest, AWrongPasswordShowsTheTranslatedLabelAndLeavesNothing)
{
    MailLanguageScope::instance().setLanguage(QStringLiteral("en"));
    const QString user = peers.addUser();
    open();
    type("addressField", user + QStringLiteral("@example.org"));
    fillManual(user, "IMAPS_PORT", "tls", "SMTPS_PORT", "tls", QStringLiteral("wrong"));
    click("connectButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->busy(); }, patience));
    EXPECT_EQ(text("addAccountMessage"),
              mailText(QStringLiteral("邮箱地址或授权码不正确。请确认已开启邮箱的客户端服务。"), QStringLiteral("en")));
    EXPECT_TRUE(shown("addAccountMessage"));
    EXPECT_TRUE(item("addAccountBack")->isEnabled());
    EXPECT_EQ(model_->step(), QStringLiteral("advanced"));
    EXPECT_TRUE(repository_->accounts().isEmpty());
    EXPECT_TRUE(vaultDirectories().isEmpty());
    // Slots may have been written before the failure, so the test asks the vault about each one
    // instead of expecting no writes. With no writes at all the loop has nothing to check and also
    // passes.
    for (const QString &slot : writtenSlots_)
        EXPECT_NE(vault_->read(host::credentialTarget(slot.toStdString())).status,
                  host::StoredCredential::Status::found)
            << slot.toStdString();
}

// Tries three ways in: selecting the provider on the model, typing a Gmail address, and giving an
// Outlook address to a page already set to another provider. The last has a message of its own,
// since there the address contradicts the chosen provider.
TEST_F(AddAccountPageTest, OAuthProvidersAreRefusedOnEveryPath)
{
    const QString refusal = mailText(QStringLiteral("当前不提供此邮箱连接，请选择其他邮箱服务商。"));
    open();
    // No tile offers them; asked for anyway, the page refuses and stays.
    EXPECT_FALSE(findItem(view_->rootObject(), QStringLiteral("providerTile_google")));
    model_->selectProvider(QStringLiteral("google"));
    EXPECT_EQ(text("addAccountMessage"), refusal);
    EXPECT_EQ(model_->step(), QStringLiteral("choose"));
    type("addressField", QStringLiteral("li.lei@gmail.com"));
    EXPECT_TRUE(text("detectedLine").isEmpty());
    click("continueButton");
    EXPECT_EQ(text("addAccountMessage"), refusal);
    EXPECT_EQ(model_->step(), QStringLiteral("choose"));
    // Picked as QQ, then given an Outlook address.
    click("providerTile_qq");
    ASSERT_EQ(model_->step(), QStringLiteral("credentials"));
    type("addressField", QStringLiteral("li.lei@outlook.com"));
    type("secretField", QStringLiteral("code"));
    // The refusal is read right after the click without waiting: it is decided from the address
    // alone, before any server is contacted.
    click("connectButton");
    EXPECT_EQ(text("addAccountMessage"), mailText(QStringLiteral("此邮箱地址属于其他服务商，请使用自动识别。")));
    EXPECT_TRUE(repository_->accounts().isEmpty());
}

// Walks through the three steps that take input, checking the text beside each field. Validation
// happens before any connection, so the page is not busy after connectButton and no account
// appears.
TEST_F(AddAccountPageTest, EveryFieldShowsItsValidationText)
{
    const QString required = mailText(QStringLiteral("请填写此项"));
    const QString badPort = mailText(QStringLiteral("请输入端口"));
    open();
    type("addressField", QStringLiteral("li.lei"));
    click("continueButton");
    EXPECT_EQ(text("addAccountMessage"), mailText(QStringLiteral("请输入完整的邮箱地址。")));
    click("providerTile_qq");
    click("connectButton");
    EXPECT_EQ(text("addressFieldError"), mailText(QStringLiteral("请输入完整的邮箱地址。")));
    EXPECT_EQ(text("secretFieldError"), required);
    EXPECT_TRUE(shown("secretFieldError"));

    click("addAccountBack");
    type("addressField", QStringLiteral("li.lei@example.org"));
    click("continueButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->nothingFound(); }, patience));
    click("advancedButton");
    click("optionsSection");
    // Typing an empty string selects and deletes what is there, so values the page may have filled
    // in itself are removed as well and every field really is empty.
    for (const char *field : {"imapHostField", "imapUsernameField", "imapPasswordField", "smtpHostField",
                              "smtpUsernameField", "smtpPasswordField"})
        type(field, QString());
    // The two values lie just outside the valid range of 1 to 65535, one on each side.
    type("imapPortField", QStringLiteral("0"));
    type("smtpPortField", QStringLiteral("65536"));
    click("connectButton");
    EXPECT_FALSE(model_->busy());
    for (const char *field : {"imapHostFieldError", "imapUsernameFieldError", "imapPasswordFieldError",
                              "smtpHostFieldError", "smtpUsernameFieldError", "smtpPasswordFieldError"}) {
        EXPECT_EQ(text(field), required) << field;
        EXPECT_TRUE(shown(field)) << field;
    }
    EXPECT_EQ(text("imapPortFieldError"), badPort);
    EXPECT_EQ(text("smtpPortFieldError"), badPort);
    // An empty port asks for a value, while 0 was reported as a bad port. The text changes with
    // the input, without another click on connectButton.
    type("imapPortField", QString());
    EXPECT_EQ(text("imapPortFieldError"), required);

    // STARTTLS writes 587; 465 typed afterwards brings the advice, which writes 587 back.
    click("smtpSecurity_startTls");
    EXPECT_EQ(model_->smtpPort(), QStringLiteral("587"));
    // Port 465 is the usual one for direct TLS, so it does not fit the STARTTLS chosen above.
    // Typing it leaves the security as it is and only brings up the advice.
    type("smtpPortField", QStringLiteral("465"));
    EXPECT_TRUE(shown("portAdvice"));
    click("portAdviceButton");
    EXPECT_EQ(model_->smtpPort(), QStringLiteral("587"));
    EXPECT_TRUE(repository_->accounts().isEmpty());
}

// Discovery that finds imap. and smtp.right.example.org in the autoconfiguration file of
// right.example.org once `gate` opens, noting every host it fetches from; `addresses` resolves
// the servers' names.
MailAddAccountModel::Ports rightExampleDiscovery(std::shared_ptr<Gate> gate, std::shared_ptr<QStringList> asked,
                                                 MailProviderDiscovery::AddressLookup addresses)
{
    MailAddAccountModel::Ports ports;
    // The gate and the list are shared with the test, which opens the one and reads the other
    // after the ports have been moved into the model.
    ports.makeDiscovery = [gate, asked, addresses] {
        return std::make_unique<MailProviderDiscovery>(
            [gate, asked](QUrl uri, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
                *asked << uri.host();
                co_await gate->wait();
                // Other hosts answer with nothing, so a search for an address at another domain,
                // such as other.example.org, ends without servers.
                if (uri.host() != QLatin1String("autoconfig.right.example.org"))
                    co_return std::nullopt;
                // The user name placeholder stands for the full mail address, and the SSL socket
                // type is what the page later shows as "TLS / SSL".
                co_return QStringLiteral(
                    "<clientConfig><incomingServer type=\"imap\"><hostname>imap.right.example.org</hostname><port>993</port>"
                    "<socketType>SSL</socketType><username>%EMAILADDRESS%</username><authentication>plain</authentication>"
                    "</incomingServer><outgoingServer type=\"smtp\"><hostname>smtp.right.example.org</hostname><port>465</port>"
                    "<socketType>SSL</socketType><username>%EMAILADDRESS%</username><authentication>plain</authentication>"
                    "</outgoingServer></clientConfig>");
            },
            [](QString, QString) -> QCoro::Task<QStringList> { co_return QStringList(); }, addresses);
    };
    return ports;
}

QCoro::Task<std::optional<QList<QHostAddress>>> publicAddress(QString)
{
    co_return QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.1"))};
}

// Public for the two names discovery resolves, this machine from then on.
QCoro::Task<std::optional<QList<QHostAddress>>> rebinding(std::shared_ptr<int> lookups)
{
    const char *address = ++*lookups <= 2 ? "192.0.2.1" : "127.0.0.1";
    co_return QList<QHostAddress>{QHostAddress(QString::fromLatin1(address))};
}

// The closed gate holds the search open for as long as the test needs, so the disabled controls
// can be checked without racing against its end.
TEST_F(AddAccountPageTest, BackIsDisabledWhileDiscoveryRunsAndFoundSettingsServeOnlyTheirAddress)
{
    auto gate = std::make_shared<Gate>();
    auto asked = std::make_shared<QStringList>();
    MailAddAccountModel::Ports ports = rightExampleDiscovery(gate, asked, publicAddress);
    open(std::nullopt, std::move(ports));
    type("addressField", QStringLiteral("li.lei@right.example.org"));
    click("continueButton");
    ASSERT_TRUE(model_->busy());
    EXPECT_EQ(model_->step(), QStringLiteral("discovery"));
    EXPECT_FALSE(item("addAccountBack")->isEnabled());
    EXPECT_FALSE(item("findButton")->isEnabled());
    EXPECT_FALSE(item("addressFieldInput")->isEnabled());
    EXPECT_EQ(text("findButton"), mailText(QStringLiteral("正在查找…")));
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->busy(); }, patience));
    ASSERT_EQ(model_->step(), QStringLiteral("credentials"));
    EXPECT_TRUE(item("addAccountBack")->isEnabled());
    // The confirmation names each server with its port and security.
    EXPECT_EQ(text("foundImapServer"), QStringLiteral("imap.right.example.org:993 · TLS / SSL"));
    EXPECT_EQ(text("foundSmtpServer"), QStringLiteral("smtp.right.example.org:465 · TLS / SSL"));

    // The address is corrected after the search: the settings found for the old one are not
    // used, and the page goes back to look again.
    type("addressField", QStringLiteral("li.lei@other.example.org"));
    type("secretField", QStringLiteral("secret"));
    click("connectButton");
    // The step changes within the click itself: the address no longer matches the one searched
    // for, so the page drops the servers before anything is connected or any credential is
    // written.
    EXPECT_EQ(model_->step(), QStringLiteral("discovery"));
    EXPECT_FALSE(model_->serversFound());
    EXPECT_FALSE(model_->busy());
    EXPECT_TRUE(repository_->accounts().isEmpty());
    EXPECT_TRUE(writtenSlots_.isEmpty());
    // Cleared so that the host expected below can only come from the second search. The gate stays
    // open, so this search runs through by itself.
    asked->clear();
    click("findButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->busy(); }, patience));
    EXPECT_TRUE(asked->contains(QStringLiteral("autoconfig.other.example.org")));
    EXPECT_TRUE(model_->nothingFound());
}

TEST_F(AddAccountPageTest, FoundServersAreCheckedAgainWhenConfirmed)
{
    // The servers' names lead to a public address while discovery looks, and to this machine by
    // the time the user confirms: nothing is connected, and the page offers the manual settings.
    auto gate = std::make_shared<Gate>();
    // Opened in advance, since this test looks only at the results of the search and not at the
    // page while it runs.
    gate->open();
    auto lookups = std::make_shared<int>(0);
    open(std::nullopt, rightExampleDiscovery(gate, std::make_shared<QStringList>(),
                                             [lookups](QString) { return rebinding(lookups); }));
    type("addressField", QStringLiteral("li.lei@right.example.org"));
    click("continueButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->busy(); }, 5000));
    ASSERT_EQ(model_->step(), QStringLiteral("credentials"));
    type("secretField", QStringLiteral("secret"));
    click("connectButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->busy(); }, 5000));
    EXPECT_GE(*lookups, 3);
    EXPECT_EQ(model_->step(), QStringLiteral("discovery"));
    EXPECT_TRUE(model_->nothingFound());
    EXPECT_FALSE(model_->serversFound());
    EXPECT_FALSE(model_->imapVerified());
    EXPECT_TRUE(repository_->accounts().isEmpty());
    EXPECT_TRUE(writtenSlots_.isEmpty());
}

// First opens the page from three provider types: "163" leads to the credentials, "imap" to the
// search and "gmail" back to the choice of provider, since that one is not offered. Then it checks
// that one hint cannot be bound to two accounts.
TEST_F(AddAccountPageTest, AHintOpensItsProviderAndIsNotBoundTwice)
{
    // The hint's "163" is the table's "netease163".
    MailAccountDisplayHint hint{QStringLiteral("m-1"), QStringLiteral("163"), QStringLiteral("l***@163.com"),
                                QStringLiteral("Work"), 0, QStringLiteral("#315F88")};
    open(hint);
    EXPECT_EQ(model_->step(), QStringLiteral("credentials"));
    EXPECT_EQ(model_->providerId(), QStringLiteral("netease163"));
    EXPECT_TRUE(shown("helpSentence"));
    view_.reset();
    model_.reset();
    hint.providerType = QStringLiteral("imap");
    open(hint);
    EXPECT_EQ(model_->step(), QStringLiteral("discovery"));
    view_.reset();
    model_.reset();
    hint.providerType = QStringLiteral("gmail");
    open(hint);
    EXPECT_EQ(model_->step(), QStringLiteral("choose"));
    view_.reset();
    model_.reset();

    // An open account already holds the hint (its mapping id, in other letter case): a second
    // account made from the same hint gets none.
    const QString first = peers.addUser();
    const MailServerEndpoint imap{QStringLiteral("localhost"), peers.port("IMAPS_PORT"), MailTransportSecurity::tls};
    const MailServerEndpoint smtp{QStringLiteral("localhost"), peers.port("SMTPS_PORT"), MailTransportSecurity::tls};
    // The first account is connected through the repository directly, without the page or a hint;
    // only its id is needed for what follows.
    wait(repository_->connectAccount(first + QStringLiteral("@example.org"),
                                     ImapSmtpAuthorization(imap, smtp, first, QStringLiteral("secret"),
                                                           QStringLiteral("alice"), QStringLiteral("secret"))));
    ASSERT_EQ(repository_->accounts().size(), 1);
    const QString firstId = repository_->accounts().first().id;
    const QString second = peers.addUser();
    // Upper case makes sure the comparison with the existing account ignores letter case. The
    // provider type and the masked address do fit the second account, so the mapping id already in
    // use is the only reason left to withhold the hint.
    hint.localMappingId = firstId.toUpper();
    hint.providerType = QStringLiteral("imap");
    hint.maskedEmail = second.left(1) + QStringLiteral("***@example.org");
    open(hint);
    type("addressField", second + QStringLiteral("@example.org"));
    fillManual(second, "IMAPS_PORT", "tls", "SMTPS_PORT", "tls");
    QSignalSpy closed(model_.get(), &MailAddAccountModel::closed);
    click("connectButton");
    ASSERT_TRUE(closed.wait(20000)) << model_->message().toStdString();
    ASSERT_EQ(repository_->accounts().size(), 2);
    // An account without a hint maps to its own id. Had the second one taken the hint, its mapping
    // id would be that of the first and differ from its own.
    for (const auto &account : repository_->accounts())
        EXPECT_EQ(repository_->mappingId(account.id), account.id);
}

} // namespace
