// The perch spool.
#include "common/spool.hpp"

#include "common/clock.hpp"
#include "common/owlery.hpp"

namespace kiv {
namespace {

StoreResult<std::int64_t> read_count(const Statement& statement) {
    return column_int64(statement, 0);
}

}  // namespace

StoreResult<Connection> spool_open(std::string_view id, const Path& owlery, MissingPerch missing) {
    const auto perch_path = perch_in(owlery, id);
    if (!perch_path)
        return std::unexpected(
            StoreError{StoreError::Kind::InvalidPath, "invalid owl id names no perch"});
    const Path& perch = *perch_path;
    if (!platform::path_exists(perch)) {
        if (missing == MissingPerch::Fail)
            return std::unexpected(
                StoreError{StoreError::Kind::NoPerch, "perch directory does not exist"});
        if (const auto error = platform::create_directories(perch))
            return std::unexpected(StoreError{StoreError::Kind::FileSystem,
                                              "cannot create perch directory: " + error.message()});
    }
    auto connection = open_store(perch / "spool.db", SPOOL_CREATE_SQL);
    if (!connection) return connection;
    // Spools from before these columns existed gain them; on a current table SQLite rejects
    // the duplicate column, which is expected and ignored.
    (void)execute_batch(*connection,
                        "ALTER TABLE messages ADD COLUMN delivered INTEGER NOT NULL DEFAULT 0");
    (void)execute_batch(*connection,
                        "ALTER TABLE messages ADD COLUMN deferred INTEGER NOT NULL DEFAULT 0");
    return connection;
}

StoreResult<void> spool_append(std::string_view id, std::string_view from_id, std::string_view body,
                               const Path& owlery) {
    auto connection = spool_open(id, owlery);
    if (!connection) return std::unexpected(connection.error());
    const std::int64_t now = unix_now();
    auto inserted =
        execute(*connection,
                "INSERT INTO messages (from_id, body, created_at, ttl_seconds, deferred) "
                "VALUES (?1, ?2, ?3, ?4, 0)",
                {from_id, body, now, std::int64_t{0}});
    if (!inserted) return std::unexpected(inserted.error());
    mark_has_messages(id);
    return {};
}

StoreResult<std::int64_t> spool_pending_count(std::string_view id, const Path& owlery) {
    auto connection = spool_open(id, owlery, MissingPerch::Fail);
    if (!connection) return std::unexpected(connection.error());
    const std::int64_t now = unix_now();
    return query_row<std::int64_t>(*connection,
                                   "SELECT COUNT(*) FROM messages WHERE delivered = 0 AND "
                                   "(ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)",
                                   {now}, read_count);
}

StoreResult<SpoolStats> spool_stats(std::string_view id, const Path& owlery) {
    auto connection = spool_open(id, owlery, MissingPerch::Fail);
    if (!connection) return std::unexpected(connection.error());
    auto count =
        query_row<std::int64_t>(*connection, "SELECT COUNT(*) FROM messages", {}, read_count);
    if (!count) return std::unexpected(count.error());
    auto length = query_row<std::int64_t>(
        *connection, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM messages", {}, read_count);
    if (!length) return std::unexpected(length.error());
    return SpoolStats{*count, *length};
}

void mark_has_messages(std::string_view id) {
    if (const auto perch = perch_dir(id)) (void)platform::write_file(*perch / ".has-messages", "");
}

}  // namespace kiv
