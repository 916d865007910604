// SQLite connection setup, statements and column rules.
#include "common/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "platform/filesystem.hpp"
#include "platform/os.hpp"
#include "platform/utf8.hpp"

namespace kiv {
namespace {

// Prefers the connection's own message, which names what went wrong in this statement; when an
// open fails without a handle, db is null and only the code's generic text is left. The code
// itself is kept in sqlite_code for callers that test it.
StoreError sqlite_error(sqlite3* db, int code) {
    return StoreError{StoreError::Kind::Sqlite, db ? sqlite3_errmsg(db) : sqlite3_errstr(code),
                      code};
}

StoreError error_of(const Connection& connection, int code) {
    return sqlite_error(connection.get(), code);
}

// SQLite's own automatic checkpoint is not enough here: a log that survives its connection is
// replayed by the next process into a fresh index that counts none of it as copied, so a plain
// checkpoint never lets the log start over and it grows with every commit. Truncating it does.
// Without a busy handler the checkpoint gives up at once when a reader is in the log; the commit
// that called it is durable either way.
int checkpoint_long_log(void*, sqlite3* db, const char* schema, int pages) {
    // SQLite calls this after each commit in WAL mode with the log's length in pages; below 16
    // pages it does nothing, so most commits pay no checkpoint. Returning anything but SQLITE_OK
    // would make the committing statement report an error.
    if (pages < STORE_WAL_CHECKPOINT_PAGES) return SQLITE_OK;
    sqlite3_busy_timeout(db, 0);
    (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Restoring the timeout matters: without it every later statement on this connection would
    // fail at once on a busy lock instead of waiting 5000 ms.
    sqlite3_busy_timeout(db, STORE_BUSY_TIMEOUT_MS);
    return SQLITE_OK;
}

}  // namespace

// The handle this object already holds is closed before the other's is taken; the self-check keeps
// a self-move from closing the handle it keeps. Nulling the source stops its destructor from
// closing the handle a second time.
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (db_) sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

// An error of the close is of no use to anyone: the operation is over.
Connection::~Connection() {
    if (db_) sqlite3_close_v2(db_);
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

StoreResult<Connection> open_connection(const Path& path) {
    auto text = platform::database_path_text(path);
    if (!text)
        return std::unexpected(
            StoreError{StoreError::Kind::InvalidPath, "database path is not valid Unicode"});
    // sqlite3_open_v2 takes a C string, so an inner NUL would end the name early and open another
    // file.
    if (text->find('\0') != std::string::npos)
        return std::unexpected(
            StoreError{StoreError::Kind::InvalidPath, "database path holds a NUL character"});
    // With URI names on, a path beginning "file:" would be read as a URI whose query can change
    // how the file is opened; "./" keeps such a (relative) path a plain file name.
    const std::string name = text->starts_with("file:") ? "./" + *text : *text;

    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // SQLite's default Windows file layer stops at 260 characters; its long-path twin does not.
    const char* vfs = platform::kIsWindows ? "win32-longpath" : nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, vfs);
    // Wrapped before the check: SQLite may hand back a handle even when the open fails, and it
    // must still be closed; it also lets sqlite_error read the message from it.
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        StoreError error = sqlite_error(raw, rc);
        // Masking with 0xFF gives the primary code from an extended one, so every CANTOPEN variant
        // gets the path added.
        if ((rc & 0xFF) == SQLITE_CANTOPEN) error.message += ": " + platform::path_to_text(path);
        return std::unexpected(error);
    }
    // Extended codes make failures finer, such as the lock-protocol variants that
    // is_lock_protocol_error masks back to SQLITE_PROTOCOL.
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, STORE_BUSY_TIMEOUT_MS);
    return connection;
}

StoreResult<Connection> open_store(const Path& path, std::string_view create_sql) {
    auto connection = open_connection(path);
    if (!connection) return connection;
    if (auto done = apply_store_pragmas(*connection); !done) return std::unexpected(done.error());
    if (const int rc = use_store_checkpoints(connection->get()); rc != SQLITE_OK)
        return std::unexpected(error_of(*connection, rc));
    if (auto done = execute_batch(*connection, create_sql); !done)
        return std::unexpected(done.error());
    return connection;
}

int use_store_checkpoints(sqlite3* db) {
    // The hook is installed only when the option took, so a failed config leaves the connection as
    // opened and open_store fails with that code.
    const int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc == SQLITE_OK) sqlite3_wal_hook(db, checkpoint_long_log, nullptr);
    return rc;
}

bool is_lock_protocol_error(const StoreError& error) {
    return error.kind == StoreError::Kind::Sqlite && (error.sqlite_code & 0xFF) == SQLITE_PROTOCOL;
}

void pause_before_retry(int attempt) {
    // attempt 1 sleeps 2 ms, attempt 10 sleeps 20 ms, and from attempt 25 on the sleep stays 50
    // ms; the 19 pauses of retry_on_lock_protocol add up to 380 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * std::min(attempt, 25)));
}

// The name goes in verbatim. A number is written bare; text is single-quoted with each quote
// doubled, so it's becomes 'it''s'.
std::string pragma_statement(std::string_view name, const SqlValue& value) {
    std::string sql = "PRAGMA " + std::string(name) + "=";
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return sql + std::to_string(*number);
    sql += '\'';
    for (const char c : std::get<std::string_view>(value)) {
        if (c == '\'') sql += '\'';
        sql += c;
    }
    return sql + '\'';
}

StoreResult<void> apply_store_pragmas(const Connection& connection) {
    return execute_batch(connection,
                         pragma_statement("journal_mode", std::string_view("WAL")) + ";" +
                             pragma_statement("busy_timeout", std::int64_t{STORE_BUSY_TIMEOUT_MS}));
}

StoreResult<Statement> prepare(const Connection& connection, std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // With a null tail only the first statement of the text is compiled; any text after it is
    // ignored.
    const int rc = sqlite3_prepare_v2(connection.get(), sql.data(), static_cast<int>(sql.size()),
                                      &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK) return std::unexpected(error_of(connection, rc));
    return statement;
}

StoreResult<void> execute_batch(const Connection& connection, std::string_view sql) {
    while (!sql.empty()) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(connection.get(), sql.data(),
                                          static_cast<int>(sql.size()), &raw, &tail);
        Statement statement(raw);
        if (rc != SQLITE_OK) return std::unexpected(error_of(connection, rc));
        // tail points just past the statement compiled, so for "A;B" the text left after the first
        // pass is "B".
        sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
        // When only white space or a comment remained, tail is at the end of the text, so the loop
        // ends on the next check.
        if (!raw) continue;  // only white space or a comment was left
        for (;;) {
            const int step_rc = sqlite3_step(raw);
            if (step_rc == SQLITE_DONE) break;
            if (step_rc != SQLITE_ROW) return std::unexpected(error_of(connection, step_rc));
        }
    }
    return {};
}

StoreResult<void> bind_all(const Connection& connection, const Statement& statement,
                           SqlParams params) {
    const int expected = sqlite3_bind_parameter_count(statement.get());
    // Counts are compared before anything is bound: ?1 and ?2 with three values gives "statement
    // takes 2 parameters, 3 given".
    if (expected != static_cast<int>(params.size()))
        return std::unexpected(StoreError{StoreError::Kind::ParameterCount,
                                          "statement takes " + std::to_string(expected) +
                                              " parameters, " + std::to_string(params.size()) +
                                              " given"});
    int index = 1;
    for (const auto& value : params) {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(statement.get(), index, *number);
        } else {
            const auto text = std::get<std::string_view>(value);
            // Every reader of kiv's stores insists on UTF-8; a row that breaks that rule could
            // never be read back, so it is never written.
            if (!platform::is_valid_utf8(text))
                return std::unexpected(
                    StoreError{StoreError::Kind::InvalidUtf8,
                               "parameter ?" + std::to_string(index) + " is not valid UTF-8 text"});
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the string_view only has to live
            // through this call.
            rc = sqlite3_bind_text64(statement.get(), index, text.data(), text.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return std::unexpected(error_of(connection, rc));
        ++index;
    }
    return {};
}

StoreResult<bool> step(const Connection& connection, const Statement& statement) {
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error_of(connection, rc));
}

// The statement is moved into the result so the caller can read the row it is positioned on.
StoreResult<SteppedStatement> run_once(const Connection& connection, std::string_view sql,
                                       SqlParams params) {
    auto statement = prepare(connection, sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = bind_all(connection, *statement, params); !bound)
        return std::unexpected(bound.error());
    auto has_row = step(connection, *statement);
    if (!has_row) return std::unexpected(has_row.error());
    return SteppedStatement{std::move(*statement), *has_row};
}

StoreResult<int> execute(const Connection& connection, std::string_view sql, SqlParams params) {
    auto ran = run_once(connection, sql, params);
    if (!ran) return std::unexpected(ran.error());
    // A statement that yields a row has still run once; it is reported as UnexpectedRow all the
    // same.
    if (ran->has_row)
        return std::unexpected(
            StoreError{StoreError::Kind::UnexpectedRow, "statement returned a row"});
    // SQLite's count for the connection's most recent INSERT, UPDATE or DELETE.
    return sqlite3_changes(connection.get());
}

StoreResult<std::int64_t> column_int64(const Statement& statement, int column) {
    // The type is checked, not converted: NULL, or text such as '5', fails with ColumnType.
    if (sqlite3_column_type(statement.get(), column) != SQLITE_INTEGER)
        return std::unexpected(
            StoreError{StoreError::Kind::ColumnType, "column is not an integer"});
    return sqlite3_column_int64(statement.get(), column);
}

StoreResult<std::uint32_t> column_pid(const Statement& statement, int column) {
    auto value = column_int64(statement, column);
    if (!value) return std::unexpected(value.error());
    // Accepts 0 through 4294967295; -1 gives "pid -1 is out of range".
    if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(StoreError{StoreError::Kind::OutOfRange,
                                          "pid " + std::to_string(*value) + " is out of range"});
    return static_cast<std::uint32_t>(*value);
}

namespace {

StoreResult<std::string> raw_text(const Statement& statement, int column) {
    if (sqlite3_column_type(statement.get(), column) != SQLITE_TEXT)
        return std::unexpected(StoreError{StoreError::Kind::ColumnType, "column is not text"});
    // Text is fetched before its byte count so the count matches the text returned; the length
    // comes from the count, so inner NUL bytes are kept.
    const auto* data = sqlite3_column_text(statement.get(), column);
    const int size = sqlite3_column_bytes(statement.get(), column);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

StoreResult<std::string> column_text(const Statement& statement, int column) {
    auto text = raw_text(statement, column);
    // Errors from raw_text, such as a NULL column, pass through unchanged.
    if (text && !platform::is_valid_utf8(*text))
        return std::unexpected(
            StoreError{StoreError::Kind::InvalidUtf8, "column text is not valid UTF-8"});
    return text;
}

StoreResult<std::string> column_text_repaired(const Statement& statement, int column) {
    auto text = raw_text(statement, column);
    // Only the encoding is forgiven; a column of another type still fails with ColumnType.
    if (text && !platform::is_valid_utf8(*text)) return platform::to_valid_utf8(*text);
    return text;
}

}  // namespace kiv
