// The frame a message travels in over TCP, both directions: a 4-byte big-endian length, then the
// text. The text is the reply line "__REPLY_TO__:<from>\n" when there is a sender, then the
// message and a line feed.
//
// A reader takes at most one frame per connection and never trusts the length: one over its
// limit is refused before anything is allocated, and one cut short is an error, not a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/tcp.hpp"

namespace kiv {

inline constexpr std::string_view REPLY_PREFIX = "__REPLY_TO__:";
/// The largest text a reader takes by default: 16 MiB.
inline constexpr std::uint32_t FRAME_MAX_LENGTH = 16u << 20;

/// The frame's text: the reply line when `from` is not empty, then the text and a line feed.
std::string frame_text(std::string_view from, std::string_view text);

/// Writes one frame: the text's length as 4 bytes big-endian, then the text.
std::error_code write_frame(platform::Socket& connection, std::string_view from,
                            std::string_view text);

struct Frame {
    std::uint32_t length = 0;  // the 4-byte big-endian prefix
    std::string text;          // every byte after it
    std::string sender;        // the reply line's id, when the text starts with one
    std::string body;          // the text after the reply line, as sent (with its line feed)
};

/// Splits a frame's text into its sender and body.
Frame frame_from_text(std::string text);

enum class FrameError {
    Empty,     // the peer closed without sending a byte (the doctor's probe does that)
    TooLong,   // the length is over the limit; nothing of the text was read
    CutShort,  // the peer closed, or went quiet past the time limit, before the frame was whole
    Broken,    // the connection failed
};

/// Reads one frame. `quiet_limit` bounds each wait for more bytes, so that a peer that stalls
/// cannot hold the reader forever.
std::expected<Frame, FrameError> read_frame(
    platform::Socket& connection, std::uint32_t max_length = FRAME_MAX_LENGTH,
    std::chrono::milliseconds quiet_limit = std::chrono::seconds(10));

}  // namespace kiv
