// The frame of a message over TCP, written and read.
#include "owl/frame.hpp"

#include <limits>

namespace kiv {
namespace {

// Fills `out` whole; false when the peer closed, failed or went quiet first. `got_any` tells an
// empty connection from one cut short.
enum class Fill { Whole, Closed, TimedOut, Failed };

// `got` is reset on entry and counts the bytes placed so far; read_frame looks at it after a close
// to tell a silent peer from one cut short.
Fill fill(platform::Socket& connection, char* out, std::size_t size,
          std::chrono::milliseconds quiet_limit, std::size_t& got) {
    got = 0;
    while (got < size) {
        const auto read = connection.read_some(out + got, size - got, quiet_limit);
        // Only a timeout maps to TimedOut; every other read error counts as a failed connection.
        if (!read) return read.error() == std::errc::timed_out ? Fill::TimedOut : Fill::Failed;
        // A read of zero bytes means the peer closed its side.
        if (*read == 0) return Fill::Closed;
        got += *read;
    }
    return Fill::Whole;
}

}  // namespace

// frame_text("a", "hi") gives "__REPLY_TO__:a\nhi\n"; with an empty `from` it gives "hi\n".
std::string frame_text(std::string_view from, std::string_view text) {
    std::string frame;
    if (!from.empty()) {
        frame += REPLY_PREFIX;
        frame += from;
        frame += '\n';
    }
    frame += text;
    frame += '\n';
    return frame;
}

std::error_code write_frame(platform::Socket& connection, std::string_view from,
                            std::string_view text) {
    const std::string frame = frame_text(from, text);
    // The length field has 32 bits; a longer frame cannot be told apart from a short one.
    if (frame.size() > std::numeric_limits<std::uint32_t>::max())
        return std::make_error_code(std::errc::message_size);
    const auto size = static_cast<std::uint32_t>(frame.size());
    // Big-endian: a size of 300 (0x12C) becomes the bytes 0, 0, 1, 44; each cast keeps the low 8
    // bits.
    const char length[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 8), static_cast<char>(size)};
    // When the prefix fails, the text is not written at all.
    if (const auto error = connection.write_all(std::string_view(length, 4))) return error;
    return connection.write_all(frame);
}

Frame frame_from_text(std::string text) {
    Frame frame;
    frame.length = static_cast<std::uint32_t>(text.size());
    frame.text = std::move(text);
    frame.body = frame.text;
    if (frame.text.starts_with(REPLY_PREFIX)) {
        const auto end = frame.text.find('\n');
        // With no line feed, `end` is npos, so the sender is everything after the prefix and the
        // body is empty.
        frame.sender = frame.text.substr(REPLY_PREFIX.size(), end - REPLY_PREFIX.size());
        frame.body = end == std::string::npos ? "" : frame.text.substr(end + 1);
    }
    return frame;
}

std::expected<Frame, FrameError> read_frame(platform::Socket& connection, std::uint32_t max_length,
                                            std::chrono::milliseconds quiet_limit) {
    unsigned char prefix[4];
    std::size_t got = 0;
    switch (fill(connection, reinterpret_cast<char*>(prefix), 4, quiet_limit, got)) {
        case Fill::Whole:
            break;
        case Fill::Closed:
            // Only a close before any prefix byte is Empty; a timeout counts as CutShort even with
            // no bytes.
            return std::unexpected(got == 0 ? FrameError::Empty : FrameError::CutShort);
        case Fill::TimedOut:
            return std::unexpected(FrameError::CutShort);
        case Fill::Failed:
            return std::unexpected(FrameError::Broken);
    }
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) |
                                 (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    // Checked before the string at the next line is allocated, so a huge prefix costs no memory.
    if (length > max_length) return std::unexpected(FrameError::TooLong);
    // A length of 0 gives an empty text; fill returns Whole at once and the frame has an empty
    // body.
    std::string text(length, '\0');
    switch (fill(connection, text.data(), length, quiet_limit, got)) {
        case Fill::Whole:
            return frame_from_text(std::move(text));
        case Fill::Closed:
        case Fill::TimedOut:
            return std::unexpected(FrameError::CutShort);
        case Fill::Failed:
            break;
    }
    return std::unexpected(FrameError::Broken);
}

}  // namespace kiv
