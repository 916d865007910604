// Parsing of IP socket addresses, strictly and without name resolution, the same on every system.
#include <charconv>
#include <vector>

#include "platform/tcp.hpp"

namespace kiv::platform {
namespace {

// Compares against ASCII '0' to '9' directly, so any other byte, including a negative char, is not
// a digit.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Dotted decimal a.b.c.d, each 0 to 255 without leading zeros (which some readers take as octal).
std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    // Each pass takes one part's digits off the front of `text`. The scan stops after four digits
    // so that a run like 1234 is seen as too long without reading on.
    for (std::size_t part = 0; part < 4; ++part) {
        std::size_t length = 0;
        while (length < text.size() && length < 4 && is_digit(text[length])) ++length;
        // Rejects an empty part, more than three digits, and a leading zero on a longer part: "0"
        // passes, "01" and "00" do not.
        if (length == 0 || length > 3 || (length > 1 && text[0] == '0')) return std::nullopt;
        unsigned value = 0;
        // The digits are already checked, so from_chars cannot fail here. Three digits can still
        // reach 999, hence the range check.
        std::from_chars(text.data(), text.data() + length, value);
        if (value > 255) return std::nullopt;
        out[part] = static_cast<std::uint8_t>(value);
        text.remove_prefix(length);
        // A dot must follow each of the first three parts and none is taken after the fourth.
        if (part < 3) {
            if (text.empty() || text[0] != '.') return std::nullopt;
            text.remove_prefix(1);
        }
    }
    // Anything left after the fourth part makes the whole text invalid: for 1.2.3.4.5 the leftover
    // is ".5".
    if (!text.empty()) return std::nullopt;
    return out;
}

std::optional<unsigned> parse_hex_group(std::string_view group) {
    // One to four hex digits, so the value fits in 16 bits. The end check rejects a stray
    // character, as in "12g4", and from_chars on an unsigned target takes no sign.
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
    if (error != std::errc() || end != group.data() + group.size()) return std::nullopt;
    return value;
}

// RFC 4291 text: eight groups, at most one "::", and an optional dotted IPv4 tail.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
    // `head` gets the bytes written before "::", `tail` the bytes after it. Without "::", every
    // byte goes to `head`.
    std::vector<std::uint8_t> head, tail;
    bool compressed = false;
    if (const auto gap = text.find("::"); gap != std::string_view::npos) {
        // A second "::" rejects the text. ":::" is caught too, because a second "::" is found one
        // place after the first.
        if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
        compressed = true;
    }
    // Splits a side on single colons and turns each group into two bytes, high byte first. Only
    // the last group of a side allowed to end in IPv4 may be dotted, and it adds four bytes.
    auto parse_side = [](std::string_view side, std::vector<std::uint8_t>& bytes,
                         bool may_end_in_ipv4) {
        // An empty side is fine: "::1" has an empty head, "1::" an empty tail, "::" both.
        // Uncompressed empty text leaves `head` empty, and the size check then rejects it.
        if (side.empty()) return true;
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = side.find(':', start);
            const std::string_view group =
                side.substr(start, colon == std::string_view::npos ? colon : colon - start);
            if (colon == std::string_view::npos && may_end_in_ipv4 &&
                group.find('.') != std::string_view::npos) {
                const auto v4 = parse_ipv4(group);
                if (!v4) return false;
                bytes.insert(bytes.end(), v4->begin(), v4->end());
                return true;
            }
            const auto value = parse_hex_group(group);
            if (!value) return false;
            bytes.push_back(static_cast<std::uint8_t>(*value >> 8));
            bytes.push_back(static_cast<std::uint8_t>(*value & 0xFF));
            if (colon == std::string_view::npos) return true;
            start = colon + 1;
        }
    };
    if (compressed) {
        const auto gap = text.find("::");
        if (!parse_side(text.substr(0, gap), head, false) ||
            !parse_side(text.substr(gap + 2), tail, true))
            return std::nullopt;
        // Both sides together may hold at most 14 bytes, leaving "::" at least one zero group.
        // Seven groups around "::" pass; eight fail.
        if (head.size() + tail.size() > 14)
            return std::nullopt;  // "::" stands for at least one group
    } else {
        // Without "::" there must be exactly 16 bytes: eight groups, or six groups plus a dotted
        // tail (12 + 4).
        if (!parse_side(text, head, true) || head.size() != 16) return std::nullopt;
    }
    std::array<std::uint8_t, 16> out{};
    std::copy(head.begin(), head.end(), out.begin());
    // `tail` is copied flush against the end and the bytes between stay zero. For "1::2", bytes
    // 0-1 are 00 01 and bytes 14-15 are 00 02.
    std::copy(tail.begin(), tail.end(), out.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // At most five digits with no sign or spaces. Leading zeros pass, so "00080" is 80, and 65536
    // to 99999 fail the range check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    for (const char c : text)
        if (!is_digit(c)) return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    SocketAddress address;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const auto ip = parse_ipv6(text.substr(1, close - 1));
        const auto port = parse_port(text.substr(close + 2));
        if (!ip || !port) return std::nullopt;
        address.family = SocketAddress::Family::V6;
        address.bytes = *ip;
        address.port = *port;
        return address;
    }
    // Splits at the last colon. An unbracketed IPv6 address leaves colons in the left part, and
    // parse_ipv4 rejects it.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto ip = parse_ipv4(text.substr(0, colon));
    const auto port = parse_port(text.substr(colon + 1));
    if (!ip || !port) return std::nullopt;
    // `family` keeps its default V4, and bytes 4 to 15 stay zero.
    std::copy(ip->begin(), ip->end(), address.bytes.begin());
    address.port = *port;
    return address;
}

std::string to_string(const SocketAddress& address) {
    std::string text;
    if (address.family == SocketAddress::Family::V4) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (i) text += '.';
            text += std::to_string(address.bytes[i]);
        }
        text += ':';
        text += std::to_string(address.port);
        return text;
    }
    // Each group is written in lowercase hex with no leading zeros and no "::" compression, so ::1
    // prints as [0:0:0:0:0:0:0:1]:port, which parse_socket_address reads back.
    static const char* hex = "0123456789abcdef";
    text = "[";
    for (std::size_t i = 0; i < 16; i += 2) {
        if (i) text += ':';
        const unsigned group =
            (static_cast<unsigned>(address.bytes[i]) << 8u) | address.bytes[i + 1];
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (group >> shift) & 0xFu;
            // `shift > 0` always keeps the last digit, so a zero group prints "0"; 0x00a0 prints
            // "a0".
            if (leading && digit == 0 && shift > 0) continue;
            leading = false;
            text += hex[digit];
        }
    }
    return text + "]:" + std::to_string(address.port);
}

}  // namespace kiv::platform
