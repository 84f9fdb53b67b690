/*
 * Checks the replies of the host's channels, for credentials, storage, the window and the account
 * website, through the same messenger calls the app would make. Most tests are tables of calls
 * that run() sends in order and compares with the exact code and message expected. The fixture
 * uses the platform's real vault and desktop services, so rows can depend on what earlier rows
 * stored. Two tests call the slot name and destination checks directly, and the last one follows
 * an address into a launched program.
 */
#include "channel_call.h"
#include "channels/account_website_channel.h"
#include "channels/credential_slot_name.h"
#include "channels/host_channels.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickView>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The same account id in lower and upper case: both are valid slot names, and each is written and
// read back below.
const QString kSlot = QStringLiteral("mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1");
const QString kUpperSlot = QStringLiteral("mail.account.0F8FAD5B-D9CB-469F-A165-70867728950E.provider_authorization.v1");

// Builds call arguments from a braced list; a key given twice would keep its last value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap out;
    for (const auto &[key, value] : entries)
        out.insert(key, value);
    return out;
}

// One row of a contract table: the call to send and the reply it must get. A default QVariant as
// arguments means a call without any.
struct Call {
    const char *channel;
    const char *method;
    QVariant arguments;
    ExpectedReply expected;
};

class HostChannelsTest : public ::testing::Test {
protected:
    void run(const std::vector<Call> &calls)
    {
        for (const auto &call : calls) {
            const MethodReply reply = callChannel(messenger_, QString::fromUtf8(call.channel),
                                                  QString::fromUtf8(call.method), call.arguments);
            // A mismatch is reported and the rest still runs, so after one failed write the reads
            // behind it may fail too.
            EXPECT_TRUE(matches(reply, call.expected))
                << call.channel << " " << call.method << " gave " << describe(reply);
        }
    }

    ChannelMessenger messenger_;
    QQuickView window_;
    std::unique_ptr<host::CredentialVault> vault_ = host::makeCredentialVault();
    std::unique_ptr<host::DesktopServices> desktop_ = host::makeDesktopServices(window_);
    // Declared last because it is built from the four members above; it is also destroyed before
    // them.
    host::HostChannels channels_{messenger_, window_, *vault_, *desktop_};
};

TEST(CredentialSlotNameTest, HostAppliesItsOwnSlotTest)
{
    // Each refused name is a small step from a valid one: an id one digit short, another version,
    // a trailing space, a plus for a hyphen, a doubled ending, a trailing newline, a capital
    // prefix. The newline deserves its own case because $ in a regular expression also matches
    // before a final line break.
    const struct {
        const char *slot;
        bool valid;
    } cases[] = {
        {"mail.corvane.identity_session.v1", true},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1", true},
        {"mail.account.0F8FAD5B-D9CB-469F-A165-70867728950E.provider_authorization.v1", true},
        {"mail.account.0f8fad5b-d9cb-469f-a165-7086772895e.database_key.v1", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v2", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1 ", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165+70867728950e.database_key.v1", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1.database_key.v1", false},
        {"mail.corvane.identity_session.v1\n", false},
        {"MAIL.corvane.identity_session.v1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host::isCredentialSlotName(QString::fromUtf8(c.slot)), c.valid) << c.slot;
}

TEST_F(HostChannelsTest, CredentialsChannelContract)
{
    // Exactly the largest value accepted; one more character is refused.
    const QString full(2560, QLatin1Char('x'));
    // The order of rows matters. The first read expects an empty slot, which is a success without
    // a value and not an error. After the full value is stored, four writes are refused, and the
    // read behind them shows that the value survived. A write needs exactly two entries and a read
    // exactly one: a wrong number gives invalid_slot, while a second entry that is empty, too
    // long, not text or not named value gives secure_store_limit. The unknown method is reported
    // as such even without arguments.
    run({
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}}), ok()},
        {"net.corvane.mail/local_credentials", "delete", map({{"key", kSlot}}), ok()},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", "第一"}}), ok()},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}}), ok(QStringLiteral("第一"))},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", full}}), ok()},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}}), ok(full)},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", full + "x"}}),
         fails("secure_store_limit", "Mail credential exceeds secure slot limit")},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", ""}}),
         fails("secure_store_limit", "Mail credential exceeds secure slot limit")},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", 7}}),
         fails("secure_store_limit", "Mail credential exceeds secure slot limit")},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"other", "v"}}),
         fails("secure_store_limit", "Mail credential exceeds secure slot limit")},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}}), ok(full)},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}, {"value", "v"}, {"x", "y"}}),
         fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}, {"x", "y"}}),
         fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kSlot}}),
         fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", kSlot, fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", QVariant(), fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", map({{"slot", kSlot}}),
         fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", map({{"key", 3}}), fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "read", map({{"key", "mail.account.x.database_key.v1"}}),
         fails("invalid_slot", "Unknown Mail credential slot")},
        {"net.corvane.mail/local_credentials", "write", map({{"key", kUpperSlot}, {"value", "{}"}}), ok()},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kUpperSlot}}), ok(QStringLiteral("{}"))},
        {"net.corvane.mail/local_credentials", "delete", map({{"key", kSlot}}), ok()},
        {"net.corvane.mail/local_credentials", "read", map({{"key", kSlot}}), ok()},
        {"net.corvane.mail/local_credentials", "list", QVariant(), notImplemented()},
    });
}

TEST_F(HostChannelsTest, StorageChannelContract)
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/CORVANE/Mail/mail-v1");
    // An invalid QVariant and one holding nullptr both count as no argument. An empty map, false
    // and an empty string do not, however empty they look.
    run({
        {"net.corvane.mail/storage", "prepareMailStorage", QVariant(), ok(root)},
        {"net.corvane.mail/storage", "prepareMailStorage", QVariant::fromValue(nullptr), ok(root)},
        {"net.corvane.mail/storage", "prepareMailStorage", QVariantMap(),
         fails("invalid_arguments", "Mail storage takes no arguments")},
        {"net.corvane.mail/storage", "prepareMailStorage", false,
         fails("invalid_arguments", "Mail storage takes no arguments")},
        {"net.corvane.mail/storage", "prepareMailStorage", QString(),
         fails("invalid_arguments", "Mail storage takes no arguments")},
        {"net.corvane.mail/storage", "other", QVariant(), notImplemented()},
    });
    // The call only names the directory: even after two successful calls it must not have been
    // created.
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(HostChannelsTest, WindowChannelChecksArgumentsBeforeMethods)
{
    // The two rows with the unknown method show the order of the checks: with an argument it fails
    // for the argument, without one it is not implemented. Leaving full screen while in a normal
    // window succeeds and changes nothing.
    run({
        {"net.corvane.mail/window", "isFullscreen", QVariant(), ok(false)},
        {"net.corvane.mail/window", "isFullscreen", QVariantMap(),
         fails("invalid_arguments", "Window command takes no arguments")},
        {"net.corvane.mail/window", "unknown", true, fails("invalid_arguments", "Window command takes no arguments")},
        {"net.corvane.mail/window", "unknown", QVariant(), notImplemented()},
        {"net.corvane.mail/window", "exitFullscreen", QVariant(), ok()},
        {"net.corvane.mail/window", "isFullscreen", QVariant(), ok(false)},
    });
}

TEST_F(HostChannelsTest, AccountWebsiteRefusesEveryOtherAddress)
{
    const QString origin = QStringLiteral("https://account.corvane.net");
    const auto invalid = fails("invalid_destination", "Invalid official account destination");
    // Each address breaks one rule: an empty fragment, a capital language, a query on the register
    // page, an extra or a different parameter, an unlisted language, an incomplete path, plain
    // http, another host, dot segments. The browser entry is valid throughout, so the address
    // alone is at fault.
    std::vector<Call> calls;
    for (const QString &url : {origin + "/zh/register#", origin + "/ZH/register", origin + "/zh/register?view=emergency",
                               origin + "/en/support/account?view=emergency&x=1", origin + "/en/support/account?lang=en",
                               origin + "/fr/register", origin + "/zh/support", QStringLiteral("http://account.corvane.net/zh/register"),
                               QStringLiteral("https://evil.example/zh/register"), origin + "/zh/register/../x"})
        calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", url}, {"browser", "system"}}), invalid});
    // This address is acceptable, so the rows using it fail for the browser name, for a missing or
    // extra entry or for arguments that are no map. It is never paired with just the system
    // browser, which would pass the checks and go on to open it.
    const QString good = origin + QStringLiteral("/ja/support/account/?view=forgot-password");
    calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", good}, {"browser", "light"}}), invalid});
    calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", good}}), invalid});
    calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", good}, {"browser", "system"}, {"x", ""}}), invalid});
    calls.push_back({"net.corvane.mail/account_website", "open", good, invalid});
    calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", good}, {"browser", 1}}), invalid});
    calls.push_back({"net.corvane.mail/account_website", "close", QVariant(), notImplemented()});
    // No 逐岚 browser is installed in this session.
    calls.push_back({"net.corvane.mail/account_website", "open", map({{"url", good}, {"browser", "zhulan"}}),
                     fails("browser_unavailable", "Selected browser unavailable")});
    run(calls);
}

TEST(AccountWebsiteDestinationsTest, AcceptsTheThirtyDestinationsAndNoOtherQuery)
{
    int accepted = 0;
    for (const char *language : {"zh", "en", "ja"})
        for (const char *page : {"register", "register/", "support/account", "support/account/"})
            for (const char *query : {"", "?view=forgot-password", "?view=forgot-username", "?view=emergency"}) {
                const QString url = QStringLiteral("https://account.corvane.net/%1/%2%3")
                                        .arg(QLatin1String(language), QLatin1String(page), QLatin1String(query));
                // Without a query every page is accepted; with one, only the support pages are.
                const bool expected = *query == '\0' || QLatin1String(page).startsWith(QLatin1String("support"));
                EXPECT_EQ(host::isAccountWebsiteDestination(url), expected) << url.toStdString();
                accepted += expected;
            }
    // Of the 48 combinations, 3 languages times 4 page spellings without a query give 12, and 3
    // languages times 2 support spellings times 3 queries give 18. The other 18 are register pages
    // with a query.
    EXPECT_EQ(accepted, 12 + 18);
}

TEST_F(HostChannelsTest, ZhulanOpensTheAddressAsOneArgument)
{
    // A browser that installs its desktop entry; the stand-in records what it was given.
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString record = QDir(applications).filePath(QStringLiteral("opened.txt"));
    const QString script = QDir(applications).filePath(QStringLiteral("fake-browser.sh"));
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    // printf repeats its format for each argument, so every argument ends in a bar and their
    // number can be read off the record. The text is written to a side file and then renamed, so
    // the record never exists half written: the loop below tests only for its existence.
    scriptFile.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > \"%1.part\" && mv \"%1.part\" \"%1\"\n")
                         .arg(record)
                         .toUtf8());
    scriptFile.close();
    // Without the execute permission the desktop entry's command could not be started.
    scriptFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile entry(QDir(applications).filePath(QStringLiteral("corvane-browser.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // arg() fills in only %1, the script's path; %u stays in the entry as the place where the
    // launcher puts the address.
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=逐岚\nExec=%1 --new-tab %u\n").arg(script).toUtf8());
    entry.close();

    const QString url = QStringLiteral("https://account.corvane.net/zh/support/account?view=emergency");
    run({{"net.corvane.mail/account_website", "open", map({{"url", url}, {"browser", "zhulan"}}), ok()}});
    // The reply can come before the started program has done its work, so the record is awaited
    // for up to 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100 && !QFileInfo::exists(record); ++i)
        QThread::msleep(20);
    QFile opened(record);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // Two bars mean two arguments: the address arrived whole, with its question mark and equals
    // sign, and not split or quoted.
    EXPECT_EQ(QString::fromUtf8(opened.readAll()), QStringLiteral("--new-tab|") + url + QLatin1Char('|'));
}

} // namespace
