// The perch spool: schema and migration, appends with their marker, the pending count at the
// expiry boundary, sizes, failures, and appends from several threads and processes at once.
#include "common/spool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "common/clock.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh home. SetUp creates only the owlery directory; perches come from the
// calls under test or from make_perch.
class SpoolTest : public ::testing::Test {
  protected:
    test::TempHome home;
    Path owlery = home.owlery();

    void SetUp() override { std::filesystem::create_directories(owlery); }

    // Opens the perch's spool.db directly with open_connection, for queries that inspect what the
    // spool functions wrote.
    Connection raw(const std::string& id) {
        auto connection = open_connection(owlery / id / "spool.db");
        EXPECT_TRUE(connection);
        return std::move(*connection);
    }

    // Reads column 0 of the query's row, as text or as int64 depending on T, chosen at compile
    // time. A failed query fails the test and yields T{}.
    template <typename T>
    T value(const std::string& id, const std::string& sql) {
        const Connection connection = raw(id);
        auto result = query_row<T>(connection, sql, {}, [](const Statement& s) -> StoreResult<T> {
            if constexpr (std::is_same_v<T, std::string>)
                return column_text(s, 0);
            else
                return column_int64(s, 0);
        });
        EXPECT_TRUE(result) << sql;
        return result.value_or(T{});
    }
};

TEST_F(SpoolTest, AFreshSpoolIsInWalModeWithTheFullSchemaAndTheAppendedRow) {
    ASSERT_TRUE(spool_append("owl", "sender", "hello", owlery));
    EXPECT_TRUE(std::filesystem::is_directory(owlery / "owl"));
    // WAL mode is stored in the database file, so a plain connection opened afterwards still
    // reports it.
    EXPECT_EQ(value<std::string>("owl", "PRAGMA journal_mode"), "wal");
    // SQLite keeps the statement as it was written, less its IF NOT EXISTS.
    std::string stored(SPOOL_CREATE_SQL);
    // 14 is the length of "IF NOT EXISTS ", including its trailing space.
    stored.erase(stored.find("IF NOT EXISTS "), 14);
    EXPECT_EQ(value<std::string>("owl", "SELECT sql FROM sqlite_master WHERE name = 'messages'"),
              stored);
    // An appended row gets ttl 0, delivered 0 and deferred 0.
    EXPECT_EQ(value<std::string>(
                  "owl",
                  "SELECT from_id || '|' || body || '|' || ttl_seconds || '|' || delivered || "
                  "'|' || deferred FROM messages"),
              "sender|hello|0|0|0");
    const std::int64_t created = value<std::int64_t>("owl", "SELECT created_at FROM messages");
    // created_at is in Unix seconds, within 5 of the test's own clock.
    EXPECT_LE(std::abs(created - unix_now()), 5);
    EXPECT_TRUE(std::filesystem::exists(owlery / "owl" / ".has-messages"));
    // The marker exists but is empty.
    EXPECT_EQ(std::filesystem::file_size(owlery / "owl" / ".has-messages"), 0u);
}

TEST_F(SpoolTest, TwoAppendsGiveIncreasingIdsAndTheMarkerStaysEmpty) {
    ASSERT_TRUE(spool_append("owl", "a", "one", owlery));
    // The marker is overwritten with text; the next append must leave it empty again.
    test::write_text(owlery / "owl" / ".has-messages", "stale");
    ASSERT_TRUE(spool_append("owl", "a", "two", owlery));
    EXPECT_EQ(
        value<std::string>(
            "owl", "SELECT group_concat(body, ',') FROM (SELECT body FROM messages ORDER BY id)"),
        "one,two");
    // The two rows have consecutive ids and keep their insertion order.
    EXPECT_EQ(value<std::int64_t>("owl", "SELECT MAX(id) - MIN(id) FROM messages"), 1);
    EXPECT_EQ(std::filesystem::file_size(owlery / "owl" / ".has-messages"), 0u);
}

// A table from before the delivered and deferred columns. Opening it adds both, filled with 0 for
// the existing rows, and both rows then count as pending.
TEST_F(SpoolTest, AnOldSpoolGainsDeliveredAndDeferredWithZeros) {
    home.make_perch("old");
    {
        const Connection connection = raw("old");
        ASSERT_TRUE(execute_batch(
            connection,
            "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT NOT NULL, "
            "body TEXT NOT NULL, created_at INTEGER NOT NULL, ttl_seconds INTEGER NOT NULL DEFAULT "
            "0);"
            "INSERT INTO messages (from_id, body, created_at) VALUES ('a', 'x', 1), ('b', 'y', "
            "2);"));
    }
    ASSERT_TRUE(spool_open("old", owlery));
    EXPECT_EQ(
        value<std::string>("old", "SELECT group_concat(delivered || deferred, ',') FROM messages"),
        "00,00");
    EXPECT_EQ(spool_pending_count("old", owlery).value_or(-1), 2);
    // The migrations fail on the second open because the columns now exist, and spool_open
    // tolerates that.
    ASSERT_TRUE(spool_open("old", owlery));  // again: both migrations now fail, the open does not
}

TEST_F(SpoolTest, PendingCountAtTheExpiryBoundary) {
    // The boundary is in whole seconds of the wall clock: retry when the second turns mid-test.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts from a new, empty spool.db.
        home.make_perch("p");
        std::filesystem::remove(owlery / "p" / "spool.db");
        ASSERT_TRUE(spool_open("p", owlery));
        const std::int64_t now = unix_now();
        {
            const Connection connection = raw("p");
            const auto insert = [&](std::int64_t created, std::int64_t ttl,
                                    std::int64_t delivered) {
                ASSERT_TRUE(execute(
                    connection,
                    "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) "
                    "VALUES ('a', 'b', ?1, ?2, ?3)",
                    {created, ttl, delivered}));
            };
            // created_at + ttl equals now: pending. now - 11 + 10 = now - 1: expired. A ttl of 0
            // or below never expires, and any nonzero delivered value excludes the row. That
            // leaves rows 1, 3 and 4: three pending out of six.
            insert(now - 10, 10, 0);  // expires this very second: still pending
            insert(now - 11, 10, 0);  // expired a second ago
            insert(0, 0, 0);          // never expires
            insert(0, -5, 0);         // never expires
            insert(now, 0, 1);        // delivered
            insert(now, 0, 7);        // any value other than 0 counts as delivered
        }
        const auto pending = spool_pending_count("p", owlery);
        // If the second turned after now was read, the boundary row may have expired before the
        // count, so the attempt is discarded rather than judged.
        if (unix_now() != now) continue;
        EXPECT_EQ(pending.value_or(-1), 3);
        // Stats count every row, delivered and expired ones included.
        EXPECT_EQ(spool_stats("p", owlery).value_or(SpoolStats{}).message_count, 6);
        return;
    }
    FAIL() << "the clock kept turning";
}

TEST_F(SpoolTest, StatsCountCharactersNotBytes) {
    ASSERT_TRUE(spool_append("s", "a", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\xA6\x89",
                             owlery));  // three characters, nine bytes
    ASSERT_TRUE(spool_append("s", "a", "abcd", owlery));
    const auto stats = spool_stats("s", owlery);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->message_count, 2);
    // Body length is in characters: 3 plus 4 gives 7, where bytes would give 13.
    EXPECT_EQ(stats->body_length_total, 7);
    home.make_perch("empty");
    // A perch with no spool yet reports a total of 0. The {-1, -1} default would show a failed
    // call.
    EXPECT_EQ(spool_stats("empty", owlery).value_or(SpoolStats{-1, -1}).body_length_total, 0);
}

TEST_F(SpoolTest, PendingCountCreatesAMissingSpool) {
    home.make_perch("fresh");
    // Counting on an existing perch creates its spool.db and reports 0.
    EXPECT_EQ(spool_pending_count("fresh", owlery).value_or(-1), 0);
    EXPECT_TRUE(std::filesystem::exists(owlery / "fresh" / "spool.db"));
}

TEST_F(SpoolTest, CountingNeverCreatesAMissingPerch) {
    // A perch removed between an owlery listing and the count stays removed.
    const auto pending = spool_pending_count("gone", owlery);
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().kind, StoreError::Kind::NoPerch);
    // Stats refuse a missing perch just as the count does.
    EXPECT_FALSE(spool_stats("gone", owlery));
    EXPECT_FALSE(std::filesystem::exists(owlery / "gone"));
}

TEST_F(SpoolTest, TextThatIsNotUtf8IsNeverStored) {
    // Each pair has exactly one field that is not valid UTF-8, in the body or in the sender.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xe9", "me"}, {"body", "me\xff"}, {"\xed\xa0\x80", "me"}, {"ok", "\xc0\xaf"}};
    for (const auto& [body, from] : cases) {
        const auto append = spool_append("p", from, body, owlery);
        ASSERT_FALSE(append) << ::testing::PrintToString(body + "/" + from);
        EXPECT_EQ(append.error().kind, StoreError::Kind::InvalidUtf8);
    }
    // None of the four appends stored a row, and no marker was created.
    EXPECT_EQ(value<std::int64_t>("p", "SELECT COUNT(*) FROM messages"), 0);
    EXPECT_FALSE(std::filesystem::exists(owlery / "p" / ".has-messages"));
}

TEST_F(SpoolTest, AnInsertThatFailsAfterAGoodOpenLeavesNoMarker) {
    // A messages table of another shape: the open and its migrations pass, the insert cannot.
    std::filesystem::create_directories(owlery / "odd");
    // The CHECK constraint rejects every body of 1000 characters or fewer, so the insert fails
    // while the open succeeds.
    ASSERT_TRUE(execute_batch(raw("odd"),
                              "CREATE TABLE messages (id INTEGER PRIMARY KEY, "
                              "body TEXT NOT NULL CHECK (length(body) > 1000))"));
    ASSERT_TRUE(spool_open("odd", owlery));
    const auto append = spool_append("odd", "a", "short", owlery);
    ASSERT_FALSE(append);
    EXPECT_EQ(append.error().kind, StoreError::Kind::Sqlite);
    // The marker is written only after a successful insert, so a failed one leaves none.
    EXPECT_FALSE(std::filesystem::exists(owlery / "odd" / ".has-messages"));
}

TEST_F(SpoolTest, ADrainTakesThePendingMessagesOnceOldestFirst) {
    for (const char* body : {"one", "two", "three"})
        ASSERT_TRUE(spool_append("p", "a", body, owlery));
    {
        const Connection connection = raw("p");
        // Already delivered, and expired: neither is pending.
        ASSERT_TRUE(execute(connection, "UPDATE messages SET delivered = 1 WHERE body = 'two'"));
        // created_at 1 with a ttl of 10 expired long ago, so the drains below skip this row.
        ASSERT_TRUE(execute(connection,
                            "INSERT INTO messages (from_id, body, created_at, "
                            "ttl_seconds) VALUES ('a', 'old', 1, 10)"));
    }
    ASSERT_TRUE(spool_append("p", "b", "four", owlery));
    // A limit of 1 takes only the oldest pending message.
    const auto first = spool_drain("p", owlery, 1);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].body, "one");
    // Without a limit, the rest come back oldest first, by increasing id.
    const auto rest = spool_drain("p", owlery);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->size(), 2u);
    EXPECT_EQ((*rest)[0].body, "three");
    EXPECT_EQ((*rest)[1].from, "b");
    EXPECT_EQ((*rest)[1].body, "four");
    EXPECT_GT((*rest)[1].id, (*rest)[0].id);
    // The one-element default makes a failed drain fail this check instead of passing as an empty
    // result.
    EXPECT_TRUE(spool_drain("p", owlery).value_or(std::vector<SpooledMessage>{{}}).empty());
    // Drained messages no longer count as pending, so a drain takes each message once.
    EXPECT_EQ(spool_pending_count("p", owlery).value_or(-1), 0);
    const auto gone = spool_drain("gone", owlery);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, StoreError::Kind::NoPerch);
}

// The spoiled row is drained along with the others. Each invalid sequence comes back as U+FFFD and
// the rest of its text is unchanged. The row leaves the pending count like any other.
TEST_F(SpoolTest, ARowAnotherWriterSpoiledIsDrainedRepairedAndDoesNotStopTheRest) {
    ASSERT_TRUE(spool_append("p", "a", "before", owlery));
    {
        const Connection connection = raw("p");
        // Bytes that are not UTF-8, as an older writer could leave them.
        ASSERT_TRUE(execute(connection,
                            "INSERT INTO messages (from_id, body, created_at) VALUES "
                            "(CAST(X'6DFF' AS TEXT), CAST(X'636166E9' AS TEXT), 1)"));
    }
    ASSERT_TRUE(spool_append("p", "a", "after", owlery));
    const auto drained = spool_drain("p", owlery);
    ASSERT_TRUE(drained) << drained.error().message;
    ASSERT_EQ(drained->size(), 3u);
    EXPECT_EQ((*drained)[1].from, "m\xEF\xBF\xBD");
    EXPECT_EQ((*drained)[1].body, "caf\xEF\xBF\xBD");
    EXPECT_EQ((*drained)[2].body, "after");
    EXPECT_EQ(spool_pending_count("p", owlery).value_or(-1), 0);
}

TEST_F(SpoolTest, RacingDrainsNeverShareAMessageAndAppendsDuringThemAreNotLost) {
#ifdef _WIN32
    // Under Wine, three threads taking the write lock in turn make SQLite's shared-memory locks
    // give up (SQLITE_PROTOCOL) more often than the retries cover, and the appender starves.
    // The rule is proven natively and under ASan; real Windows is yet to be measured.
    GTEST_SKIP() << "three racing drainers overwhelm Wine's locking";
#endif
    constexpr int kMessages = 200;
    constexpr auto kDrainPause = std::chrono::milliseconds(2);
    ASSERT_TRUE(spool_open("race", owlery));
    // Drainers loop while the appender runs; the final drain after the joins takes whatever came
    // in after their last pass.
    std::atomic<bool> appending{true};
    std::thread appender([&] {
        for (int i = 0; i < kMessages; ++i)
            EXPECT_TRUE(spool_append("race", "a", std::to_string(i), owlery));
        appending = false;
    });
    std::mutex mutex;
    std::map<std::string, int> seen;
    std::vector<std::thread> drainers;
    for (int d = 0; d < 3; ++d)
        drainers.emplace_back([&] {
            while (appending) {
                auto drained = spool_drain("race", owlery);
                // A failing ASSERT returns from this lambda only, ending that drainer's loop.
                ASSERT_TRUE(drained) << drained.error().message;
                {
                    std::lock_guard lock(mutex);
                    for (const auto& message : *drained) ++seen[message.body];
                }
                // An owl drains when its marker appears, not in a tight loop.
                std::this_thread::sleep_for(kDrainPause);
            }
        });
    appender.join();
    for (auto& drainer : drainers) drainer.join();
    const auto last = spool_drain("race", owlery);
    ASSERT_TRUE(last);
    for (const auto& message : *last) ++seen[message.body];
    // Every one of the 200 bodies was drained, and each exactly once across all drainers.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMessages));
    for (const auto& [body, count] : seen) EXPECT_EQ(count, 1) << body;
}

TEST_F(SpoolTest, AFileThatIsNotADatabaseFailsCleanly) {
    home.make_perch("junk");
    test::write_text(owlery / "junk" / "spool.db", std::string(4096, 'x'));
    const auto append = spool_append("junk", "a", "b", owlery);
    ASSERT_FALSE(append);
    // Masking with 0xFF reduces SQLite's extended result code to its primary code.
    EXPECT_EQ(append.error().sqlite_code & 0xFF, SQLITE_NOTADB);
    // Count and stats fail on the junk file as well, without overwriting it.
    EXPECT_FALSE(spool_pending_count("junk", owlery));
    EXPECT_FALSE(spool_stats("junk", owlery));
    EXPECT_FALSE(std::filesystem::exists(owlery / "junk" / ".has-messages"));
}

TEST_F(SpoolTest, APerchThatCannotBeCreatedIsAFileSystemError) {
    test::write_text(owlery / "blocked", "");
    // The owlery passed here is a regular file, so the perch directory cannot be created under it.
    const auto open = spool_open("blocked", owlery / "blocked");
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().kind, StoreError::Kind::FileSystem);
}

TEST_F(SpoolTest, InvalidIdsFailAndTouchNothing) {
    // Each of these ids is refused as an invalid path before anything is created.
    for (const std::string id : {"", ".", "..", "a/b", "a\\b", "c:"}) {
        const auto append = spool_append(id, "a", "b", owlery);
        ASSERT_FALSE(append) << id;
        EXPECT_EQ(append.error().kind, StoreError::Kind::InvalidPath);
        EXPECT_FALSE(spool_pending_count(id, owlery)) << id;
        EXPECT_FALSE(spool_stats(id, owlery)) << id;
        // mark_has_messages returns nothing; the checks after the loop show it created no file.
        mark_has_messages(id);
    }
    EXPECT_TRUE(std::filesystem::is_empty(owlery));
    // Neither the owlery nor the home gained a perch or a marker.
    EXPECT_FALSE(std::filesystem::exists(home.home() / ".has-messages"));
}

TEST_F(SpoolTest, MarkerNeverCreatesThePerch) {
    // The marker is written only into a perch that already exists.
    mark_has_messages("absent");
    EXPECT_FALSE(std::filesystem::exists(owlery / "absent"));
}

TEST_F(SpoolTest, ConcurrentAppendsFromThreadsAndProcessesLoseNothing) {
    constexpr int kPerWriter = 40;
    ASSERT_TRUE(spool_open("busy", owlery));
    // Processes first: fork before this process starts any thread.
    std::vector<test::ChildProcess> children;
    // Each child runs the spool-append helper, appending kPerWriter bodies tagged with its name.
    for (const std::string tag : {"proc0", "proc1"})
        children.push_back(
            test::ChildProcess::start({"spool-append", platform::path_to_text(owlery), "busy",
                                       std::to_string(kPerWriter), tag}));

    std::atomic<int> failed{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (const std::string tag : {"thread0", "thread1", "thread2"})
        threads.emplace_back([&, tag] {
            for (int i = 0; i < kPerWriter; ++i)
                if (!spool_append("busy", tag, tag + "-" + std::to_string(i), owlery)) ++failed;
        });
    // Meanwhile an owl drains: it marks whatever is there as delivered.
    std::thread drainer([&] {
        while (writing) {
            if (auto connection = spool_open("busy", owlery))
                (void)execute(*connection, "UPDATE messages SET delivered = 1 WHERE delivered = 0");
            std::this_thread::sleep_for(1ms);
        }
    });
    for (auto& thread : threads) thread.join();
    for (auto& child : children) {
        // A child exits with a nonzero code when any of its appends failed.
        const auto status = child.wait(60s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 0) << "appends that failed in a child";
    }
    writing = false;
    drainer.join();
    EXPECT_EQ(failed, 0);

    const Connection connection = raw("busy");
    auto statement = prepare(connection, "SELECT body, COUNT(*) FROM messages GROUP BY body");
    ASSERT_TRUE(statement);
    std::map<std::string, std::int64_t> seen;
    while (step(connection, *statement).value_or(false))
        seen[column_text(*statement, 0).value_or("?")] = column_int64(*statement, 1).value_or(0);
    // Two processes and three threads, each appending 40 distinct bodies, give 200 rows in all.
    EXPECT_EQ(seen.size(), 5u * kPerWriter);
    for (const std::string tag : {"proc0", "proc1", "thread0", "thread1", "thread2"})
        for (int i = 0; i < kPerWriter; ++i)
            EXPECT_EQ(seen[tag + "-" + std::to_string(i)], 1) << tag << " " << i;
}

// The log is left beside the spool between operations instead of being checkpointed at every
// close; that must cost no durability and no unbounded growth.
TEST_F(SpoolTest, EveryCommitIsSyncedAndTheLogStaysShortOverManyAppends) {
    {
        auto connection = spool_open("long", owlery);
        ASSERT_TRUE(connection);
        auto read_int = [](const Statement& s) { return column_int64(s, 0); };
        // FULL: in write-ahead-log mode every commit syncs the log before it returns.
        EXPECT_EQ(query_row<std::int64_t>(*connection, "PRAGMA synchronous", {}, read_int), 2);
        EXPECT_EQ(query_row<std::int64_t>(*connection, "PRAGMA page_size", {}, read_int), 4096);
    }
    constexpr int kAppends = 200;  // two log pages each: far past the checkpoint length
    for (int i = 0; i < kAppends; ++i)
        ASSERT_TRUE(spool_append("long", "s", "m-" + std::to_string(i), owlery)) << i;
    const auto log = owlery / "long" / "spool.db-wal";
    // Each WAL frame is a 4096-byte page plus a 24-byte frame header, and the log starts with a
    // 32-byte header. The bound allows the checkpoint length plus 4 frames of slack.
    const std::uintmax_t page_frame = 4096 + 24;
    EXPECT_LE(std::filesystem::file_size(log), 32 + (STORE_WAL_CHECKPOINT_PAGES + 4) * page_frame);
    EXPECT_EQ(value<std::int64_t>("long", "SELECT COUNT(*) FROM messages"), kAppends);
    // The integrity check confirms the database is consistent after all the appends and
    // checkpoints.
    EXPECT_EQ(value<std::string>("long", "PRAGMA integrity_check"), "ok");
}

// An appender killed at an arbitrary point (inside a commit, a checkpoint or a close) loses
// nothing it reported, whatever state it left the log in.
TEST_F(SpoolTest, AnAppenderKilledMidRunLosesNoReportedMessage) {
    // The child writes one line per message it reports as appended.
    const Path report = home.home() / "reported.txt";
    std::size_t reported_before = 0;
    // Each child is killed after it has reported kill_after more lines. All three write to the
    // same perch and the same report file, so reported_before accumulates across rounds.
    for (const int kill_after : {5, 23, 61}) {
        const std::string tag = "killed" + std::to_string(kill_after);
        auto child = test::ChildProcess::start(
            {"append-report", platform::path_to_text(owlery), "crash", tag,
             platform::path_to_text(report)});
        const auto reported_lines = [&] {
            const std::string text = test::read_text(report);
            return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        };
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        // The wait gives up after 120 seconds; the ASSERT_GE below then catches a child that never
        // reached its count.
        while (reported_lines() < reported_before + static_cast<std::size_t>(kill_after) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(platform::terminate_process(child.pid()));
        ASSERT_TRUE(child.wait(30s).has_value());
        // Counted after the child has exited, so lines written just before the kill are included.
        reported_before = reported_lines();
        ASSERT_GE(reported_before, static_cast<std::size_t>(kill_after)) << tag;
    }

    std::map<std::string, std::int64_t> stored;
    {
        const Connection connection = raw("crash");
        auto statement = prepare(connection, "SELECT body, COUNT(*) FROM messages GROUP BY body");
        ASSERT_TRUE(statement);
        while (step(connection, *statement).value_or(false))
            stored[column_text(*statement, 0).value_or("?")] =
                column_int64(*statement, 1).value_or(0);
    }
    const std::string text = test::read_text(report);
    std::size_t start = 0;
    std::size_t checked = 0;
    // Every reported body must be stored exactly once.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_EQ(stored[text.substr(start, end - start)], 1) << text.substr(start, end - start);
        ++checked;
    }
    // The report holds exactly the lines counted after the last child ended, none lost or added.
    EXPECT_EQ(checked, reported_before);
    // At most one append per killed child can have landed without being reported.
    EXPECT_LE(stored.size(), checked + 3);
    // The kills must leave the database consistent as well.
    EXPECT_EQ(value<std::string>("crash", "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace kiv
