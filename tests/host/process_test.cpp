// The host's process-wide guards: crash dumps refused, and one running program per profile.
#include "platform/platform.h"
#include "single_instance.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// Runs `body` in a child process and gives its exit status: whatever it changes about the
// process stays there.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CrashDumpTest, TheProcessIsNeitherDumpableNorGivenACoreFile)
{
    const int failed = inChild([] {
        host::keepOutOfCrashDumps();
        rlimit core{};
        if (::prctl(PR_GET_DUMPABLE) != 0)
            return 1;
        if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0)
            return 2;
        return 0;
    });
    EXPECT_EQ(failed, 0) << "1: still dumpable, 2: core files allowed";
}

class SingleInstanceTest : public TempDirTest {
protected:
    QString root() const { return path(QStringLiteral("data/CORVANE/Mail/mail-v1")); }
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheFirstForItsWindowAndEnds)
{
    host::SingleInstance first(root());
    ASSERT_TRUE(first.claim());
    EXPECT_EQ(fileMode(root()), 0700);
    QSignalSpy asked(&first, &host::SingleInstance::windowRequested);

    for (int start = 1; start <= 2; ++start) {
        host::SingleInstance later(root());
        EXPECT_FALSE(later.claim());
        ASSERT_TRUE(asked.size() >= start || asked.wait(30000)) << "start " << start;
    }
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(SingleInstanceTest, TheProfileIsFreeOnceItsProgramHasEnded)
{
    {
        host::SingleInstance first(root());
        ASSERT_TRUE(first.claim());
    }
    host::SingleInstance next(root());
    EXPECT_TRUE(next.claim());

    // Another profile never waits for this one.
    host::SingleInstance elsewhere(path(QStringLiteral("other/mail-v1")));
    EXPECT_TRUE(elsewhere.claim());
}

TEST_F(SingleInstanceTest, ALockLeftByAKilledProgramDoesNotHoldTheProfile)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    const QString lock = QDir(root()).filePath(QStringLiteral("instance.lock"));
    // A child takes the lock and ends without letting it go, as a killed program would.
    ASSERT_EQ(inChild([&lock] {
                  QLockFile held(lock);
                  if (!held.tryLock(0))
                      return 1;
                  ::_exit(0);
              }),
              0);
    ASSERT_TRUE(QFileInfo::exists(lock));

    host::SingleInstance restarted(root());
    EXPECT_TRUE(restarted.claim());
}

} // namespace
