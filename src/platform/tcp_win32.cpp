// TCP on Winsock: a non-blocking connect watched with select(), select() for every wait.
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
    // Maps the common failures to std::errc, so comparisons work as on POSIX. Every other code
    // keeps its Winsock value in system_category.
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
    // Winsock reports through WSAGetLastError, not errno, so this must run right after the failing
    // call.
    return winsock_error(WSAGetLastError());
}

SOCKET socket_of(const Socket& socket) {
    return static_cast<SOCKET>(socket.native());
}

// Winsock needs starting once per process; it stays up until the process ends.
bool start_winsock() {
    // call_once runs WSAStartup once even when threads race to the first socket. A failure is
    // remembered, and later calls return false without retrying.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

Socket make_socket(SocketAddress::Family family) {
    // When Winsock could not start, the invalid Socket makes the caller's last_error() report
    // whatever WSAGetLastError holds.
    if (!start_winsock()) return Socket();
    const SOCKET raw = ::socket(family == SocketAddress::Family::V4 ? AF_INET : AF_INET6,
                                SOCK_STREAM, IPPROTO_TCP);
    if (raw == INVALID_SOCKET) return Socket();
    // Not inherited by child processes: an owl's socket must not outlive it in a child.
    SetHandleInformation(reinterpret_cast<HANDLE>(raw), HANDLE_FLAG_INHERIT, 0);
    return Socket(static_cast<Socket::Handle>(raw));
}

// FIONBIO is an unsigned constant that ioctlsocket takes as a long.
bool set_non_blocking(const Socket& socket, bool non_blocking) {
    // 1 makes the socket non-blocking and 0 blocking again.
    u_long mode = non_blocking ? 1 : 0;
    return ioctlsocket(socket_of(socket), static_cast<long>(FIONBIO), &mode) == 0;
}

// select(), not WSAPoll(): older WSAPoll never reports a refused connect.
std::error_code wait_for(const Socket& socket, bool for_writing, std::chrono::milliseconds limit,
                         bool* failed = nullptr) {
    // Unlike the POSIX wait there is no loop. The limit becomes one timeout: 1500 ms is 1 s plus
    // 500000 µs.
    fd_set ready, failures;
    FD_ZERO(&ready);
    FD_ZERO(&failures);
    FD_SET(socket_of(socket), &ready);
    FD_SET(socket_of(socket), &failures);
    timeval timeout{static_cast<long>(limit.count() / 1000),
                    static_cast<long>((limit.count() % 1000) * 1000)};
    // Winsock ignores the first argument. Reads and accepts watch the read set, a connect the
    // write set, and the failure set catches a non-blocking connect that failed.
    const int count = ::select(0, for_writing ? nullptr : &ready, for_writing ? &ready : nullptr,
                               &failures, &timeout);
    if (count == SOCKET_ERROR) return last_error();
    if (count == 0) return std::make_error_code(std::errc::timed_out);
    // The failure bit is reported only to a caller that passes `failed`.
    if (failed) *failed = FD_ISSET(socket_of(socket), &failures);
    return {};
}

}  // namespace

void Socket::close() {
    // release() first makes a later close() a no-op.
    if (valid()) closesocket(static_cast<SOCKET>(release()));
}

std::error_code Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // send() takes an int length, so each call sends at most 2^30 bytes and the loop sends the
        // rest.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        const int written = ::send(socket_of(*this), bytes.data(), chunk, 0);
        if (written == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return last_error();
        }
        // Zero bytes written for a non-empty buffer ends the loop with an error instead of
        // spinning.
        if (written == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::size_t, std::error_code> Socket::read_some(char* data, std::size_t size,
                                                              std::chrono::milliseconds limit) {
    if (const auto error = wait_for(*this, false, limit)) return std::unexpected(error);
    // The same int cap applies, so one read returns at most 2^30 bytes even when `size` is larger.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int got = ::recv(socket_of(*this), data, chunk, 0);
    if (got == SOCKET_ERROR) return std::unexpected(last_error());
    return static_cast<std::size_t>(got);
}

void Socket::reset() {
    // A zero linger timeout makes closesocket() send RST and drop unsent data. The setsockopt
    // result is not checked.
    const linger abort_on_close{1, 0};
    ::setsockopt(socket_of(*this), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
    close();
}

std::expected<Socket, std::error_code> tcp_connect(const SocketAddress& address,
                                                   std::chrono::milliseconds limit) {
    Socket socket = make_socket(address.family);
    if (!socket.valid()) return std::unexpected(last_error());
    if (!set_non_blocking(socket, true)) return std::unexpected(last_error());

    sockaddr_storage storage;
    const auto length = to_native<int>(address, storage);
    if (::connect(socket_of(socket), reinterpret_cast<const sockaddr*>(&storage), length) ==
        SOCKET_ERROR) {
        // WSAEWOULDBLOCK means the connect is still in progress; every other code is a failure at
        // once.
        if (WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(last_error());
        bool failed = false;
        if (const auto error = wait_for(socket, true, limit, &failed))
            return std::unexpected(error);
        int error = 0;
        int size = sizeof error;
        if (getsockopt(socket_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                       &size) != 0)
            return std::unexpected(last_error());
        // A socket in the failure set with SO_ERROR still 0 is reported as refused.
        if (error != 0 || failed)
            return std::unexpected(winsock_error(error ? error : WSAECONNREFUSED));
    }
    // Writes block from here on: the frame relies on the owl reading its socket.
    if (!set_non_blocking(socket, false)) return std::unexpected(last_error());
    return socket;
}

std::expected<Listener, std::error_code> tcp_listen(const SocketAddress& address, int backlog) {
    // The listener's address starts as the requested one; only its port is replaced below.
    Listener listener{make_socket(address.family), address};
    if (!listener.socket.valid()) return std::unexpected(last_error());
    const SOCKET raw = socket_of(listener.socket);
    sockaddr_storage storage;
    auto length = to_native<int>(address, storage);
    // getsockname() overwrites `storage` with the bound address, so native_port() reads the port
    // the system chose for port 0.
    if (::bind(raw, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::listen(raw, backlog) != 0 ||
        ::getsockname(raw, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::unexpected(last_error());
    listener.address.port = native_port(storage);
    return listener;
}

std::expected<Socket, std::error_code> tcp_accept(const Socket& listener,
                                                  std::chrono::milliseconds limit) {
    if (const auto error = wait_for(listener, false, limit)) return std::unexpected(error);
    // The peer's address is not wanted. The wait above means accept() should not block.
    const SOCKET accepted = ::accept(socket_of(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return std::unexpected(last_error());
    // As in make_socket, the accepted socket is kept from child processes; the result is not
    // checked.
    SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
    return Socket(static_cast<Socket::Handle>(accepted));
}

}  // namespace kiv::platform
