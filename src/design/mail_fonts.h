#pragma once

#include <QString>

namespace corvane {

// Makes the family every screen names, "TarnNotoSansSC", resolve to Noto Sans CJK SC and makes
// it the application's default font. Called once at start, after the GUI application exists.
// False when no Noto Sans CJK face could be loaded (text then falls back to the system's fonts).
bool registerMailFonts();

// The face behind the theme's family.
inline QString mailFontFace()
{
    return QStringLiteral("Noto Sans CJK SC");
}

} // namespace corvane
