/*
 * Tests the host's main window on a real display: its title, colour, minimum size, full screen and
 * placement, and how the host program exits when the app fails to start. MainWindowTest needs a
 * display without a window manager, where frame and client area coincide, while WindowManagerTest
 * starts twm to tell the two apart. Geometry changes arrive through events, so they are read
 * through settled().
 */
#include "channel_call.h"
#include "design/mail_tokens.h"
#include "main_window.h"
#include "support/qt_printers.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The outer rectangle that results from the origin and size passed to create() in the tests.
const QRect kOuter(10, 10, 1280, 720);

// What `read` gives once it equals `expected`, or when a time limit has passed. The QTRY_ macros
// would report a mismatch to QTest's own result, which GoogleTest never sees.
template <typename Read, typename T>
T settled(Read read, const T &expected)
{
    // The result of the wait is dropped on purpose: the value is read again, so a timeout shows up
    // in the caller's EXPECT_ with the actual value.
    static_cast<void>(QTest::qWaitFor([&] { return read() == expected; }));
    return read();
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), {}));
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_.view()));
    }

    MethodReply window(const char *method)
    {
        return callChannel(window_.messenger(), kWindowChannel, QString::fromUtf8(method));
    }

    host::MainWindow window_;
};

TEST_F(MainWindowTest, OpensTitledAndPageColoured)
{
    QQuickView &view = window_.view();
    EXPECT_EQ(view.title(), QStringLiteral("栎川邮箱"));
    // No window manager draws a frame here: the outer and the client rectangle are one.
    EXPECT_EQ(view.frameGeometry(), kOuter);
    EXPECT_EQ(view.geometry(), kOuter);
    // The start-up screen is drawn in the desktop's theme, which is light here.
    EXPECT_EQ(view.color(), QColor(0xFF, 0xFF, 0xFF));
}

TEST_F(MainWindowTest, KeepsThePageColourOfTheThemeInUse)
{
    QQuickView &view = window_.view();
    MailTheme &theme = MailTheme::instance();
    // The theme is one object for the whole process, so the earlier setting is put back for the
    // tests that follow.
    const bool wasDark = theme.dark();
    theme.setDark(true);
    // Read without running events in between: the window must take the new colour before setDark
    // returns.
    EXPECT_EQ(view.color(), QColor(0x00, 0x00, 0x00));
    theme.setDark(false);
    EXPECT_EQ(view.color(), QColor(0xFF, 0xFF, 0xFF));
    theme.setDark(wasDark);
}

TEST_F(MainWindowTest, NeverSmallerThanItsMinimumClientArea)
{
    QQuickView &view = window_.view();
    EXPECT_EQ(view.minimumSize(), QSize(480, 360));
    view.resize(200, 100);
    // Gives the window system time to answer the resize, so that a late change to the small size
    // would be seen.
    QTest::qWait(50);
    EXPECT_GE(view.width(), 480);
    EXPECT_GE(view.height(), 360);
}

TEST_F(MainWindowTest, FullscreenToggledTwiceRestoresTheWindow)
{
    QQuickView &view = window_.view();
    const QRect placed(40, 50, 900, 600);
    const auto geometry = [&] { return view.geometry(); };
    view.setGeometry(placed);
    // The placement must have arrived before full screen starts, since it is what the window has
    // to return to.
    ASSERT_EQ(settled(geometry, placed), placed);
    const Qt::WindowFlags flags = view.flags();

    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("isFullscreen"), ok(true)));
    EXPECT_EQ(settled(geometry, view.screen()->geometry()), view.screen()->geometry());
    EXPECT_TRUE(view.flags().testFlag(Qt::FramelessWindowHint));

    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("isFullscreen"), ok(false)));
    EXPECT_EQ(settled(geometry, placed), placed);
    EXPECT_EQ(view.flags(), flags);

    // The second round leaves through exitFullscreen, which must restore the same placement;
    // called once more in a normal window, it must change nothing.
    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("exitFullscreen"), ok()));
    EXPECT_EQ(settled(geometry, placed), placed);
    EXPECT_TRUE(matches(window("exitFullscreen"), ok()));
    EXPECT_EQ(view.geometry(), placed);
}

TEST(HostProgramTest, ExitsWith1WhenTheAppCannotLoad)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_APP_THAT_CANNOT_LOAD));
    // Under AddressSanitizer the preloaded library comes before the sanitizer's own.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options are separated by colons, so existing ones are kept: a=1 becomes
    // a=1:verify_asan_link_order=0.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(CORVANE_MAIL_PROGRAM), {});
    ASSERT_TRUE(host.waitForFinished(30000)) << "the host went on without its app";
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 1);
}

// A small window manager that draws a title bar above each window and no border, so that the
// frame and the client area differ in a way that can be measured.
class WindowManagerTest : public corvane::testing::TempDirTest {
protected:
    void SetUp() override
    {
        const QString config = path(QStringLiteral("twmrc"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // RandomPlacement makes twm place new windows by itself; otherwise it would wait for
        // someone to position each one with the pointer.
        file.write("BorderWidth 0\nRandomPlacement\nNoGrabServer\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                   "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        manager_.setProcessEnvironment(environment);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        manager_.start(QStringLiteral("twm"), {QStringLiteral("-f"), config});
        ASSERT_TRUE(manager_.waitForStarted());
        // A started process is not yet a managing one: a window shown too early would come up
        // without a frame.
        ASSERT_TRUE(waitUntilManaging());
    }

    void TearDown() override
    {
        manager_.terminate();
        // Waits for the end, so that no later test finds the manager still drawing frames.
        manager_.waitForFinished();
    }

    // The manager is at work once a new window comes up inside a frame.
    bool waitUntilManaging()
    {
        // Each attempt shows a new window, which is gone again at the end of the round.
        for (int attempt = 0; attempt < 100; ++attempt) {
            QWindow probe;
            probe.resize(100, 100);
            probe.show();
            if (QTest::qWaitForWindowExposed(&probe) && !probe.frameMargins().isNull())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QProcess manager_;
};

TEST_F(WindowManagerTest, OriginAndSizeAreThoseOfTheOuterRectangle)
{
    host::MainWindow window;
    ASSERT_TRUE(window.create(QStringLiteral("栎川邮箱"), QPoint(10, 10), QSize(1280, 720), {}));
    window.show();
    QQuickView &view = window.view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(settled([&] { return view.frameGeometry(); }, kOuter), kOuter);
    const QMargins frame = view.frameMargins();
    EXPECT_GT(frame.top(), 0) << "the title bar is part of the outer rectangle";
    // With a title bar of 20 pixels, for example, the client area would start at (10, 30) and
    // measure 1280 by 700.
    EXPECT_EQ(view.geometry(), kOuter.marginsRemoved(frame));
}

} // namespace
