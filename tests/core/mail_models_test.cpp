#include "core/mail_failure.h"
#include "support/qt_printers.h"
#include "core/mail_models.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

template <typename E>
void expectNamesRoundTrip()
{
    for (std::size_t i = 0; i < EnumNames<E>::names.size(); ++i) {
        const auto value = static_cast<E>(i);
        EXPECT_EQ(enumFromName<E>(enumName(value)), value) << enumName(value).toStdString();
    }
    EXPECT_EQ(enumFromName<E>(u"nonsense"), std::nullopt);
    EXPECT_EQ(enumFromName<E>(u""), std::nullopt);
}

} // namespace

TEST(MailModels, EveryEnumerationRoundTripsByName)
{
    expectNamesRoundTrip<MailboxKind>();
    expectNamesRoundTrip<MailCategory>();
    expectNamesRoundTrip<MailMutationType>();
    expectNamesRoundTrip<OutboxState>();
    expectNamesRoundTrip<MailFailureCode>();
}

TEST(MailModels, NamesAreTheStoredSpellings)
{
    EXPECT_EQ(enumName(MailMutationType::remove), "delete");
    EXPECT_EQ(enumName(OutboxState::submissionUnknown), "submissionUnknown");
    EXPECT_EQ(enumName(MailFailureCode::messageTooLarge), "messageTooLarge");
    EXPECT_EQ(enumName(MailboxKind::inbox), "inbox");
    // Names are case-sensitive: a stored "Inbox" is not a kind.
    EXPECT_EQ(enumFromName<MailboxKind>(u"Inbox"), std::nullopt);
}

TEST(MailModels, FailuresAreToldApartOnlyByCode)
{
    EXPECT_STREQ(MailFailure(MailFailureCode::tls).what(), "MailFailure(tls)");
    EXPECT_EQ(MailFailure(MailFailureCode::staleMailbox).message(), "MailFailure(staleMailbox)");
    EXPECT_EQ(MailFailure(MailFailureCode::timeout), MailFailure(MailFailureCode::timeout));
    EXPECT_FALSE(MailFailure(MailFailureCode::timeout) == MailFailure(MailFailureCode::network));
    try {
        throw MailFailure(MailFailureCode::rejected);
    } catch (const CorvaneError &error) {
        EXPECT_EQ(dynamic_cast<const MailFailure &>(error).code(), MailFailureCode::rejected);
    }
}

TEST(MailModels, LocalAccountIdGrammar)
{
    const struct {
        const char *id;
        bool valid;
    } cases[] = {
        {"3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b", true},
        {"3F2B8C1E-9A4D-4E6F-8B2A-1C3D5E7F9A0B", true},
        {"3f2b8c1e9a4d4e6f8b2a1c3d5e7f9a0b", false},
        {"3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0", false},
        {"3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0bb", false},
        {"3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0g", false},
        {"3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b\n", false},
        {"../../etc-9a4d-4e6f-8b2a-1c3d5e7f9a0b", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLocalAccountId(QString::fromLatin1(c.id)), c.valid) << c.id;
}

TEST(MailModels, ViewMessageIdKeepsColonsInMessageIds)
{
    const QString account = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
    for (const QString &messageId : {QStringLiteral("INBOX:77:1234"), QStringLiteral(":"), QStringLiteral("")}) {
        const QString viewId = viewMessageId(account, messageId);
        EXPECT_EQ(viewId, account + QLatin1Char(':') + messageId);
        EXPECT_EQ(messageIdFromViewId(account, viewId), messageId);
    }
}

TEST(MailModels, AbsentOrUnknownCategoryReadsAsPrimary)
{
    EXPECT_EQ(mailCategoryOrPrimary(std::nullopt), MailCategory::primary);
    EXPECT_EQ(mailCategoryOrPrimary(QStringLiteral("archive")), MailCategory::primary);
    EXPECT_EQ(mailCategoryOrPrimary(QStringLiteral("social")), MailCategory::social);
}
