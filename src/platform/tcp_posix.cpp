// The TCP client on POSIX sockets: a non-blocking connect watched with poll().
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sockaddr_native.hpp"
#include "platform/tcp.hpp"

namespace kiv::platform {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

int fd_of(TcpConnection::Handle handle) {
    return static_cast<int>(handle);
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
    if (flags < 0 || ::fcntl(guard.fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(last_error());

    sockaddr_storage storage;
    const auto length = to_native<socklen_t>(address, storage);
    if (::connect(guard.fd, reinterpret_cast<const sockaddr*>(&storage), length) < 0) {
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::unexpected(std::make_error_code(std::errc::timed_out));
            pollfd watch{guard.fd, POLLOUT, 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return std::unexpected(last_error());
            if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
            break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(guard.fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            return std::unexpected(last_error());
        if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
    }
    // Writes block from here on: the frame relies on the owl reading its socket.
    if (::fcntl(guard.fd, F_SETFL, flags) < 0) return std::unexpected(last_error());
    TcpConnection connection(static_cast<TcpConnection::Handle>(guard.fd));
    guard.fd = -1;
    return connection;
}

}  // namespace kiv::platform
