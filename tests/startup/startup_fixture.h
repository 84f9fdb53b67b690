#pragma once

#include "application/repository_fixture.h"
#include "design/mail_desktop_settings.h"
#include "design/mail_tokens.h"
#include "l10n/mail_language_scope.h"
#include "platform/mail_connectivity.h"
#include "support/gate.h"
#include "ui/corvane_mail_app.h"
#include "ui/mail_startup.h"

#include <QTest>

namespace corvane::testing {

// The connectivity monitor as a test drives it.
class FakeConnectivity final : public MailConnectivity {
public:
    bool current = true;
    bool online() const override { return current; }
    void set(bool online)
    {
        current = online;
        Q_EMIT onlineChanged(online);
    }
};

// A preferences store whose reads wait at a gate while `gated` is set.
class GatedKeyValueStore final : public KeyValueStore {
public:
    explicit GatedKeyValueStore(std::shared_ptr<KeyValueStore> inner) : inner_(std::move(inner)) {}

    Gate gate;
    bool gated = false;

    QCoro::Task<std::optional<KeyValue>> read(QString key) override
    {
        if (gated)
            co_await gate.wait();
        auto reading = inner_->read(std::move(key));
        co_return co_await std::move(reading);
    }
    QCoro::Task<void> write(QString key, KeyValue value) override { return inner_->write(std::move(key), std::move(value)); }
    QCoro::Task<void> remove(QString key) override { return inner_->remove(std::move(key)); }

private:
    std::shared_ptr<KeyValueStore> inner_;
};

// The application as the entry point builds it, over the scripted provider, secrets in memory,
// a data root in a temporary directory, preferences in memory and a clock the test moves.
// Start-up can be held at the restore of the display hints.
class StartupTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
    }

    void TearDown() override
    {
        displayStore_->gate.open();
        app_.reset();
        settle();
        MailTheme::instance().setDark(false);
        MailTheme::instance().setTextScale(1.0);
        MailLanguageScope::instance().setLanguage(QStringLiteral("zh"));
        RepositoryTest::TearDown();
    }

    virtual MailStartup::Dependencies dependencies()
    {
        MailStartup::Dependencies dependencies;
        dependencies.makeRepository = [this]() -> std::unique_ptr<LocalMailRepository> {
            if (repositoryFails_)
                throw StateError(QStringLiteral("Repository unavailable"));
            auto display = displayStore_;
            return std::make_unique<LocalMailRepository>(LocalMailRepository::Ports{
                HostChannel(messenger_, kStorageChannel), secrets_, adapter_,
                std::make_shared<MailAccountDisplayStore>([display] { return display; }), &clock_});
        };
        dependencies.openPreferences = [this]() -> std::shared_ptr<KeyValueStore> {
            if (preferencesUnavailable_)
                throw KeyValueStoreError(QStringLiteral("Preferences unavailable"));
            return uiPreferences_;
        };
        dependencies.clock = &clock_;
        return dependencies;
    }

    // A new application whose start-up screen has not drawn its first frame yet.
    void makeApp(QWindow *window = nullptr)
    {
        auto connectivity = std::make_unique<FakeConnectivity>();
        connectivity->current = online_;
        connectivity_ = connectivity.get();
        CorvaneMailApp::Ports ports;
        ports.messenger = &messenger_;
        ports.connectivity = std::move(connectivity);
        ports.desktop = &desktop_;
        ports.window = window;
        ports.clock = &clock_;
        ports.accountService = accountService_;
        app_ = std::make_unique<CorvaneMailApp>(std::make_unique<MailStartup>(dependencies()), std::move(ports));
    }

    MailStartup &startup() { return *app_->startup(); }
    LocalMailRepository &repository() { return startup().repository(); }

    // The first frame, then start-up to its end.
    void startAndLoad()
    {
        startup().firstFrameShown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return startup().loaded() || startup().failed(); }, patience));
        ASSERT_TRUE(startup().loaded());
        settle();
    }

    // Until no refresh runs any more.
    void waitIdle()
    {
        settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !repository().busy(); }, patience));
        settle();
    }

    // How many account refreshes reached the provider.
    qsizetype refreshes() const
    {
        return adapter_->calls.filter(QStringLiteral("listMailboxes:")).size();
    }

    std::shared_ptr<GatedKeyValueStore> displayStore_ = std::make_shared<GatedKeyValueStore>(preferences_);
    // The UI preferences and the display hints share one store, as on the device.
    std::shared_ptr<KeyValueStore> uiPreferences_ = preferences_;
    bool preferencesUnavailable_ = false;
    bool repositoryFails_ = false;
    bool online_ = true;
    // The cloud account service the application talks to.
    CorvaneAccountClient::Options accountService_;
    MailDesktopSettings desktop_;
    FakeConnectivity *connectivity_ = nullptr;
    std::unique_ptr<CorvaneMailApp> app_;
};

} // namespace corvane::testing
