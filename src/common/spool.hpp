// The spool: spool.db in a perch, holding the messages for its owl that did not go over TCP.
//
// Each operation opens its own connection (creating the database when missing, and for an append
// the perch directory too; migrating an older table), runs its statements and closes it before
// returning. Appends are single statements: stored whole or not at all, and durable once they
// return. An id that breaks the owl id rule fails with the InvalidPath kind and touches nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/store.hpp"

namespace kiv {

struct SpoolStats {
    std::int64_t message_count = 0;      // every row, delivered or not
    std::int64_t body_length_total = 0;  // SQLite's LENGTH: characters, not bytes
};

inline constexpr std::string_view SPOOL_CREATE_SQL =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            from_id TEXT NOT NULL,\n"
    "            body TEXT NOT NULL,\n"
    "            created_at INTEGER NOT NULL,\n"
    "            ttl_seconds INTEGER NOT NULL DEFAULT 0,\n"
    "            delivered INTEGER NOT NULL DEFAULT 0,\n"
    "            deferred INTEGER NOT NULL DEFAULT 0\n"
    "        )";

/// What an open does when the perch directory is missing. Counting never creates one: a perch
/// removed between an owlery listing and the count would otherwise come back to life.
enum class MissingPerch { Create, Fail };

/// With MissingPerch::Fail, a missing perch fails with the NoPerch kind; a perch that vanishes
/// during the open makes SQLite fail, as it never creates a directory.
StoreResult<Connection> spool_open(std::string_view id, const Path& owlery,
                                   MissingPerch missing = MissingPerch::Create);

/// Appends a message to the spool of `id` in `owlery`: the row is committed first, then the
/// marker is written (only after a successful insert), then the connection is closed, so a reader
/// that finds the marker finds the row. The marker is the one mark_has_messages writes, put in
/// the perch of the row. Throws FatalStop when the clock is before 1970.
StoreResult<void> spool_append(std::string_view id, std::string_view from_id, std::string_view body,
                               const Path& owlery);

/// Messages not delivered and not expired (a ttl of 0 or less never expires). Creates spool.db in
/// an existing perch, never the perch.
StoreResult<std::int64_t> spool_pending_count(std::string_view id, const Path& owlery);

/// Creates spool.db in an existing perch, never the perch.
StoreResult<SpoolStats> spool_stats(std::string_view id, const Path& owlery);

/// A message as the owl takes it out of its spool.
struct SpooledMessage {
    std::int64_t id = 0;
    std::string from;
    std::string body;
    std::int64_t created_at = 0;
};

/// The owl's side: in one transaction, reads the pending messages (not delivered, not expired),
/// oldest first and at most `limit` of them (0: all), and marks exactly those delivered. The
/// transaction takes the write lock before it reads, so two drains that race never return the
/// same message, and a message appended meanwhile waits for the lock and is left for the next
/// drain. Never creates the perch (the NoPerch kind); creates spool.db in an existing one.
StoreResult<std::vector<SpooledMessage>> spool_drain(std::string_view id, const Path& owlery,
                                                     std::size_t limit = 0);

/// Writes the empty marker <owlery>/<id>/.has-messages; never creates the perch, never fails.
void mark_has_messages(std::string_view id);

}  // namespace kiv
