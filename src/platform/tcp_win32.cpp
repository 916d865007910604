// The TCP client on Winsock: a non-blocking connect watched with select().
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "platform/sockaddr_native.hpp"
#include "platform/tcp.hpp"

namespace kiv::platform {
namespace {

// Winsock's codes as the portable conditions callers compare against, where there is one.
std::error_code winsock_error(int code) {
    switch (code) {
        case WSAECONNREFUSED:
            return std::make_error_code(std::errc::connection_refused);
        case WSAETIMEDOUT:
            return std::make_error_code(std::errc::timed_out);
        case WSAECONNRESET:
            return std::make_error_code(std::errc::connection_reset);
        case WSAECONNABORTED:
            return std::make_error_code(std::errc::connection_aborted);
        case WSAENETUNREACH:
            return std::make_error_code(std::errc::network_unreachable);
        case WSAEHOSTUNREACH:
            return std::make_error_code(std::errc::host_unreachable);
        case WSAEADDRNOTAVAIL:
            return std::make_error_code(std::errc::address_not_available);
        case WSAEAFNOSUPPORT:
            return std::make_error_code(std::errc::address_family_not_supported);
        default:
            return {code, std::system_category()};
    }
}

std::error_code last_error() {
    return winsock_error(WSAGetLastError());
}

SOCKET socket_of(TcpConnection::Handle handle) {
    return static_cast<SOCKET>(handle);
}

// Winsock needs starting once per process; it stays up until the process ends.
bool start_winsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

// FIONBIO is an unsigned constant that ioctlsocket takes as a long.
bool set_non_blocking(SOCKET socket, bool non_blocking) {
    u_long mode = non_blocking ? 1 : 0;
    return ioctlsocket(socket, static_cast<long>(FIONBIO), &mode) == 0;
}

struct SocketGuard {
    SOCKET socket;
    ~SocketGuard() {
        if (socket != INVALID_SOCKET) closesocket(socket);
    }
};

}  // namespace

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : handle_(other.handle_) {
    other.handle_ = static_cast<Handle>(INVALID_SOCKET);
}

TcpConnection::~TcpConnection() {
    if (handle_ != static_cast<Handle>(INVALID_SOCKET)) closesocket(socket_of(handle_));
}

std::error_code TcpConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int written = ::send(socket_of(handle_), bytes.data(), chunk, 0);
        if (written == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return last_error();
        }
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<TcpConnection, std::error_code> tcp_connect(const SocketAddress& address,
                                                          std::chrono::milliseconds limit) {
    if (!start_winsock()) return std::unexpected(last_error());
    const int family = address.family == SocketAddress::Family::V4 ? AF_INET : AF_INET6;
    SocketGuard guard{::socket(family, SOCK_STREAM, IPPROTO_TCP)};
    if (guard.socket == INVALID_SOCKET) return std::unexpected(last_error());
    if (!set_non_blocking(guard.socket, true)) return std::unexpected(last_error());

    sockaddr_storage storage;
    const auto length = to_native<int>(address, storage);
    if (::connect(guard.socket, reinterpret_cast<const sockaddr*>(&storage), length) ==
        SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_error());
        // select(), not WSAPoll(): older WSAPoll never reports a refused connect.
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(guard.socket, &writable);
        FD_SET(guard.socket, &failed);
        timeval timeout{static_cast<long>(limit.count() / 1000),
                        static_cast<long>((limit.count() % 1000) * 1000)};
        const int ready = ::select(0, nullptr, &writable, &failed, &timeout);
        if (ready == SOCKET_ERROR) return std::unexpected(last_error());
        if (ready == 0) return std::unexpected(std::make_error_code(std::errc::timed_out));
        int error = 0;
        int size = sizeof error;
        if (getsockopt(guard.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                       &size) != 0)
            return std::unexpected(last_error());
        if (error != 0 || FD_ISSET(guard.socket, &failed))
            return std::unexpected(winsock_error(error ? error : WSAECONNREFUSED));
    }
    if (!set_non_blocking(guard.socket, false)) return std::unexpected(last_error());
    TcpConnection connection(static_cast<TcpConnection::Handle>(guard.socket));
    guard.socket = INVALID_SOCKET;
    return connection;
}

}  // namespace kiv::platform
