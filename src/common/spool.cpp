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

namespace {

StoreResult<void> append_once(std::string_view id, std::string_view from_id, std::string_view body,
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

}  // namespace

StoreResult<void> spool_append(std::string_view id, std::string_view from_id, std::string_view body,
                               const Path& owlery) {
    return retry_on_lock_protocol([&] { return append_once(id, from_id, body, owlery); });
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

namespace {

StoreResult<std::vector<SpooledMessage>> drain_once(std::string_view id, const Path& owlery,
                                                    std::size_t limit) {
    auto connection = spool_open(id, owlery, MissingPerch::Fail);
    if (!connection) return std::unexpected(connection.error());
    // IMMEDIATE: the write lock first, so no other drain reads the same rows before we mark them.
    if (auto begun = execute_batch(*connection, "BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    std::vector<SpooledMessage> messages;
    const auto drained = [&]() -> StoreResult<void> {
        auto statement = prepare(*connection,
                                 "SELECT id, from_id, body, created_at FROM messages WHERE "
                                 "delivered = 0 AND (ttl_seconds <= 0 OR created_at + ttl_seconds "
                                 ">= ?1) ORDER BY id LIMIT ?2");
        if (!statement) return std::unexpected(statement.error());
        const std::int64_t most = limit == 0 ? -1 : static_cast<std::int64_t>(limit);
        if (auto bound = bind_all(*connection, *statement, {unix_now(), most}); !bound)
            return std::unexpected(bound.error());
        for (;;) {
            auto row = step(*connection, *statement);
            if (!row) return std::unexpected(row.error());
            if (!*row) break;
            auto message_id = column_int64(*statement, 0);
            auto from = column_text(*statement, 1);
            auto body = column_text(*statement, 2);
            auto created = column_int64(*statement, 3);
            if (!message_id || !from || !body || !created)
                return std::unexpected(!message_id ? message_id.error()
                                       : !from     ? from.error()
                                       : !body     ? body.error()
                                                   : created.error());
            messages.push_back({*message_id, std::move(*from), std::move(*body), *created});
        }
        for (const auto& message : messages)
            if (auto marked = execute(
                    *connection, "UPDATE messages SET delivered = 1 WHERE id = ?1", {message.id});
                !marked)
                return std::unexpected(marked.error());
        return execute_batch(*connection, "COMMIT");
    }();
    if (!drained) {
        (void)execute_batch(*connection, "ROLLBACK");
        return std::unexpected(drained.error());
    }
    return messages;
}

}  // namespace

StoreResult<std::vector<SpooledMessage>> spool_drain(std::string_view id, const Path& owlery,
                                                     std::size_t limit) {
    return retry_on_lock_protocol([&] { return drain_once(id, owlery, limit); });
}

void mark_has_messages(std::string_view id) {
    if (const auto perch = perch_dir(id)) (void)platform::write_file(*perch / ".has-messages", "");
}

}  // namespace kiv
