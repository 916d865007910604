// The liveness of perches: ready files and recorded pids against real processes.
#include "common/liveness.hpp"

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

using test::dead_pid;

// Each case makes a perch with or without a ready file and, when pid_json is non-empty, an
// info.json whose pid field holds that raw JSON text. The table expects a ready file without a
// usable numeric pid to count as live, and a dead pid to count as dead unless a live parent pid is
// recorded.
TEST(PerchIsLive, ReadyFileAndRecordedPids) {
    test::TempHome home;
    auto child = test::ChildProcess::sleeper();
    const std::string live = std::to_string(child.pid());
    const std::string dead = std::to_string(dead_pid());
    struct Case {
        const char* id;
        bool ready;
        std::string pid_json;  // empty: no info.json
        std::optional<std::uint32_t> parent;
        bool live;
    };
    const Case cases[] = {
        {"no-ready", false, live, std::nullopt, false},
        {"ready-no-info", true, "", std::nullopt, true},
        {"ready-text-pid", true, "\"" + live + "\"", std::nullopt, true},
        {"ready-live-pid", true, live, std::nullopt, true},
        {"ready-dead-pid", true, dead, std::nullopt, false},
        {"ready-dead-pid-live-parent", true, dead, child.pid(), true},
        {"ready-dead-pid-dead-parent", true, dead, static_cast<std::uint32_t>(std::stoul(dead)),
         false},
        {"ready-unparsable-info", true, "{", std::nullopt, true},
    };
    for (const auto& c : cases) {
        home.make_perch(c.id, c.ready);
        if (!c.pid_json.empty()) home.write_info(c.id, c.pid_json, "live", c.parent);
        EXPECT_EQ(perch_is_live(c.id), c.live) << c.id;
    }
    // An id with no perch, a parent-directory id and the empty id are all reported not live rather
    // than stopping.
    EXPECT_FALSE(perch_is_live("missing"));
    EXPECT_FALSE(perch_is_live(".."));
    EXPECT_FALSE(perch_is_live(""));
}

}  // namespace
}  // namespace kiv
