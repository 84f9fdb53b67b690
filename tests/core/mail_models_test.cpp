/*
 * Pins down the small rules that stored and displayed mail data depend on: enumerator spellings,
 * local time labels, id and address shapes, and how failures compare. Most checks run through
 * tables that pair an input with a literal expectation, so changing a stored name or a format
 * fails here. The time tests also change the process-wide time zone through a scoped object, which
 * has to be alive while a label is made and puts the old zone back afterwards.
 */
#include "core/mail_failure.h"
#include "support/qt_printers.h"
#include "core/mail_models.h"
#include "core/mail_view_records.h"
#include "identity/corvane_account_client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>

using namespace corvane;

namespace {

// Every enumerator with the name it is stored and sent by. The names come from this table, not
// from the enumeration's own, so a misspelt or reordered name shows.
template <typename E>
void expectSpellings(std::initializer_list<std::pair<E, const char *>> spellings)
{
    // The loop below sees only the rows passed in, so the count is what exposes an enumerator that
    // has a name but no row here.
    EXPECT_EQ(spellings.size(), EnumNames<E>::names.size()) << "every enumerator has a spelling here";
    for (const auto &[value, spelling] : spellings) {
        EXPECT_EQ(enumName(value), QLatin1String(spelling));
        EXPECT_EQ(enumFromName<E>(QString::fromLatin1(spelling)), value) << spelling;
    }
    EXPECT_EQ(enumFromName<E>(u"nonsense"), std::nullopt);
    EXPECT_EQ(enumFromName<E>(u""), std::nullopt);
}

// The process's local time zone, a POSIX TZ rule, while this lives.
class LocalZone {
public:
    // Both members are read before the variable is overwritten. The flag is needed because an
    // unset TZ and an empty one both give an empty array, yet they must be restored differently.
    explicit LocalZone(const char *rule) : saved_(qgetenv("TZ")), wasSet_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", rule);
        tzset();
    }
    ~LocalZone()
    {
        if (wasSet_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        // Changing the variable alone is not enough: the C library's zone state has to be
        // refreshed too, or later tests could still see this zone.
        tzset();
    }
    // A copy would restore the environment a second time, possibly while another zone is in force.
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

private:
    QByteArray saved_;
    bool wasSet_;
};

QDateTime utc(const char *iso)
{
    // Despite the name, an offset in the text is honoured: "19:15:00-05:00" is the instant 00:15
    // UTC on the next day. Text that cannot be parsed gives an invalid time, which the label test
    // rules out before using it.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

} // namespace

TEST(MailModels, TimeLabelIsTheLocalMinute)
{
    // POSIX rules count offsets westwards, so CST-8 is eight hours ahead of UTC: 16:00 on 31
    // December becomes midnight on 1 January. The rule <-0330>3:30 is three and a half hours
    // behind, taking 02:00 on 1 March back to 22:30 on 28 February. The EST5EDT rows differ by
    // summer time: noon UTC is 08:00 in July and 07:00 in January.
    const struct {
        const char *zone;
        QDateTime receivedAt;
        const char *label;
    } cases[] = {
        {"UTC0", utc("2026-01-31T08:15:00Z"), "2026-01-31 08:15"},
        {"CST-8", utc("2026-01-31T00:15:59.999Z"), "2026-01-31 08:15"}, // cut, never rounded up
        {"CST-8", utc("2026-12-31T16:00:00Z"), "2027-01-01 00:00"},
        {"<-0330>3:30", utc("2026-03-01T02:00:00Z"), "2026-02-28 22:30"},
        {"EST5EDT,M3.2.0,M11.1.0", utc("2026-07-01T12:00:00Z"), "2026-07-01 08:00"},
        {"EST5EDT,M3.2.0,M11.1.0", utc("2026-01-01T12:00:00Z"), "2026-01-01 07:00"},
        // A time read with the sender's own offset is still shown in local time.
        {"CST-8", utc("2026-01-30T19:15:00-05:00"), "2026-01-31 08:15"},
        // Before 1970 a part of a second still belongs to the second before.
        {"UTC0", utc("1969-12-31T23:59:59.500Z"), "1969-12-31 23:59"},
        {"CST-8", utc("1960-06-30T15:59:59.999Z"), "1960-06-30 23:59"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.receivedAt.isValid()) << c.label;
        const LocalZone zone(c.zone);
        EXPECT_EQ(mailTimeLabel(c.receivedAt), QLatin1String(c.label)) << c.zone;
        // A second opinion from Qt's own conversion: the first 16 characters of
        // "2026-01-31T08:15:00" end at the minute, and the T becomes a space.
        EXPECT_EQ(mailTimeLabel(c.receivedAt),
                  c.receivedAt.toLocalTime().toString(Qt::ISODate).left(16).replace(QLatin1Char('T'), QLatin1Char(' ')))
            << c.zone << " as Qt shows local time";
    }
    EXPECT_EQ(mailTimeLabel(QDateTime()), QString());
}

TEST(MailModels, TimeLabelsOfOneListUseTheZoneOfTheirMaking)
{
    const QDateTime time = utc("2026-07-01T12:00:00Z");
    // Optional so that one zone can end before the next begins. If two overlapped, the later one
    // would save the earlier one's rule as the value to restore.
    std::optional<LocalZone> zone;
    zone.emplace("CST-8");
    // Made while CST-8 is in force, which is why noon UTC reads as 20:00 below.
    const MailTimeLabels labels;
    EXPECT_EQ(labels.label(time), "2026-07-01 20:00");
    EXPECT_EQ(labels.label(utc("2026-12-31T16:00:00Z")), "2027-01-01 00:00");
    zone.reset();
    zone.emplace("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(MailTimeLabels().label(time), "2026-07-01 08:00") << "new labels read the zone again";
}

TEST(MailModels, EveryEnumeratorHasItsStoredSpelling)
{
    expectSpellings<MailboxKind>({{MailboxKind::inbox, "inbox"},
                                  {MailboxKind::sent, "sent"},
                                  {MailboxKind::drafts, "drafts"},
                                  {MailboxKind::archive, "archive"},
                                  {MailboxKind::trash, "trash"},
                                  {MailboxKind::spam, "spam"},
                                  {MailboxKind::custom, "custom"}});
    expectSpellings<MailCategory>({{MailCategory::primary, "primary"},
                                   {MailCategory::transactions, "transactions"},
                                   {MailCategory::social, "social"},
                                   {MailCategory::promotions, "promotions"}});
    // The last enumerator cannot share its stored name, because "delete" is a C++ keyword; the
    // table keeps that one difference fixed.
    expectSpellings<MailMutationType>({{MailMutationType::markRead, "markRead"},
                                       {MailMutationType::markUnread, "markUnread"},
                                       {MailMutationType::star, "star"},
                                       {MailMutationType::unstar, "unstar"},
                                       {MailMutationType::archive, "archive"},
                                       {MailMutationType::move, "move"},
                                       {MailMutationType::remove, "delete"}});
    expectSpellings<OutboxState>({{OutboxState::waitingUndo, "waitingUndo"},
                                  {OutboxState::waitingSchedule, "waitingSchedule"},
                                  {OutboxState::ready, "ready"},
                                  {OutboxState::waitingDevice, "waitingDevice"},
                                  {OutboxState::submitting, "submitting"},
                                  {OutboxState::retryableFailed, "retryableFailed"},
                                  {OutboxState::blockedAuth, "blockedAuth"},
                                  {OutboxState::submissionUnknown, "submissionUnknown"},
                                  {OutboxState::permanentFailed, "permanentFailed"},
                                  {OutboxState::sent, "sent"}});
    expectSpellings<MailFailureCode>({{MailFailureCode::authentication, "authentication"},
                                      {MailFailureCode::cancelled, "cancelled"},
                                      {MailFailureCode::configuration, "configuration"},
                                      {MailFailureCode::messageTooLarge, "messageTooLarge"},
                                      {MailFailureCode::network, "network"},
                                      {MailFailureCode::rejected, "rejected"},
                                      {MailFailureCode::staleMailbox, "staleMailbox"},
                                      {MailFailureCode::submissionUnknown, "submissionUnknown"},
                                      {MailFailureCode::timeout, "timeout"},
                                      {MailFailureCode::tls, "tls"},
                                      {MailFailureCode::unsupported, "unsupported"}});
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
    // Caught by reference to the base class, the failure keeps its full type, so the cast can
    // still reach the code. Catching by value would slice it, and the cast would throw.
    try {
        throw MailFailure(MailFailureCode::rejected);
    } catch (const CorvaneError &error) {
        EXPECT_EQ(dynamic_cast<const MailFailure &>(error).code(), MailFailureCode::rejected);
    }
}

TEST(MailModels, LocalAccountIdGrammar)
{
    // The shape is hexadecimal groups of 8, 4, 4, 4 and 12 digits in either case. The rejected
    // rows each break it in one way or another: no hyphens, a digit too few or too many, a letter
    // beyond f, a trailing line feed, path characters, or no text at all.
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

// Every check that a whole text has a shape: `^...$` would let one trailing line feed through,
// and with it a token into the Authorization header.
TEST(MailModels, ShapeChecksTakeTheWholeTextAndNoTrailingLineBreak)
{
    const struct {
        const char *name;
        std::function<bool(const QString &)> check;
        QString accepted;
    } checks[] = {
        {"session token", &CorvaneAccountClient::isTokenShaped, QString(64, QLatin1Char('a'))},
        {"second-factor code", &CorvaneAccountClient::isCodeShaped, QStringLiteral("123456")},
        {"mail address", &isMailAddressShaped, QStringLiteral("li@example.com")},
        {"local account id", &isLocalAccountId, QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b")},
    };
    for (const auto &row : checks) {
        // The unchanged sample has to pass first; otherwise the rejections below could come from a
        // bad sample and not from the line break.
        EXPECT_TRUE(row.check(row.accepted)) << row.name;
        for (const QString &tail : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")})
            EXPECT_FALSE(row.check(row.accepted + tail)) << row.name;
        EXPECT_FALSE(row.check(QStringLiteral("\n") + row.accepted)) << row.name;
        // Here the line feed replaces the last character, so the length stays right: 63 letters
        // and a line feed still make 64. A check of length alone would accept it.
        EXPECT_FALSE(row.check(row.accepted.left(row.accepted.size() - 1) + QStringLiteral("\n"))) << row.name;
    }
}

TEST(MailModels, ViewMessageIdKeepsColonsInMessageIds)
{
    const QString account = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b");
    // Only the colon after the account separates the two parts. Splitting at the last one would
    // turn "INBOX:77:1234" into "1234"; a lone colon and an empty id are the extremes.
    for (const QString &messageId : {QStringLiteral("INBOX:77:1234"), QStringLiteral(":"), QStringLiteral("")}) {
        const QString viewId = viewMessageId(account, messageId);
        EXPECT_EQ(viewId, account + QLatin1Char(':') + messageId);
        EXPECT_EQ(messageIdFromViewId(account, viewId), messageId);
    }
}

TEST(MailModels, AbsentOrUnknownCategoryReadsAsPrimary)
{
    EXPECT_EQ(mailCategoryOrPrimary(std::nullopt), MailCategory::primary);
    // A valid mailbox kind but not a category, so it falls back like any unknown text.
    EXPECT_EQ(mailCategoryOrPrimary(QStringLiteral("archive")), MailCategory::primary);
    EXPECT_EQ(mailCategoryOrPrimary(QStringLiteral("social")), MailCategory::social);
}
