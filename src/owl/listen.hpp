// The reference owl: kiv listen. It holds a perch (info.json and ready), takes frames on a
// loopback port it registers, drains its spool at start and whenever .has-messages appears, and
// hands every message to a sink in arrival order. It ends when `stop` turns true, removing its
// ready file and its registry row; ended from outside (kiv stop), the rest of kiv copes.
//
// The sink is called from one thread at a time. Nothing here prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp.hpp"

namespace kiv {

struct HeardMessage {
    std::string via;   // "tcp" or "spool"
    std::string from;  // empty when the frame had no reply line
    std::string body;  // without the frame's closing line feed
    std::optional<std::int64_t> spool_id;
    std::optional<std::int64_t> created_at;
};

/// One message as a JSON object: via, the spool id when it has one, from, body, created_at when
/// it has one. Bytes that are not UTF-8 are written as U+FFFD.
std::string to_json(const HeardMessage& message);

class ListenSink {
  public:
    virtual ~ListenSink() = default;
    /// The owl holds its perch and listens at `address`.
    virtual void started(std::string_view id, const platform::SocketAddress& address) = 0;
    virtual void message(const HeardMessage& message) = 0;
    /// Something was dropped or failed and the owl goes on (an oversized frame, say).
    virtual void warning(std::string_view text) = 0;
};

/// The most connections served at once; more wait in the listen backlog.
inline constexpr int LISTEN_MAX_CONNECTIONS = 32;

/// Runs the owl `id` until `stop`. Fails before listening, with a message that says what to do,
/// when the id names no perch, another live owl holds the perch, or the perch, the port or the
/// registry cannot be had. May throw FatalStop when the home cannot be resolved.
std::expected<void, std::string> listen_owl(std::string_view id, ListenSink& sink,
                                            const std::atomic<bool>& stop);

}  // namespace kiv
