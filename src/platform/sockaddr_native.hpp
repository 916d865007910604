// A SocketAddress as the system's sockaddr, and back. POSIX and Winsock define sockaddr_in and
// sockaddr_in6 alike, so both implementations include this after their own socket headers.
#pragma once

#include <cstring>

#include "platform/tcp.hpp"

namespace kiv::platform {

/// Fills `storage` and returns the length of the address in it.
template <typename Length>
Length to_native(const SocketAddress& address, sockaddr_storage& storage) {
    std::memset(&storage, 0, sizeof storage);
    if (address.family == SocketAddress::Family::V4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
        return static_cast<Length>(sizeof(sockaddr_in));
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    return static_cast<Length>(sizeof(sockaddr_in6));
}

inline std::uint16_t native_port(const sockaddr_storage& storage) {
    return ntohs(storage.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

}  // namespace kiv::platform
