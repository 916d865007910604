// Send and its delivery roads.
#include "owl/send.hpp"

#include "common/liveness.hpp"
#include "common/owlery.hpp"
#include "common/registry.hpp"
#include "common/spool.hpp"
#include "owl/frame.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace kiv {
namespace {

// deliver, given the owlery its caller already resolved: a send resolves it once.
std::expected<void, StoreError> deliver_in(const Path& owlery, std::string_view target,
                                           std::string_view from, std::string_view text) {
    if (const auto address_text = registry_lookup_address(target, owlery)) {
        if (const auto address = platform::parse_socket_address(*address_text)) {
            auto connection = platform::tcp_connect(*address, DELIVERY_CONNECT_TIMEOUT);
            if (connection) {
                if (!write_frame(*connection, from, text)) return {};
                // A frame cut short falls back to the spool: better seen twice than not at all.
            } else {
                const auto pid = registry_lookup_pid(target, owlery);
                if (pid && !platform::pid_alive(*pid)) (void)registry_remove(target, *pid, owlery);
            }
        }
    }
    return spool_append(target, from, text, owlery);
}

}  // namespace

std::expected<void, StoreError> deliver(std::string_view target, std::string_view from,
                                        std::string_view text) {
    return deliver_in(owlery_dir(), target, from, text);
}

std::expected<SendOutcome, std::string> send_result(std::string_view target, std::string_view from,
                                                    std::string_view body) {
    // The rule comes before the owlery is resolved: an invalid id creates nothing at all.
    if (!is_valid_owl_id(target)) return SendOutcome{std::string(target), SendStatus::NoPerch, false};
    const Path owlery = owlery_dir();
    const Path perch = *perch_in(owlery, target);  // a valid id always names a perch
    // perch_dir_is_live looks for the ready file first.
    const bool live = perch_dir_is_live(perch);
    if (!live && !platform::path_exists(perch))
        return SendOutcome{std::string(target), SendStatus::NoPerch, false};
    const std::string_view text = platform::trim_unicode_whitespace(body);
    if (text.empty()) return SendOutcome{std::string(target), SendStatus::EmptyMessage, false};

    if (auto delivered = deliver_in(owlery, target, from, text); !delivered)
        return std::unexpected("message for " + std::string(target) +
                               " was not delivered: " + delivered.error().message);
    if (live) return SendOutcome{std::string(target), SendStatus::Sent, false};
    return SendOutcome{std::string(target), SendStatus::Queued, true};
}

}  // namespace kiv
