// Conversions between UTF-8 and Windows' UTF-16, strict or lossy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform {

// nullopt when the UTF-16 holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(const std::wstring& wide);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(const std::wstring& wide);
// Unpaired surrogates are encoded as if they were code points: bytes that are not valid UTF-8.
std::string utf16_to_wtf8(const std::wstring& wide);
// Each ill-formed UTF-8 sequence becomes U+FFFD.
std::wstring utf8_to_utf16_lossy(std::string_view text);
// nullopt when the text is not valid UTF-8.
std::optional<std::wstring> utf8_to_utf16(const std::string& text);

}  // namespace kiv::platform
