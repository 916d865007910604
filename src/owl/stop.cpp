// Stop.
#include "owl/stop.hpp"

#include <thread>

#include "common/info.hpp"
#include "common/owlery.hpp"
#include "platform/process.hpp"

namespace kiv {
namespace {

Path session_cache_path() {
    return owlery_dir() / ".session-cache";
}

// A perch with a readable record that is not working keeps its directory; any other goes.
void clear_or_remove(const Path& perch) {
    const auto info = read_info(perch);
    if (info && info->state != OwlState::Working)
        clear_perch_files(perch);
    else
        (void)platform::remove_tree(perch);
}

// An owlery that cannot be listed has no perches to act on.
std::vector<PerchEntry> perches(const Path& owlery) {
    return list_perches(owlery).value_or(std::vector<PerchEntry>{});
}

void termination_pass(const Path& owlery) {
    for (const auto& perch : perches(owlery)) terminate_owl(perch.path);
}

StopOutcome stop_one(std::string_view id) {
    // An invalid id builds no path: only the session cache is touched for it.
    const auto perch = perch_in(owlery_dir(), id);
    if (perch) {
        terminate_owl(*perch);
        (void)platform::write_file(*perch / "poison", "");
    }
    forget_session(id);
    if (perch) clear_or_remove(*perch);
    return StopOutcome{{std::string(id)}, StopMode::Single};
}

StopOutcome stop_all() {
    const Path owlery = owlery_dir();
    termination_pass(owlery);
    std::this_thread::sleep_for(STOP_SETTLE_DELAY);
    // Fresh reads: an owl replaced meanwhile records its new pid.
    termination_pass(owlery);
    clear_session_cache();
    StopOutcome outcome{{}, StopMode::All};
    for (const auto& perch : perches(owlery)) {
        clear_or_remove(perch.path);
        outcome.stopped.push_back(perch.id);
    }
    return outcome;
}

}  // namespace

bool has_msg_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "msg";
}

void terminate_owl(const Path& perch) {
    // A record that names the stopping process itself would end the stop half-way, its perch
    // untouched and nothing reported.
    if (const auto pid = info_pid(perch); pid && *pid != platform::current_pid())
        (void)platform::terminate_process(*pid);
}

void clear_perch_files(const Path& perch) {
    for (const char* name : {"ready", "poison", ".idle-ready", ".has-messages"})
        (void)platform::remove_file(perch / name);
    const auto inbox = platform::list_directory(perch / "inbox");
    if (!inbox) return;
    for (const auto& entry : *inbox)
        if (has_msg_extension(entry.name_bytes)) (void)platform::remove_file(entry.path);
}

std::string session_cache_without(std::string_view text, std::string_view id) {
    std::string needle = "\t";
    needle += id;
    std::string kept;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.ends_with(needle)) continue;
        kept += line;
        kept += '\n';
    }
    return kept;
}

void forget_session(std::string_view id) {
    const Path cache = session_cache_path();
    const auto text = platform::read_text_file(cache);
    if (!text) return;
    // Rewritten even when nothing was removed: the cache always ends up in its normal form.
    (void)platform::write_file(cache, session_cache_without(*text, id));
}

void clear_session_cache() {
    (void)platform::remove_file(session_cache_path());
}

std::expected<StopOutcome, std::string> stop_result(std::optional<std::string_view> id, bool all) {
    if (all) return stop_all();
    if (!id) return std::unexpected(std::string(STOP_USAGE_ERROR));
    return stop_one(*id);
}

}  // namespace kiv
