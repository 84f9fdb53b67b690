/*
 * Checks a store that keeps mail account display hints and account bindings as one JSON text under
 * a single preference key. The tests reach that entry from both sides, through save and load and
 * directly through the preferences, so they can compare the exact text written and plant text that
 * save would refuse. The store is given a function that opens the preferences and calls it on
 * first use. Limits are tested at their edges: 20 hints, 100 bindings and 65536 bytes pass, one
 * more fails.
 */
#include "platform/mail_account_display_store.h"

#include "core/errors.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using corvane::testing::wait;

namespace {

// Must be the key the store itself uses: tests read and plant the entry under it without going
// through the store.
const QString kKey = QStringLiteral("mail.ui.account_display.v2");
const QString kAccount = QStringLiteral("8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6");

// n numbers the hint in hexadecimal: 7 gives 00000007-0000-4000-8000-000000000007, and 10 gives an
// id with the letter a, needed where case matters.
MailAccountDisplayHint hint(int n, QString name = QStringLiteral("工作"))
{
    MailAccountDisplayHint hint;
    hint.localMappingId = QString::asprintf("%08x-0000-4000-8000-%012x", n, n);
    hint.providerType = QStringLiteral("163");
    hint.maskedEmail = QStringLiteral("z***@163.com");
    hint.displayName = std::move(name);
    hint.sortOrder = n;
    hint.visualColor = QStringLiteral("#315F88");
    return hint;
}

QList<MailAccountDisplayHint> hints(int count)
{
    QList<MailAccountDisplayHint> list;
    for (int i = 0; i < count; ++i)
        list.append(hint(i));
    return list;
}

// Values are the ids of hint(i). bindings(100) saved next to hints(20) points past the last hint,
// and the store accepts that: a binding need not name a listed hint.
QMap<QString, QString> bindings(int count)
{
    QMap<QString, QString> map;
    for (int i = 0; i < count; ++i)
        map.insert(QString::asprintf("%08x-1111-4111-8111-%012x", i, i), hint(i).localMappingId);
    return map;
}

// The caller names the expected error type because it cannot be deduced. An exception of another
// type passes through and fails the test, and success gives a marker, so it can be expected just
// like a message.
template <typename Error>
QString failureOf(QCoro::Task<void> task)
{
    try {
        wait(std::move(task));
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

class MailAccountDisplayStoreTest : public corvane::testing::TempDirTest {
protected:
    QString file() const { return path(QStringLiteral("config/preferences.json")); }
    std::shared_ptr<KeyValueStore> preferences() const { return FileKeyValueStore::open(file()); }
    // Captures the fixture, so a store made with it must not outlive the test. While the store
    // holds the preferences, the helpers get the same instance and see the same values.
    MailAccountDisplayStore::StoreOpener opener() const
    {
        return [this] { return preferences(); };
    }
    std::optional<QString> stored() const { return wait(preferences()->readString(kKey)); }
    void putStored(const QString &text) const { wait(preferences()->writeString(kKey, text)); }
};

// Drops the loaded record to get the void task that failureOf takes. The store must live until the
// task has finished.
QCoro::Task<void> loadOnly(MailAccountDisplayStore *store)
{
    auto loading = store->load();
    co_await std::move(loading);
}

} // namespace

TEST_F(MailAccountDisplayStoreTest, NothingStoredLoadsEmpty)
{
    MailAccountDisplayStore store(opener());
    EXPECT_EQ(wait(store.load()), MailAccountDisplay{});
}

TEST_F(MailAccountDisplayStoreTest, SavedHintsAndBindingsLoadBackInOrder)
{
    QList<MailAccountDisplayHint> saved{hint(7, QStringLiteral("Home")), hint(3)};
    saved[1].localMappingId = saved[1].localMappingId.toUpper();
    const QMap<QString, QString> bound{{kAccount, hint(7).localMappingId}};
    {
        MailAccountDisplayStore store(opener());
        wait(store.save(saved, bound));
    }
    // The whole text is compared, so key order, the list order 7 before 3 and the unescaped 工作 are
    // part of the format.
    EXPECT_EQ(stored(),
              QStringLiteral(R"({"hints":[{"local_mapping_id":"00000007-0000-4000-8000-000000000007","provider_type":"163",)"
                             R"("masked_email":"z***@163.com","display_name":"Home","sort_order":7,"visual_color":"#315F88"},)"
                             R"({"local_mapping_id":"00000003-0000-4000-8000-000000000003","provider_type":"163",)"
                             R"("masked_email":"z***@163.com","display_name":"工作","sort_order":3,"visual_color":"#315F88"}],)"
                             R"("bindings":{"8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6":"00000007-0000-4000-8000-000000000007"}})"));

    MailAccountDisplayStore later(opener());
    const MailAccountDisplay loaded = wait(later.load());
    EXPECT_EQ(loaded.hints, saved);
    EXPECT_EQ(loaded.bindings, bound);

    // Saving again replaces the entry.
    wait(later.save(hints(20), bindings(100)));
    // The record lists bindings before hints, the reverse of save's arguments.
    EXPECT_EQ(wait(later.load()), (MailAccountDisplay{bindings(100), hints(20)}));
}

TEST_F(MailAccountDisplayStoreTest, ARefusedSaveWritesNothing)
{
    MailAccountDisplayHint badColour = hint(1);
    badColour.visualColor = QStringLiteral("315F88");
    // 10 is a in hexadecimal, so upper case gives different text for the same id; with hint(1)
    // nothing would change.
    MailAccountDisplayHint sameIdOtherCase = hint(10);
    sameIdOtherCase.localMappingId = sameIdOtherCase.localMappingId.toUpper();
    QMap<QString, QString> badValue{{kAccount, QStringLiteral("not-a-mapping-id")}};
    QMap<QString, QString> badKey{{QStringLiteral("zhang@163.com"), hint(1).localMappingId}};

    const struct {
        const char *name;
        QList<MailAccountDisplayHint> hints;
        QMap<QString, QString> bindings;
        const char *message;
    } cases[] = {
        {"21 hints", hints(21), {}, "Invalid Zoviv Irir document"},
        {"bad colour", {hint(0), badColour}, {}, "Account display hint invalid"},
        {"mapping id twice, other case", {hint(10), sameIdOtherCase}, {}, "Duplicate account hint"},
        {"binding to a name", hints(1), badValue, "Invalid display mapping"},
        {"binding of an address", hints(1), badKey, "Invalid display mapping"},
        {"101 bindings", hints(1), bindings(101), "Invalid display mapping"},
    };
    MailAccountDisplayStore store(opener());
    // A valid entry goes in first, so that a refused save that wrote or cleared anything would
    // show.
    wait(store.save(hints(2), bindings(2)));
    const std::optional<QString> before = stored();
    for (const auto &c : cases) {
        EXPECT_EQ(failureOf<FormatError>(store.save(c.hints, c.bindings)), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }
}

TEST_F(MailAccountDisplayStoreTest, StoredEntriesThatAreRefused)
{
    const std::string hint0 = hint(0).toJson().dump();
    std::string tooManyBindings = "{";
    for (int i = 0; i < 101; ++i)
        tooManyBindings += (i ? "," : "") + QString::asprintf(R"("%08x-1111-4111-8111-%012x":"%08x-0000-4000-8000-%012x")", i, i, i, i).toStdString();
    tooManyBindings += "}";
    std::string twentyOne = "[";
    for (int i = 0; i < 21; ++i)
        twentyOne += (i ? "," : "") + hint(i).toJson().dump();
    twentyOne += "]";
    const std::string goodBinding = R"({"8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6": "00000000-0000-4000-8000-000000000000"})";

    // Among the bad ids, one is a digit short and one ends in g, which is not hexadecimal.
    const struct {
        std::string text;
        // Null where the load must succeed.
        const char *message;
    } cases[] = {
        {"not json", "Malformed JSON text"},
        {R"(["hints"])", "Malformed JSON text"},
        {R"({"bindings": {}})", "Invalid Zoviv Irir document"},
        {R"({"hints": {}, "bindings": {}})", "Invalid Zoviv Irir document"},
        {R"({"hints": )" + twentyOne + R"(, "bindings": {}})", "Invalid Zoviv Irir document"},
        {R"({"hints": [{"local_mapping_id": "x"}], "bindings": {}})", "Account display fields rejected"},
        {R"({"hints": [)" + hint0 + "," + hint0 + R"(], "bindings": {}})", "Duplicate account hint"},
        {R"({"hints": [], "bindings": )" + tooManyBindings + "}", "Invalid display mapping"},
        {R"({"hints": [], "bindings": {"8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6": "00000000-0000-4000-8000-00000000000"}})",
         "Invalid display mapping"},
        {R"({"hints": [], "bindings": {"8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6": "00000000-0000-4000-8000-00000000000g"}})",
         "Invalid display mapping"},
        {R"({"hints": [], "bindings": {"8d3e0f7a-1b2c-4d5e-8f90-a1b2c3d4e5f6": 1}})", "Invalid display mapping"},
        {R"({"hints": [], "bindings": {"zhang": "00000000-0000-4000-8000-000000000000"}})", "Invalid display mapping"},
        {R"({"hints": [], "bindings": []})", "Invalid display mapping"},
        {R"({"hints": []})", "Invalid display mapping"},
        // Hints are checked before bindings.
        {R"({"hints": [1], "bindings": []})", "Account hint invalid"},
        {R"({"hints": [], "bindings": )" + goodBinding + "}", nullptr},
        {R"({"hints": [], "bindings": {}, "later": true})", nullptr},
    };
    // One store serves every case, so load has to read the entry afresh each time rather than keep
    // the first result.
    MailAccountDisplayStore store(opener());
    for (const auto &c : cases) {
        putStored(QString::fromStdString(c.text));
        EXPECT_EQ(failureOf<FormatError>(loadOnly(&store)),
                  c.message ? QString::fromUtf8(c.message) : QStringLiteral("<no error>"))
            << c.text.substr(0, 120);
    }

    // A value stored with another type is no display entry either.
    wait(preferences()->writeBool(kKey, true));
    EXPECT_THROW(wait(store.load()), TypeError);
}

TEST_F(MailAccountDisplayStoreTest, StoredEntryOfAtMost65536Bytes)
{
    // Padding under a key that load ignores brings the entry to the limit exactly; "名" takes
    // three bytes in UTF-8.
    const QString head = QStringLiteral(R"({"hints": [], "bindings": {}, "pad": ")");
    const QString tail = QStringLiteral(R"("})");
    // head is 38 bytes and tail 2, leaving 65496: 21832 characters of three bytes and none of the
    // one-byte filler. The text is then only 21872 characters long, so a limit counted in
    // characters would let the longer one below pass too.
    const qsizetype room = 65536 - head.toUtf8().size() - tail.toUtf8().size();
    const QString pad = QString(room / 3, QChar(0x540D)) + QString(room % 3, QLatin1Char('a'));
    MailAccountDisplayStore store(opener());

    putStored(head + pad + tail);
    ASSERT_EQ(stored()->toUtf8().size(), 65536);
    EXPECT_EQ(wait(store.load()), MailAccountDisplay{});

    putStored(head + pad + QLatin1Char('a') + tail);
    EXPECT_EQ(failureOf<FormatError>(loadOnly(&store)), QStringLiteral("Display preferences too large"));
}

TEST_F(MailAccountDisplayStoreTest, PreferencesAreOpenedOnFirstUseAndAgainAfterAFailure)
{
    int opened = 0;
    // The opener reads this by reference, so pointing it elsewhere later takes effect at the next
    // opening.
    QString location = path(QStringLiteral("blocked/preferences.json"));
    {
        QFile blocker(path(QStringLiteral("blocked")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    MailAccountDisplayStore store([&] {
        ++opened;
        return FileKeyValueStore::open(location);
    });
    EXPECT_EQ(opened, 0);
    EXPECT_THROW(wait(store.load()), KeyValueStoreError);
    EXPECT_THROW(wait(store.save(hints(1), {})), KeyValueStoreError);
    // One opening for the load and one for the save: a failure is not remembered.
    EXPECT_EQ(opened, 2);

    location = file();
    wait(store.save(hints(1), {}));
    EXPECT_EQ(wait(store.load()).hints, hints(1));
    // The save opened the preferences a third time and the load reused them.
    EXPECT_EQ(opened, 3);
}
