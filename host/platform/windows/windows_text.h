#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::host {

// Strict conversions: invalid input (a lone surrogate, a bad byte sequence) gives nothing.
std::optional<std::string> utf16ToUtf8(std::wstring_view text);
std::optional<std::wstring> utf8ToUtf16(std::string_view text);

} // namespace corvane::host
