/*
 * Turns two user settings of Windows into yes or no answers and spots the window message after
 * which they are worth asking again; nothing is cached between calls.
 */
#include "windows_appearance.h"

#include "windows_title_bar.h"

#include <cwchar>

namespace corvane::host {

bool appsUseDarkMode()
{
    const auto light = appsUseLightTheme();
    return light && *light == 0;
}

bool clientAreaAnimationsOff()
{
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return false;
    return !enabled;
}

bool isAppearanceChange(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SETTINGCHANGE)
        return false;
    if (wParam == SPI_SETCLIENTAREAANIMATION)
        return true;
    // The text is optional in this message, so null is ruled out before the compare.
    const auto *area = reinterpret_cast<const wchar_t *>(lParam);
    return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

} // namespace corvane::host
