// send_result and deliver over real loopback TCP and real spools, with a test owl.
#include "owl/send.hpp"

#include <gtest/gtest.h>

#include "common/registry.hpp"
#include "common/spool.hpp"
#include "support/child_process.hpp"
#include "support/inspect.hpp"
#include "support/loopback.hpp"
#include "support/test_owl.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;
using test::TestOwl;

// Each test gets its own temporary home; owlery is the directory under it that holds the perches
// and the registry lookups.
class SendTest : public ::testing::Test {
  protected:
    test::TempHome home;
    Path owlery = home.owlery();

    // Rows of a perch's spool as "from|body" strings, in the form the tests compare against.
    std::vector<std::string> spooled(const std::string& id) { return test::spooled(owlery / id); }

    // An error marks the current test as failed without ending it, and a default outcome is
    // returned, so the checks that follow still run.
    SendOutcome send(const std::string& target, const std::string& from, const std::string& body) {
        auto result = send_result(target, from, body);
        EXPECT_TRUE(result) << (result ? "" : result.error());
        return result.value_or(SendOutcome{});
    }
};

// The body "  hi\n" loses its leading spaces and gains a single trailing line feed. The frame is
// "__REPLY_TO__:a\n" (15 bytes) plus "hi\n" (3 bytes), which gives the expected length of 18.
TEST_F(SendTest, ALiveOwlGetsTheFrameOverTcp) {
    TestOwl owl(home, "owl", {});
    const auto outcome = send("owl", "a", "  hi\n");
    EXPECT_EQ(to_json(outcome), R"({"target":"owl","status":"sent","queued":false})");
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, 18u);
    EXPECT_EQ(frames[0].text, "__REPLY_TO__:a\nhi\n");
    EXPECT_EQ(frames[0].sender, "a");
    EXPECT_EQ(frames[0].body, "hi\n");
    // A message the owl received over TCP is not spooled as well.
    EXPECT_TRUE(spooled("owl").empty());
}

// With no sender there is no reply line, so the frame is just "hi\n", whose length is 3.
TEST_F(SendTest, AnEmptySenderSendsNoReplyLine) {
    TestOwl owl(home, "owl", {});
    send("owl", "", "hi");
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, 3u);
    EXPECT_EQ(frames[0].text, "hi\n");
}

// The leading ideographic space and the trailing no-break space are trimmed like ASCII whitespace.
// The inner line feed, the tab and the non-ASCII sender are kept byte for byte.
TEST_F(SendTest, InnerLineFeedsAndNonAsciiTravelUnchanged) {
    TestOwl owl(home, "owl", {});
    send("owl", "s\xC3\xA9nder", "\xE3\x80\x80line one\nline\ttwo\xC2\xA0");
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "__REPLY_TO__:s\xC3\xA9nder\nline one\nline\ttwo\n");
    EXPECT_EQ(frames[0].length, frames[0].text.size());
}

// The owl is registered and listening but not marked ready: the frame still arrives, yet the
// outcome says queued, and nothing goes to the spool.
TEST_F(SendTest, AnOwlThatIsNotLiveStillGetsTheFrameButTheOutcomeIsQueued) {
    TestOwl owl(home, "owl", {.ready = false});
    EXPECT_EQ(to_json(send("owl", "a", "hi")),
              R"({"target":"owl","status":"queued","queued":true})");
    EXPECT_EQ(owl.wait_for_frames(1).size(), 1u);
    EXPECT_TRUE(spooled("owl").empty());
}

// With no registry entry, the message is spooled with surrounding tab, space and line feed
// removed, and the perch's marker file is created.
TEST_F(SendTest, WithoutARegistryEntryTheMessageIsSpooledTrimmed) {
    home.make_perch("owl");
    EXPECT_EQ(send("owl", "a", "\t hi there \n").status, SendStatus::Queued);
    EXPECT_EQ(spooled("owl"), std::vector<std::string>{"a|hi there"});
    EXPECT_TRUE(std::filesystem::exists(owlery / "owl" / ".has-messages"));
}

// A host name is not resolved, so no connection is tried and the message is spooled. The status
// still reads Sent because the perch is ready, and the entry survives despite its dead pid.
TEST_F(SendTest, AnAddressThatIsNoIpLiteralIsNotTriedAndStays) {
    home.make_perch("owl", true);
    test::register_owl(owlery, "owl", "localhost:4000", test::dead_pid());
    EXPECT_EQ(send("owl", "a", "hi").status, SendStatus::Sent);
    EXPECT_EQ(spooled("owl"), std::vector<std::string>{"a|hi"});
    EXPECT_EQ(registry_lookup_address("owl", owlery), "localhost:4000");
}

// A refused connection together with a registered pid that is dead removes the registry entry; the
// message goes to the spool.
TEST_F(SendTest, AClosedPortWithADeadPidLosesItsEntry) {
    TestOwl owl(home, "owl", {.serve = TestOwl::Serve::Refuse, .registry_pid = test::dead_pid()});
    send("owl", "a", "hi");
    EXPECT_EQ(spooled("owl"), std::vector<std::string>{"a|hi"});
    EXPECT_FALSE(registry_lookup_address("owl", owlery));
}

// The same refusal with the pid still alive leaves the registry entry as it was.
TEST_F(SendTest, AClosedPortWithALivePidKeepsItsEntry) {
    TestOwl owl(home, "owl", {.serve = TestOwl::Serve::Refuse});
    send("owl", "a", "hi");
    EXPECT_EQ(spooled("owl"), std::vector<std::string>{"a|hi"});
    EXPECT_EQ(registry_lookup_address("owl", owlery), owl.address());
}

// The owl accepts but never reads. A two-byte body fits in the socket buffers, so the send
// completes as Sent over one connection.
TEST_F(SendTest, AnOwlThatAcceptsWithoutReadingStillTakesASmallFrame) {
    TestOwl owl(home, "owl", {.serve = TestOwl::Serve::Hold});
    EXPECT_EQ(send("owl", "a", "hi").status, SendStatus::Sent);
    owl.wait_for_frames(1);
    EXPECT_EQ(owl.connections(), 1u);
    EXPECT_TRUE(spooled("owl").empty());
}

TEST_F(SendTest, AFrameLargerThanTheSocketBuffersReachesAnOwlThatReadsLate) {
    // The writes must block until the owl reads; a socket left non-blocking after the connect
    // would fail the first full write and spool a message the owl got half of.
    TestOwl owl(home, "owl", {.read_delay = 500ms});
    // 8 MiB, more than the loopback socket buffers take before the owl starts reading.
    const std::string body(8 << 20, 'x');
    EXPECT_EQ(send("owl", "a", body).status, SendStatus::Sent);
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, frames[0].text.size());
    // The body arrives whole, with the one trailing line feed added to every frame.
    EXPECT_EQ(frames[0].body, body + "\n");
    EXPECT_TRUE(spooled("owl").empty());
}

// No owl is registered in any case, so every message is spooled. Only the ready flag and the pids
// in info.json decide between Sent and Queued. A dead pid counts as alive when its recorded parent
// is alive, and a pid written as text or a missing info.json both give Sent.
TEST_F(SendTest, LivenessAloneDecidesSentOrQueued) {
    // A sleeping child gives a pid that is certainly alive while the test runs.
    auto parent = test::ChildProcess::sleeper();
    const std::string dead = std::to_string(test::dead_pid());
    const std::string alive = std::to_string(parent.pid());
    struct Case {
        const char* id;
        bool ready;
        std::string pid_json;  // empty: no info.json
        std::optional<std::uint32_t> parent_pid;
        SendStatus status;
    };
    const Case cases[] = {
        {"ready-dead-pid", true, dead, std::nullopt, SendStatus::Queued},
        {"ready-dead-pid-live-parent", true, dead, parent.pid(), SendStatus::Sent},
        {"ready-dead-pid-dead-parent", true, dead, test::dead_pid(), SendStatus::Queued},
        {"ready-live-pid", true, alive, std::nullopt, SendStatus::Sent},
        {"ready-text-pid", true, "\"1\"", std::nullopt, SendStatus::Sent},
        {"ready-no-info", true, "", std::nullopt, SendStatus::Sent},
        {"no-ready-live-pid", false, alive, std::nullopt, SendStatus::Queued},
    };
    for (const auto& c : cases) {
        home.make_perch(c.id, c.ready);
        // An empty pid_json writes no info.json at all, which is the ready-no-info case.
        if (!c.pid_json.empty()) home.write_info(c.id, c.pid_json, "live", c.parent_pid);
        const auto outcome = send(c.id, "a", "hi");
        EXPECT_EQ(outcome.status, c.status) << c.id;
        // The queued flag must agree with the status in every case.
        EXPECT_EQ(outcome.queued, c.status == SendStatus::Queued) << c.id;
        EXPECT_EQ(spooled(c.id), std::vector<std::string>{"a|hi"}) << c.id;
    }
}

// Bytes that are not UTF-8, whether in the body or in the sender, fail the whole send: nothing is
// spooled and no marker is created.
TEST_F(SendTest, TextThatIsNotUtf8NeverReachesTheSpool) {
    home.make_perch("p");
    for (const auto& [from, body] :
         std::vector<std::pair<std::string, std::string>>{{"me", "caf\xe9"}, {"me\xff", "hi"}}) {
        const auto result = send_result("p", from, body);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find("message for p was not delivered"), std::string::npos)
            << result.error();
    }
    EXPECT_TRUE(spooled("p").empty());
    EXPECT_FALSE(std::filesystem::exists(owlery / "p" / ".has-messages"));
}

// The owl resets the connection. The status is still Sent, but the message ends up in the spool
// and the registry entry stays, because the owl's process is alive.
TEST_F(SendTest, AResetConnectionFallsBackToTheSpoolAndTheProcessSurvives) {
    TestOwl owl(home, "owl", {.serve = TestOwl::Serve::Reset});
    // Larger than loopback buffers hold, so the reset meets a write still in progress.
    const std::string body(32 << 20, 'x');
    EXPECT_EQ(send("owl", "a", body).status, SendStatus::Sent);
    const auto rows = spooled("owl");
    ASSERT_EQ(rows.size(), 1u);
    // Each row is "a|" followed by the body, so its length is the body's plus 2.
    EXPECT_EQ(rows[0].size(), body.size() + 2);
    EXPECT_EQ(registry_lookup_address("owl", owlery), owl.address());
}

TEST_F(SendTest, AnIpv6OwlIsReached) {
    TestOwl owl(home, "owl6", {.ipv6 = true});
    // Hosts without an IPv6 loopback skip this test instead of failing it.
    if (!owl.listening()) GTEST_SKIP() << "no IPv6 loopback here";
    send("owl6", "a", "hi");
    const auto frames = owl.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].text, "__REPLY_TO__:a\nhi\n");
}

TEST_F(SendTest, AConnectThatTimesOutFallsBackToTheSpool) {
    const auto listener = test::listen_loopback(false, 0);  // never accepts
    ASSERT_TRUE(listener.socket.valid());
    const std::string address = platform::to_string(listener.address);
    // Fill the accept queue, so that the next handshake is never answered.
    std::vector<platform::Socket> queued;
    // Connects until one fails or 64 are made. These fill the listener's backlog, so the send's
    // own handshake is left unanswered until its timeout.
    for (int i = 0; i < 64; ++i) {
        auto connection = platform::tcp_connect(*platform::parse_socket_address(address), 300ms);
        if (!connection) break;
        queued.push_back(std::move(*connection));
    }
    home.make_perch("owl");
    test::register_owl(owlery, "owl", address, platform::current_pid());
    // A timed-out connect is queued and spooled. The entry stays because its pid is this test's
    // own process, which is alive.
    EXPECT_EQ(send("owl", "a", "hi").status, SendStatus::Queued);
    EXPECT_EQ(spooled("owl"), std::vector<std::string>{"a|hi"});
    EXPECT_EQ(registry_lookup_address("owl", owlery), address);
}

TEST_F(SendTest, TargetsThatNameNoPerch) {
    std::filesystem::create_directories(owlery);
    test::write_text(owlery / "file", "");
    for (const std::string target :
         {"..", ".", "", "a\\b", "a/b", "c:", "nonexistent-test-perch-xyz", "...", ". ", "a.",
          "CON", "nul.txt"}) {
        // The outcome's JSON escapes the backslash, so the expected text doubles it for the "a\b"
        // target.
        EXPECT_EQ(to_json(send(target, "test-from", "hello")),
                  R"({"target":")" + (target == "a\\b" ? std::string("a\\\\b") : target) +
                      R"(","status":"no_perch","queued":false})");
    }
    // Perch lookup comes before the empty-message check, so a whitespace-only body sent to a
    // missing perch reports no_perch.
    EXPECT_EQ(send("missing", "a", "   ").status, SendStatus::NoPerch);  // the perch comes first
    // A regular file counts as an existing perch, but no spool can be made in it.
    EXPECT_FALSE(send_result("file", "a", "hi"));
    // None of the targets, including "." and "..", creates a directory under the owlery.
    for (const auto& entry : std::filesystem::directory_iterator(owlery))
        EXPECT_FALSE(entry.is_directory()) << "a perch was created: " << entry.path();
    // No spool database appears in the home itself either.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "spool.db"));
}

TEST_F(SendTest, EmptyMessagesAreRefusedBeforeDelivery) {
    home.make_perch("quiet");
    // A body of spaces only is refused before any spool is opened.
    EXPECT_EQ(to_json(send("quiet", "test-from", "   ")),
              R"({"target":"quiet","status":"empty_message","queued":false})");
    TestOwl owl(home, "owl", {});
    // Tab, line feed, an ideographic space and a no-break space count as empty too; the refusal
    // happens before any connection, as connections() == 0 shows.
    EXPECT_EQ(send("owl", "a", " \t\n\xE3\x80\x80\xC2\xA0").status, SendStatus::EmptyMessage);
    EXPECT_EQ(owl.connections(), 0u);
    EXPECT_TRUE(spooled("quiet").empty());
    EXPECT_FALSE(std::filesystem::exists(owlery / "quiet" / "spool.db"));
}

// The perch has no registry entry and its spool.db is 4096 bytes of junk, so both routes fail. The
// error names the perch and passes on SQLite's own message.
TEST_F(SendTest, AMessageThatReachesNeitherTheOwlNorTheSpoolIsAnError) {
    home.make_perch("owl");
    test::write_text(owlery / "owl" / "spool.db", std::string(4096, 'x'));
    const auto result = send_result("owl", "a", "hi");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("owl"), std::string::npos);
    EXPECT_NE(result.error().find("file is not a database"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace kiv
