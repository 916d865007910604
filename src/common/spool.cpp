// The perch spool.
#include "common/spool.hpp"

#include "common/clock.hpp"
#include "common/owlery.hpp"

namespace kiv {
namespace {

// The pending rule, shared by the count and the drain: not delivered, and not expired (a ttl of
// 0 or less never expires). ?1 is the current time.
constexpr std::string_view kPending =
    "delivered = 0 AND (ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)";

void write_marker(const Path& perch) {
    (void)platform::write_file(perch / ".has-messages", "");
}

StoreResult<std::int64_t> read_count(const Statement& statement) {
    return column_int64(statement, 0);
}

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
    // The perch the row went into: the one mark_has_messages(id) names when `owlery` is the
    // home's owlery, without resolving the home again.
    if (const auto perch = perch_in(owlery, id)) write_marker(*perch);
    return {};
}

// Reads the pending rows (at most `limit`, 0 for all) and marks them delivered, inside the
// caller's transaction.
StoreResult<std::vector<SpooledMessage>> take_pending(const Connection& connection,
                                                      std::size_t limit) {
    const std::int64_t now = unix_now();
    auto statement =
        prepare(connection, "SELECT id, from_id, body, created_at FROM messages WHERE " +
                                std::string(kPending) + " ORDER BY id LIMIT ?2");
    if (!statement) return std::unexpected(statement.error());
    const std::int64_t most = limit == 0 ? -1 : static_cast<std::int64_t>(limit);
    if (auto bound = bind_all(connection, *statement, {now, most}); !bound)
        return std::unexpected(bound.error());
    std::vector<SpooledMessage> messages;
    for (;;) {
        auto row = step(connection, *statement);
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Text another writer left ill-formed is taken repaired: a row that could not be read
        // would otherwise stop every drain at it, for good.
        auto message_id = column_int64(*statement, 0);
        auto created = column_int64(*statement, 3);
        if (!message_id) return std::unexpected(message_id.error());
        if (!created) return std::unexpected(created.error());
        messages.push_back({*message_id, column_text_repaired(*statement, 1).value_or(""),
                            column_text_repaired(*statement, 2).value_or(""), *created});
    }
    if (messages.empty()) return messages;
    // The write lock is held, so the pending rows up to the last one read are exactly those read.
    auto marked = execute(
        connection,
        "UPDATE messages SET delivered = 1 WHERE " + std::string(kPending) + " AND id <= ?2",
        {now, messages.back().id});
    if (!marked) return std::unexpected(marked.error());
    return messages;
}

StoreResult<std::vector<SpooledMessage>> drain_once(std::string_view id, const Path& owlery,
                                                    std::size_t limit) {
    auto connection = spool_open(id, owlery, MissingPerch::Fail);
    if (!connection) return std::unexpected(connection.error());
    // A look first, which takes no lock: an owl polling an empty spool never holds up a sender.
    auto pending = query_row<std::int64_t>(
        *connection, "SELECT EXISTS (SELECT 1 FROM messages WHERE " + std::string(kPending) + ")",
        {unix_now()}, read_count);
    if (!pending) return std::unexpected(pending.error());
    if (*pending == 0) return std::vector<SpooledMessage>{};
    // IMMEDIATE: the write lock first, so no other drain reads the same rows before we mark them.
    if (auto begun = execute_batch(*connection, "BEGIN IMMEDIATE"); !begun)
        return std::unexpected(begun.error());
    auto messages = take_pending(*connection, limit);
    if (auto committed = messages ? execute_batch(*connection, "COMMIT") : StoreResult<void>();
        !messages || !committed) {
        (void)execute_batch(*connection, "ROLLBACK");
        return std::unexpected(messages ? committed.error() : messages.error());
    }
    return messages;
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
    return retry_on_lock_protocol([&] { return append_once(id, from_id, body, owlery); });
}

StoreResult<std::int64_t> spool_pending_count(std::string_view id, const Path& owlery) {
    return retry_on_lock_protocol([&]() -> StoreResult<std::int64_t> {
        auto connection = spool_open(id, owlery, MissingPerch::Fail);
        if (!connection) return std::unexpected(connection.error());
        return query_row<std::int64_t>(
            *connection, "SELECT COUNT(*) FROM messages WHERE " + std::string(kPending),
            {unix_now()}, read_count);
    });
}

StoreResult<SpoolStats> spool_stats(std::string_view id, const Path& owlery) {
    return retry_on_lock_protocol([&]() -> StoreResult<SpoolStats> {
        auto connection = spool_open(id, owlery, MissingPerch::Fail);
        if (!connection) return std::unexpected(connection.error());
        auto count =
            query_row<std::int64_t>(*connection, "SELECT COUNT(*) FROM messages", {}, read_count);
        if (!count) return std::unexpected(count.error());
        auto length = query_row<std::int64_t>(
            *connection, "SELECT COALESCE(SUM(LENGTH(body)), 0) FROM messages", {}, read_count);
        if (!length) return std::unexpected(length.error());
        return SpoolStats{*count, *length};
    });
}

StoreResult<std::vector<SpooledMessage>> spool_drain(std::string_view id, const Path& owlery,
                                                     std::size_t limit) {
    return retry_on_lock_protocol([&] { return drain_once(id, owlery, limit); });
}

void mark_has_messages(std::string_view id) {
    if (const auto perch = perch_dir(id)) write_marker(*perch);
}

}  // namespace kiv
