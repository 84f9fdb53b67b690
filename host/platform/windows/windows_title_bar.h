#pragma once

#include <windows.h>

#include <optional>

namespace corvane::host {

// "AppsUseLightTheme" of the current user, or nothing when it cannot be read.
std::optional<DWORD> appsUseLightTheme();

// Dark title bar when apps use the dark mode (value 0); an unreadable value changes nothing.
std::optional<bool> darkTitleBarFor(std::optional<DWORD> appsUseLightTheme);

void applyTitleBarTheme(HWND window);

} // namespace corvane::host
