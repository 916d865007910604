// The registry: lookups that never fail, removal, and pruning of dead owls.
#include "common/registry.hpp"

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Each test gets its own TempHome, so registries never leak between tests.
class RegistryTest : public ::testing::Test {
  protected:
    test::TempHome home;
    // Initialized from home, which works only because home is declared above this member.
    Path owlery = home.owlery();

    // The owlery directory must exist before any registry file can be created inside it.
    void SetUp() override { std::filesystem::create_directories(owlery); }

    // Inserts a row with raw SQL instead of registry_register, so tests can store pids no real
    // process has, such as -1 or 2^32. A failed ASSERT here returns from this helper only, not
    // from the calling test.
    void add(const std::string& id, const std::string& address, std::int64_t pid) {
        auto connection = registry_open(owlery);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(
            execute(*connection,
                    "INSERT INTO agents (id, address, pid, started) VALUES (?1, ?2, ?3, 'now')",
                    {id, address, pid}));
    }

    // Sorted by id so results compare the same whatever the insertion order. A failing step ends
    // the loop, and an unreadable id shows as "?".
    std::vector<std::string> ids() {
        auto connection = registry_open(owlery);
        std::vector<std::string> found;
        auto statement = prepare(*connection, "SELECT id FROM agents ORDER BY id");
        while (step(*connection, *statement).value_or(false))
            found.push_back(column_text(*statement, 0).value_or("?"));
        return found;
    }
};

TEST_F(RegistryTest, LookupWithoutAFileCreatesAnEmptyRegistry) {
    // A lookup on a missing registry still creates the file and an empty table, and simply finds
    // nothing.
    EXPECT_FALSE(registry_lookup_address("x", owlery));
    EXPECT_TRUE(std::filesystem::exists(owlery / ".registry"));
    EXPECT_TRUE(ids().empty());
}

TEST_F(RegistryTest, LookupsAndRemove) {
    add("owl", "127.0.0.1:4000", 1234);
    EXPECT_EQ(registry_lookup_address("owl", owlery), "127.0.0.1:4000");
    EXPECT_EQ(registry_lookup_pid("owl", owlery), 1234u);
    EXPECT_FALSE(registry_lookup_pid("other", owlery));
    // The quotes and OR are matched as part of a literal id, so no row is found.
    EXPECT_FALSE(registry_lookup_address("owl' OR '1'='1", owlery));
    // Removal matches both id and pid; matching nothing is still success.
    EXPECT_TRUE(registry_remove("other", 1234, owlery));
    EXPECT_EQ(ids(), std::vector<std::string>{"owl"});
    // The owl registered again with a new pid after 99 was found dead: its fresh entry stays.
    EXPECT_TRUE(registry_remove("owl", 99, owlery));
    EXPECT_EQ(ids(), std::vector<std::string>{"owl"});
    EXPECT_TRUE(registry_remove("owl", 1234, owlery));
    EXPECT_TRUE(ids().empty());
}

// Registering an existing id replaces its row: the later address and pid win, and there is still
// one row.
TEST_F(RegistryTest, AnOwlRegistersAgainOverItsOldRowAndUnregistersOnlyItself) {
    ASSERT_TRUE(registry_register("owl", "127.0.0.1:1", 10, "t1", owlery));
    ASSERT_TRUE(registry_register("owl", "127.0.0.1:2", 20, "t2", owlery));
    EXPECT_EQ(registry_lookup_address("owl", owlery), "127.0.0.1:2");
    EXPECT_EQ(registry_lookup_pid("owl", owlery), 20u);
    // The first owl's exit unregisters with its own pid and leaves the new owl's row alone.
    ASSERT_TRUE(registry_remove("owl", 10, owlery));
    EXPECT_EQ(ids(), std::vector<std::string>{"owl"});
    ASSERT_TRUE(registry_remove("owl", 20, owlery));
    EXPECT_TRUE(ids().empty());
}

// A pid of -1 or 4294967296 cannot be read back as a pid, and pruning keeps such rows instead of
// treating them as dead.
TEST_F(RegistryTest, PidsOutOfRangeAreUnreadableAndNeverPruned) {
    add("negative", "127.0.0.1:1", -1);
    add("too-large", "127.0.0.1:1", 4294967296);
    EXPECT_FALSE(registry_lookup_pid("negative", owlery));
    EXPECT_FALSE(registry_lookup_pid("too-large", owlery));
    EXPECT_TRUE(registry_list_and_prune(owlery));
    EXPECT_EQ(ids(), (std::vector<std::string>{"negative", "too-large"}));
}

// Both dead rows go and the live child and this process stay. The second prune finds nothing to
// remove, so pruning twice gives the same result.
TEST_F(RegistryTest, PruneRemovesExactlyTheDead) {
    auto live = test::ChildProcess::sleeper();
    add("dead1", "127.0.0.1:1", test::dead_pid());
    add("live", "127.0.0.1:1", live.pid());
    add("dead2", "[::1]:1", test::dead_pid());
    add("self", "127.0.0.1:1", platform::current_pid());
    EXPECT_TRUE(registry_list_and_prune(owlery));
    EXPECT_EQ(ids(), (std::vector<std::string>{"live", "self"}));
    EXPECT_TRUE(registry_list_and_prune(owlery));
    EXPECT_EQ(ids(), (std::vector<std::string>{"live", "self"}));
}

TEST_F(RegistryTest, AFileThatIsNotADatabase) {
    // 4096 'x' bytes lack the SQLite header, so every operation fails, and prune reports the
    // failure as a Sqlite error.
    test::write_text(owlery / ".registry", std::string(4096, 'x'));
    EXPECT_FALSE(registry_lookup_pid("a", owlery));
    EXPECT_FALSE(registry_lookup_address("a", owlery));
    EXPECT_FALSE(registry_remove("a", 1, owlery));
    const auto prune = registry_list_and_prune(owlery);
    ASSERT_FALSE(prune);
    EXPECT_EQ(prune.error().kind, StoreError::Kind::Sqlite);
}

TEST_F(RegistryTest, SchemaIsTheFixedCreationStatement) {
    // Called only to create the registry file and its table.
    ASSERT_TRUE(registry_remove("x", 1, owlery));
    auto connection = registry_open(owlery);
    const auto sql =
        query_row<std::string>(*connection, "SELECT sql FROM sqlite_master WHERE name = 'agents'",
                               {}, [](const Statement& s) { return column_text(s, 0); });
    std::string stored(REGISTRY_CREATE_SQL);
    // SQLite stores CREATE text with the IF NOT EXISTS clause removed; 14 is the length of "IF NOT
    // EXISTS " with its trailing space. find returning npos would make erase throw, so the
    // creation statement must contain that phrase.
    stored.erase(stored.find("IF NOT EXISTS "), 14);
    EXPECT_EQ(sql.value_or(""), stored);
}

}  // namespace
}  // namespace kiv
