// Loopback helpers for the tests, on the platform's TCP: a listener on 127.0.0.1 or [::1] with a
// free port, and reading a connection to its end.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/tcp.hpp"

namespace kiv::test {

/// A listener on a free loopback port; an invalid socket when the system cannot (no IPv6, say).
platform::Listener listen_loopback(bool ipv6, int backlog);

/// Both ends of one loopback connection: `client` connected, `server` accepted.
struct ConnectedPair {
    platform::Socket client;
    platform::Socket server;
};
/// Nothing when the system would not listen, connect or accept.
std::optional<ConnectedPair> connected_pair();

/// Every byte the peer sends until it closes, or until it has been quiet for `quiet_limit`.
std::string read_to_end(platform::Socket& connection,
                        std::chrono::milliseconds quiet_limit = std::chrono::seconds(10));

}  // namespace kiv::test
