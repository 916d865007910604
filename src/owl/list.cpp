// List.
#include "owl/list.hpp"

#include <algorithm>

#include "common/info.hpp"
#include "common/liveness.hpp"
#include "common/owlery.hpp"
#include "common/spool.hpp"

namespace kiv {

ListOutcome list_result(bool online_only, bool live_only, bool include_psyche) {
    const Path owlery = owlery_dir();
    ListOutcome outcome;
    auto listing = list_perches(owlery);
    if (!listing) return outcome;
    auto& candidates = *listing;
    // Byte order of the names: no case folding, no locale; a prefix comes first.
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.name_bytes < b.name_bytes; });

    for (const auto& candidate : candidates) {
        const auto info = read_info(candidate.path);
        if (info) {
            const OwlState state = info->state;
            if (state == OwlState::Spine || state == OwlState::Touch || state == OwlState::Working)
                continue;
            if (state == OwlState::Psyche && !include_psyche) continue;
        }
        const bool is_live = info && info->state == OwlState::Live;
        if (live_only && !is_live) continue;

        const bool online = perch_dir_is_live(candidate.path, info);
        if (!online && (!info || online_only)) continue;

        ListEntry entry;
        entry.id = candidate.id;
        // A name that is no valid id cannot be given to the spool (its repaired form would
        // name another directory, or none), so its count stays 0; so does the count of a perch
        // removed since the listing, or of a spool that cannot be read.
        if (candidate.addressable) {
            const auto pending = spool_pending_count(candidate.id, owlery);
            // COUNT(*) is never negative; the clamp only keeps the cast to unsigned honest.
            entry.pending =
                pending ? static_cast<std::uint64_t>(std::max<std::int64_t>(*pending, 0)) : 0;
        }
        entry.state = info ? std::string(json_name(info->state)) : "unknown";
        entry.online = online;
        entry.is_live = is_live;
        (online ? outcome.online : outcome.offline).push_back(std::move(entry));
    }
    return outcome;
}

}  // namespace kiv
