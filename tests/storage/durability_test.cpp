/*
 * Checks when the account database's log writes are synced to disk. SetUp registers a pass-through
 * SQLite VFS above "unix", stacks the sqlite3mc cipher layer on it and makes that stack the
 * default, so databases opened without naming a VFS run through it. Writes and syncs leave tagged
 * entries in the process-wide g_events before they are forwarded. The test clears that list, makes
 * one database call and compares the positions of the entries.
 */
#include "support/database_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A pass-through file layer right above the operating system's that records every write and
// sync of the database and its log, so the order in which data reaches the disk can be checked.
// The encryption layer is stacked on top of it, as it is on the plain file layer in the app.
std::vector<std::string> g_events;

// SQLite allocates szOsFile bytes per open file and passes them around as a sqlite3_file pointer.
// This header fills the front and the lower layer's file object follows it, so `base` must stay
// the first member for the casts to hold.
struct RecordingFile {
    sqlite3_file base;
    const char *kind;
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

RecordingFile *rec(sqlite3_file *file) { return reinterpret_cast<RecordingFile *>(file); }

int xClose(sqlite3_file *f) { return rec(f)->real()->pMethods->xClose(rec(f)->real()); }
int xRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return rec(f)->real()->pMethods->xRead(rec(f)->real(), b, n, o); }
// The entry is added before forwarding, so it records the order of calls even if the lower write
// fails.
int xWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    g_events.push_back(std::string("write:") + rec(f)->kind);
    return rec(f)->real()->pMethods->xWrite(rec(f)->real(), b, n, o);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 s) { return rec(f)->real()->pMethods->xTruncate(rec(f)->real(), s); }
int xSync(sqlite3_file *f, int flags)
{
    g_events.push_back(std::string("sync:") + rec(f)->kind);
    return rec(f)->real()->pMethods->xSync(rec(f)->real(), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *s) { return rec(f)->real()->pMethods->xFileSize(rec(f)->real(), s); }
int xLock(sqlite3_file *f, int l) { return rec(f)->real()->pMethods->xLock(rec(f)->real(), l); }
int xUnlock(sqlite3_file *f, int l) { return rec(f)->real()->pMethods->xUnlock(rec(f)->real(), l); }
int xCheckReservedLock(sqlite3_file *f, int *r) { return rec(f)->real()->pMethods->xCheckReservedLock(rec(f)->real(), r); }
int xFileControl(sqlite3_file *f, int op, void *a) { return rec(f)->real()->pMethods->xFileControl(rec(f)->real(), op, a); }
int xSectorSize(sqlite3_file *f) { return rec(f)->real()->pMethods->xSectorSize(rec(f)->real()); }
int xDeviceCharacteristics(sqlite3_file *f) { return rec(f)->real()->pMethods->xDeviceCharacteristics(rec(f)->real()); }
int xShmMap(sqlite3_file *f, int i, int sz, int e, void volatile **p) { return rec(f)->real()->pMethods->xShmMap(rec(f)->real(), i, sz, e, p); }
int xShmLock(sqlite3_file *f, int o, int n, int fl) { return rec(f)->real()->pMethods->xShmLock(rec(f)->real(), o, n, fl); }
void xShmBarrier(sqlite3_file *f) { rec(f)->real()->pMethods->xShmBarrier(rec(f)->real()); }
int xShmUnmap(sqlite3_file *f, int d) { return rec(f)->real()->pMethods->xShmUnmap(rec(f)->real(), d); }

// Version 2 includes the shared-memory calls that WAL mode needs, but not the memory-mapping pair,
// which stays null.
const sqlite3_io_methods kRecordingMethods = {
    2, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
    xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, nullptr, nullptr};

sqlite3_vfs *g_below = nullptr;
// SQLite keeps the pointer it is given at registration, so this struct needs static lifetime.
sqlite3_vfs g_recording;

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    RecordingFile *recording = rec(file);
    recording->kind = (flags & SQLITE_OPEN_WAL) ? "wal" : (flags & SQLITE_OPEN_MAIN_DB) ? "db" : "other";
    const int rc = g_below->xOpen(g_below, name, recording->real(), flags, outFlags);
    // After a failed open SQLite still calls xClose if pMethods is set. Copying a null from the
    // lower file keeps the forwarding xClose from running on a file without methods.
    recording->base.pMethods = recording->real()->pMethods ? &kRecordingMethods : nullptr;
    return rc;
}

class DurabilityTest : public TempDirTest {
protected:
    void SetUp() override
    {
        previousDefault_ = sqlite3_vfs_find(nullptr);
        // Registrations last as long as the process, so a later test finds the name and skips this
        // part.
        if (!sqlite3_vfs_find("recording")) {
            g_below = sqlite3_vfs_find("unix");
            ASSERT_NE(g_below, nullptr);
            g_recording = *g_below;
            g_recording.zName = "recording";
            // Room for both objects: with a 16-byte header, a lower size of 120 gives 136.
            g_recording.szOsFile = static_cast<int>(sizeof(RecordingFile)) + g_below->szOsFile;
            g_recording.xOpen = xOpen;
            ASSERT_EQ(sqlite3_vfs_register(&g_recording, 0), SQLITE_OK);
            ASSERT_EQ(sqlite3mc_vfs_create("recording", 0), SQLITE_OK);
        }
        sqlite3_vfs *encryptedOverRecording = sqlite3_vfs_find("multipleciphers-recording");
        ASSERT_NE(encryptedOverRecording, nullptr);
        // Registering a VFS a second time is allowed and here just makes it the default.
        sqlite3_vfs_register(encryptedOverRecording, 1);
    }
    void TearDown() override { sqlite3_vfs_register(previousDefault_, 1); }

    sqlite3_vfs *previousDefault_ = nullptr;

    // Returns the position of the latest match, or -1 if there is none. For write:wal, sync:wal,
    // write:wal it gives 2 for the write and 1 for the sync, which shows a write left unsynced.
    static long lastIndexOf(const char *event)
    {
        for (long i = static_cast<long>(g_events.size()) - 1; i >= 0; --i) {
            if (g_events[static_cast<std::size_t>(i)] == event)
                return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(DurabilityTest, ClaimIsOnDiskBeforeItReportsSuccessAndOtherWritesAreNotSynced)
{
    {
        auto db = EncryptedAccountDatabase::createNew(path(QStringLiteral("mail.db")), testKey());
        db->saveMailboxes({Mailbox{QStringLiteral("inbox"), QString(), QStringLiteral("INBOX"), QStringLiteral("收件箱"),
                                   MailboxKind::inbox}});
        const LocalDraft d = draft(QStringLiteral("d"), 1);
        db->saveDraft(d);
        db->enqueueDraft(d, QStringLiteral("q"), QStringLiteral("k"), at(0), OutboxState::ready, at(0));

        // Drops the entries from creation and set-up, so the checks see one commit alone.
        g_events.clear();
        db->saveMessage(message(QStringLiteral("m1"), 1));
        EXPECT_NE(lastIndexOf("write:wal"), -1) << "the layer sees the log";
        EXPECT_EQ(lastIndexOf("sync:wal"), -1) << "ordinary commits are not synced one by one";

        g_events.clear();
        ASSERT_TRUE(db->claimOutboxItem(QStringLiteral("q"), OutboxState::ready, at(1)));
        const long write = lastIndexOf("write:wal");
        const long sync = lastIndexOf("sync:wal");
        // Without this, a sync at index 0 would beat a missing write's -1 and the next check would
        // pass.
        ASSERT_NE(write, -1);
        EXPECT_GT(sync, write) << "the claim's log frames are synced before the claim returns";

        g_events.clear();
        db->saveMessage(message(QStringLiteral("m2"), 2));
        EXPECT_EQ(lastIndexOf("sync:wal"), -1) << "later commits are back to normal speed";
        db->close();
    }
}
