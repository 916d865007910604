// TCP on POSIX sockets: a non-blocking connect watched with poll(), poll() for every wait.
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
    // Reads errno, so it must run right after the failing call, before anything else can overwrite
    // it.
    return {errno, std::system_category()};
}

int fd_of(const Socket& socket) {
    return static_cast<int>(socket.native());
}

// SOCK_CLOEXEC keeps the descriptor out of programs started with exec. On failure the invalid
// Socket leaves errno from socket() for the caller's last_error().
Socket make_socket(SocketAddress::Family family) {
    const int fd = ::socket(family == SocketAddress::Family::V4 ? AF_INET : AF_INET6,
                            SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? Socket() : Socket(static_cast<Socket::Handle>(fd));
}

// Waits until the socket is ready for `events` or the deadline passes; a signal does not end
// the wait early.
std::error_code wait_for(const Socket& socket, short events, std::chrono::milliseconds limit) {
    // The deadline is fixed once, so a wait restarted after EINTR gets only the time left, not the
    // whole limit again.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A limit of zero still polls once with no wait. Only a deadline already past ends the
        // wait without polling.
        if (left.count() < 0) return std::make_error_code(std::errc::timed_out);
        pollfd watch{fd_of(socket), events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return last_error();
        // Any readiness, including an error or hang-up on the descriptor, returns success. The
        // caller's next call then reports the condition.
        if (ready == 0) return std::make_error_code(std::errc::timed_out);
        return {};
    }
}

}  // namespace

void Socket::close() {
    // release() sets the handle to kNone before closing, so a second close(), or the destructor
    // after reset(), does nothing.
    if (valid()) ::close(static_cast<int>(release()));
}

std::error_code Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone away is an EPIPE here, not a SIGPIPE that ends us.
        const ssize_t written = ::send(fd_of(*this), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // Zero bytes written for a non-empty buffer is treated as an error, so the loop cannot
        // spin forever.
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::size_t, std::error_code> Socket::read_some(char* data, std::size_t size,
                                                              std::chrono::milliseconds limit) {
    // After readiness recv() does not block. It returns 0 when the peer has closed.
    if (const auto error = wait_for(*this, POLLIN, limit)) return std::unexpected(error);
    for (;;) {
        const ssize_t got = ::recv(fd_of(*this), data, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(last_error());
        return static_cast<std::size_t>(got);
    }
}

void Socket::reset() {
    // Linger on with a zero timeout makes close() drop unsent data and send RST. close() runs even
    // if setsockopt fails.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_of(*this), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    close();
}

std::expected<Socket, std::error_code> tcp_connect(const SocketAddress& address,
                                                   std::chrono::milliseconds limit) {
    Socket socket = make_socket(address.family);
    if (!socket.valid()) return std::unexpected(last_error());
    // Non-blocking mode makes connect() return at once instead of waiting past the limit. The
    // original flags are kept so they can be restored.
    const int flags = ::fcntl(fd_of(socket), F_GETFL);
    if (flags < 0 || ::fcntl(fd_of(socket), F_SETFL, flags | O_NONBLOCK) < 0)
        return std::unexpected(last_error());

    sockaddr_storage storage;
    const auto length = to_native<socklen_t>(address, storage);
    if (::connect(fd_of(socket), reinterpret_cast<const sockaddr*>(&storage), length) < 0) {
        // An interrupted connect goes on in the background, so it is waited on like EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
        // The socket becomes writable when the connect finishes, whether it worked or not.
        // SO_ERROR then tells which, for example ECONNREFUSED.
        if (const auto error = wait_for(socket, POLLOUT, limit)) return std::unexpected(error);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &size) < 0)
            return std::unexpected(last_error());
        if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
    }
    // Writes block from here on: the frame relies on the owl reading its socket.
    if (::fcntl(fd_of(socket), F_SETFL, flags) < 0) return std::unexpected(last_error());
    return socket;
}

std::expected<Listener, std::error_code> tcp_listen(const SocketAddress& address, int backlog) {
    // The listener's address starts as the requested one; only its port is replaced below.
    Listener listener{make_socket(address.family), address};
    if (!listener.socket.valid()) return std::unexpected(last_error());
    const int fd = fd_of(listener.socket);
    sockaddr_storage storage;
    auto length = to_native<socklen_t>(address, storage);
    // getsockname() overwrites `storage` with the bound address, and `length` is updated in place.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0 ||
        ::listen(fd, backlog) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) < 0)
        return std::unexpected(last_error());
    listener.address.port = native_port(storage);
    return listener;
}

std::expected<Socket, std::error_code> tcp_accept(const Socket& listener,
                                                  std::chrono::milliseconds limit) {
    if (const auto error = wait_for(listener, POLLIN, limit)) return std::unexpected(error);
    for (;;) {
        // The peer's address is not wanted. SOCK_CLOEXEC is set in the same call that creates the
        // socket.
        const int accepted = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0 && errno == EINTR) continue;
        if (accepted < 0) return std::unexpected(last_error());
        return Socket(static_cast<Socket::Handle>(accepted));
    }
}

}  // namespace kiv::platform
