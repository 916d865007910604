// UTF-8 validation after the well-formed byte sequence table of the Unicode standard (table 3-7).
#include "platform/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kiv::platform {
namespace {

// Length of the well-formed sequence starting at text[at], or of the maximal ill-formed prefix
// there (as a negative number).
int sequence_length(std::string_view text, std::size_t at) {
    // Bytes are read as unsigned char so that comparisons against 0x80..0xF4 work where char is
    // signed.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // ASCII bytes stand alone as one-byte sequences.
    if (lead < 0x80) return 1;
    int length = 0;
    // Some leads narrow the range of the first continuation byte, which rules out overlong forms
    // and surrogates: after E0 it must be A0..BF, after ED 80..9F, after F0 90..BF, after F4
    // 80..8F; every other continuation byte stays within 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads C0, C1 and F5..FF, and any stray continuation byte, fall through to -1, so exactly one
    // byte is replaced.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead == 0xE0)
        length = 3, low = 0xA0;
    else if (lead == 0xED)
        length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
        length = 3;
    else if (lead == 0xF0)
        length = 4, low = 0x90;
    else if (lead == 0xF4)
        length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
        length = 4;
    else
        return -1;
    // i counts the bytes accepted so far, so returning -i gives the maximal ill-formed subpart: E1
    // 80 41 fails at i == 2 and yields -2, one U+FFFD for E1 80, and the A is then read on its
    // own.
    for (int i = 1; i < length; ++i) {
        const std::size_t pos = at + static_cast<std::size_t>(i);
        // A sequence cut off by the end of the text is ill-formed for the bytes it has.
        if (pos >= text.size()) return -i;
        const unsigned char b = byte(pos);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) return -i;
    }
    return length;
}

// Decodes the code point at text[at] of valid UTF-8 text.
char32_t decode(std::string_view text, std::size_t at, int length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    if (length == 1) return byte(at);
    // The lead keeps 7 - length payload bits: 0xFF >> 3 is 0x1F for two bytes, 0x0F for three,
    // 0x07 for four; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = byte(at) & (0xFFu >> (length + 1));
    for (int i = 1; i < length; ++i)
        cp = (cp << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
    return cp;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

// sequence_length yields at least one byte either way, so `at` always advances and a loop over
// decode_utf8 ends.
char32_t decode_utf8(std::string_view text, std::size_t& at) {
    const int length = sequence_length(text, at);
    if (length < 0) {
        at += static_cast<std::size_t>(-length);
        return 0xFFFD;
    }
    const char32_t cp = decode(text, at, length);
    at += static_cast<std::size_t>(length);
    return cp;
}

// Chooses the form by range alone: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// anything else four; C3 A9 for U+00E9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The size check comes first, which std::equal with three iterators needs so that it never reads
// past the end of b.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Empty text is valid; the scan stops at the first ill-formed subpart.
bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const int length = sequence_length(text, at);
        if (length < 0) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const int length = sequence_length(text, at);
        if (length > 0) {
            repaired.append(text.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            // The three-byte UTF-8 form of U+FFFD, so the result can outgrow the reserved size.
            repaired += "\xEF\xBF\xBD";
            at += static_cast<std::size_t>(-length);
        }
    }
    return repaired;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const int length = sequence_length(text, begin);
        // Ill-formed bytes count as non-space, so they end the leading trim.
        if (length < 0 || !is_white_space(decode(text, begin, length))) break;
        begin += static_cast<std::size_t>(length);
    }
    // end starts at begin so that empty text or text that is all white space yields an empty view.
    std::size_t end = begin;
    // Walk forward remembering where the last non-space character ended: UTF-8 is not
    // reliably decodable backwards through ill-formed bytes.
    for (std::size_t at = begin; at < text.size();) {
        const int length = sequence_length(text, at);
        const std::size_t step = static_cast<std::size_t>(length < 0 ? -length : length);
        // Ill-formed subparts are kept as content, so end moves past them too.
        if (length < 0 || !is_white_space(decode(text, at, length))) end = at + step;
        at += step;
    }
    return text.substr(begin, end - begin);
}

}  // namespace kiv::platform
