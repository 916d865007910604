// UTF-8 validation, repair and white-space trimming.
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Utf8, ValidatesAgainstTheWellFormedTable) {
    // Each case pairs an input with whether it should be accepted; the lone lead byte and lone
    // continuation byte check that incomplete sequences are rejected.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xef\xbf\xbf", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xc0\xaf", false},          // overlong
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\x80", false},
        {"\xc3", false},
        {"\xef\xbb\xbf", true},  // a BOM is a valid character
    };
    // PrintToString puts the escaped input into the failure message, so a failing case shows which
    // bytes were checked.
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(platform::is_valid_utf8(text), valid) << testing::PrintToString(text);
}

TEST(Utf8, RepairReplacesEachMaximalBadSubpart) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(platform::to_valid_utf8("ok\xc3\xa9"), "ok\xc3\xa9");
    EXPECT_EQ(platform::to_valid_utf8("a\xe2\x82z"),
              "a" + fffd + "z");  // one truncated sequence, one mark
    // Two stray continuation bytes cannot join, so each becomes its own mark.
    EXPECT_EQ(platform::to_valid_utf8("\x80\x80"), fffd + fffd);
    // The second byte is outside the range allowed after this lead byte, so all three bytes are
    // rejected separately, giving three marks.
    EXPECT_EQ(platform::to_valid_utf8("\xed\xa0\x80"), fffd + fffd + fffd);
    // A four-byte sequence missing only its last byte is one maximal bad subpart, so it gets one
    // mark.
    EXPECT_EQ(platform::to_valid_utf8("\xf0\x9f\xa6"), fffd);
}

TEST(Utf8, TrimRemovesExactlyTheUnicodeWhiteSpaceSet) {
    const std::string space_set =
        "\t\n\v\f\r \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9"
        "\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80";
    // The set is placed on both ends while the inner space survives, so only leading and trailing
    // runs are removed.
    EXPECT_EQ(platform::trim_unicode_whitespace(space_set + "hi there" + space_set), "hi there");
    // Input made entirely of white space trims to an empty string.
    EXPECT_EQ(platform::trim_unicode_whitespace(space_set), "");
    EXPECT_EQ(platform::trim_unicode_whitespace("  hi\n"), "hi");
    // Not White_Space: zero width space U+200B, BOM U+FEFF, U+001C.
    EXPECT_EQ(platform::trim_unicode_whitespace("\xe2\x80\x8b"), "\xe2\x80\x8b");
    EXPECT_EQ(platform::trim_unicode_whitespace("\xef\xbb\xbf"), "\xef\xbb\xbf");
    EXPECT_EQ(platform::trim_unicode_whitespace("\x1c"), "\x1c");
}

}  // namespace
}  // namespace kiv
