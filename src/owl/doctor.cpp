// The doctor's perch, registry and spool checks, and the report.
#include "owl/doctor.hpp"

#include <string>

#include "common/info.hpp"
#include "common/liveness.hpp"
#include "common/owlery.hpp"
#include "common/registry.hpp"
#include "common/spool.hpp"
#include "common/store.hpp"
#include "platform/process.hpp"
#include "platform/tcp.hpp"

namespace kiv {
namespace {

struct RegistryRow {
    std::string id;
    std::string address;
    std::uint32_t pid = 0;
};

// The rows of the registry, read through a plain connection: the doctor never creates the table.
// Fails with the detail of a result that ends the check.
std::expected<std::vector<RegistryRow>, CheckResult> read_registry(const Path& path) {
    auto connection = open_connection(path);
    if (!connection)
        return std::unexpected(
            CheckResult{.name = "registry",
                        .detail = "cannot open registry: " + connection.error().message,
                        .status = CheckStatus::Fail});
    auto statement = prepare(*connection, "SELECT id, address, pid FROM agents");
    if (!statement)
        return std::unexpected(CheckResult{.name = "registry",
                                           .detail = "empty registry (no agents table)",
                                           .status = CheckStatus::Pass});
    std::vector<RegistryRow> rows;
    // A failed step ends the listing; what was read still counts.
    while (step(*connection, *statement).value_or(false)) {
        auto id = column_text(*statement, 0);
        auto address = column_text(*statement, 1);
        auto pid = column_pid(*statement, 2);
        if (id && address && pid) rows.push_back({std::move(*id), std::move(*address), *pid});
    }
    return rows;
}

bool probe_connects(const std::string& address_text) {
    // What is not an IP socket address is probed as a port nothing can listen on.
    const auto address = platform::parse_socket_address(address_text)
                             .value_or(*platform::parse_socket_address("127.0.0.1:0"));
    return platform::tcp_connect(address, REGISTRY_PROBE_TIMEOUT).has_value();
}

}  // namespace

std::int64_t size_in_kb(std::int64_t length) {
    // length / 1024 to the nearest whole number, a tie going to the even neighbour.
    const std::int64_t whole = length / 1024;
    const std::int64_t rest = length % 1024;
    return rest > 512 || (rest == 512 && whole % 2 != 0) ? whole + 1 : whole;
}

std::vector<CheckResult> check_perches(bool fix) {
    const Path owlery = owlery_dir();
    const auto listing = list_perches(owlery);
    if (!listing)
        return {{.name = "stale perches",
                 .detail = "could not read owlery directory",
                 .status = CheckStatus::Warn}};
    std::vector<CheckResult> results;
    std::size_t active = 0;
    for (const auto& entry : *listing) {
        if (!platform::path_exists(entry.path / "ready")) continue;
        // Both probes, always, the pid first: unlike perch_is_live, a ready file alone is no
        // sign of life here.
        // One read of the record serves both.
        const auto info = read_info(entry.path);
        const bool pid_lives = info && info->pid.kind == PidValue::Kind::Number &&
                               platform::pid_alive(info->pid.number);
        const bool parent_lives =
            info && info->parent_pid && platform::pid_alive(*info->parent_pid);
        if (pid_lives || parent_lives) {
            ++active;
            continue;
        }
        std::string detail = "stale (pid + parent_pid dead)";
        if (fix) {
            (void)platform::remove_file(entry.path / "ready");
            detail = "stale -- removed ready file";
        }
        results.push_back(
            {.name = "perch:" + entry.id, .detail = detail, .status = CheckStatus::Warn});
    }
    if (results.empty())
        results.push_back({.name = "stale perches",
                           .detail = std::to_string(active) + " active, 0 stale",
                           .status = CheckStatus::Pass});
    return results;
}

CheckResult check_registry(bool fix) {
    const Path owlery = owlery_dir();
    const Path path = registry_path(owlery);
    if (!platform::path_exists(path))
        return {.name = "registry",
                .detail = "no registry database (normal if never used TCP)",
                .status = CheckStatus::Pass};
    auto rows = read_registry(path);
    if (!rows) return rows.error();
    if (rows->empty())
        return {.name = "registry", .detail = "no entries", .status = CheckStatus::Pass};

    std::size_t healthy = 0;
    std::size_t stale = 0;
    for (const auto& row : *rows) {
        const bool alive = platform::pid_alive(row.pid);
        const bool reachable = probe_connects(row.address);
        if (alive && reachable)
            ++healthy;
        else
            ++stale;
    }
    if (stale == 0)
        return {.name = "registry",
                .detail = std::to_string(healthy) + " entries, all healthy",
                .status = CheckStatus::Pass};
    std::string detail = std::to_string(healthy) + " alive, " + std::to_string(stale) + " stale";
    if (fix) {
        // Only dead pids go; an entry that merely did not answer stays for the next run.
        (void)registry_list_and_prune(owlery);
        detail += " -- cleaned";
    }
    return {.name = "registry", .detail = detail, .status = CheckStatus::Warn};
}

std::vector<CheckResult> check_spools() {
    const Path owlery = owlery_dir();
    const auto listing = list_perches(owlery);
    if (!listing) return {};
    std::vector<CheckResult> results;
    for (const auto& entry : *listing) {
        // A name with no Unicode form cannot be given to the spool as an id.
        if (!entry.addressable) continue;
        const auto stats = spool_stats(entry.id, owlery);
        if (!stats) continue;
        if (stats->message_count > SPOOL_WARN_MESSAGES ||
            stats->body_length_total > SPOOL_WARN_LENGTH)
            results.push_back({.name = "spool:" + entry.id,
                               .detail = std::to_string(stats->message_count) + " messages, " +
                                         std::to_string(size_in_kb(stats->body_length_total)) +
                                         "KB -- consider draining",
                               .status = CheckStatus::Warn});
    }
    if (results.empty())
        results.push_back({.name = "spool capacity",
                           .detail = "all spools within limits",
                           .status = CheckStatus::Pass});
    return results;
}

DoctorOutcome doctor_result(bool fix) {
    std::vector<CheckResult> results;
    results.push_back(check_layout());
    results.push_back(check_env());
    for (auto& result : check_perches(fix)) results.push_back(std::move(result));
    results.push_back(check_registry(fix));
    for (auto& result : check_wrapper_pids(fix)) results.push_back(std::move(result));
    for (auto& result : check_spools()) results.push_back(std::move(result));

    DoctorOutcome outcome;
    for (auto& result : results) {
        if (result.status == CheckStatus::Pass)
            ++outcome.pass_count;
        else if (result.status == CheckStatus::Warn)
            ++outcome.warn_count;
        else
            ++outcome.fail_count;
        outcome.checks.push_back({std::move(result.name), std::string(status_text(result.status)),
                                  std::move(result.detail)});
    }
    return outcome;
}

}  // namespace kiv
