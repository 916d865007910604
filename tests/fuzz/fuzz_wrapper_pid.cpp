// parse_wrapper_pid agrees with the rule written out another way: white space around, an
// optional '+', decimal digits (any number of leading zeros) of a value up to 4294967295.
#include "fuzz/fuzz_target.hpp"
#include "owl/doctor_checks.hpp"
#include "platform/utf8.hpp"

namespace kiv::fuzz {
namespace {

std::optional<std::uint32_t> by_the_rule(std::string_view text) {
    text = platform::trim_unicode_whitespace(text);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    if (text.size() > 10 || (text.size() == 10 && text > "4294967295")) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<std::uint32_t>(value);
}

}  // namespace

void fuzz_one(std::string_view data) {
    require(parse_wrapper_pid(data) == by_the_rule(data), "the parser follows the rule");
}

}  // namespace kiv::fuzz
