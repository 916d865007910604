// kiv listen end to end, with real processes: a session as a person would have it in two
// terminals (listen, send, list, doctor, stop, a send while down, listen again), frames that
// must be dropped, several senders at once, and an interrupt.
#include <gtest/gtest.h>

#include <thread>

#include "common/registry.hpp"
#include "common/spool.hpp"
#include "owl/frame.hpp"
#include "support/background_program.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Runs the real kiv binary against a temporary home, with OWL cleared so senders are only what the
// tests pass.
class ListenTest : public ::testing::Test {
  protected:
    test::TempHome home;
    test::ScopedEnv owl_env{"OWL", std::nullopt};
    Path perch = home.owlery() / "owl1";

    // Starts "kiv listen owl1" plus any extra words in the background, then waits up to 20 seconds
    // for the ready file, printing the owl's standard error if it never appears.
    std::unique_ptr<test::BackgroundProgram> start_owl(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"listen", "owl1"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto owl = std::make_unique<test::BackgroundProgram>("kiv", args, home.home());
        EXPECT_TRUE(test::wait_for_path(perch / "ready", true, 20s)) << owl->err();
        return owl;
    }

    // Runs a second kiv to completion, the way another terminal would.
    static test::ProgramRun kiv(const std::vector<std::string>& args) {
        return test::run_sibling("kiv", args);
    }

    // Appends straight to the spool, without kiv send, so the running owl has to notice a spool
    // change on its own.
    bool spool_append_for_test() {
        return spool_append("owl1", "hand", "through the marker", home.owlery()).has_value();
    }
};

// The order matters: the owl must be ready before the send, stopped before the queued send, and
// restarted with JSON output so the queued message appears as JSON.
TEST_F(ListenTest, ASessionInTwoTerminals) {
    auto owl = start_owl();
    const auto sent = kiv({"send", "owl1", "hello from e2e", "--from", "tester"});
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.out, "{\"target\":\"owl1\",\"status\":\"sent\",\"queued\":false}\n");
    EXPECT_TRUE(owl->wait_for_out("tester: hello from e2e\n", 10s)) << owl->out();

    const auto listed = kiv({"list"});
    EXPECT_NE(listed.out.find(R"({"online":[{"id":"owl1","pending":0,"state":"listener",)"
                              R"("online":true,"is_live":false}])"),
              std::string::npos)
        << listed.out;
    const auto doctor = kiv({"doctor"});
    EXPECT_NE(doctor.out.find(R"("registry","status":"pass","detail":"1 entries, all healthy")"),
              std::string::npos)
        << doctor.out;
    // A second owl on the same perch is refused while the first lives.
    const auto second = kiv({"listen", "owl1"});
    // A second listen on a perch whose owl is alive exits 1.
    EXPECT_EQ(second.status, 1);

    const auto stopped = kiv({"stop", "owl1"});
    EXPECT_EQ(stopped.status, 0);
    // stop must end the listening process and remove its ready file.
    EXPECT_TRUE(owl->wait(10s).has_value()) << "kiv stop did not end the owl";
    EXPECT_FALSE(platform::path_exists(perch / "ready"));

    const auto queued = kiv({"send", "owl1", "while you were out", "--from", "tester"});
    EXPECT_EQ(queued.out, "{\"target\":\"owl1\",\"status\":\"queued\",\"queued\":true}\n");
    auto again = start_owl({"--format", "json"});
    EXPECT_TRUE(again->wait_for_out(R"("from":"tester","body":"while you were out")", 10s))
        << again->out();
    // And a message queued by hand while it runs arrives through the marker.
    ASSERT_TRUE(spool_append_for_test());
    EXPECT_TRUE(again->wait_for_out(R"("body":"through the marker")", 10s)) << again->out();
}

// Three bad connections: one whose length header is too large, one that closes before the promised
// bytes arrive, and one that sends nothing. The owl warns on standard error for each and keeps
// serving.
TEST_F(ListenTest, BadFramesAreDroppedWithAWarningAndManySendersAreServed) {
    auto owl = start_owl();
    const auto address =
        platform::parse_socket_address(registry_lookup_address("owl1", home.owlery()).value());
    ASSERT_TRUE(address);
    {
        auto oversized = platform::tcp_connect(*address, 2000ms);
        ASSERT_TRUE(oversized);
        (void)oversized->write_all(std::string("\x01\x00\x00\x01", 4));
    }
    {
        auto cut_short = platform::tcp_connect(*address, 2000ms);
        ASSERT_TRUE(cut_short);
        (void)cut_short->write_all(std::string("\x00\x00\x00\x10", 4) + "only this");
    }
    { auto probe = platform::tcp_connect(*address, 2000ms); }
    EXPECT_TRUE(owl->wait_for_err("over 16 MiB", 10s)) << owl->err();
    EXPECT_TRUE(owl->wait_for_err("cut short", 10s)) << owl->err();

    // A stalled connection holds no one up: eight senders at once all get through.
    auto stalled = platform::tcp_connect(*address, 2000ms);
    ASSERT_TRUE(stalled);
    (void)stalled->write_all(std::string("\x00\x00", 2));
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i)
        senders.emplace_back([&, i] {
            auto connection = platform::tcp_connect(*address, 2000ms);
            ASSERT_TRUE(connection);
            // A falsy result from write_frame means the frame was written without error.
            EXPECT_FALSE(write_frame(*connection, "s" + std::to_string(i), "hi"));
        });
    for (auto& sender : senders) sender.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(owl->wait_for_out("s" + std::to_string(i) + ": hi\n", 10s)) << owl->out();
}

#ifndef _WIN32
TEST_F(ListenTest, AnInterruptRemovesTheReadyFileAndTheRegistryRow) {
    auto owl = start_owl();
    ASSERT_TRUE(registry_lookup_address("owl1", home.owlery()));
    owl->interrupt();
    EXPECT_EQ(owl->wait(10s), std::optional<int>(0));
    EXPECT_FALSE(platform::path_exists(perch / "ready"));
    EXPECT_FALSE(registry_lookup_address("owl1", home.owlery()));
    EXPECT_TRUE(platform::path_exists(perch / "info.json"));
}
#endif

}  // namespace
}  // namespace kiv
