/*
 * Reads the user's light or dark choice for apps from the registry and carries it over to a
 * window's title bar. The value travels as an optional, so a failed reading is not mistaken for
 * either mode.
 */
#include "windows_title_bar.h"

#include <dwmapi.h>

namespace corvane::host {

namespace {
// Older SDK headers lack the name; the value is fixed by Windows.
constexpr DWORD kUseImmersiveDarkMode = 20;
} // namespace

std::optional<DWORD> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> darkTitleBarFor(std::optional<DWORD> lightTheme)
{
    if (!lightTheme)
        return std::nullopt;
    return *lightTheme == 0;
}

void applyTitleBarTheme(HWND window)
{
    const auto dark = darkTitleBarFor(appsUseLightTheme());
    if (!dark)
        return;
    // The attribute is read as a four-byte BOOL, so a C++ bool would have the wrong size.
    const BOOL enabled = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &enabled, sizeof(enabled));
}

} // namespace corvane::host
