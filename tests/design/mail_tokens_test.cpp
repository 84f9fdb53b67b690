/*
 * Fixes the exact colours of the light and dark palettes, the choice between them, and their
 * delivery to QML. The palette tests work on plain values, while the last one compiles a small QML
 * object and switches the shared theme under it. That theme outlives the test, so the test sets it
 * before reading and leaves it light.
 */
#include "design/mail_tokens.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

TEST(MailPaletteTest, TokensHoldTheirExactColours)
{
    const struct {
        const char *name;
        QColor (MailPalette::*token)() const;
        // The top byte is opacity: frost is 0xBD, about 74 percent, in light and 0x3D, about 24
        // percent, in dark.
        QRgb light;
        QRgb dark;
    } tokens[] = {
        {"page", &MailPalette::page, 0xFFFFFFFF, 0xFF000000},
        {"strong text", &MailPalette::strongText, 0xFF11141A, 0xFFF4F6F8},
        {"secondary text", &MailPalette::secondaryText, 0xFF687078, 0xFF92959E},
        {"accent", &MailPalette::accent, 0xFF315F88, 0xFF8BC7F2},
        {"accent tint", &MailPalette::accentTint, 0xFFDCEBF7, 0xFF23415A},
        {"frost", &MailPalette::frost, 0xBDECF0F3, 0x3DDEE8EE},
        {"hairline", &MailPalette::hairline, 0x12000000, 0x30FFFFFF},
        {"pane divider", &MailPalette::paneDivider, 0xFFD6DADF, 0xFF35383D},
        {"gold", &MailPalette::gold, 0xFFD7AD67, 0xFFD7AD67},
        {"error", &MailPalette::error, 0xFFB42318, 0xFFFFA5A5},
        {"on accent", &MailPalette::onAccent, 0xFFFFFFFF, 0xFF000000},
        {"selected row", &MailPalette::selectedRow, 0x5ADCEBF7, 0x5A23415A},
        {"highlight", &MailPalette::highlight, 0x0E11141A, 0x0EF4F6F8},
        {"scroll bar", &MailPalette::scrollBar, 0x9B687078, 0x9B92959E},
    };
    for (const auto &t : tokens) {
        // Compared with rgba() because rgb() would report every colour as opaque and hide a wrong
        // alpha.
        EXPECT_EQ((MailPalette{false}.*t.token)().rgba(), t.light) << t.name;
        EXPECT_EQ((MailPalette{true}.*t.token)().rgba(), t.dark) << t.name;
    }
}

TEST(MailPaletteTest, SystemAppearanceFollowsThePlatform)
{
    // The platform flag is set against the explicit choices here, to show that they override it;
    // only the system choice passes it through.
    EXPECT_FALSE(mailThemeIsDark(MailAppearance::light, true));
    EXPECT_TRUE(mailThemeIsDark(MailAppearance::dark, false));
    EXPECT_TRUE(mailThemeIsDark(MailAppearance::system, true));
    EXPECT_FALSE(mailThemeIsDark(MailAppearance::system, false));
}

TEST(MailThemeTest, QmlBindingsFollowTheActiveTheme)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import CorvaneMail
        QtObject {
            property var page: MailTheme.page
            property var accent: MailTheme.accent
            property string font: MailTheme.fontFamily
        })",
                      QUrl(QStringLiteral("qrc:/theme.qml")));
    // Creation returns null when the QML does not compile or the module is not found, and the
    // caller owns the object otherwise.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();

    MailTheme::instance().setDark(false);
    EXPECT_EQ(object->property("page").value<QColor>().rgba(), 0xFFFFFFFFu);
    // The object already exists, so the new colours can reach it only if its bindings are
    // evaluated again on the theme's change.
    MailTheme::instance().setDark(true);
    EXPECT_EQ(object->property("page").value<QColor>().rgba(), 0xFF000000u);
    EXPECT_EQ(object->property("accent").value<QColor>().rgba(), 0xFF8BC7F2u);
    EXPECT_EQ(object->property("font").toString(), u"TarnNotoSansSC");
    MailTheme::instance().setDark(false);
}

} // namespace
} // namespace corvane
