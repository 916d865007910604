// Server-side loopback sockets for the test owl: listen on 127.0.0.1 or [::1] on a free port,
// accept with a time limit, read a connection to its end, or reset it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::test {

class OwnedSocket {
  public:
    using Handle = std::uintptr_t;
    static constexpr Handle kNone = static_cast<Handle>(-1);
    OwnedSocket() = default;
    explicit OwnedSocket(Handle handle) : handle_(handle) {}
    OwnedSocket(OwnedSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    OwnedSocket& operator=(OwnedSocket&& other) noexcept;
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket();

    bool valid() const { return handle_ != kNone; }
    Handle handle() const { return handle_; }

  private:
    Handle handle_ = kNone;
};

/// A listening socket on the loopback address with the given backlog; invalid when the system
/// cannot (for instance no IPv6).
OwnedSocket listen_loopback(bool ipv6, int backlog, std::uint16_t& port);

/// A connection accepted within the limit, or nothing.
std::optional<OwnedSocket> accept_within(const OwnedSocket& listener,
                                         std::chrono::milliseconds limit);

/// Every byte the peer sends until it closes.
std::string read_to_end(const OwnedSocket& connection);

/// Closes with an RST instead of an orderly shutdown.
void reset(OwnedSocket connection);

}  // namespace kiv::test
