#pragma once

#include <windows.h>

namespace corvane::host {

// Apps are in the dark mode ("AppsUseLightTheme" is 0); an unreadable value means light.
bool appsUseDarkMode();

// The user switched Windows' client-area animations off; an unreadable setting means on.
bool clientAreaAnimationsOff();

// Whether a message that reaches a top-level window says that one of the two settings above
// may have changed: the app colour mode is announced as "ImmersiveColorSet", the animations
// setting by its own system-parameter code.
bool isAppearanceChange(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace corvane::host
