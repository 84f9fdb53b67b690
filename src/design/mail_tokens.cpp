/*
 * Derives the theme's colours from a single dark flag and publishes them, with the text scale,
 * through one shared object. No colour is stored: each palette call picks a literal or takes
 * another palette colour with a new alpha, so one themeChanged is enough for all of them after
 * setDark() flips the flag. mailThemeIsDark() only works out a flag and does not touch the theme.
 */
#include "design/mail_tokens.h"

#include <QJSEngine>

namespace corvane {
namespace {

QColor argb(QRgb value)
{
    // fromRgba keeps the top byte as alpha, which QColor's QRgb constructor ignores: 0x3DDEE8EE
    // gets alpha 61 of 255.
    return QColor::fromRgba(value);
}

QColor withAlpha(QColor colour, int alpha)
{
    // Replaces the alpha rather than scaling it; the colour came by value, so the caller's stays
    // as it was.
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

QColor MailPalette::page() const { return argb(dark ? 0xFF000000 : 0xFFFFFFFF); }
QColor MailPalette::strongText() const { return argb(dark ? 0xFFF4F6F8 : 0xFF11141A); }
QColor MailPalette::secondaryText() const { return argb(dark ? 0xFF92959E : 0xFF687078); }
QColor MailPalette::accent() const { return argb(dark ? 0xFF8BC7F2 : 0xFF315F88); }
QColor MailPalette::accentTint() const { return argb(dark ? 0xFF23415A : 0xFFDCEBF7); }
QColor MailPalette::frost() const { return argb(dark ? 0x3DDEE8EE : 0xBDECF0F3); }
QColor MailPalette::hairline() const { return argb(dark ? 0x30FFFFFF : 0x12000000); }
QColor MailPalette::paneDivider() const { return argb(dark ? 0xFF35383D : 0xFFD6DADF); }
// The same in both themes.
QColor MailPalette::gold() const { return argb(0xFFD7AD67); }
QColor MailPalette::error() const { return argb(dark ? 0xFFFFA5A5 : 0xFFB42318); }
QColor MailPalette::onAccent() const { return argb(dark ? 0xFF000000 : 0xFFFFFFFF); }
QColor MailPalette::selectedRow() const { return withAlpha(accentTint(), 90); }
QColor MailPalette::highlight() const { return withAlpha(strongText(), 14); }
QColor MailPalette::scrollBar() const { return withAlpha(secondaryText(), 155); }

bool mailThemeIsDark(MailAppearance appearance, bool platformPrefersDark)
{
    switch (appearance) {
    case MailAppearance::light:
        return false;
    case MailAppearance::dark:
        return true;
    // Leaves the switch for the platform's answer below, which also serves a value outside the
    // enumerators.
    case MailAppearance::system:
        break;
    }
    return platformPrefersDark;
}

MailTheme &MailTheme::instance()
{
    static MailTheme theme;
    return theme;
}

MailTheme *MailTheme::create(QQmlEngine *, QJSEngine *)
{
    MailTheme *theme = &instance();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void MailTheme::setDark(bool dark)
{
    if (dark == palette_.dark)
        return;
    palette_.dark = dark;
    Q_EMIT themeChanged();
}

void MailTheme::setTextScale(double scale)
{
    if (scale == textScale_)
        return;
    textScale_ = scale;
    Q_EMIT textScaleChanged();
}

} // namespace corvane
