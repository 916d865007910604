// The doctor's six checks and its report, over real homes, processes, registries and listeners.
#include "owl/doctor.hpp"

#include <gtest/gtest.h>

#include "common/registry.hpp"
#include "common/spool.hpp"
#include "support/child_process.hpp"
#include "support/test_owl.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// One line per result as name|status|detail, so whole results compare as one string.
std::string show(const std::vector<CheckResult>& results) {
    std::string text;
    for (const auto& r : results)
        text += r.name + "|" + std::string(status_text(r.status)) + "|" + r.detail + "\n";
    return text;
}

std::string show(const CheckResult& result) {
    return show(std::vector<CheckResult>{result});
}

class DoctorTest : public ::testing::Test {
  protected:
    test::TempHome home;
    Path owlery = home.owlery();
    // The sleeper child gives a pid that stays alive for the fixture's lifetime; it must be
    // declared before live, which reads its pid during member initialization.
    test::ChildProcess live_child = test::ChildProcess::sleeper();
    platform::Pid live = live_child.pid();
    // A pid that belongs to no running process.
    platform::Pid dead = test::dead_pid();

    // Most checks expect the owlery to exist; the layout test removes it again.
    void SetUp() override { std::filesystem::create_directories(owlery); }
};

TEST_F(DoctorTest, LayoutReportsWhatIsMissingAndTheFirstRunCreatesTwo) {
    std::filesystem::remove_all(owlery);
    // With no owlery at all five entries are missing; that run creates owlery and status, so the
    // second run reports only three.
    const auto first = doctor_result(false);
    EXPECT_EQ(first.checks[0].name, "kiv layout");
    EXPECT_EQ(first.checks[0].status, "fail");
    EXPECT_EQ(first.checks[0].detail,
              "missing: owlery, psyches/tracked, pulses, status, logs_latest");
    EXPECT_EQ(doctor_result(false).checks[0].detail,
              "missing: psyches/tracked, pulses, logs_latest");

    for (const char* dir : {"psyches/tracked", "pulses"})
        std::filesystem::create_directories(home.home() / dir);
    // Presence goes by name, so a plain file in place of logs_latest is enough.
    test::write_text(home.home() / "logs_latest", "a file counts as present");
    EXPECT_EQ(show(check_layout()), "kiv layout|pass|all subdirectories present at " +
                                        platform::path_to_text(home.home()) + "\n");
}

TEST_F(DoctorTest, Environment) {
    struct Case {
        std::optional<std::string> owl, live;
        std::string expected;
    };
    // An empty value still counts as set; only unset variables are missing, listed $OWL first.
    const Case cases[] = {
        {"a", "b", "env vars|pass|$OWL and $LIVE both set\n"},
        {"", "b", "env vars|pass|$OWL and $LIVE both set\n"},
        {std::nullopt, std::nullopt,
         "env vars|warn|missing: $OWL, $LIVE (restart Claude Code to re-run the SessionStart "
         "hook)\n"},
        {std::nullopt, "b",
         "env vars|warn|missing: $OWL (restart Claude Code to re-run the SessionStart hook)\n"},
        {"a", std::nullopt,
         "env vars|warn|missing: $LIVE (restart Claude Code to re-run the SessionStart hook)\n"},
    };
    for (const auto& c : cases) {
        test::ScopedEnv owl("OWL", c.owl);
        test::ScopedEnv live_env("LIVE", c.live);
        EXPECT_EQ(show(check_env()), c.expected);
    }
#ifndef _WIN32
    // On POSIX a value that is not valid UTF-8 is reported like an unset $OWL.
    test::ScopedEnv owl("OWL", "\xff");
    test::ScopedEnv live_env("LIVE", "x");
    EXPECT_EQ(show(check_env()), cases[3].expected);  // not Unicode counts as not set
#endif
}

TEST(WrapperPid, ParsesOnlyPlainDecimals) {
    // Digits may be wrapped in white space, non-ASCII white space included, and carry one leading
    // plus and any number of leading zeros; the value must fit 32 bits, 4294967295 at most, zeros
    // or not. A minus, a second plus, inner space, letters, hex and a non-ASCII character in place
    // of a digit are rejected.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"1234", 1234u},
        {"1234\n  ", 1234u},
        {"+1234", 1234u},
        {" \t+0\r\n", 0u},
        {"4294967295", 4294967295u},
        {"00000000001234", 1234u},
        {"+00000000000000000000004294967295", 4294967295u},
        {"0000000000", 0u},
        {"\xE3\x80\x80"
         "7\xC2\xA0",
         7u},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"00000000004294967296", std::nullopt},
        {"184467440737095516161", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
        {"0x10", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt},
    };
    for (const auto& [text, pid] : cases)
        EXPECT_EQ(parse_wrapper_pid(text), pid) << ::testing::PrintToString(text);
}

TEST_F(DoctorTest, WrapperPidFiles) {
    const Path status = home.home() / "status";
    // With no status directory the check creates it and finds nothing to report.
    EXPECT_EQ(show(check_wrapper_pids(false)), "pid files|pass|0 wrapper pid files, all alive\n");
    EXPECT_TRUE(std::filesystem::is_directory(status));

    const auto write = [&](const std::string& name, const std::string& text) {
        test::write_text(status / name, text);
    };
    write(".psyche-wrapper-alive.pid", std::to_string(live) + "\n");
    // A file with an empty name part counts; the current process is alive.
    write(".psyche-wrapper-.pid", std::to_string(platform::current_pid()));
    EXPECT_EQ(show(check_wrapper_pids(true)), "pid files|pass|2 wrapper pid files, all alive\n");

    // Two dead files, one with spaces and a plus around the pid, and files that must be ignored:
    // unparsable content, an upper-case suffix, no leading dot, and a directory.
    write(".psyche-wrapper-dead1.pid", std::to_string(dead));
    write(".psyche-wrapper-dead2.pid", " +" + std::to_string(dead) + " ");
    write(".psyche-wrapper-junk.pid", "12a");
    write(".psyche-wrapper-upper.PID", std::to_string(dead));
    write("psyche-wrapper-nodot.pid", std::to_string(dead));
    std::filesystem::create_directories(status / ".psyche-wrapper-dir.pid");
    const std::string d = std::to_string(dead);
    // Once something is wrong only the warnings come back, one per dead file, and without fix the
    // files stay.
    const auto without_fix = check_wrapper_pids(false);
    ASSERT_EQ(without_fix.size(), 2u) << show(without_fix);
    for (const auto& r : without_fix) {
        EXPECT_EQ(r.status, CheckStatus::Warn);
        EXPECT_EQ(r.detail, "dead pid " + d);
    }
    EXPECT_TRUE(std::filesystem::exists(status / ".psyche-wrapper-dead1.pid"));

    // With fix the same two are reported, named pid: plus the file name, and deleted; the ignored
    // files are left alone.
    const auto with_fix = check_wrapper_pids(true);
    ASSERT_EQ(with_fix.size(), 2u);
    std::set<std::string> names;
    for (const auto& r : with_fix) {
        names.insert(r.name);
        EXPECT_EQ(r.detail, "dead pid " + d + " -- removed");
    }
    EXPECT_EQ(names, (std::set<std::string>{"pid:.psyche-wrapper-dead1.pid",
                                            "pid:.psyche-wrapper-dead2.pid"}));
    EXPECT_FALSE(std::filesystem::exists(status / ".psyche-wrapper-dead1.pid"));
    for (const char* kept : {".psyche-wrapper-alive.pid", ".psyche-wrapper-junk.pid",
                             ".psyche-wrapper-upper.PID", "psyche-wrapper-nodot.pid"})
        EXPECT_TRUE(std::filesystem::exists(status / kept)) << kept;
}

TEST_F(DoctorTest, Perches) {
    EXPECT_EQ(show(check_perches(false)), "stale perches|pass|0 active, 0 stale\n");
    home.make_perch("active", true);
    home.write_info("active", std::to_string(live), "live");
    // A perch whose own pid is dead still counts as active while its parent pid is alive.
    home.make_perch("parent-alive", true);
    home.write_info("parent-alive", std::to_string(dead), "live", live);
    // Without a ready file the perch is not counted at all, even with a dead pid.
    home.make_perch("not-ready");
    home.write_info("not-ready", std::to_string(dead), "live");
    EXPECT_EQ(show(check_perches(false)), "stale perches|pass|2 active, 0 stale\n");

    // A ready perch with no info, or with its pid written as a JSON string, counts as stale.
    home.make_perch("no-info", true);
    home.make_perch("text-pid", true);
    home.write_info("text-pid", "\"123\"", "live");
    const auto stale = check_perches(false);
    ASSERT_EQ(stale.size(), 2u) << show(stale);
    for (const auto& r : stale) EXPECT_EQ(r.detail, "stale (pid + parent_pid dead)");
    // Without fix nothing is removed.
    EXPECT_TRUE(std::filesystem::exists(owlery / "no-info" / "ready"));

    const auto fixed = check_perches(true);
    ASSERT_EQ(fixed.size(), 2u);
    // Fixing removes only the ready file; info.json stays, and the two perches then drop out of
    // the counts.
    for (const auto& r : fixed) EXPECT_EQ(r.detail, "stale -- removed ready file");
    EXPECT_FALSE(std::filesystem::exists(owlery / "no-info" / "ready"));
    EXPECT_TRUE(std::filesystem::exists(owlery / "text-pid" / "info.json"));
    EXPECT_EQ(show(check_perches(false)), "stale perches|pass|2 active, 0 stale\n");
}

TEST_F(DoctorTest, RegistryWithoutAFileCreatesNone) {
    // Even with fix, a missing registry is not created.
    EXPECT_EQ(show(check_registry(true)),
              "registry|pass|no registry database (normal if never used TCP)\n");
    EXPECT_FALSE(std::filesystem::exists(owlery / ".registry"));
}

TEST_F(DoctorTest, RegistryWithoutATable) {
    test::write_text(owlery / ".registry", "");
    EXPECT_EQ(show(check_registry(false)), "registry|pass|empty registry (no agents table)\n");
    {
        // The connection closes at the end of the block, before the check opens the file again; a
        // table of another name still leaves no agents table.
        auto connection = open_connection(owlery / ".registry");
        ASSERT_TRUE(execute_batch(*connection, "CREATE TABLE other (x)"));
    }
    EXPECT_EQ(show(check_registry(false)), "registry|pass|empty registry (no agents table)\n");
}

TEST_F(DoctorTest, RegistryThatCannotBeOpened) {
    // A directory at the registry path cannot be opened, which is a failure rather than a warning.
    std::filesystem::create_directories(owlery / ".registry");
    const auto result = check_registry(false);
    EXPECT_EQ(result.status, CheckStatus::Fail);
    EXPECT_EQ(result.detail.rfind("cannot open registry: ", 0), 0u) << result.detail;
}

TEST_F(DoctorTest, RegistryRows) {
    // Removing from the registry creates the agents table, with no rows.
    ASSERT_TRUE(registry_remove("nobody", 1, owlery));  // an empty agents table
    EXPECT_EQ(show(check_registry(false)), "registry|pass|no entries\n");
    // A row with a negative pid is not counted as an entry.
    test::register_owl(owlery, "negative", "127.0.0.1:1", -1);
    EXPECT_EQ(show(check_registry(false)), "registry|pass|no entries\n");

    // registry_pid makes the test owl register under the live child's pid; the check then probes
    // its address.
    test::TestOwl listening(home, "listening", {.registry_pid = live});
    EXPECT_EQ(show(check_registry(false)), "registry|pass|1 entries, all healthy\n");
    const auto frames = listening.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u);
    // The probe's one frame carries no text.
    EXPECT_TRUE(frames[0].text.empty()) << "the probe sends nothing";

    test::register_owl(owlery, "dead", "127.0.0.1:1", dead);
    test::register_owl(owlery, "hostname", "localhost:" + listening.address().substr(10), live);
    test::TestOwl silent(home, "silent",
                         {.serve = test::TestOwl::Serve::Refuse, .registry_pid = live});
    EXPECT_EQ(show(check_registry(false)), "registry|warn|1 alive, 3 stale\n");
    // Fix prunes only the dead pid's row, so the next check shows 2 stale.
    EXPECT_EQ(show(check_registry(true)), "registry|warn|1 alive, 3 stale -- cleaned\n");
    // Only the dead pid was pruned; entries that merely did not answer stay.
    EXPECT_FALSE(registry_lookup_address("dead", owlery));
    EXPECT_TRUE(registry_lookup_address("silent", owlery));
    EXPECT_TRUE(registry_lookup_address("hostname", owlery));
    EXPECT_EQ(show(check_registry(false)), "registry|warn|1 alive, 2 stale\n");
}

TEST_F(DoctorTest, SpoolLimits) {
    EXPECT_EQ(show(check_spools()), "spool capacity|pass|all spools within limits\n");
    // Adds count messages to a new perch's spool in one transaction, spreading total_length over
    // them: the first total_length % count bodies get one extra byte, so 512 over 101 gives seven
    // bodies of 6 bytes and 94 of 5.
    const auto fill = [&](const std::string& id, int count, std::int64_t total_length) {
        home.make_perch(id);
        auto connection = spool_open(id, owlery);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(execute_batch(*connection, "BEGIN"));
        for (int i = 0; i < count; ++i) {
            const std::int64_t length = total_length / count + (i < total_length % count ? 1 : 0);
            ASSERT_TRUE(execute(
                *connection, "INSERT INTO messages (from_id, body, created_at) VALUES ('a', ?1, 0)",
                {std::string_view(std::string(static_cast<std::size_t>(length), 'x'))}));
        }
        ASSERT_TRUE(execute_batch(*connection, "COMMIT"));
    };
    // 100 messages and 512000 bytes, exactly 500KB, are still within the limits.
    fill("at-limit", 100, 512000);
    EXPECT_EQ(show(check_spools()), "spool capacity|pass|all spools within limits\n");
    // One message over or one byte over each gives a warning.
    fill("too-many", 101, 512);
    fill("too-long", 100, 512001);
    const auto results = check_spools();
    std::set<std::string> shown;
    for (const auto& r : results) shown.insert(show(r));
    // 512 bytes show as 0KB and 512001 as 500KB, by size_in_kb's rounding.
    EXPECT_EQ(shown, (std::set<std::string>{
                         "spool:too-many|warn|101 messages, 0KB -- consider draining\n",
                         "spool:too-long|warn|100 messages, 500KB -- consider draining\n"}));
}

TEST(SpoolSize, RoundsHalfToEven) {
    // Lengths are divided by 1024 and rounded to nearest, halves to even: 1536 is 1.5 and gives 2,
    // 2560 is 2.5 and gives 2, 512 is 0.5 and gives 0, 600000 is about 585.9 and gives 586.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {600000, 586}, {512001, 500}, {2560, 2}, {1536, 2},  {512, 0},
        {0, 0},        {1535, 1},     {3584, 4}, {12288, 12}};
    for (const auto& [length, kb] : cases) EXPECT_EQ(size_in_kb(length), kb) << length;
}

TEST_F(DoctorTest, CountsAlwaysAddUpAndFixDeletesOnlyWithFix) {
    home.make_perch("stale", true);
    test::write_text(home.home() / "status-file", "");
    // Without fix each check lands under exactly one of pass, warn and fail, and nothing is
    // deleted.
    const auto report = doctor_result(false);
    EXPECT_GE(report.checks.size(), 4u);
    EXPECT_EQ(report.pass_count + report.warn_count + report.fail_count, report.checks.size());
    for (const auto& check : report.checks)
        EXPECT_TRUE(check.status == "pass" || check.status == "warn" || check.status == "fail");
    EXPECT_TRUE(std::filesystem::exists(owlery / "stale" / "ready"));
    EXPECT_TRUE(std::filesystem::exists(owlery / "stale" / "spool.db"));
    std::vector<std::string> order;
    for (const auto& check : report.checks) order.push_back(check.name);
    // Checks come in this order; a stale perch's result is named after the perch.
    EXPECT_EQ(order, (std::vector<std::string>{"kiv layout", "env vars", "perch:stale", "registry",
                                               "pid files", "spool capacity"}));
    // Only the run with fix removes the stale perch's ready file.
    doctor_result(true);
    EXPECT_FALSE(std::filesystem::exists(owlery / "stale" / "ready"));
}

}  // namespace
}  // namespace kiv
