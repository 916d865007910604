// The whole check suite in parallel beside its slowest check alone, each as its own process in
// a scratch home.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "paired.hpp"
#include "scratch_home.hpp"

extern char** environ;

namespace {

using kiv::bench::ScratchHome;

// The suite's exit status, or -1 when it could not be started.
int run_suite(const std::vector<std::string>& args) {
    std::vector<std::string> words{KIV_SUITE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_of(const std::vector<std::string>& args, bool& passed) {
    const auto start = std::chrono::steady_clock::now();
    passed = run_suite(args) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ScratchHome& suite_home() {
    static ScratchHome home("suite");
    home.use();
    return home;
}

const std::vector<std::string> kCheckNames = {
    "test_doctor_outcome_serializes", "test_doctor_result_has_checks",
    "test_doctor_result_valid_statuses", "test_list_outcome_serializes",
    "test_list_result_online_only", "test_list_result_returns_outcome",
    "test_ring_outcome_serializes", "test_send_outcome_serializes",
    "test_send_result_empty_body", "test_send_result_no_perch",
    "test_stop_outcome_serializes", "test_stop_result_no_args",
    "test_whoami_outcome_serializes"};

// The check that takes longest alone, found once by running each alone three times.
const std::string& slowest_check() {
    static const std::string name = [] {
        suite_home();
        std::string slowest;
        double longest = -1;
        for (const auto& check : kCheckNames) {
            double best = 1e9;
            for (int i = 0; i < 3; ++i) {
                bool passed = false;
                best = std::min(best, seconds_of({"--exact", check}, passed));
            }
            if (best > longest) longest = best, slowest = check;
        }
        return slowest;
    }();
    return name;
}

void suite_parallel(benchmark::State& state) {
    suite_home();
    const std::string& slowest = slowest_check();
    state.SetLabel(slowest);
    const auto passes = [](const std::vector<std::string>& args) {
        return [args] { return run_suite(args) == 0; };
    };
    kiv::bench::time_paired(state, passes({}),
                            {{"slowest_check", passes({"--exact", slowest})}});
}
BENCHMARK(suite_parallel)->Name("suite_parallel")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
