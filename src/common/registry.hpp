// The registry: owlery/.registry, listing the owls that take messages over TCP (id, address,
// pid). Rows are written by the owls; kiv only reads them and removes entries.
//
// Each operation opens its own connection and closes it before returning. Ids are always bound
// as parameters. The lookups turn every failure, a missing row included, into nothing; the
// writing operations pass their errors on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/store.hpp"

namespace kiv {

inline constexpr std::string_view REGISTRY_CREATE_SQL =
    "CREATE TABLE IF NOT EXISTS agents (\n"
    "            id TEXT PRIMARY KEY,\n"
    "            address TEXT NOT NULL,\n"
    "            pid INTEGER NOT NULL,\n"
    "            started TEXT NOT NULL\n"
    "        )";

/// The registry file of an owlery.
Path registry_path(const Path& owlery);

StoreResult<Connection> registry_open(const Path& owlery);
std::optional<std::uint32_t> registry_lookup_pid(std::string_view id, const Path& owlery);
std::optional<std::string> registry_lookup_address(std::string_view id, const Path& owlery);
/// Removes the entry of `id` only while it still records `pid`: the pid that was found dead, or
/// the owl's own when it unregisters. An owl that registered again in between keeps its fresh
/// entry. Succeeds also when no row matched.
StoreResult<void> registry_remove(std::string_view id, std::uint32_t pid, const Path& owlery);
/// The owl's side: inserts or replaces the owl's row.
StoreResult<void> registry_register(std::string_view id, std::string_view address,
                                    std::uint32_t pid, std::string_view started,
                                    const Path& owlery);

/// Removes every entry whose pid is dead. All rows are read and probed before the first delete,
/// which takes a row only while it still records the probed pid; rows whose id or pid cannot be
/// read are skipped and never removed.
StoreResult<void> registry_list_and_prune(const Path& owlery);

}  // namespace kiv
