// The kiv command in-process: words, flags, printed JSON and exit statuses.
#include "cli/kiv_command.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/store.hpp"
#include "support/inspect.hpp"
#include "support/test_owl.hpp"

namespace kiv {
namespace {

// Captures one in-process run: the exit status plus everything written to each stream, so a test
// can compare exact JSON on standard output and check standard error on its own.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs run_kiv against fresh string streams, so nothing reaches the real console and each call's
// output stands alone. Environment settings made with ScopedEnv (OWL, KIV_HOME, NO_COLOR) still
// change what the command does.
Ran kiv(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run_kiv(args, out, err);
    return {status, out.str(), err.str()};
}

// Each test gets its own temporary home, and OWL is cleared, so a sender id from the surrounding
// shell never shows up in frames or stored messages. Tests that need OWL set it again in their own
// scope.
class KivCommandTest : public ::testing::Test {
  protected:
    test::TempHome home;
    test::ScopedEnv owl_env{"OWL", std::nullopt};
};

// With an owl listening, the message goes straight over TCP: the JSON says sent and not queued,
// and the frame carries a reply-to line naming the --from sender before the body, each line ending
// in a newline.
TEST_F(KivCommandTest, SendToAListeningOwlGoesOverTcp) {
    test::TestOwl owl(home, "owl", {});
    const Ran ran = kiv({"send", "owl", "hello", "--from", "me"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "{\"target\":\"owl\",\"status\":\"sent\",\"queued\":false}\n");
    // Waits for the owl to receive the frame instead of assuming the send finished delivering it.
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "__REPLY_TO__:me\nhello\n");
}

// The perch is made without the second argument and its info names no pid, so nothing is listening
// and the message goes to the spool. list then reports it under offline with a pending count of 1.
TEST_F(KivCommandTest, SendWithoutAListenerQueuesAndListShowsThePendingCount) {
    home.make_perch("owl");
    home.write_info("owl", "\"none\"", "listener");
    test::ScopedEnv sender("OWL", "from-env");
    const Ran sent = kiv({"send", "owl", "hello"});
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.out, "{\"target\":\"owl\",\"status\":\"queued\",\"queued\":true}\n");
    const Ran listed = kiv({"list"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out,
              "{\"online\":[],\"offline\":[{\"id\":\"owl\",\"pending\":1,\"state\":\"listener\","
              "\"online\":false,"
              "\"is_live\":false}]}\n");
    // --online-only drops the offline group's entries instead of moving them, so both arrays come
    // out empty.
    EXPECT_EQ(kiv({"list", "--online-only"}).out, "{\"online\":[],\"offline\":[]}\n");
}

// --from beats OWL. An explicitly empty --from removes the reply-to line completely, so the second
// frame is only the body.
TEST_F(KivCommandTest, SenderComesFromOwlUnlessGiven) {
    test::TestOwl owl(home, "owl", {});
    test::ScopedEnv sender("OWL", "from-env");
    kiv({"send", "owl", "one"});
    kiv({"send", "owl", "two", "--from", ""});
    const auto frames = owl.wait_for_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].text, "__REPLY_TO__:from-env\none\n");
    EXPECT_EQ(frames[1].text, "two\n");
}

// Refusals still print their JSON result on standard output and exit 1. The existing "quiet" perch
// shows that a whitespace-only body is refused as empty_message even when the target exists, while
// an unknown target gives no_perch.
TEST_F(KivCommandTest, RefusedSendsExitOne) {
    home.make_perch("quiet");
    const Ran no_perch = kiv({"send", "nobody", "hi"});
    EXPECT_EQ(no_perch.status, 1);
    EXPECT_EQ(no_perch.out, "{\"target\":\"nobody\",\"status\":\"no_perch\",\"queued\":false}\n");
    const Ran empty = kiv({"send", "quiet", "   "});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "{\"target\":\"quiet\",\"status\":\"empty_message\",\"queued\":false}\n");
}

TEST_F(KivCommandTest, AnUndeliverableMessageGoesToStandardError) {
    home.make_perch("owl");
    // 4096 bytes of 'x' are not a readable spool, so queuing fails. Nothing is printed on standard
    // output, and the error on standard error names the target.
    test::write_text(home.owlery() / "owl" / "spool.db", std::string(4096, 'x'));
    const Ran ran = kiv({"send", "owl", "hi"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_TRUE(ran.out.empty());
    EXPECT_NE(ran.err.find("owl"), std::string::npos);
}

// KIV_HOME points beneath a regular file, so the home directory cannot be created. Both list and
// send stop before doing any work, with exit 1 and a message that starts with the fixed prefix;
// rfind at position 0 returning 0 is a starts-with check.
TEST_F(KivCommandTest, AStopGoesToStandardError) {
    test::write_text(home.home() / "file", "");
    test::ScopedEnv beneath_a_file("KIV_HOME",
                                   platform::path_to_text(home.home() / "file" / "home"));
    for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"send", "a", "b"}}) {
        const Ran ran = kiv(args);
        EXPECT_EQ(ran.status, 1);
        EXPECT_TRUE(ran.out.empty());
        EXPECT_EQ(ran.err.rfind("kiv: Failed to create KIV_HOME directory: ", 0), 0u) << ran.err;
    }
}

// Once the target is known, the next word is the body verbatim, dashes included. A separate "--"
// ends options before or after the target, but "-- -x" as one word is a body. --from takes the
// following word even if it starts with a dash, and --from=x=y splits only at the first '='.
// Options may come before the target. With no listener, every case is queued.
TEST_F(KivCommandTest, OnceTheTargetIsGivenTheBodyIsTheMessageWhateverItBeginsWith) {
    home.make_perch("p");
    struct Case {
        std::vector<std::string> args;
        // The sender and body joined by '|'. The sender is empty when --from is not given, because
        // the fixture cleared OWL.
        std::string stored;  // "from|body"
    };
    const Case cases[] = {
        {{"send", "p", "-hello there"}, "|-hello there"},
        {{"send", "p", "-q"}, "|-q"},
        {{"send", "p", "-- -x"}, "|-- -x"},
        {{"send", "p", "--", "-x"}, "|-x"},
        {{"send", "--", "p", "-x"}, "|-x"},
        {{"send", "p", "--from", "-me", "--help me"}, "-me|--help me"},
        {{"send", "p", "--from=x=y", "body"}, "x=y|body"},
        {{"send", "--from", "me", "p", "-1"}, "me|-1"},
    };
    for (const auto& c : cases) {
        const Ran ran = kiv(c.args);
        EXPECT_EQ(ran.status, 0) << ::testing::PrintToString(c.args) << ran.err;
        EXPECT_EQ(ran.out, "{\"target\":\"p\",\"status\":\"queued\",\"queued\":true}\n");
    }
    // Reads the spool back in append order, so stored message i must belong to case i.
    const auto stored = test::spooled(home.owlery() / "p");
    ASSERT_EQ(stored.size(), std::size(cases));
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i], cases[i].stored);
}

// Bytes that are not valid UTF-8 are refused with exit 2 wherever they appear: the body, the
// --from value, the target, stop's id or an option name.
TEST_F(KivCommandTest, ArgumentsThatAreNotUtf8AreRefusedAndNothingIsStored) {
    home.make_perch("p");
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"send", "p", "caf\xe9"},
                                               {"send", "p", "hi", "--from", "me\xff"},
                                               {"send", "p\xc0", "hi"},
                                               {"stop", "\xed\xa0\x80"},
                                               {"list", "--\xff"}}) {
        const Ran ran = kiv(args);
        EXPECT_EQ(ran.status, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(ran.out.empty());
        EXPECT_NE(ran.err.find("is not valid UTF-8"), std::string::npos) << ran.err;
        // Exactly one newline means the error is a single line.
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    }
    // The spool was never created, so the check runs before the perch is touched.
    EXPECT_FALSE(std::filesystem::exists(home.owlery() / "p" / "spool.db"));
}

// --format table prints sentences and padded columns meant for people. Colour appears only when
// the output would choose it or --color always asks for it; here the output is a string stream.
TEST_F(KivCommandTest, TablesForPeopleAndColourOnlyWhenAsked) {
    home.make_perch("owl");
    home.write_info("owl", "\"none\"", "listener");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In table form stop reports "stopped" even for a name that has no perch, and send to a
    // missing perch prints a plain sentence.
    const Case cases[] = {
        {{"send", "owl", "hi", "--format", "table"},
         "queued for owl (not live; it reads its spool when it starts)\n"},
        {{"send", "nobody", "hi", "--format", "table"}, "no perch named nobody\n"},
        {{"list", "--format", "table"},
         "ID   STATE     ONLINE  LIVE  PENDING\nowl  listener  no      no    1\n"},
        {{"stop", "ghost", "--format", "table"}, "stopped ghost\n"},
        {{"send", "owl", "hi", "--format", "table", "--color", "always"},
         "queued for \x1b[1mowl\x1b[0m (not live; it reads its spool when it starts)\n"},
        {{"send", "owl", "hi", "--format", "table", "--color", "never"},
         "queued for owl (not live; it reads its spool when it starts)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kiv(c.args).out, c.out) << ::testing::PrintToString(c.args);
    // NO_COLOR turns off what auto would choose; --color always still wins over it.
    test::ScopedEnv no_color("NO_COLOR", "1");
    EXPECT_EQ(kiv({"stop", "g", "--format", "table"}).out, "stopped g\n");
    // Even with NO_COLOR set, --color always makes doctor colour each pass and still print the "
    // passed, " summary.
    const Ran doctor = kiv({"doctor", "--format", "table", "--color", "always"});
    EXPECT_NE(doctor.out.find("\x1b[32mpass\x1b[0m"), std::string::npos) << doctor.out;
    EXPECT_NE(doctor.out.find(" passed, "), std::string::npos);
}

// Without OWL, whoami fails with exit 1, empty standard output and a one-line error. With OWL but
// no perch it reports is_live false. Once a ready perch exists for that id, the table form says
// live.
TEST_F(KivCommandTest, WhoamiNeedsOwl) {
    const Ran without = kiv({"whoami"});
    EXPECT_EQ(without.status, 1);
    EXPECT_TRUE(without.out.empty());
    EXPECT_EQ(std::count(without.err.begin(), without.err.end(), '\n'), 1) << without.err;
    test::ScopedEnv owl("OWL", "me");
    EXPECT_EQ(kiv({"whoami"}).out, "{\"owl_id\":\"me\",\"is_live\":false}\n");
    home.make_perch("me", true);
    EXPECT_EQ(kiv({"whoami", "--format", "table"}).out, "you are me (live)\n");
}

// Usage errors exit 2 with nothing on standard output and exactly one line on standard error.
// Covered: no words, an unknown command, a missing target or body, an extra positional word, a
// dashed word where the target should be, unknown or valueless flags, "--" with no body, format
// and colour values outside the allowed set, and listen with no id.
TEST_F(KivCommandTest, UsageErrorsExitTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"fly"},
                                                                  {"send"},
                                                                  {"send", "owl"},
                                                                  {"send", "a", "b", "c"},
                                                                  {"send", "-x", "body"},
                                                                  {"send", "p", "b", "--bogus"},
                                                                  {"send", "p", "b", "--from"},
                                                                  {"send", "p", "--"},
                                                                  {"list", "--all"},
                                                                  {"list", "extra"},
                                                                  {"doctor", "--fix=yes"},
                                                                  {"stop", "-x"},
                                                                  {"stop", "a", "b"},
                                                                  {"list", "--format", "yaml"},
                                                                  {"list", "--color", "1"},
                                                                  {"listen"},
                                                                  {"whoami", "extra"},
                                                                  {"--nope"}}) {
        const Ran ran = kiv(args);
        EXPECT_EQ(ran.status, 2) << ::testing::PrintToString(args);
        EXPECT_TRUE(ran.out.empty());
        EXPECT_FALSE(ran.err.empty());
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    }
    // No command exits 0 without doing what it was asked: help is only ever asked for exactly.
    for (const auto& args : std::vector<std::vector<std::string>>{{"send", "--help"},
                                                                  {"send", "p", "-h"},
                                                                  {"list", "--help"},
                                                                  {"stop", "-h"},
                                                                  {"doctor", "--help"},
                                                                  {"whoami", "--help"},
                                                                  {"listen", "--help"}}) {
        // "send p -h" still means help after a target, unlike "-q" or "--help me", which become
        // bodies. Each help text names its own subcommand in both its usage line and its example
        // line.
        const Ran ran = kiv(args);
        EXPECT_EQ(ran.status, 0) << ::testing::PrintToString(args);
        EXPECT_NE(ran.out.find("Usage: kiv " + args[0]), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("Example: kiv " + args[0]), std::string::npos) << ran.out;
    }
    EXPECT_EQ(kiv({"--help"}).status, 0);
    EXPECT_EQ(kiv({"send", "--help"}).status, 0);
    // The version line starts with "kiv ".
    EXPECT_EQ(kiv({"--version"}).out.rfind("kiv ", 0), 0u);
}

}  // namespace
}  // namespace kiv
