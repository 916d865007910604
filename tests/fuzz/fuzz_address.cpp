// parse_socket_address takes IP literals only, and what it takes writes back to text that parses
// to the same address.
#include "fuzz/fuzz_target.hpp"
#include "platform/tcp.hpp"

namespace kiv::fuzz {

void fuzz_one(std::string_view data) {
    const auto address = platform::parse_socket_address(data);
    if (!address) return;
    for (const char c : data)
        require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                    c == '.' || c == ':' || c == '[' || c == ']',
                "an address holds no other character (no names, no zones)");
    const std::string text = platform::to_string(*address);
    const auto again = platform::parse_socket_address(text);
    require(again.has_value(), "the written form parses");
    require(again->family == address->family && again->bytes == address->bytes &&
                again->port == address->port,
            "the written form is the same address");
    require(platform::to_string(*again) == text, "writing is stable");
}

}  // namespace kiv::fuzz
