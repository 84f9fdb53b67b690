#include "channel_call.h"
#include "main_window.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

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
    EXPECT_EQ(view.size(), QSize(1280, 720));
    EXPECT_EQ(view.position(), QPoint(10, 10));
    EXPECT_EQ(view.color(), QColor(0xF4, 0xF1, 0xEA));
}

TEST_F(MainWindowTest, NeverSmallerThanItsMinimumClientArea)
{
    QQuickView &view = window_.view();
    EXPECT_EQ(view.minimumSize(), QSize(480, 360));
    view.resize(200, 100);
    QTest::qWait(50);
    EXPECT_GE(view.width(), 480);
    EXPECT_GE(view.height(), 360);
}

TEST_F(MainWindowTest, FullscreenToggledTwiceRestoresTheWindow)
{
    QQuickView &view = window_.view();
    view.setGeometry(QRect(40, 50, 900, 600));
    QTRY_COMPARE(view.geometry(), QRect(40, 50, 900, 600));
    const Qt::WindowFlags flags = view.flags();

    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("isFullscreen"), ok(true)));
    QTRY_COMPARE(view.geometry(), view.screen()->geometry());
    EXPECT_TRUE(view.flags().testFlag(Qt::FramelessWindowHint));

    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("isFullscreen"), ok(false)));
    QTRY_COMPARE(view.geometry(), QRect(40, 50, 900, 600));
    EXPECT_EQ(view.flags(), flags);

    EXPECT_TRUE(matches(window("toggleFullscreen"), ok()));
    EXPECT_TRUE(matches(window("exitFullscreen"), ok()));
    QTRY_COMPARE(view.geometry(), QRect(40, 50, 900, 600));
    EXPECT_TRUE(matches(window("exitFullscreen"), ok()));
    EXPECT_EQ(view.geometry(), QRect(40, 50, 900, 600));
}

} // namespace
