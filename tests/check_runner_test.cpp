// The check runner driven with small suites of its own: selection, failures and their positions,
// isolation of a failing or misbehaving check, parallelism, exit statuses and the report formats.
#include "runner/check_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "runner/assertions.hpp"
#include "runner/check_report.hpp"

namespace kiv::check {
namespace {

void passes() {}
// Asserts on a string that lacks the text, so the report carries the stringized expression.
void fails_assertion() {
    const std::string json = "{}";
    KIV_ASSERT(json.contains("\"x\":1"));  // the line the report must name
}
// Two lines above is the KIV_ASSERT line; the assertion must stay exactly two lines up for the
// expected position to hold.
constexpr std::uint32_t kFailLine = __LINE__ - 2;
void throws_runtime_error() {
    // The markup characters in the message are what the JUnit test checks for escaping.
    throw std::runtime_error("disk on fire <&>");
}
void throws_int() {
    // A thrown value that is not a std::exception still makes its check fail.
    throw 42;
}
void fails_equality() {
    // The report shows both operands after evaluation: left 4, right 5.
    KIV_ASSERT_EQ(2 + 2, 5);
}

// Two checks that each wait for the other: they pass only when run at the same time.
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    // Each caller counts itself in and wakes the other; the wait returns once both have arrived,
    // and a caller left alone for ten seconds throws, failing its check.
    void meet() {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 2; }))
            throw std::runtime_error("ran alone");
    }
};
// Shared by both checks, so a test that uses it must reset arrived before running them.
Rendezvous rendezvous;
void meets_a() {
    rendezvous.meet();
}
void meets_b() {
    rendezvous.meet();
}

// Every descriptor names this file; only the name, the function and the two flags vary.
Descriptor make(std::string_view name, void (*function)(), bool ignored = false,
                bool expected_to_fail = false) {
    return Descriptor{name,
                      "tests/check_runner_test.cpp",
                      1,
                      4,
                      1,
                      4,
                      ignored,
                      expected_to_fail,
                      CheckKind::Integration,
                      function};
}

// Table order is listing order. Run without filters the suite gives 3 passes (alpha, gamma, and
// eta, whose throw is expected), 4 failures (beta, delta, epsilon, theta) and 1 ignored (zeta),
// the counts the summary and JUnit tests expect.
const Descriptor kSuite[] = {
    make("alpha_passes", passes),
    make("beta_fails", fails_assertion),
    make("gamma_passes", passes),
    make("delta_throws", throws_runtime_error),
    make("epsilon_throws_int", throws_int),
    make("zeta_ignored", passes, true),
    make("eta_expected_to_fail", throws_runtime_error, false, true),
    make("theta_equality", fails_equality),
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the suite under the name result_variants, which the JUnit report shows as the testsuite
// name, capturing both streams.
RunResult run(std::span<const Descriptor> suite, std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run_checks(suite, "result_variants", args, out, err);
    return {status, out.str(), err.str()};
}

// Each output line is one JSON event; a line that is not JSON makes parse throw and the test fail.
std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        events.push_back(nlohmann::json::parse(line));
    return events;
}

TEST(CheckRunner, ListsSelectedChecksInTableOrder) {
    // Listing runs nothing, includes ignored checks and exits 0.
    const RunResult all = run(kSuite, {"--list"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "alpha_passes: test\nbeta_fails: test\ngamma_passes: test\ndelta_throws: test\n"
              "epsilon_throws_int: test\nzeta_ignored: test\neta_expected_to_fail: "
              "test\ntheta_equality: test\n");
    // A filter matches by substring, here alpha_passes and gamma_passes.
    EXPECT_EQ(run(kSuite, {"--list", "passes"}).out, "alpha_passes: test\ngamma_passes: test\n");
}

TEST(CheckRunner, SelectsBySubstringExactNameAndSkip) {
    struct Case {
        std::vector<std::string> args;
        std::string listed;
    };
    // Several filters select their union in table order; --skip takes the next argument and drops
    // names containing it; with --exact filters and skips must match whole names, so skipping
    // gamma spares gamma_passes. Every name holds an a or an e, so skipping both lists nothing.
    const Case cases[] = {
        {{"--list", "alpha", "gamma"}, "alpha_passes: test\ngamma_passes: test\n"},
        {{"--list", "--exact", "alpha"}, ""},
        {{"--list", "--exact", "alpha_passes"}, "alpha_passes: test\n"},
        {{"--list", "passes", "--skip", "gamma"}, "alpha_passes: test\n"},
        {{"--list", "--skip", "a", "--skip", "e"}, ""},
        {{"--list", "--exact", "--skip", "gamma", "gamma_passes", "beta_fails"},
         "beta_fails: test\ngamma_passes: test\n"},
        {{"--list", "--exact", "--skip", "gamma_passes", "gamma_passes", "beta_fails"},
         "beta_fails: test\n"},
        {{"--list", "--ignored"}, "zeta_ignored: test\n"},
        {{"--list", "no-such-check"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(kSuite, c.args).out, c.listed) << testing::PrintToString(c.args);
}

TEST(CheckRunner, ReportsAFailureWithItsMessageAndPositionWhileTheOthersPass) {
    // With four threads events may come in any order, so check events are keyed by name and the
    // last event that is neither a check nor "started" is taken as the summary.
    const RunResult r = run(kSuite, {"--test-threads", "4", "--format", "json"});
    EXPECT_EQ(r.status, 1);
    std::map<std::string, nlohmann::json> by_name;
    nlohmann::json summary;
    for (const auto& event : json_lines(r.out)) {
        if (event["type"] == "check")
            by_name[event["name"]] = event;
        else if (event["event"] != "started")
            summary = event;
    }
    ASSERT_EQ(by_name.size(), 8u);
    EXPECT_EQ(by_name["alpha_passes"]["event"], "ok");
    EXPECT_EQ(by_name["gamma_passes"]["event"], "ok");
    EXPECT_EQ(by_name["zeta_ignored"]["event"], "ignored");
    // An expected failure that does fail counts as ok.
    EXPECT_EQ(by_name["eta_expected_to_fail"]["event"], "ok");

    const auto& beta = by_name["beta_fails"];
    EXPECT_EQ(beta["event"], "failed");
    EXPECT_EQ(beta["message"], "assertion failed: json.contains(\"\\\"x\\\":1\")");
    EXPECT_EQ(beta["file"], "tests/check_runner_test.cpp");
    EXPECT_EQ(beta["line"], kFailLine);
    // Column 5 is where KIV_ASSERT starts after the four-space indent in fails_assertion.
    EXPECT_EQ(beta["column"], 5);

    EXPECT_EQ(by_name["delta_throws"]["message"], "disk on fire <&>");
    EXPECT_EQ(by_name["epsilon_throws_int"]["event"], "failed");
    EXPECT_EQ(by_name["theta_equality"]["message"],
              "assertion failed: left == right\n  left: 4\n right: 5");

    EXPECT_EQ(summary["event"], "failed");
    // 3 + 4 + 1 = 8, the whole suite, so nothing is filtered out.
    EXPECT_EQ(summary["passed"], 3);
    EXPECT_EQ(summary["failed"], 4);
    EXPECT_EQ(summary["ignored"], 1);
    EXPECT_EQ(summary["filtered_out"], 0);
}

TEST(CheckRunner, RunsChecksOnThreadsOfTheirOwnAtTheSameTime) {
    // Two threads let both checks wait in meet at once; on one thread the first would sit alone
    // until its ten-second timeout.
    const Descriptor pair[] = {make("meets_a", meets_a), make("meets_b", meets_b)};
    rendezvous.arrived = 0;
    const RunResult r = run(pair, {"--test-threads", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CheckRunner, ExitStatusesAndPrettySummary) {
    // "passes" selects alpha and gamma, so the other 6 are filtered out.
    const RunResult ok = run(kSuite, {"passes"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("check alpha_passes ... ok"), std::string::npos);
    EXPECT_NE(ok.out.find(
                  "check result: ok. 2 passed, 0 failed, 0 ignored, 6 filtered out; finished in "),
              std::string::npos)
        << ok.out;

    const RunResult none = run(kSuite, {"nothing-matches"});
    // Selecting nothing is not a failure.
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("0 passed, 0 failed, 0 ignored, 8 filtered out"), std::string::npos);

    const RunResult failed = run(kSuite, {"--test-threads", "1", "beta"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("check beta_fails ... FAILED"), std::string::npos);
    // The failure section gives the message, then the position as file:line:column.
    EXPECT_NE(failed.out.find(
                  "---- beta_fails ----\nassertion failed: json.contains(\"\\\"x\\\":1\")\n  at "
                  "tests/check_runner_test.cpp:" +
                  std::to_string(kFailLine) + ":5"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("check result: FAILED. 0 passed, 1 failed"), std::string::npos);
}

TEST(CheckRunner, RejectsUnknownFlagsAndBadValuesWithOneLineAndStatusTwo) {
    // Each case must give status 2, nothing on stdout and exactly one line on stderr. Conflicting
    // flag pairs, --skip without its value and a value attached to --list are errors too;
    // 18446744073709551616 is one past the largest unsigned 64-bit value, which the decimal test
    // accepts.
    const std::vector<std::vector<std::string>> bad = {
        {"--no-such-flag"},
        {"--format", "yaml"},
        {"--test-threads", "0"},
        {"--test-threads", "many"},
        {"--color", "sometimes"},
        {"--shuffle-seed", "x"},
        {"--ignored", "--include-ignored"},
        {"--skip"},
        // Numbers are decimal digits within their range: no sign, base, space or clamping.
        {"--shuffle-seed", "-1"},
        {"--shuffle-seed", ""},
        {"--shuffle-seed", "18446744073709551616"},
        {"--shuffle-seed", "0x10"},
        {"--shuffle-seed", " 7"},
        {"--test-threads", "0x10"},
        {"--test-threads", "4097"},
        {"--test-threads", "99999999999999999999"},
        {"--test-threads", "+2"},
        // Formats and colours are taken by name only, never by the enumeration's number.
        {"--format", "2"},
        {"--color", "1"},
        {"--format=", ""},
        {"--quiet", "--format", "json"},
        {"--list=yes"},
    };
    for (const auto& args : bad) {
        const RunResult r = run(kSuite, args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The message names the option and the value.
    const RunResult threads = run(kSuite, {"--test-threads", "0x10"});
    EXPECT_NE(threads.err.find("--test-threads"), std::string::npos) << threads.err;
    EXPECT_NE(threads.err.find("'0x10'"), std::string::npos) << threads.err;
}

TEST(CheckRunner, NumbersAreReadAsDecimal) {
    // "010" is ten, not octal eight: both runs must shuffle alike.
    const auto order = [](const std::string& seed) {
        // Output is compared from after its first line up to the timing, so only the order and
        // results of the run matter.
        const RunResult r = run(
            kSuite, {"--shuffle-seed", seed, "--test-threads", "1", "passes", "fails", "throws"});
        return r.out.substr(r.out.find('\n'), r.out.rfind("finished in") - r.out.find('\n'));
    };
    EXPECT_EQ(order("010"), order("10"));
    // 18446744073709551615 is the largest unsigned 64-bit value: accepted, and echoed as the seed.
    const RunResult r = run(kSuite, {"--shuffle-seed", "18446744073709551615", "passes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("shuffle seed: 18446744073709551615"), std::string::npos) << r.out;
}

TEST(CheckRunner, HelpExitsZero) {
    const RunResult r = run(kSuite, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--test-threads"), std::string::npos);
}

TEST(CheckRunner, ShuffleWithASeedIsRepeatableAndRunsEveryCheck) {
    // Same seed and a single thread, so the two outputs must match up to the timing, which
    // strip_time cuts off.
    const RunResult first =
        run(kSuite, {"--shuffle-seed", "7", "--test-threads", "1", "passes", "fails"});
    const RunResult second =
        run(kSuite, {"--shuffle-seed", "7", "--test-threads", "1", "passes", "fails"});
    EXPECT_EQ(first.status, 1);
    EXPECT_NE(first.out.find("shuffle seed: 7"), std::string::npos);
    auto strip_time = [](std::string s) { return s.substr(0, s.rfind("finished in")); };
    EXPECT_EQ(strip_time(first.out), strip_time(second.out));
    // passes and fails select alpha, gamma and beta, and the shuffled run still covers all three.
    EXPECT_NE(first.out.find("2 passed, 1 failed"), std::string::npos);
}

TEST(CheckRunner, IncludeIgnoredRunsThem) {
    const RunResult r = run(kSuite, {"--include-ignored", "--format", "json", "zeta"});
    // Index 1 is the first event after the opening one; the ignored zeta, once included, runs and
    // passes.
    EXPECT_EQ(json_lines(r.out)[1]["event"], "ok");
}

TEST(CheckRunner, TerseAndQuietPrintACharacterPerCheck) {
    // Each of the three spellings must give the terse output.
    for (const auto& flag : {std::vector<std::string>{"--format", "terse"}, {"-q"}, {"--quiet"}}) {
        auto args = flag;
        args.insert(args.end(), {"--test-threads", "1", "alpha", "beta", "zeta"});
        const RunResult r = run(kSuite, args);
        // One character per check: i for the ignored zeta, then . for alpha and F for beta,
        // between line breaks.
        EXPECT_NE(r.out.find("\ni.F\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("check alpha_passes ... ok"), std::string::npos);
    }
}

TEST(CheckRunner, JunitReportCountsAndEscapes) {
    const RunResult r = run(kSuite, {"--format", "junit"});
    EXPECT_EQ(r.status, 1);
    // rfind at position 0 tests that the output starts with the declaration.
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>", 0), 0u);
    EXPECT_NE(r.out.find("<testsuite name=\"result_variants\" tests=\"8\" failures=\"4\" "
                         "errors=\"0\" skipped=\"1\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("message=\"disk on fire &lt;&amp;&gt;\""), std::string::npos);
    EXPECT_NE(
        r.out.find("message=\"assertion failed: json.contains(&quot;\\&quot;x\\&quot;:1&quot;)\""),
        std::string::npos);
    EXPECT_NE(r.out.find("<skipped/>"), std::string::npos);
    // Equal counts of < and > show that no raw angle bracket from a message leaked into the XML.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '<'),
              std::count(r.out.begin(), r.out.end(), '>'));
    EXPECT_NE(r.out.find("</testsuites>\n"), std::string::npos);
}

TEST(CheckRunner, XmlEscapeLeavesNoRawControlOrMarkupCharacters) {
    // Characters XML 1.0 forbids, such as the control byte 0x01, and the ill-formed byte 0xFF both
    // become U+FFFD; the newline becomes a character reference and 0x7F stays.
    EXPECT_EQ(xml_escape("a<b>&\"'\x01\n\xff"),
              "a&lt;b&gt;&amp;&quot;&apos;\xEF\xBF\xBD&#10;\xEF\xBF\xBD");
    // XML 1.0 has no U+FFFE or U+FFFF; U+FFFD, U+E000 and U+10FFFF are fine as they are.
    EXPECT_EQ(
        xml_escape("\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD|\xEE\x80\x80|\xF4\x8F\xBF\xBF|\x7f"),
        "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEE\x80\x80|\xF4\x8F\xBF\xBF|\x7f");
}

}  // namespace
}  // namespace kiv::check
