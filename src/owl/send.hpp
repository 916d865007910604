// Send: hands a message to an owl, straight over TCP when the registry lists an address that
// answers, otherwise into the perch's spool.
//
// send_result works out liveness first, then refuses a missing perch, then an empty message
// (white space in the Unicode sense trimmed from both ends), and then delivers. The status
// follows liveness alone: Sent for a live owl, Queued otherwise, whichever road the message took.
// Its error result is a message that reached neither the owl nor the spool. Synchronous; keeps
// nothing between calls; may throw FatalStop when the home cannot be resolved.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "common/store_error.hpp"
#include "owl/records.hpp"

namespace kiv {

inline constexpr std::chrono::milliseconds DELIVERY_CONNECT_TIMEOUT{2000};

std::expected<SendOutcome, std::string> send_result(std::string_view target, std::string_view from,
                                                    std::string_view body);

/// Over TCP when the registry has an address that connects and takes the whole frame; into the
/// spool otherwise. A failed connect removes the registry entry only when its pid is dead.
/// Fails only when the message ended up nowhere: the spool append failed too.
std::expected<void, StoreError> deliver(std::string_view target, std::string_view from,
                                        std::string_view text);

}  // namespace kiv
