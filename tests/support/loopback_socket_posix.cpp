// Loopback server sockets on POSIX.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockaddr_native.hpp"
#include "support/loopback_socket.hpp"

namespace kiv::test {
namespace {
int fd(const OwnedSocket& s) {
    return static_cast<int>(s.handle());
}
}  // namespace

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
        if (valid()) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = kNone;
    }
    return *this;
}

OwnedSocket::~OwnedSocket() {
    if (valid()) ::close(static_cast<int>(handle_));
}

OwnedSocket listen_loopback(bool ipv6, int backlog, std::uint16_t& port) {
    OwnedSocket socket(static_cast<OwnedSocket::Handle>(
        ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (static_cast<int>(socket.handle()) < 0) return {};
    sockaddr_storage storage{};
    auto length = platform::to_native<socklen_t>(
        *platform::parse_socket_address(ipv6 ? "[::1]:0" : "127.0.0.1:0"), storage);
    if (::bind(fd(socket), reinterpret_cast<sockaddr*>(&storage), length) < 0 ||
        ::listen(fd(socket), backlog) < 0)
        return {};
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&storage), &length) < 0) return {};
    port = platform::native_port(storage);
    return socket;
}

std::optional<OwnedSocket> accept_within(const OwnedSocket& listener,
                                         std::chrono::milliseconds limit) {
    pollfd watch{fd(listener), POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    const int accepted = ::accept(fd(listener), nullptr, nullptr);
    if (accepted < 0) return std::nullopt;
    return OwnedSocket(static_cast<OwnedSocket::Handle>(accepted));
}

std::string read_to_end(const OwnedSocket& connection) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd(connection), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

void reset(OwnedSocket connection) {
    const linger abort_on_close{1, 0};
    ::setsockopt(fd(connection), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

}  // namespace kiv::test
