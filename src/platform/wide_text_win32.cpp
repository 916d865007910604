// UTF-8 and UTF-16 conversions for the Win32 layer, written out so that unpaired surrogates are
// caught (WideCharToMultiByte would silently turn them into U+FFFD).
#include "platform/wide_text_win32.hpp"

#include "platform/utf8.hpp"

namespace kiv::platform {
namespace {

// What becomes of an unpaired surrogate: the conversion fails, it turns into U+FFFD, or it is
// encoded as if it were a code point (WTF-8), which no UTF-8 validator accepts.
enum class Unpaired { Fail, Replace, Encode };

std::optional<std::string> convert(const std::wstring& wide, Unpaired unpaired) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(wide[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
            const char32_t next = static_cast<char16_t>(wide[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unpaired == Unpaired::Fail) return std::nullopt;
            append_utf8(out, unpaired == Unpaired::Replace ? 0xFFFD : unit);
            continue;
        }
        append_utf8(out, unit);
    }
    return out;
}

}  // namespace

std::optional<std::string> utf16_to_utf8_strict(const std::wstring& wide) {
    return convert(wide, Unpaired::Fail);
}

std::string utf16_to_utf8_lossy(const std::wstring& wide) {
    return *convert(wide, Unpaired::Replace);
}

std::string utf16_to_wtf8(const std::wstring& wide) {
    return *convert(wide, Unpaired::Encode);
}

std::wstring utf8_to_utf16_lossy(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = decode_utf8(text, at);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (cp >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(cp);
        }
    }
    return wide;
}

std::optional<std::wstring> utf8_to_utf16(const std::string& text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    return utf8_to_utf16_lossy(text);
}

}  // namespace kiv::platform
