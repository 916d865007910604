// Loopback helpers for the tests.
#include "support/loopback.hpp"

namespace kiv::test {

platform::Listener listen_loopback(bool ipv6, int backlog) {
    auto listener = platform::tcp_listen(
        *platform::parse_socket_address(ipv6 ? "[::1]:0" : "127.0.0.1:0"), backlog);
    if (!listener) return platform::Listener{};
    return std::move(*listener);
}

std::optional<ConnectedPair> connected_pair() {
    auto listener = listen_loopback(false, 4);
    if (!listener.socket.valid()) return std::nullopt;
    auto client = platform::tcp_connect(listener.address, std::chrono::seconds(2));
    if (!client) return std::nullopt;
    auto server = platform::tcp_accept(listener.socket, std::chrono::seconds(2));
    if (!server) return std::nullopt;
    return ConnectedPair{std::move(*client), std::move(*server)};
}

std::string read_to_end(platform::Socket& connection, std::chrono::milliseconds quiet_limit) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto got = connection.read_some(buffer, sizeof buffer, quiet_limit);
        if (!got || *got == 0) return bytes;
        bytes.append(buffer, *got);
    }
}

}  // namespace kiv::test
