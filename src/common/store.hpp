// SQLite connections as the spool and the registry use them.
//
// Connection and Statement own their handles and close them on every path; a connection is
// opened for one store operation, used by one thread and closed before the operation returns.
// Every fallible call returns a value or a StoreError. Parameters are numbered from ?1 and bound
// in order: integers as signed 64-bit, text as UTF-8 copied by SQLite.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/store_error.hpp"
#include "platform/path.hpp"

// SQLite's handles, named here so that includers of this header need not see <sqlite3.h>.
struct sqlite3;
struct sqlite3_stmt;

namespace kiv {

inline constexpr int STORE_BUSY_TIMEOUT_MS = 5000;

class Connection {
  public:
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

using SqlValue = std::variant<std::int64_t, std::string_view>;
using SqlParams = std::initializer_list<SqlValue>;

template <typename T>
using StoreResult = std::expected<T, StoreError>;

/// Opens (creating when missing) the database read-write, with URI names, without SQLite's
/// mutex and with extended result codes; the busy timeout is in force before it returns.
StoreResult<Connection> open_connection(const Path& path);

/// The open of a store: open_connection, the pragmas, then `create_sql` (the table the store
/// keeps, created when missing). The spool and the registry both open this way.
///
/// Such a connection never checkpoints when it closes: the write-ahead log and its index stay
/// beside the database between operations. Only a commit that leaves the log at
/// STORE_WAL_CHECKPOINT_PAGES or more copies it back into the database and truncates it, and
/// only when no other connection is reading it at that moment (it never waits; the next commit
/// tries again). Every commit is still synced to the log before it returns, so a crash loses
/// nothing: the next connection replays the log. What is saved is the checkpoint's syncs and the
/// log's deletion and re-creation on every operation, most of an append's cost.
StoreResult<Connection> open_store(const Path& path, std::string_view create_sql);

/// The log's length, in pages, at which a commit checkpoints it (64 KB at SQLite's default page
/// size). Every open replays the log it finds, a read per page, so a short log keeps opens cheap;
/// a checkpoint costs three syncs, and an append writes two pages, so this is one in eight.
inline constexpr int STORE_WAL_CHECKPOINT_PAGES = 16;

/// Puts that checkpoint rule on a connection; open_store does, and so do the benchmarks' floors,
/// which must do the same work. SQLite's result code.
int use_store_checkpoints(sqlite3* db);

/// PRAGMA journal_mode='WAL', then PRAGMA busy_timeout=5000. The journal mode SQLite answers
/// is not checked: a database that cannot switch keeps its mode without an error.
StoreResult<void> apply_store_pragmas(const Connection& connection);

/// Runs every statement of the text in order, ignoring rows; the first error ends it.
StoreResult<void> execute_batch(const Connection& connection, std::string_view sql);

/// Prepares, binds and steps one statement once; the number of rows it changed.
StoreResult<int> execute(const Connection& connection, std::string_view sql, SqlParams params = {});

StoreResult<Statement> prepare(const Connection& connection, std::string_view sql);
StoreResult<void> bind_all(const Connection& connection, const Statement& statement,
                           SqlParams params);

/// Column readers of the current row.
StoreResult<std::int64_t> column_int64(const Statement& statement, int column);
StoreResult<std::uint32_t> column_pid(const Statement& statement, int column);
StoreResult<std::string> column_text(const Statement& statement, int column);
/// A text column with every ill-formed UTF-8 sequence as U+FFFD, for readers that must take a row
/// that another writer spoiled rather than fail on it.
StoreResult<std::string> column_text_repaired(const Statement& statement, int column);

/// Steps a prepared statement once: true with a row, false when it completed.
StoreResult<bool> step(const Connection& connection, const Statement& statement);

/// A statement stepped once, positioned on its first row when `has_row`.
struct SteppedStatement {
    Statement statement;
    bool has_row = false;
};

/// Prepares one statement, binds the values and steps it once.
StoreResult<SteppedStatement> run_once(const Connection& connection, std::string_view sql,
                                       SqlParams params);

/// Runs a query and reads its first row; the NoRow kind when there is none.
template <typename T>
StoreResult<T> query_row(const Connection& connection, std::string_view sql, SqlParams params,
                         const std::function<StoreResult<T>(const Statement&)>& read) {
    auto ran = run_once(connection, sql, params);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->has_row)
        return std::unexpected(StoreError{StoreError::Kind::NoRow, "query returned no row"});
    return read(ran->statement);
}

/// Sleeps a little longer with each attempt (a few milliseconds at first).
void pause_before_retry(int attempt);

/// Whether SQLite gave up on the write-ahead log's locks (SQLITE_PROTOCOL). Under heavy contention
/// on Windows this happens where the busy timeout never helps; nothing was committed, and the
/// whole operation may simply be run again. The spool's operations and the registry's writes
/// retry it through retry_on_lock_protocol.
bool is_lock_protocol_error(const StoreError& error);

/// Runs `operation` (returning a StoreResult) again while it fails with a lock-protocol error,
/// at most STORE_PROTOCOL_RETRIES times, with a short pause between tries.
inline constexpr int STORE_PROTOCOL_RETRIES = 20;
template <typename Operation>
auto retry_on_lock_protocol(Operation operation) {
    auto result = operation();
    for (int attempt = 1;
         !result && is_lock_protocol_error(result.error()) && attempt < STORE_PROTOCOL_RETRIES;
         ++attempt) {
        pause_before_retry(attempt);
        result = operation();
    }
    return result;
}

/// The statement that sets a pragma: the value as an SQL literal.
std::string pragma_statement(std::string_view name, const SqlValue& value);

}  // namespace kiv
