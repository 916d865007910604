// The registry of TCP-listening owls.
#include "common/registry.hpp"

#include <vector>

#include "common/liveness.hpp"

namespace kiv {

Path registry_path(const Path& owlery) {
    return owlery / ".registry";
}

StoreResult<Connection> registry_open(const Path& owlery) {
    auto connection = open_connection(registry_path(owlery));
    if (!connection) return connection;
    if (auto done = apply_store_pragmas(*connection); !done) return std::unexpected(done.error());
    if (auto done = execute_batch(*connection, REGISTRY_CREATE_SQL); !done)
        return std::unexpected(done.error());
    return connection;
}

std::optional<std::uint32_t> registry_lookup_pid(std::string_view id, const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::nullopt;
    auto pid = query_row<std::uint32_t>(*connection, "SELECT pid FROM agents WHERE id = ?1", {id},
                                        [](const Statement& s) { return column_pid(s, 0); });
    if (!pid) return std::nullopt;
    return *pid;
}

std::optional<std::string> registry_lookup_address(std::string_view id, const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::nullopt;
    auto address =
        query_row<std::string>(*connection, "SELECT address FROM agents WHERE id = ?1", {id},
                               [](const Statement& s) { return column_text(s, 0); });
    if (!address) return std::nullopt;
    return std::move(*address);
}

StoreResult<void> registry_remove(std::string_view id, const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::unexpected(connection.error());
    auto deleted = execute(*connection, "DELETE FROM agents WHERE id = ?1", {id});
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

StoreResult<void> registry_list_and_prune(const Path& owlery) {
    auto connection = registry_open(owlery);
    if (!connection) return std::unexpected(connection.error());
    std::vector<std::string> dead;
    {
        auto statement = prepare(*connection, "SELECT id, pid FROM agents");
        if (!statement) return std::unexpected(statement.error());
        std::vector<std::pair<std::string, std::uint32_t>> rows;
        // A failed step ends the listing; the rows read so far are still used.
        while (step(*connection, *statement).value_or(false)) {
            auto id = column_text(*statement, 0);
            auto pid = column_pid(*statement, 1);
            if (id && pid) rows.emplace_back(std::move(*id), *pid);
        }
        // The statement is finished here, before any probe or delete.
        for (auto& [id, pid] : rows)
            if (!pid_alive(pid)) dead.push_back(std::move(id));
    }
    for (const auto& id : dead) {
        auto deleted =
            execute(*connection, "DELETE FROM agents WHERE id = ?1", {std::string_view(id)});
        if (!deleted) return std::unexpected(deleted.error());
    }
    return {};
}

}  // namespace kiv
