// Send and its delivery roads.
#include "owl/send.hpp"

#include <cstdint>
#include <limits>

#include "common/home.hpp"
#include "common/liveness.hpp"
#include "common/registry.hpp"
#include "common/spool.hpp"
#include "common/utf8.hpp"

namespace kiv {

std::string frame_text(std::string_view from, std::string_view text) {
    std::string frame;
    if (!from.empty()) {
        frame += REPLY_PREFIX;
        frame += from;
        frame += '\n';
    }
    frame += text;
    frame += '\n';
    return frame;
}

std::error_code write_frame(platform::TcpConnection& connection, std::string_view from,
                            std::string_view text) {
    const std::string frame = frame_text(from, text);
    // The length field has 32 bits; a longer frame cannot be told apart from a short one.
    if (frame.size() > std::numeric_limits<std::uint32_t>::max())
        return std::make_error_code(std::errc::message_size);
    const auto size = static_cast<std::uint32_t>(frame.size());
    const char length[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                            static_cast<char>(size >> 8), static_cast<char>(size)};
    if (const auto error = connection.write_all(std::string_view(length, 4))) return error;
    return connection.write_all(frame);
}

std::expected<void, StoreError> deliver(std::string_view target, std::string_view from,
                                        std::string_view text) {
    const Path owlery = owlery_dir();
    if (const auto address_text = registry_lookup_address(target, owlery)) {
        if (const auto address = platform::parse_socket_address(*address_text)) {
            auto connection = platform::tcp_connect(*address, DELIVERY_CONNECT_TIMEOUT);
            if (connection) {
                if (!write_frame(*connection, from, text)) return {};
                // A frame cut short falls back to the spool: better seen twice than not at all.
            } else {
                const auto pid = registry_lookup_pid(target, owlery);
                if (pid && !pid_alive(*pid)) (void)registry_remove(target, *pid, owlery);
            }
        }
    }
    return spool_append(target, from, text, owlery);
}

std::expected<SendOutcome, std::string> send_result(std::string_view target, std::string_view from,
                                                    std::string_view body) {
    const auto ready = ready_path(target);
    const bool live = ready && platform::path_exists(*ready) && perch_is_live(target);
    if (!live) {
        const auto perch = perch_dir(target);
        if (!perch || !platform::path_exists(*perch))
            return SendOutcome{std::string(target), SendStatus::NoPerch, false};
    }
    const std::string_view text = trim_unicode_whitespace(body);
    if (text.empty()) return SendOutcome{std::string(target), SendStatus::EmptyMessage, false};

    if (auto delivered = deliver(target, from, text); !delivered)
        return std::unexpected("message for " + std::string(target) +
                               " was not delivered: " + delivered.error().message);
    if (live) return SendOutcome{std::string(target), SendStatus::Sent, false};
    return SendOutcome{std::string(target), SendStatus::Queued, true};
}

}  // namespace kiv
