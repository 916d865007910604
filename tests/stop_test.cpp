// stop_result on real perches and real child processes.
#include "owl/stop.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/child_process.hpp"
#include "support/inspect.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

using test::names_in;

// Fixture giving each test a fresh temporary home; members start in declaration order, so home is
// built before owlery reads from it.
class StopTest : public ::testing::Test {
  protected:
    test::TempHome home;
    Path owlery = home.owlery();

    // A perch with every signal file and an inbox of mixed files.
    Path full_perch(const std::string& id) {
        // Seeds the perch with the signal files a stop clears (poison, .idle-ready, .has-messages)
        // next to files it must keep (spool.db, notes.txt), as the name checks after a live single
        // stop show.
        const Path perch = home.make_perch(id, true);
        for (const char* name : {"poison", ".idle-ready", ".has-messages", "spool.db", "notes.txt"})
            test::write_text(perch / name, "");
        std::filesystem::create_directories(perch / "inbox");
        // Inbox names probe the .msg rule: after a live stop only a.msg and d.x.msg are gone,
        // while c.MSG (other case), .msg (its only dot comes first) and e (no dot) stay.
        for (const char* name : {"a.msg", "b.txt", "c.MSG", ".msg", "d.x.msg", "e"})
            test::write_text(perch / "inbox" / name, "");
        // A directory is never deleted as a file, not even an empty one named like a message.
        std::filesystem::create_directories(perch / "inbox" / "d.msg");
        return perch;
    }
};

TEST_F(StopTest, NeitherIdNorAllIsTheOnlyErrorAndTouchesNothing) {
    const auto result = stop_result(std::nullopt, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "stop requires an ID or --all");
    EXPECT_FALSE(std::filesystem::exists(home.owlery()));
}

TEST_F(StopTest, SingleStopEndsTheOwlAndClearsItsPerch) {
    // A real sleeping child plays the owl; its pid goes into the record so stop has a live process
    // to terminate.
    auto owl = test::ChildProcess::sleeper();
    const Path perch = full_perch("agent1");
    home.write_info("agent1", std::to_string(owl.pid()), "live");
    const auto result = stop_result("agent1", false);
    ASSERT_TRUE(result);
    EXPECT_EQ(to_json(*result), R"({"stopped":["agent1"],"mode":"single"})");
    // An empty status means the child had not exited within ten seconds.
    const auto status = owl.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(test::ended_by_termination(*status));
    // With a live record the perch directory and its record stay; only the signal files and
    // message files go.
    EXPECT_EQ(names_in(perch),
              (std::set<std::string>{"info.json", "spool.db", "notes.txt", "inbox"}));
    EXPECT_EQ(names_in(perch / "inbox"),
              (std::set<std::string>{"b.txt", "c.MSG", ".msg", "e", "d.msg"}));
}

TEST_F(StopTest, TheStoppingProcessNeverEndsItself) {
    const Path perch = full_perch("me");
    // The record names the test process itself, so a stop that signalled it would kill the test.
    home.write_info("me", std::to_string(platform::current_pid()), "live");
    // Were kiv's own pid terminated, this test process would die right here.
    EXPECT_EQ(to_json(*stop_result("me", false)), R"({"stopped":["me"],"mode":"single"})");
    // The perch is still tidied even though its owl was not signalled.
    EXPECT_FALSE(std::filesystem::exists(perch / "ready"));
    EXPECT_FALSE(std::filesystem::exists(perch / "poison"));
    // The --all path must skip its own pid as well and succeed over the perch the single stop
    // already tidied.
    EXPECT_TRUE(stop_result(std::nullopt, true));
    EXPECT_FALSE(std::filesystem::exists(perch / "ready"));
}

TEST_F(StopTest, OnlyDirectoriesAreRemovedAsPerches) {
    // The owlery's own files, and anything else that is not a directory, share the owlery with
    // the perches; stopping their names must not delete them.
    std::filesystem::create_directories(owlery);
    // Each name is then passed as an id; the files must come back byte for byte, so stop neither
    // deletes nor truncates anything that is not a directory.
    const std::pair<const char*, const char*> files[] = {
        {".registry", "registry bytes"}, {".session-cache", ""}, {"stray", "stray bytes"}};
    for (const auto& [name, content] : files) test::write_text(owlery / name, content);
    for (const auto& [name, content] : files) {
        ASSERT_TRUE(stop_result(name, false));
        // .session-cache starts empty, and an empty cache is rewritten as empty, so its check
        // holds too.
        EXPECT_EQ(test::read_text(owlery / name), content) << name;
    }
    // A link to a directory stands for the directory: the link goes, never what it leads to.
    const Path elsewhere = home.home() / "elsewhere";
    std::filesystem::create_directories(elsewhere / "inner");
    test::write_text(elsewhere / "inner" / "precious", "keep");
    std::error_code error;
    std::filesystem::create_directory_symlink(elsewhere, owlery / "linked", error);
    // Where the platform refuses symbolic links the rest is skipped rather than failed.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    std::filesystem::create_symlink(elsewhere / "inner" / "precious", owlery / "file-link", error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(stop_result("linked", false));
    ASSERT_TRUE(stop_result("file-link", false));
    // symlink_status looks at the link itself, so this shows the link entry is gone; the next
    // checks show the target's contents survived.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(owlery / "linked")));
    // A link to a file is not a directory, so like the other files it stays.
    EXPECT_TRUE(std::filesystem::is_symlink(owlery / "file-link"));
    EXPECT_EQ(test::read_text(elsewhere / "inner" / "precious"), "keep");
}

// A record whose pid is a JSON string, a missing record and unparsable JSON all leave no owl to
// signal; unlike the live case, each whole perch directory is removed.
TEST_F(StopTest, SingleStopRemovesPerchesWithoutAUsableRecordOrInStateWorking) {
    full_perch("working");
    home.write_info("working", "\"x\"", "working");
    full_perch("no-info");
    full_perch("bad-info");
    test::write_text(owlery / "bad-info" / "info.json", "{not json");
    for (const std::string id : {"working", "no-info", "bad-info"}) {
        ASSERT_TRUE(stop_result(id, false));
        EXPECT_FALSE(std::filesystem::exists(owlery / id)) << id;
    }
}

TEST_F(StopTest, SingleStopOfAMissingPerchCreatesNothing) {
    std::filesystem::create_directories(owlery);
    // An unknown id is still reported as stopped, and no perch directory is created for it.
    EXPECT_EQ(to_json(*stop_result("ghost", false)), R"({"stopped":["ghost"],"mode":"single"})");
    EXPECT_TRUE(std::filesystem::is_empty(owlery));
}

TEST_F(StopTest, AnIdWithAllStopsAll) {
    std::filesystem::create_directories(owlery);
    // The all flag wins over the id; with no perches the stopped list is empty.
    EXPECT_EQ(to_json(*stop_result("x", true)), R"({"stopped":[],"mode":"all"})");
}

TEST_F(StopTest, SessionCacheLosesTheOwlsLinesAndIsNormalised) {
    std::filesystem::create_directories(owlery);
    const Path cache = owlery / ".session-cache";
    struct Case {
        std::string before;
        std::string id;
        std::string after;
    };
    // Lines ending in a tab followed by the id are dropped, so agent11 and a tab-less agent1 stay;
    // CRLF becomes LF and a last line gains its newline. Lone CRs do not split lines, so in the
    // fifth case the trailing CR keeps the line from matching. A cache left empty is written as an
    // empty file.
    const Case cases[] = {
        {"one\tagent1\r\ntwo\tagent2\r\n", "agent1", "two\tagent2\n"},
        {"one\tagent1\ntwo\tagent2", "nobody", "one\tagent1\ntwo\tagent2\n"},
        {"x\tagent1\n", "agent1", ""},
        {"x\tagent11\ny\tagent1\nagent1\n\n", "agent1", "x\tagent11\nagent1\n\n"},
        {"keep\r\rx\tagent1\r", "agent1", "keep\r\rx\tagent1\r\n"},
        {"", "agent1", ""},
    };
    for (const auto& c : cases) {
        test::write_text(cache, c.before);
        ASSERT_TRUE(stop_result(c.id, false));
        EXPECT_EQ(test::read_text(cache), c.after) << ::testing::PrintToString(c.before);
    }
    // With no cache file at all, a stop must not create one.
    std::filesystem::remove(cache);
    ASSERT_TRUE(stop_result("agent1", false));
    EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(StopTest, InvalidIdsTouchNothingButTheSessionCache) {
    const Path victim = home.make_perch("victim", true);
    home.write_info("victim", "\"x\"", "working");
    test::write_text(home.home() / "precious", "keep");
    test::write_text(owlery / ".session-cache", "a\tvictim\nb\t\n");
    // Each id is echoed back as stopped, yet none may resolve to a perch, the home or the owlery;
    // the length-4 string keeps its embedded NUL.
    for (const std::string& id :
         std::vector<std::string>{"..", ".", "", "a/b", "victim/..", std::string("..\0x", 4),
                                  // Names Windows would trim to "victim", or to the owlery.
                                  "victim.", "victim ", "victim. ", "...", ". ",
                                  // Devices, which Windows would open instead of a file.
                                  "COM1", "nul.txt", "CON"}) {
        const auto result = stop_result(id, false);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->stopped, std::vector<std::string>{id});
    }
    // victim's ready file and the home's file survive and no poison appears anywhere; the a-victim
    // cache line stays because no id equals victim.
    EXPECT_TRUE(std::filesystem::exists(victim / "ready"));
    EXPECT_TRUE(std::filesystem::exists(home.home() / "precious"));
    EXPECT_FALSE(std::filesystem::exists(home.home() / "poison"));
    EXPECT_FALSE(std::filesystem::exists(owlery / "poison"));
    // The empty id's needle is a lone tab: the line that ends in one goes.
    EXPECT_EQ(test::read_text(owlery / ".session-cache"), "a\tvictim\n");
}

// Order of the stopped list is not fixed, so it is compared as a set. Both owls are terminated
// whatever their state: the working perch goes entirely, while the listener perch is kept and
// tidied like a live single stop, inner directory included. Under --all the session cache file is
// removed outright, while .registry is left byte for byte.
TEST_F(StopTest, AllStopEndsEveryOwlAndTidiesEveryPerch) {
    auto first = test::ChildProcess::sleeper();
    auto second = test::ChildProcess::sleeper();
    const Path kept = full_perch("beta");
    home.write_info("beta", std::to_string(first.pid()), "listener");
    full_perch("alpha");
    home.write_info("alpha", std::to_string(second.pid()), "working");
    test::write_text(owlery / ".session-cache", "x\tbeta\n");
    test::write_text(owlery / ".registry", "registry bytes");
    const auto result = stop_result(std::nullopt, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->mode, StopMode::All);
    EXPECT_EQ(std::set<std::string>(result->stopped.begin(), result->stopped.end()),
              (std::set<std::string>{"alpha", "beta"}));
    for (auto* owl : {&first, &second}) {
        const auto status = owl->wait(10s);
        ASSERT_TRUE(status);
        EXPECT_TRUE(test::ended_by_termination(*status));
    }
    EXPECT_FALSE(std::filesystem::exists(owlery / "alpha"));
    EXPECT_EQ(names_in(kept),
              (std::set<std::string>{"info.json", "spool.db", "notes.txt", "inbox"}));
    EXPECT_TRUE(std::filesystem::is_directory(kept / "inbox" / "d.msg"));
    EXPECT_FALSE(std::filesystem::exists(kept / "poison"));
    EXPECT_FALSE(std::filesystem::exists(owlery / ".session-cache"));
    EXPECT_EQ(test::read_text(owlery / ".registry"), "registry bytes");
}

TEST(MsgExtension, IsTheTextAfterTheLastDotUnlessThatDotComesFirst) {
    // The last dot decides: ..msg and .a.msg match because that dot is not the first character;
    // .msg does not. The match is case-sensitive and must reach the end of the name.
    const std::pair<const char*, bool> cases[] = {
        {"a.msg", true},      {"a.b.msg", true}, {".a.msg", true}, {"..msg", true},
        {".msg", false},      {"msg", false},    {"a.MSG", false}, {"a.msgx", false},
        {"a.msg.txt", false}, {"a.", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(has_msg_extension(name), expected) << name;
}

}  // namespace
}  // namespace kiv
