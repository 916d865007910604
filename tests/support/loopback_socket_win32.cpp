// Loopback server sockets on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/sockaddr_native.hpp"
#include "support/loopback_socket.hpp"

namespace kiv::test {
namespace {

SOCKET sock(const OwnedSocket& s) {
    return static_cast<SOCKET>(s.handle());
}

void start_winsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
        if (valid()) closesocket(static_cast<SOCKET>(handle_));
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

OwnedSocket::~OwnedSocket() {
    if (valid()) closesocket(static_cast<SOCKET>(handle_));
}

OwnedSocket listen_loopback(bool ipv6, int backlog, std::uint16_t& port) {
    start_winsock();
    const SOCKET raw = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (raw == INVALID_SOCKET) return {};
    OwnedSocket socket(static_cast<OwnedSocket::Handle>(raw));
    sockaddr_storage storage{};
    auto length = platform::to_native<int>(
        *platform::parse_socket_address(ipv6 ? "[::1]:0" : "127.0.0.1:0"), storage);
    if (::bind(raw, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(raw, backlog) != 0)
        return {};
    if (::getsockname(raw, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    port = platform::native_port(storage);
    return socket;
}

std::optional<OwnedSocket> accept_within(const OwnedSocket& listener,
                                         std::chrono::milliseconds limit) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock(listener), &readable);
    timeval timeout{static_cast<long>(limit.count() / 1000),
                    static_cast<long>((limit.count() % 1000) * 1000)};
    if (::select(0, &readable, nullptr, nullptr, &timeout) <= 0) return std::nullopt;
    const SOCKET accepted = ::accept(sock(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return std::nullopt;
    return OwnedSocket(static_cast<OwnedSocket::Handle>(accepted));
}

std::string read_to_end(const OwnedSocket& connection) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const int got = ::recv(sock(connection), buffer, sizeof buffer, 0);
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void reset(OwnedSocket connection) {
    const linger abort_on_close{1, 0};
    ::setsockopt(sock(connection), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
}

}  // namespace kiv::test
