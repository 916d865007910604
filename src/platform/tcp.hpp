// A TCP client for loopback delivery: IP socket addresses parsed from text without any name
// resolution, a connect with a time limit, writing all bytes, closing.
//
// Writing to a peer that has gone away returns an error; it never raises SIGPIPE. A connection
// is owned by TcpConnection and closed with it. Safe from any thread (one connection per thread).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

class TcpConnection {
  public:
    using Handle = std::uintptr_t;
    explicit TcpConnection(Handle handle) : handle_(handle) {}
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&&) = delete;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    /// Writes every byte, repeating the write with the rest; an interrupted write is repeated, a
    /// write that accepts nothing or fails ends it with that error.
    std::error_code write_all(std::string_view bytes);

  private:
    Handle handle_;
};

/// Connects within the limit: refused, unreachable, timed out (std::errc::timed_out) and every
/// other failure come back as the error.
std::expected<TcpConnection, std::error_code> tcp_connect(const SocketAddress& address,
                                                          std::chrono::milliseconds limit);

}  // namespace kiv::platform
