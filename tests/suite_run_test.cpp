// The check suite run whole, as a separate process, in scratch homes: fresh, crowded, and one
// built to make a check fail, where the report must point at the assertion's real position.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "common/spool.hpp"
#include "support/child_process.hpp"
#include "support/run_program.hpp"
#include "support/test_owl.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Starts with status -1, which no run sets on its own. checks keeps one event per check name, and
// summary keeps the last line that is neither a check nor the "started" event.
struct SuiteReport {
    int status = -1;
    std::map<std::string, nlohmann::json> checks;
    nlohmann::json summary;
};

// Puts "--format json" in front of the caller's arguments so the sibling result_variants prints
// one JSON object per line. A line that is not JSON makes nlohmann::json::parse throw, which fails
// the calling test.
SuiteReport run_suite(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--format", "json"});
    const auto run = test::run_sibling("result_variants", arguments);
    SuiteReport report;
    report.status = run.status;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // Drops the carriage return that CRLF output leaves on each line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto event = nlohmann::json::parse(line);
        // A later event for the same check name replaces the earlier one in the map.
        if (event["type"] == "check")
            report.checks[event["name"]] = event;
        else if (event["event"] != "started")
            report.summary = event;
    }
    return report;
}

void expect_all_pass(const std::vector<std::string>& arguments) {
    const auto report = run_suite(arguments);
    EXPECT_EQ(report.status, 0) << ::testing::PrintToString(arguments);
    // The suite has 13 checks: the failing-check run below counts 12 passed and 1 failed.
    EXPECT_EQ(report.summary["passed"], 13) << ::testing::PrintToString(arguments);
    for (const auto& [name, event] : report.checks)
        EXPECT_EQ(event["event"], "ok") << name << ": " << event.dump();
}

// Runs the suite with one thread, two threads, one thread per check, and the default thread count.
TEST(SuiteRun, AFreshHomeOneThreadOrMany) {
    test::TempHome home;
    for (const std::string threads : {"1", "2", "13"}) expect_all_pass({"--test-threads", threads});
    expect_all_pass({});
    // The suite's own scratch perch must not outlast any of the runs.
    EXPECT_FALSE(std::filesystem::exists(home.owlery() / "test-empty-body-perch"));
}

// Builds a crowded home: a live owl, a refusing owl registered to a dead pid, and perches whose
// info names a dead pid, a live pid or nothing. It also adds an offline perch with 120 spooled
// messages, a leftover suite perch, a stray file, a registry entry and a wrapper pid file.
TEST(SuiteRun, AHomeFullOfPerchesStaleFilesAndARegistry) {
    test::TempHome home;
    auto live = test::ChildProcess::sleeper();
    const platform::Pid dead = test::dead_pid();
    const Path owlery = home.owlery();
    test::TestOwl listening(home, "listening", {.state = "live", .registry_pid = live.pid()});
    test::TestOwl refusing(home, "refusing",
                           {.serve = test::TestOwl::Serve::Refuse, .registry_pid = dead});
    home.make_perch("stale", true);
    home.write_info("stale", std::to_string(dead), "listener");
    home.make_perch("working", true);
    home.write_info("working", std::to_string(live.pid()), "working");
    home.make_perch("no-info", true);
    home.make_perch("offline");
    home.write_info("offline", std::to_string(dead), "capsule");
    home.make_perch("test-empty-body-perch");
    // The suite perch from an earlier run already holds a file, yet it must be gone after the
    // runs.
    test::write_text(owlery / "test-empty-body-perch" / "leftover", "from an earlier run");
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(spool_append("offline", "a", "m", owlery));
    test::write_text(owlery / "stray-file", "");
    test::register_owl(owlery, "hostname", "localhost:1", live.pid());
    std::filesystem::create_directories(home.home() / "status");
    test::write_text(home.home() / "status" / ".psyche-wrapper-x.pid", std::to_string(dead));

    for (const std::string threads : {"1", "4"}) expect_all_pass({"--test-threads", threads});
    EXPECT_FALSE(std::filesystem::exists(owlery / "test-empty-body-perch"));
    // The suite only reads: nothing stale was cleaned.
    EXPECT_TRUE(std::filesystem::exists(owlery / "stale" / "ready"));
    EXPECT_TRUE(std::filesystem::exists(home.home() / "status" / ".psyche-wrapper-x.pid"));
}

TEST(SuiteRun, AFailingCheckIsReportedAtItsAssertion) {
    test::TempHome home;
    home.make_perch("nonexistent-test-perch-xyz");
    const auto report = run_suite({});
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.summary["passed"], 12);
    EXPECT_EQ(report.summary["failed"], 1);
    const auto& failed = report.checks.at("test_send_result_no_perch");
    EXPECT_EQ(failed["event"], "failed");
    EXPECT_EQ(failed["message"], "assertion failed: matches!(outcome.status, SendStatus::NoPerch)");
    EXPECT_EQ(failed["file"], "tests/result_variants.cpp");
    EXPECT_EQ(failed["line"], 102);
    EXPECT_EQ(failed["column"], 5);
}

// KIV_HOME points below a regular file, so creating the home directory fails for every check that
// runs a command.
TEST(SuiteRun, AStopFailsTheCommandChecksWithItsMessage) {
    test::TempHome home;
    test::write_text(home.home() / "file", "");
    test::ScopedEnv beneath_a_file("KIV_HOME",
                                   platform::path_to_text(home.home() / "file" / "home"));
    const auto report = run_suite({});
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.summary["passed"], 7);  // the six record checks and the stop without an id
    EXPECT_EQ(report.summary["failed"], 6);
    const auto& failed = report.checks.at("test_list_result_returns_outcome");
    // rfind with position 0 checks that the message starts with this prefix.
    EXPECT_EQ(
        failed["message"].get<std::string>().rfind("Failed to create KIV_HOME directory: ", 0), 0u);
}

}  // namespace
}  // namespace kiv
