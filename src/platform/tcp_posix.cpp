// The TCP client on POSIX sockets: a non-blocking connect watched with poll().
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp.hpp"

namespace kiv::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

int fd_of(TcpConnection::Handle handle) { return static_cast<int>(handle); }

socklen_t fill(const SocketAddress& address, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.family == SocketAddress::Family::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        return sizeof(sockaddr_in);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    return sizeof(sockaddr_in6);
}

// Until the connection is handed out, the descriptor is closed on every path.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : handle_(other.handle_) {
    other.handle_ = static_cast<Handle>(-1);
}

TcpConnection::~TcpConnection() {
    if (handle_ != static_cast<Handle>(-1)) ::close(fd_of(handle_));
}

std::error_code TcpConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone away is an EPIPE here, not a SIGPIPE that ends us.
        const ssize_t written = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<TcpConnection, std::error_code> tcp_connect(const SocketAddress& address,
                                                          std::chrono::milliseconds limit) {
    const int family = address.family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
    FdGuard guard{::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (guard.fd < 0) return std::unexpected(last_error());
    const int flags = ::fcntl(guard.fd, F_GETFL);
    if (flags < 0 || ::fcntl(guard.fd, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(last_error());

    sockaddr_storage storage;
    const socklen_t length = fill(address, storage);
    if (::connect(guard.fd, reinterpret_cast<const sockaddr*>(&storage), length) < 0) {
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
            pollfd watch{guard.fd, POLLOUT, 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return std::unexpected(last_error());
            if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
            break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(guard.fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return std::unexpected(last_error());
        if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
    }
    // Writes block from here on: the frame relies on the owl reading its socket.
    if (::fcntl(guard.fd, F_SETFL, flags) < 0) return std::unexpected(last_error());
    TcpConnection connection(static_cast<TcpConnection::Handle>(guard.fd));
    guard.fd = -1;
    return connection;
}

}  // namespace kiv::platform
