// The registry of TCP-listening owls.
#include "common/registry.hpp"

#include <vector>

#include "common/liveness.hpp"
#include "platform/process.hpp"

namespace kiv {
namespace {

// By id and pid: an owl that registered again meanwhile has a new pid, and its fresh entry stays.
constexpr std::string_view kDeleteEntrySql = "DELETE FROM agents WHERE id = ?1 AND pid = ?2";

}  // namespace

// Each operation below reaches the registry through this path, by way of registry_open.
Path registry_path(const Path& owlery) {
    return owlery / ".registry";
}

// Each caller gets its own connection, and REGISTRY_CREATE_SQL uses IF NOT EXISTS, so opening an
// owlery whose registry already exists leaves its table and rows as they are.
StoreResult<Connection> registry_open(const Path& owlery) {
    return open_store(registry_path(owlery), REGISTRY_CREATE_SQL);
}

// id is the primary key, so at most one row matches; an unopenable store, a missing row and an
// unreadable pid all come back as nothing.
std::optional<std::uint32_t> registry_lookup_pid(std::string_view id, const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::nullopt;
    auto pid = query_row<std::uint32_t>(*connection, "SELECT pid FROM agents WHERE id = ?1", {id},
                                        [](const Statement& s) { return column_pid(s, 0); });
    if (!pid) return std::nullopt;
    return *pid;
}

// The same steps as the pid lookup, reading the address column as text.
std::optional<std::string> registry_lookup_address(std::string_view id, const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::nullopt;
    auto address =
        query_row<std::string>(*connection, "SELECT address FROM agents WHERE id = ?1", {id},
                               [](const Statement& s) { return column_text(s, 0); });
    if (!address) return std::nullopt;
    return std::move(*address);
}

StoreResult<void> registry_remove(std::string_view id, std::uint32_t pid, const Path& owlery) {
    // The store is opened inside the retried body, so each attempt works on a connection of its
    // own.
    return retry_on_lock_protocol([&]() -> StoreResult<void> {
        auto connection = registry_open(owlery);
        if (!connection) return std::unexpected(connection.error());
        // The pid is bound as a 64-bit integer; when the row now holds another pid, nothing is
        // deleted and the call still succeeds.
        auto deleted = execute(*connection, kDeleteEntrySql, {id, std::int64_t{pid}});
        if (!deleted) return std::unexpected(deleted.error());
        return {};
    });
}

StoreResult<void> registry_register(std::string_view id, std::string_view address,
                                    std::uint32_t pid, std::string_view started,
                                    const Path& owlery) {
    return retry_on_lock_protocol([&]() -> StoreResult<void> {
        auto connection = registry_open(owlery);
        if (!connection) return std::unexpected(connection.error());
        // INSERT OR REPLACE on the primary key id overwrites an earlier row's address, pid and
        // started, so a re-registered owl carries a new pid that registry_remove calls using the
        // old pid no longer match.
        auto written = execute(*connection,
                               "INSERT OR REPLACE INTO agents (id, address, pid, started) "
                               "VALUES (?1, ?2, ?3, ?4)",
                               {id, address, std::int64_t{pid}, started});
        if (!written) return std::unexpected(written.error());
        return {};
    });
}

// Unlike the two writers, the prune runs once, without retry_on_lock_protocol.
StoreResult<void> registry_list_and_prune(const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::unexpected(connection.error());
    std::vector<std::pair<std::string, std::uint32_t>> dead;
    {
        auto statement = prepare(*connection, "SELECT id, pid FROM agents");
        if (!statement) return std::unexpected(statement.error());
        std::vector<std::pair<std::string, std::uint32_t>> rows;
        // A failed step ends the listing; the rows read so far are still used.
        while (step(*connection, *statement).value_or(false)) {
            auto id = column_text(*statement, 0);
            auto pid = column_pid(*statement, 1);
            // A row whose id or pid cannot be read is dropped here, so it is never probed or
            // deleted.
            if (id && pid) rows.emplace_back(std::move(*id), *pid);
        }
        // The statement is finished here, before any probe or delete.
        for (auto& row : rows)
            if (!platform::pid_alive(row.second)) dead.push_back(std::move(row));
    }
    // Example: with rows (a, 10) and (b, 20) and only pid 10 dead, just the delete for a with pid
    // 10 runs. The first failed delete returns its error, and the dead rows after it stay until a
    // later prune.
    for (const auto& [id, pid] : dead) {
        auto deleted =
            execute(*connection, kDeleteEntrySql, {std::string_view(id), std::int64_t{pid}});
        if (!deleted) return std::unexpected(deleted.error());
    }
    return {};
}

}  // namespace kiv
