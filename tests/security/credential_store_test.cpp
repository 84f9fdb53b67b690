/*
 * Pins down which slot names the credential store accepts, how large a value may be and what the
 * caller sees when the host fails. The store tests run against a host attached to the messenger,
 * whose call count shows that a bad name or value is refused before the host is asked. The
 * slot-name test calls the name check directly and needs neither. Set-up clears the slots first
 * and then notes the call count as the baseline.
 */
#include "security/credential_slots.h"
#include "security/windows_credential_store.h"
#include "support/error_message.h"
#include "support/host_credentials.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::messageOf;
using corvane::testing::wait;

namespace {

const QString kId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

class CredentialStoreTest : public ::testing::Test {
protected:
    // The keyring lives as long as the test program; every test starts from empty slots.
    void SetUp() override
    {
        // These are the two slots that the tests below fill; one that starts using another slot
        // has to add it here. Removing an empty slot is no error.
        for (const QString &slot : {databaseKeySlot(kId), kIdentitySessionSlot})
            wait(store_.remove(slot));
        baseCalls_ = host_.calls();
    }

    ChannelMessenger messenger_;
    corvane::testing::HostCredentials host_{messenger_};
    WindowsMailCredentialStore store_{messenger_};
    int baseCalls_ = 0;
};

struct SlotCase {
    const char *slot;
    bool valid;
};

TEST(CredentialSlotsTest, OnlyTheThreeKindsOfNamesAreSlots)
{
    // Apart from the empty one, each refused name departs from an accepted one in a single
    // respect: version, trailing character, length, braces, separator, a digit that is not
    // hexadecimal, or kind. The trailing newline is worth its own case because "$" in a
    // QRegularExpression also matches just before a final newline. Upper-case hexadecimal digits
    // are accepted.
    const SlotCase cases[] = {
        {"mail.corvane.identity_session.v1", true},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1", true},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.provider_authorization.v1", true},
        {"mail.account.0F8FAD5B-D9CB-469F-A165-70867728950E.database_key.v1", true},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v2", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1 ", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.database_key.v1\n", false},
        {"mail.corvane.identity_session.v2", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-7086772895.database_key.v1", false},
        {"mail.account.{0f8fad5b-d9cb-469f-a165-70867728950e}.database_key.v1", false},
        {"mail.account.0f8fad5bXd9cb-469f-a165-70867728950e.database_key.v1", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950g.database_key.v1", false},
        {"mail.account.0f8fad5b-d9cb-469f-a165-70867728950e.session.v1", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isMailCredentialSlot(QString::fromUtf8(c.slot)), c.valid) << c.slot;
}

TEST_F(CredentialStoreTest, WritesReplacesReadsAndDeletesASlot)
{
    const QString slot = databaseKeySlot(kId);
    EXPECT_EQ(wait(store_.read(slot)), std::nullopt);
    wait(store_.write(slot, QStringLiteral("first")));
    wait(store_.write(slot, QStringLiteral("秘密 second")));
    EXPECT_EQ(wait(store_.read(slot)), QStringLiteral("秘密 second"));
    wait(store_.remove(slot));
    EXPECT_EQ(wait(store_.read(slot)), std::nullopt);
    // The slot is already empty: a second removal has to succeed quietly, as an exception here
    // would fail the test.
    wait(store_.remove(slot));
}

TEST_F(CredentialStoreTest, RefusesUnknownSlotNamesBeforeTheHost)
{
    for (const QString &slot : {QStringLiteral("mail.account.") + kId + QStringLiteral(".database_key.v2"),
                                databaseKeySlot(kId) + QLatin1Char(' '),
                                QStringLiteral("mail.corvane.identity_session.v3")}) {
        // wait() sits inside the lambda, so the error is caught whether the call throws at once or
        // its result carries it.
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.read(slot)); }), QStringLiteral("Unknown Mail credential slot"));
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.write(slot, QStringLiteral("v"))); }),
                  QStringLiteral("Unknown Mail credential slot"));
        EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.remove(slot)); }),
                  QStringLiteral("Unknown Mail credential slot"));
    }
    EXPECT_EQ(host_.calls(), baseCalls_);
}

TEST_F(CredentialStoreTest, ValuesAreLimitedBy2560Utf8Bytes)
{
    struct Case {
        QString value;
        bool fits;
    };
    // The limit counts UTF-8 bytes, not characters: "a" takes one byte and "秘" three, so 852 of
    // them and "ab" make 852 * 3 + 2. The boundary lies between 2560 and 2561. A null string is
    // refused too, with the same message although it has no bytes.
    const Case cases[] = {
        {QString(2560, QLatin1Char('a')), true},
        {QString(852, QChar(u'秘')) + QStringLiteral("ab"), true}, // 2558 bytes
        {QString(2561, QLatin1Char('a')), false},
        {QString(1000, QChar(u'秘')), false}, // 3000 bytes, far below any character limit
        {QString(), false},
    };
    const QString slot = kIdentitySessionSlot;
    for (const auto &c : cases) {
        // Taken anew for each case, because the accepted values before it have already raised the
        // count.
        const int before = host_.calls();
        if (c.fits) {
            wait(store_.write(slot, c.value));
            EXPECT_EQ(wait(store_.read(slot)), c.value);
        } else {
            EXPECT_EQ(messageOf<ArgumentError>([&] { wait(store_.write(slot, c.value)); }),
                      QStringLiteral("Credential exceeds Windows secure slot limit"));
            EXPECT_EQ(host_.calls(), before) << "an oversized value must never reach the host";
        }
    }
}

TEST_F(CredentialStoreTest, HostFailuresReachTheCallerUnchanged)
{
    // Takes the place of the fixture's host on this channel. Set-up has finished by now, so its
    // removals still went to the working one.
    messenger_.setHandler(kLocalCredentialsChannel, [](const QString &, const QVariant &) {
        return MethodReply::error(QStringLiteral("secure_store_unavailable"), QStringLiteral("Credential Manager unavailable"));
    });
    try {
        wait(store_.read(kIdentitySessionSlot));
        FAIL() << "expected a platform error";
    } catch (const PlatformError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("secure_store_unavailable"));
        EXPECT_EQ(error.message(), QStringLiteral("Credential Manager unavailable"));
    }
}

} // namespace
