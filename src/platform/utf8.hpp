// UTF-8 text helpers: validation, decoding and encoding, lossy repair, and trimming of Unicode
// white space. The one place where UTF-8 is taken apart or put together.
//
// kiv's text is UTF-8 throughout. Bytes from outside (file names, environment values on POSIX,
// messages) may not be; to_valid_utf8 repairs them so that every record and report stays valid.
#pragma once

#include <string>
#include <string_view>

namespace kiv::platform {

bool is_valid_utf8(std::string_view text);

/// The code point at text[at], moving `at` past it; for an ill-formed sequence U+FFFD, moving
/// `at` past its maximal ill-formed subpart. `at` must be before the end.
char32_t decode_utf8(std::string_view text, std::size_t& at);

/// Appends the UTF-8 form of `code_point`. A surrogate is encoded like any other value (the
/// bytes are then not valid UTF-8), which is what WTF-8 does with unpaired surrogates.
void append_utf8(std::string& out, char32_t code_point);

// Replaces each maximal ill-formed subsequence with U+FFFD, as Unicode recommends.
std::string to_valid_utf8(std::string_view text);

/// Whether two texts are equal when ASCII letters are compared without regard to case (other
/// bytes must match exactly).
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Strips characters with the Unicode White_Space property from both ends of valid UTF-8 text:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. Inner white space stays.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kiv::platform
