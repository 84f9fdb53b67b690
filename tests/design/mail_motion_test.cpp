/*
 * Checks when the interface drops its animations and blur, and how the desktop's preferences for
 * dark colours and animations reach the app. Motion is reduced by either of two independent
 * reasons held in one shared object. The settings object takes its values from single portal
 * entries or from a platform object it follows, and it signals only when a value really changes.
 * Signal spies count those changes, so repeated or irrelevant input has to stay silent.
 */
#include "design/mail_desktop_settings.h"
#include "design/mail_motion.h"
#include "support/fake_platform_desktop.h"

#include <QDBusVariant>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MailMotionTest, EitherReasonReducesMotion)
{
    MailMotion &motion = MailMotion::instance();
    const struct {
        bool animationsDisabled;
        bool software;
        bool reduced;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    // Both reasons are set in every round because the shared object keeps its values from the
    // round before.
    for (const auto &c : cases) {
        motion.setAnimationsDisabled(c.animationsDisabled);
        motion.setSoftwareRenderer(c.software);
        EXPECT_EQ(motion.reduced(), c.reduced) << c.animationsDisabled << c.software;
        EXPECT_EQ(motion.blurSigma(), c.reduced ? 0.0 : 18.0);
        EXPECT_EQ(motion.glassMs(), c.reduced ? 0 : 180);
        EXPECT_EQ(motion.pressMs(), c.reduced ? 0 : 120);
    }
    motion.setAnimationsDisabled(false);
    motion.setSoftwareRenderer(false);

    // Created only after both reasons are cleared, so the signals of the loop above are not
    // counted. Across the four calls the combined state goes true, true, true, false, which makes
    // two changes.
    QSignalSpy changed(&motion, &MailMotion::changed);
    motion.setAnimationsDisabled(true);
    motion.setSoftwareRenderer(true); // already reduced: nothing changes for QML
    motion.setAnimationsDisabled(false);
    motion.setSoftwareRenderer(false);
    EXPECT_EQ(changed.size(), 2);
}

TEST(MailDesktopSettingsTest, FollowsThePortalsColourSchemeAndAnimations)
{
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    MailDesktopSettings settings;
    QSignalSpy dark(&settings, &MailDesktopSettings::prefersDarkChanged);
    QSignalSpy animations(&settings, &MailDesktopSettings::animationsDisabledChanged);
    EXPECT_FALSE(settings.prefersDark());
    EXPECT_FALSE(settings.animationsDisabled());

    // The steps build on one another: each row expects the state left by all rows so far, so
    // "other key" still has animations disabled. Values may come plain or inside one or two D-Bus
    // variants and must read the same.
    const struct {
        const char *name;
        QString group;
        const char *key;
        QVariant value;
        bool prefersDark;
        bool animationsDisabled;
    } steps[] = {
        {"prefer dark", appearance, "color-scheme", QVariant(1u), true, false},
        {"wrapped twice", appearance, "color-scheme", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u)))), false, false},
        {"no preference is light", appearance, "color-scheme", QVariant(0u), false, false},
        {"animations off", interface, "enable-animations", QVariant(false), false, true},
        {"other key", interface, "gtk-theme", QVariant(QStringLiteral("x")), false, true},
        {"not a bool", interface, "enable-animations", QVariant(QStringLiteral("yes")), false, true},
        {"animations on", interface, "enable-animations", QVariant::fromValue(QDBusVariant(true)), false, false},
    };
    for (const auto &step : steps) {
        settings.apply(step.group, QString::fromUtf8(step.key), step.value);
        EXPECT_EQ(settings.prefersDark(), step.prefersDark) << step.name;
        EXPECT_EQ(settings.animationsDisabled(), step.animationsDisabled) << step.name;
    }
    // Dark goes on and off again, and the later "no preference" changes nothing. Animations are
    // switched off and on once, with the string "yes" ignored in between.
    EXPECT_EQ(dark.size(), 2);
    EXPECT_EQ(animations.size(), 2);
}

TEST(MailDesktopSettingsTest, FollowsTheHostsPlatformAtOnceAndOnEveryChange)
{
    testing::FakePlatformDesktop platform;
    platform.dark = true;
    platform.animationsOff = true;
    auto settings = std::make_unique<MailDesktopSettings>();
    // The spies exist before following starts, so the first read counts as a change; the switch
    // back brings each total to two.
    QSignalSpy dark(settings.get(), &MailDesktopSettings::prefersDarkChanged);
    QSignalSpy animations(settings.get(), &MailDesktopSettings::animationsDisabledChanged);
    settings->follow(platform);
    // Read before anything is drawn: no wait for an answer.
    EXPECT_TRUE(settings->prefersDark());
    EXPECT_TRUE(settings->animationsDisabled());
    // The steps below depend on a registered watcher, so the test stops here if there is none.
    ASSERT_TRUE(platform.watched());

    platform.dark = false;
    platform.tell();
    EXPECT_FALSE(settings->prefersDark());
    EXPECT_TRUE(settings->animationsDisabled());
    platform.animationsOff = false;
    platform.tell();
    platform.tell(); // told again without a change: no signal
    EXPECT_FALSE(settings->animationsDisabled());
    EXPECT_EQ(dark.size(), 2);
    EXPECT_EQ(animations.size(), 2);

    // The host's platform may outlive the app's settings.
    settings.reset();
    // There is nothing left to compare: a callback still registered for the destroyed settings
    // would be run here and touch freed memory.
    platform.dark = true;
    platform.tell();
}

} // namespace
} // namespace corvane
