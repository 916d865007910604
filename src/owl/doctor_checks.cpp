// Layout, environment and wrapper pid checks of the doctor.
#include "owl/doctor_checks.hpp"

#include <cstdint>
#include <limits>

#include "common/liveness.hpp"
#include "common/owlery.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace kiv {
namespace {

// Joins the items with ", " between them and none at either end: {"owlery", "pulses"} gives
// "owlery, pulses", and an empty list gives an empty string.
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

}  // namespace

std::string_view status_text(CheckStatus status) {
    switch (status) {
        case CheckStatus::Pass:
            return "pass";
        case CheckStatus::Warn:
            return "warn";
        case CheckStatus::Fail:
            return "fail";
    }
    // Reached only for a value outside the three enumerators, which is reported as "fail".
    return "fail";
}

CheckResult check_layout() {
    const Path home = home_dir();
    std::vector<std::string> missing;
    // "psyches/tracked" is joined as one piece, as written.
    for (const char* name : {"owlery", "psyches/tracked", "pulses", "status", "logs_latest"})
        if (!platform::path_exists(home / name)) missing.emplace_back(name);
    // One result for the whole layout; a Fail lists every missing name, not only the first.
    if (missing.empty())
        return {.name = "kiv layout",
                .detail = "all subdirectories present at " + platform::path_to_text(home),
                .status = CheckStatus::Pass};
    return {
        .name = "kiv layout", .detail = "missing: " + join(missing), .status = CheckStatus::Fail};
}

// A missing variable is only a Warn, since the hook that sets them can be re-run by restarting.
CheckResult check_env() {
    std::vector<std::string> missing;
    // Set means present and Unicode; an empty value counts as set.
    if (!platform::env_text(platform::read_env("OWL"))) missing.emplace_back("$OWL");
    if (!platform::env_text(platform::read_env("LIVE"))) missing.emplace_back("$LIVE");
    if (missing.empty())
        return {
            .name = "env vars", .detail = "$OWL and $LIVE both set", .status = CheckStatus::Pass};
    return {.name = "env vars",
            .detail = "missing: " + join(missing) +
                      " (restart Claude Code to re-run the SessionStart hook)",
            .status = CheckStatus::Warn};
}

std::optional<std::uint32_t> parse_wrapper_pid(std::string_view text) {
    text = platform::trim_unicode_whitespace(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Leading zeros add no value, so the digits may be as many as they like; the value may not.
    std::uint64_t value = 0;
    // Any character other than a digit, including a second "+" or a "-", refuses the whole text.
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value never exceeds 4294967295 before the next
        // multiply and the uint64 cannot wrap: "4294967295" parses, "4294967296" is refused at its
        // last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<CheckResult> check_wrapper_pids(bool fix) {
    const Path status = status_dir();
    const auto listing = platform::list_directory(status);
    // An unreadable status directory yields no results at all, not even the Pass line.
    if (!listing) return {};
    std::vector<CheckResult> dead;
    std::size_t alive = 0;
    for (const auto& entry : *listing) {
        const std::string& name = entry.name_bytes;
        if (!name.starts_with(".psyche-wrapper-") || !name.ends_with(".pid")) continue;
        const auto text = platform::read_text_file(entry.path);
        // Files that cannot be read or parsed are skipped and counted neither alive nor dead.
        if (!text) continue;
        const auto pid = parse_wrapper_pid(*text);
        if (!pid) continue;
        if (platform::pid_alive(*pid)) {
            ++alive;
            continue;
        }
        std::string detail = "dead pid " + std::to_string(*pid);
        if (fix) {
            (void)platform::remove_file(entry.path);
            detail += " -- removed";
        }
        // File names are raw bytes, so they are repaired to valid UTF-8 before going into the
        // report.
        dead.push_back({.name = "pid:" + platform::to_valid_utf8(name),
                        .detail = detail,
                        .status = CheckStatus::Warn});
    }
    // The alive count appears only in the Pass line; once any pid is dead, only the dead ones are
    // reported.
    if (dead.empty())
        return {{.name = "pid files",
                 .detail = std::to_string(alive) + " wrapper pid files, all alive",
                 .status = CheckStatus::Pass}};
    return dead;
}

}  // namespace kiv
