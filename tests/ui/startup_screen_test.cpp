/*
 * Opens the application's real window during start-up and checks it two ways: through the
 * properties of named QML items and through the pixels of a grabbed image. A test prepares the
 * stores, handlers and preferences first, then calls makeApp() and show(). Where start-up is to
 * run on, startup().firstFrameShown() follows. Time limits are crossed by advancing the fixture's
 * clock, while drawing is waited for with settleFrames(), so pixel checks come after it or after a
 * wait on the item concerned.
 */
#include "startup/startup_fixture.h"
#include "ui/screen_fixture.h"

#include "l10n/mail_strings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>

#include <atomic>

namespace corvane::testing {
namespace {

using StartupScreenTest = ScreenTest;

TEST_F(StartupScreenTest, TheStartUpScreenInEveryStateThemeAndLanguage)
{
    const QString folder = QStringLiteral(CORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const char *const states[] = {"loading", "slow", "failed"};
    for (const char *state : states) {
        for (const bool dark : {false, true}) {
            for (const char *language : {"zh", "en", "ja"}) {
                SCOPED_TRACE(std::string(state) + (dark ? " dark " : " light ") + language);
                const QByteArray which(state);
                // The view goes first because its root item was given a plain pointer to the
                // application; the other order would leave live QML over a destroyed object.
                view_.reset();
                app_.reset();
                settle();
                // The outgoing store's gate is opened while the fixture still holds that store,
                // since the next line replaces it.
                displayStore_->gate.open();
                displayStore_ = std::make_shared<GatedKeyValueStore>(preferences_);
                // A gated store keeps start-up unfinished for "loading" and "slow". For "failed"
                // the store has to answer, so that the failing repository is what ends start-up.
                displayStore_->gated = which != "failed";
                repositoryFails_ = which == "failed";
                setDarkDesktop(dark);
                makeApp();
                // Set before show() builds the QML, so the first frame is already in this
                // language.
                MailLanguageScope::instance().setLanguage(QString::fromUtf8(language));
                show();
                startup().firstFrameShown();
                if (which == "slow")
                    clock_.advance(std::chrono::seconds(10));
                if (which == "failed") {
                    ASSERT_TRUE(QTest::qWaitFor([&] { return startup().failed(); }, patience));
                }
                settleFrames();
                // Only the pass that advanced the clock by ten seconds may count as slow, and none
                // of the three states may have finished loading.
                ASSERT_EQ(startup().slow(), which == "slow");
                ASSERT_FALSE(startup().loaded());

                const QImage image = view_->grabWindow();
                const QString name = QStringLiteral("startup-%1-%2-%3.png")
                                         .arg(QString::fromUtf8(state), dark ? u"dark" : u"light",
                                              QString::fromUtf8(language));
                EXPECT_TRUE(image.save(folder + u'/' + name)) << name.toStdString();

                const MailPalette palette{dark};
                // Exact comparison works because settleFrames() has waited for the page colour to
                // arrive. In a 720 by 520 image the two probes are (2, 2) and (718, 518).
                EXPECT_EQ(image.pixel(2, 2), palette.page().rgb());
                EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), palette.page().rgb());
                EXPECT_EQ(item("startupMessage")->property("text").toString(), startup().message());
                EXPECT_EQ(item("startupTitle")->property("text").toString(),
                          mailText(QStringLiteral("栎川邮箱"), QString::fromUtf8(language)));
                EXPECT_EQ(isShown(item("startupProgress")), which != "failed");
                // The title and the message are the two texts counted here in every state;
                // checkTexts() also fails when they are cut or overlap.
                EXPECT_EQ(checkTexts(), 2);

                // Centred: the icon on the window's middle line, the content around its middle.
                const QRectF icon = sceneRectOf(item("startupIcon"));
                EXPECT_NEAR(icon.center().x(), view_->width() / 2.0, 1.0);
                EXPECT_NEAR(sceneRectOf(item("startupContent")).center().y(), view_->height() / 2.0, 1.0);
                // The icon is drawn in the accent colour.
                bool accent = false;
                // The scan ends at the first match, since both loops test `accent`. Each channel
                // may differ by up to 11, which allows for smoothed edges: an accent channel of
                // 100 accepts 89 to 111.
                for (int y = int(icon.top()); y < int(icon.bottom()) && !accent; ++y) {
                    for (int x = int(icon.left()); x < int(icon.right()) && !accent; ++x)
                        accent = qAbs(qRed(image.pixel(x, y)) - palette.accent().red()) < 12 &&
                                 qAbs(qBlue(image.pixel(x, y)) - palette.accent().blue()) < 12 &&
                                 qAbs(qGreen(image.pixel(x, y)) - palette.accent().green()) < 12;
                }
                EXPECT_TRUE(accent);
            }
        }
    }
}

TEST_F(StartupScreenTest, TheShellTakesOverInTheChosenThemeAndLanguage)
{
    connect(QStringLiteral("a@example.com"));
    connect(QStringLiteral("b@example.com"));
    // Both preferences are stored before makeApp(), so the theme and language checked below come
    // from what start-up reads back.
    wait(preferences_->writeString(QStringLiteral("mail.ui.theme"), QStringLiteral("dark")));
    wait(preferences_->writeString(QStringLiteral("mail.ui.language"), QStringLiteral("ja")));
    makeApp();
    show();
    EXPECT_TRUE(findItem(root(), QStringLiteral("startupScreen")));
    // Forgets the calls made while connecting the accounts, so that the refreshes counted below
    // date from the first frame onwards. Two accounts are connected, hence at least two.
    adapter_->calls.clear();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItem(root(), QStringLiteral("mailShell")) != nullptr; }, patience));
    waitIdle();
    settleFrames();
    EXPECT_FALSE(findItem(root(), QStringLiteral("startupScreen")));
    EXPECT_EQ(item("listTitle")->property("text").toString(),
              mailText(QStringLiteral("统一收件箱"), QStringLiteral("ja")));
    EXPECT_EQ(view_->grabWindow().pixel(2, 2), MailPalette{true}.page().rgb());
    EXPECT_GE(refreshes(), 2) << "the shell asks for a refresh once shown";

    // A language chosen in the running app reaches the visible texts at once.
    MailLanguageScope::instance().changeLanguage(QStringLiteral("en"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return item("listTitle")->property("text").toString() ==
                   mailText(QStringLiteral("统一收件箱"), QStringLiteral("en"));
        }, patience));
}

// The ring keeps turning while start-up works, without drawing the window more often than sixty
// times a second: under software rendering nothing else holds the frames back, and every frame
// drawn is processor time taken from opening the accounts. Under reduced motion it stands still.
TEST_F(StartupScreenTest, TheProgressRingTurnsAtMostSixtyFramesASecond)
{
    // Holding the store back keeps the start-up screen, and with it the ring, in place for the
    // whole measurement.
    displayStore_->gated = true;
    makeApp();
    show();
    startup().firstFrameShown();
    settleFrames();
    ASSERT_FALSE(startup().loaded());
    QQuickItem *ring = item("startupRing");
    ASSERT_TRUE(ring);

    // With a threaded render loop frameSwapped is emitted on the render thread, and the direct
    // connection runs the lambda there, so the counter is atomic.
    std::atomic<int> frames = 0;
    const auto counting = QObject::connect(
        view_.get(), &QQuickWindow::frameSwapped, view_.get(), [&] { ++frames; }, Qt::DirectConnection);
    const qreal before = ring->rotation();
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::qWait(500);
    // Read before the clock, so a frame swapped between the two lines adds time but no count, and
    // the limit cannot be missed through that gap.
    const int drawn = frames;
    const qint64 ms = elapsed.elapsed();
    QObject::disconnect(counting);
    EXPECT_NE(ring->rotation(), before);
    EXPECT_GE(drawn, 2);
    // A wait of exactly 500 ms allows 60 * 500 / 1000 + 6 = 36 frames; the 6 absorbs uneven
    // timing.
    EXPECT_LE(drawn, 60 * ms / 1000 + 6) << drawn << " frames in " << ms << " ms";

    MailMotion::instance().setAnimationsDisabled(true);
    settleFrames();
    const qreal still = ring->rotation();
    QTest::qWait(200);
    EXPECT_EQ(ring->rotation(), still);
    // MailMotion is one shared instance, so the setting would otherwise carry over into later
    // tests.
    MailMotion::instance().setAnimationsDisabled(false);
}

TEST_F(StartupScreenTest, SwitchingTheAppearanceFadesThePageIntoTheNewTheme)
{
    makeApp();
    show();
    startup().firstFrameShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app_->loaded(); }, patience));
    settleFrames();
    ASSERT_EQ(root()->property("color").value<QColor>(), MailPalette{false}.page());

    QElapsedTimer elapsed;
    elapsed.start();
    app_->setAppearance(QStringLiteral("dark"));
    QTest::qWait(40);
    const QColor early = root()->property("color").value<QColor>();
    // A busy machine may have let the whole transition pass already.
    if (elapsed.elapsed() < 150) {
        EXPECT_NE(early, MailPalette{true}.page()) << "the change is animated";
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return root()->property("color").value<QColor>() == MailPalette{true}.page(); }, patience));
    settleFrames();
    // The property reaching its final value does not prove a repaint; the grabbed pixel does.
    EXPECT_EQ(view_->grabWindow().pixel(2, 2), MailPalette{true}.page().rgb());
}

TEST_F(StartupScreenTest, F11AndEscapeReachTheWindowChannelAndARefusalShowsTheSnackBar)
{
    QStringList calls;
    // Installed before makeApp(), and it refuses each call, so both keys must be forwarded even
    // though the first one was turned down.
    messenger_.setHandler(kWindowChannel, [&](const QString &method, const QVariant &) {
        calls.append(method);
        return MethodReply::error(QStringLiteral("window_unavailable"), QStringLiteral("Window mode change failed"));
    });
    makeApp();
    show();
    QTest::keyClick(view_.get(), Qt::Key_F11);
    QTest::keyClick(view_.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, patience));
    EXPECT_EQ(calls, QStringList({QStringLiteral("toggleFullscreen"), QStringLiteral("exitFullscreen")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(item("snackBar")); }, patience));
    EXPECT_EQ(item("snackText")->property("text").toString(),
              QStringLiteral("暂时无法切换窗口模式，请使用窗口标题栏。"));
    settleFrames();
    // The snack bar's text joins the two of the start-up screen, which is still up because the
    // first frame was never reported.
    EXPECT_EQ(checkTexts(), 3);
    EXPECT_TRUE(view_->grabWindow().save(QStringLiteral(CORVANE_SCREENSHOT_DIR "/startup-snackbar-light-zh.png")));
    // The snack bar's time runs on the test clock, so four seconds pass without waiting for them.
    clock_.advance(std::chrono::seconds(4));
    settle();
    EXPECT_FALSE(isShown(item("snackBar")));
}

} // namespace
} // namespace corvane::testing
