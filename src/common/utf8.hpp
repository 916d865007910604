// UTF-8 text helpers: validation, lossy repair, and trimming of Unicode white space.
//
// kiv's text is UTF-8 throughout. Bytes from outside (file names, environment values on POSIX,
// messages) may not be; to_valid_utf8 repairs them so that every record and report stays valid.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

bool is_valid_utf8(std::string_view text);

// Replaces each maximal ill-formed subsequence with U+FFFD, as Unicode recommends.
std::string to_valid_utf8(std::string_view text);

// Strips characters with the Unicode White_Space property from both ends of valid UTF-8 text:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. Inner white space stays.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kiv
