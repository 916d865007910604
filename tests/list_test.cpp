// list_result over a real owlery: order, grouping, every filter, states, pending counts.
#include "owl/list.hpp"

#include <gtest/gtest.h>

#include "common/spool.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Keeps only the ids, in list order, so a test can compare the order and grouping of a listing in
// one comparison.
std::vector<std::string> ids(const std::vector<ListEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.id);
    return out;
}

// live_child is a sleeping child process whose pid stays alive for the whole test, and dead is a
// pid with no running process. Members are initialised in declaration order, so live reads the pid
// after the child has started.
class ListTest : public ::testing::Test {
  protected:
    test::TempHome home;
    test::ChildProcess live_child = test::ChildProcess::sleeper();
    std::string live = std::to_string(live_child.pid());
    std::string dead = std::to_string(test::dead_pid());
};

// Listing creates the owlery directory when it is missing, rather than failing.
TEST_F(ListTest, AFreshOwleryListsNothing) {
    EXPECT_EQ(to_json(list_result(false, false, false)), R"({"online":[],"offline":[]})");
    EXPECT_TRUE(std::filesystem::is_directory(home.owlery()));
}

// Online ids compare as raw bytes with no case folding: digits, then upper case, then underscore,
// then lower case, and "alph" before "alpha" because it is a prefix. The offline group is sorted
// on its own. Plain files in the owlery, including .registry, are not perches.
TEST_F(ListTest, NamesSortByTheirBytes) {
    // Names differ beyond letter case: Windows file names do not tell case apart.
    for (const std::string id :
         {"alpha", "Zeta", "alph", "_x", "1num", "\xC3\xA9t\xC3\xA9", "Beta"})
        home.make_perch(id, true);
    for (const std::string id : {"c-off", "B-off"}) {
        home.make_perch(id);
        home.write_info(id, dead, "listener");
    }
    test::write_text(home.owlery() / "a-file", "");
    test::write_text(home.owlery() / ".registry", "");
    const auto outcome = list_result(false, false, false);
    EXPECT_EQ(ids(outcome.online), (std::vector<std::string>{"1num", "Beta", "Zeta", "_x", "alph",
                                                             "alpha", "\xC3\xA9t\xC3\xA9"}));
    EXPECT_EQ(ids(outcome.offline), (std::vector<std::string>{"B-off", "c-off"}));
}

// ready controls the ready file. An empty pid writes no info.json, and parent is an optional pid
// that can keep a perch online.
TEST_F(ListTest, OnlineRuleStatesAndFields) {
    struct Perch {
        const char* id;
        bool ready;
        std::string pid;  // empty: no info.json
        std::string state;
        std::optional<std::uint32_t> parent;
    };
    // The live child's pid as a number, so it can be used as a parent pid.
    const auto live_pid = static_cast<std::uint32_t>(std::stoul(live));
    const Perch perches[] = {
        {"a-ready-no-info", true, "", "", std::nullopt},
        {"b-live-pid", true, live, "live", std::nullopt},
        {"c-text-pid", true, "\"123\"", "capsule", std::nullopt},
        {"d-dead-pid-live-parent", true, dead, "listener", live_pid},
        {"e-dead-pid", true, dead, "listener", std::nullopt},
        {"f-no-ready", false, live, "listener", std::nullopt},
        {"g-nothing", false, "", "", std::nullopt},
        {"h-spine", true, live, "spine", std::nullopt},
        {"i-touch", true, live, "touch", std::nullopt},
        {"j-working", true, live, "working", std::nullopt},
        {"k-psyche", true, live, "psyche", std::nullopt},
        {"l-live-offline", false, live, "live", std::nullopt},
    };
    for (const auto& p : perches) {
        home.make_perch(p.id, p.ready);
        if (!p.pid.empty()) home.write_info(p.id, p.pid, p.state, p.parent);
    }
    // Online needs a ready file plus either no info, a pid given as text, a live pid or a live
    // parent. Missing info lists as state "unknown". is_live follows a live pid with state "live",
    // even when the perch is offline. spine, touch and working states never appear, and psyche is
    // left out by default.
    EXPECT_EQ(
        to_json(list_result(false, false, false)),
        R"({"online":[)"
        R"({"id":"a-ready-no-info","pending":0,"state":"unknown","online":true,"is_live":false},)"
        R"({"id":"b-live-pid","pending":0,"state":"live","online":true,"is_live":true},)"
        R"({"id":"c-text-pid","pending":0,"state":"capsule","online":true,"is_live":false},)"
        R"({"id":"d-dead-pid-live-parent","pending":0,"state":"listener","online":true,"is_live":false}],)"
        R"("offline":[)"
        R"({"id":"e-dead-pid","pending":0,"state":"listener","online":false,"is_live":false},)"
        R"({"id":"f-no-ready","pending":0,"state":"listener","online":false,"is_live":false},)"
        R"({"id":"l-live-offline","pending":0,"state":"live","online":false,"is_live":true}]})");

    // online_only empties the offline group, live_only keeps only is_live entries in both groups,
    // and include_psyche adds the psyche perch, which lands online because it is ready with a live
    // pid.
    struct Flags {
        bool online_only, live_only, include_psyche;
        std::vector<std::string> online, offline;
    };
    const Flags table[] = {
        {true,
         false,
         false,
         {"a-ready-no-info", "b-live-pid", "c-text-pid", "d-dead-pid-live-parent"},
         {}},
        {false, true, false, {"b-live-pid"}, {"l-live-offline"}},
        {true, true, false, {"b-live-pid"}, {}},
        {false,
         false,
         true,
         {"a-ready-no-info", "b-live-pid", "c-text-pid", "d-dead-pid-live-parent", "k-psyche"},
         {"e-dead-pid", "f-no-ready", "l-live-offline"}},
        {false, true, true, {"b-live-pid"}, {"l-live-offline"}},
    };
    for (const auto& f : table) {
        const auto outcome = list_result(f.online_only, f.live_only, f.include_psyche);
        EXPECT_EQ(ids(outcome.online), f.online)
            << f.online_only << f.live_only << f.include_psyche;
        EXPECT_EQ(ids(outcome.offline), f.offline)
            << f.online_only << f.live_only << f.include_psyche;
        // The group an entry lands in always agrees with its own online field.
        for (const auto& entry : outcome.online) EXPECT_TRUE(entry.online);
        for (const auto& entry : outcome.offline) EXPECT_FALSE(entry.online);
    }

    // Listed perches got a spool; dropped ones were never opened.
    for (const std::string id :
         {"a-ready-no-info", "b-live-pid", "e-dead-pid", "k-psyche", "l-live-offline"})
        EXPECT_TRUE(std::filesystem::exists(home.owlery() / id / "spool.db")) << id;
    for (const std::string id : {"g-nothing", "h-spine", "i-touch", "j-working"})
        EXPECT_FALSE(std::filesystem::exists(home.owlery() / id / "spool.db")) << id;
}

// An unreadable spool counts as 0 pending instead of failing the listing. "broken" sorts before
// "busy", which gives the fixed indexes below.
TEST_F(ListTest, PendingCountsAndAnUnreadableSpool) {
    home.make_perch("busy", true);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(spool_append("busy", "a", "m", home.owlery()));
    home.make_perch("broken", true);
    test::write_text(home.owlery() / "broken" / "spool.db", std::string(4096, 'x'));
    const auto outcome = list_result(false, false, false);
    ASSERT_EQ(outcome.online.size(), 2u);
    EXPECT_EQ(outcome.online[0].id, "broken");
    EXPECT_EQ(outcome.online[0].pending, 0u);
    EXPECT_EQ(outcome.online[1].pending, 3u);
}

// A directory link counts as a perch, ready through the target's ready file. A link to a plain
// file is not a perch. Where links cannot be made, the test is skipped.
TEST_F(ListTest, LinksCountAsWhatTheyLeadTo) {
    const Path elsewhere = home.home() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    test::write_text(elsewhere / "ready", "");
    std::filesystem::create_directories(home.owlery());
    std::error_code error;
    std::filesystem::create_directory_symlink(elsewhere, home.owlery() / "linked", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    std::filesystem::create_symlink(elsewhere / "ready", home.owlery() / "file-link", error);
    EXPECT_EQ(ids(list_result(false, false, false).online), std::vector<std::string>{"linked"});
}

}  // namespace
}  // namespace kiv
