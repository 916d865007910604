// Connection setup, statements and the column rules.
#include "common/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_home.hpp"

namespace kiv {
namespace {

// Fixture with its own temporary directory, removed with everything in it when each test ends.
class StoreTest : public ::testing::Test {
  protected:
    Path dir = test::make_temp_dir("kiv-store");
    ~StoreTest() override { std::filesystem::remove_all(dir); }

    // Opens a database file inside dir and reports the store error's message if opening fails.
    Connection open(const std::string& name = "t.db") {
        auto connection = open_connection(dir / name);
        EXPECT_TRUE(connection) << connection.error().message;
        return std::move(*connection);
    }
};

TEST_F(StoreTest, OpenCreatesAnEmptyDatabaseAndPragmasSwitchToWal) {
    const Connection connection = open();
    EXPECT_TRUE(std::filesystem::exists(dir / "t.db"));
    ASSERT_TRUE(apply_store_pragmas(connection));
    // value_or defaults turn a failed query into a plain mismatch in the check below.
    const auto mode = query_row<std::string>(connection, "PRAGMA journal_mode", {},
                                             [](const Statement& s) { return column_text(s, 0); });
    EXPECT_EQ(mode.value_or("?"), "wal");
    const auto timeout =
        query_row<std::int64_t>(connection, "PRAGMA busy_timeout", {},
                                [](const Statement& s) { return column_int64(s, 0); });
    EXPECT_EQ(timeout.value_or(0), 5000);
    ASSERT_TRUE(apply_store_pragmas(connection));  // already in WAL: no change, no error
}

TEST_F(StoreTest, OpenInAMissingDirectoryFailsWithCannotOpenAndThePath) {
    const Path path = dir / "missing" / "t.db";
    const auto connection = open_connection(path);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind, StoreError::Kind::Sqlite);
    // SQLite extended result codes keep the primary code in the low byte, so the mask compares
    // against SQLITE_CANTOPEN.
    EXPECT_EQ(connection.error().sqlite_code & 0xFF, SQLITE_CANTOPEN);
    EXPECT_TRUE(connection.error().message.ends_with(": " + platform::path_to_text(path)))
        << connection.error().message;
    // Opening must not create the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

#ifndef _WIN32  // ':' and '?' cannot stand in a Windows file name
TEST_F(StoreTest, APathThatLooksLikeAUriStaysAFileName) {
    const Path before = std::filesystem::current_path();
    // The relative name then lands in dir; the inner scope ends the connection before the working
    // directory is restored.
    std::filesystem::current_path(dir);
    {
        // As a URI this would open an in-memory database and create no file at all.
        const auto connection = open_connection("file:x.db?mode=memory");
        ASSERT_TRUE(connection);
        // A write makes SQLite put a real file on disk.
        ASSERT_TRUE(execute_batch(*connection, "CREATE TABLE t (x)"));
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::exists(dir / "file:x.db?mode=memory"));
}
#endif

TEST_F(StoreTest, StatementsAndTheirErrorKinds) {
    const Connection connection = open();
    // Empty statements, comments and a trailing SELECT are all accepted inside a batch.
    ASSERT_TRUE(execute_batch(connection,
                              "CREATE TABLE t (i, s); ; -- comment\n"
                              "INSERT INTO t VALUES (-1, 'a'); SELECT 1;"));
    EXPECT_TRUE(execute_batch(connection, ""));
    // 4294967296 is 2^32, one past the largest uint32, stored as int64; execute returns the
    // changed-row count.
    EXPECT_EQ(execute(connection, "INSERT INTO t VALUES (?1, ?2)", {std::int64_t{4294967296}, "b"})
                  .value_or(-1),
              1);
    // Both rows change, so the count is 2.
    EXPECT_EQ(execute(connection, "UPDATE t SET s = 'c'").value_or(-1), 2);

    const auto read_pid = [](const Statement& s) { return column_pid(s, 0); };
    struct Case {
        const char* sql;
        StoreError::Kind kind;
    };
    // No match gives NoRow; -1 and 2^32 fall outside uint32; the text 'c' and the real 1.5 are the
    // wrong type; an unknown column fails inside SQLite.
    const Case failures[] = {
        {"SELECT i FROM t WHERE i = 5", StoreError::Kind::NoRow},
        {"SELECT i FROM t WHERE i = -1", StoreError::Kind::OutOfRange},
        {"SELECT i FROM t WHERE i = 4294967296", StoreError::Kind::OutOfRange},
        {"SELECT s FROM t", StoreError::Kind::ColumnType},
        {"SELECT 1.5", StoreError::Kind::ColumnType},
        {"SELECT nope FROM t", StoreError::Kind::Sqlite},
    };
    for (const auto& c : failures) {
        const auto result = query_row<std::uint32_t>(connection, c.sql, {}, read_pid);
        ASSERT_FALSE(result) << c.sql;
        EXPECT_EQ(result.error().kind, c.kind) << c.sql << ": " << result.error().message;
    }
    // 4294967295 is the largest uint32 and is accepted.
    EXPECT_EQ(query_row<std::uint32_t>(connection, "SELECT 4294967295", {}, read_pid).value_or(0),
              4294967295u);

    // The cast yields a lone 0xFF byte, which is not valid UTF-8.
    const auto bad_text =
        query_row<std::string>(connection, "SELECT CAST(x'ff' AS TEXT)", {},
                               [](const Statement& s) { return column_text(s, 0); });
    ASSERT_FALSE(bad_text);
    EXPECT_EQ(bad_text.error().kind, StoreError::Kind::InvalidUtf8);

    // execute rejects a statement that yields a row.
    const auto row_returned = execute(connection, "SELECT 1");
    ASSERT_FALSE(row_returned);
    EXPECT_EQ(row_returned.error().kind, StoreError::Kind::UnexpectedRow);

    // ?1 needs exactly one value; both zero and two give ParameterCount.
    for (const SqlParams params : {SqlParams{}, SqlParams{std::int64_t{1}, std::int64_t{2}}}) {
        const auto mismatch = execute(connection, "DELETE FROM t WHERE i = ?1", params);
        ASSERT_FALSE(mismatch);
        EXPECT_EQ(mismatch.error().kind, StoreError::Kind::ParameterCount);
    }
}

TEST(PragmaStatement, WritesValuesAsSqlLiterals) {
    // Strings are single-quoted with inner quotes doubled, and integers are written bare.
    EXPECT_EQ(pragma_statement("journal_mode", std::string_view("WAL")),
              "PRAGMA journal_mode='WAL'");
    EXPECT_EQ(pragma_statement("busy_timeout", std::int64_t{5000}), "PRAGMA busy_timeout=5000");
    EXPECT_EQ(pragma_statement("x", std::string_view("it's")), "PRAGMA x='it''s'");
}

}  // namespace
}  // namespace kiv
