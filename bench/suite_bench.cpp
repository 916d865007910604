// The whole check suite in parallel beside its slowest check alone, each as its own process in
// a scratch home.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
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

// The suite's own list of its checks ("name: test" a line), so that the bench follows it.
std::vector<std::string> check_names() {
    std::vector<std::string> names;
    std::FILE* listing = ::popen("'" KIV_SUITE_PROGRAM "' --list", "r");
    if (!listing) return names;
    char line[512];
    while (std::fgets(line, sizeof line, listing)) {
        const std::string text = line;
        if (const auto colon = text.find(':'); colon != std::string::npos)
            names.push_back(text.substr(0, colon));
    }
    ::pclose(listing);
    return names;
}

// The check that takes longest alone, found once by running each alone three times.
const std::string& slowest_check() {
    static const std::string name = [] {
        suite_home();
        std::string slowest;
        double longest = -1;
        for (const auto& check : check_names()) {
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
    if (slowest.empty()) {
        state.SkipWithError("the suite listed no checks");
        return;
    }
    state.SetLabel(slowest);
    const auto passes = [](const std::vector<std::string>& args) {
        return [args] { return run_suite(args) == 0; };
    };
    kiv::bench::time_paired(state, passes({}),
                            {{"slowest_check", passes({"--exact", slowest})}});
}
BENCHMARK(suite_parallel)->Name("suite_parallel")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
