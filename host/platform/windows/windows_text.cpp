/*
 * Converts between UTF-16 and UTF-8 with the Windows API in two passes: the first asks for the
 * size, the second fills a string of exactly that size. Both directions follow the same steps.
 */
#include "windows_text.h"

#include <windows.h>

namespace corvane::host {

std::optional<std::string> utf16ToUtf8(std::wstring_view text)
{
    // The API reports a length of zero as an error, so empty text is answered here, with an empty
    // string and not with nothing.
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    // For "é", one UTF-16 unit, the first pass gives 2, so two bytes are reserved.
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                            size, nullptr, nullptr) != size)
        return std::nullopt;
    return out;
}

std::optional<std::wstring> utf8ToUtf16(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                            size) != size)
        return std::nullopt;
    return out;
}

} // namespace corvane::host
