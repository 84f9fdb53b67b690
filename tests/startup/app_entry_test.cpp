// The app library's entry point with a host that reads the desktop's settings from its platform:
// both settings are followed from before the first frame, and the window takes the page colour.
#include "channel/channel_messenger.h"
#include "design/mail_motion.h"
#include "design/mail_tokens.h"
#include "main/app_main.h"
#include "support/fake_platform_desktop.h"

#include <QQuickView>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AppEntryTest, FollowsTheHostsPlatformDesktopFromTheStart)
{
    testing::FakePlatformDesktop platform;
    platform.dark = true;
    platform.animationsOff = true;
    MailMotion &motion = MailMotion::instance();
    {
        ChannelMessenger messenger;
        QQuickView view;
        ASSERT_TRUE(startCorvaneApp(view, messenger, {}, &platform));
        // The appearance is "system" until the preferences are read: the platform's dark mode.
        EXPECT_TRUE(MailTheme::instance().dark());
        EXPECT_EQ(view.color(), QColor(0x00, 0x00, 0x00));
        EXPECT_TRUE(motion.reduced());

        platform.dark = false;
        platform.animationsOff = false;
        platform.tell();
        EXPECT_FALSE(MailTheme::instance().dark());
        EXPECT_EQ(view.color(), QColor(0xFF, 0xFF, 0xFF));
        // Not shown: the renderer is not known, so only the setting counts.
        EXPECT_FALSE(motion.reduced());
    }
    // The host's platform outlives the window.
    platform.dark = true;
    platform.tell();
}

} // namespace
} // namespace corvane
