// Many real processes on one home at once: senders, an owl that marks its messages delivered, a
// surveyor running list and the doctor, and a stop that churns an unrelated perch. Nothing is
// lost, nothing is doubled, nobody meets a busy store, and nothing outside the home changes.
#include <gtest/gtest.h>

#include <map>

#include "support/child_process.hpp"
#include "support/inspect.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

using namespace std::chrono_literals;

// Wine fsyncs slowly; the Windows run proves the same with fewer messages.
#ifdef _WIN32
constexpr int kPerSender = 100;
#else
constexpr int kPerSender = 500;
#endif

TEST(Stress, FourSendersAnOwlASurveyAndAChurningStopLoseNothing) {
    const Path scratch = test::make_temp_dir("kiv-stress");
    const Path home = scratch / "home";
    test::ScopedEnv kiv_home("KIV_HOME", platform::path_to_text(home));
    const Path owlery = home / "owlery";
    ASSERT_FALSE(platform::create_directories(owlery / "target"));
    const Path stop = scratch / "stop";
    const std::string stop_text = platform::path_to_text(stop);

    std::vector<test::ChildProcess> senders;
    for (int i = 0; i < 4; ++i)
        senders.push_back(test::ChildProcess::start(
            {"send-many", "target", std::to_string(kPerSender), "sender" + std::to_string(i)}));
    std::vector<test::ChildProcess> helpers;
    helpers.push_back(test::ChildProcess::start(
        {"mark-delivered", platform::path_to_text(owlery), "target", stop_text}));
    helpers.push_back(test::ChildProcess::start({"survey", stop_text}));
    helpers.push_back(test::ChildProcess::start({"churn", "other", stop_text}));

    for (auto& sender : senders) {
        const auto status = sender.wait(300s);
        ASSERT_TRUE(status) << "a sender did not finish in time";
        EXPECT_FALSE(status->by_signal);
        EXPECT_EQ(status->code, 0) << "sends that did not report success";
    }
    test::write_text(stop, "");
    for (auto& helper : helpers) {
        const auto status = helper.wait(60s);
        ASSERT_TRUE(status) << "a helper did not stop";
        EXPECT_FALSE(status->by_signal);
        EXPECT_EQ(status->code, 0) << "4: busy, 5: another store error, 6: a stop";
    }

    // Every message exactly once, from its sender.
    std::map<std::string, int> seen;
    for (const auto& row : test::spooled(owlery / "target")) ++seen[row];
    EXPECT_EQ(seen.size(), 4u * kPerSender);
    for (int i = 0; i < 4; ++i)
        for (int n = 0; n < kPerSender; ++n) {
            const std::string tag = "sender" + std::to_string(i);
            EXPECT_EQ(seen[tag + "|" + tag + "-" + std::to_string(n)], 1) << tag << " " << n;
        }
    // Nothing beside the home in the scratch directory; in the owlery only the two perches and
    // the registry that the sends looked up.
    EXPECT_EQ(test::names_in(scratch), (std::set<std::string>{"home", "stop"}));
    const std::set<std::string> allowed = {"target", "other", ".registry", ".registry-wal",
                                           ".registry-shm"};
    const auto entries = test::names_in(owlery);
    EXPECT_TRUE(entries.contains("target"));
    for (const auto& name : entries) EXPECT_TRUE(allowed.contains(name)) << name;
    (void)platform::remove_tree(scratch);
}

}  // namespace
}  // namespace kiv
