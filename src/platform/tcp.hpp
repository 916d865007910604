// TCP on loopback, both halves: IP socket addresses parsed from text without any name
// resolution; a client connect with a time limit; a listener, accepts and reads with time limits;
// writing all bytes; closing, or resetting.
//
// Socket is the one owner of a socket: move-only, closed with it, handed over with release().
// Writing to a peer that has gone away returns an error; it never raises SIGPIPE. Safe from any
// thread, one socket per thread (a listener may be accepted on from one thread at a time).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kiv::platform {

struct SocketAddress {
    enum class Family { V4, V6 };
    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // V4 uses the first four
    std::uint16_t port = 0;
};

/// a.b.c.d:port or [ipv6]:port, the port 0 to 65535; anything else (host names included) is
/// not an address.
std::optional<SocketAddress> parse_socket_address(std::string_view text);
std::string to_string(const SocketAddress& address);

class Socket {
  public:
    using Handle = std::uintptr_t;
    // Both POSIX's -1 and Winsock's INVALID_SOCKET read as this.
    static constexpr Handle kNone = ~Handle{0};

    Socket() = default;
    explicit Socket(Handle handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool valid() const { return handle_ != kNone; }
    Handle native() const { return handle_; }
    Handle release() { return std::exchange(handle_, kNone); }
    void close();

    /// Writes every byte, repeating the write with the rest; an interrupted write is repeated, a
    /// write that accepts nothing or fails ends it with that error.
    std::error_code write_all(std::string_view bytes);

    /// Reads what has arrived, at most `size` bytes, waiting up to `limit` for the first:
    /// 0 at the end of the stream, std::errc::timed_out when nothing came in time.
    std::expected<std::size_t, std::error_code> read_some(char* data, std::size_t size,
                                                          std::chrono::milliseconds limit);

    /// Closes with a reset (RST) instead of an orderly shutdown.
    void reset();

  private:
    Handle handle_ = kNone;
};

/// Connects within the limit: refused, unreachable, timed out (std::errc::timed_out) and every
/// other failure come back as the error. The socket it returns blocks on writes.
std::expected<Socket, std::error_code> tcp_connect(const SocketAddress& address,
                                                   std::chrono::milliseconds limit);

struct Listener {
    Socket socket;
    SocketAddress address;  // with the port the system chose when asked for port 0
};

/// Listens on the address (port 0: a free port) with the given backlog.
std::expected<Listener, std::error_code> tcp_listen(const SocketAddress& address, int backlog);

/// The next connection, waiting up to `limit`: std::errc::timed_out when none came in time.
std::expected<Socket, std::error_code> tcp_accept(const Socket& listener,
                                                  std::chrono::milliseconds limit);

}  // namespace kiv::platform
