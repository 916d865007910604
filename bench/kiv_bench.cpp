// Benchmarks of the paths that run per message or per perch: rendering records, reading
// info.json, appending to a spool, counting pending messages and listing an owlery.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "common/info.hpp"
#include "common/spool.hpp"
#include "owl/list.hpp"
#include "owl/records.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace {

using namespace kiv;

// A scratch kiv home for the run, removed at the end.
struct ScratchHome {
    // The pid in the name keeps concurrent bench processes from sharing a home.
    Path home = std::filesystem::temp_directory_path() /
                ("kiv-bench-" + std::to_string(platform::current_pid()));
    // Creates the owlery and points KIV_HOME at it before any benchmark body calls into kiv.
    ScratchHome() {
        std::filesystem::create_directories(home / "owlery");
        platform::set_env("KIV_HOME", platform::path_to_text(home));
    }
    // Removes the whole tree, spools included.
    ~ScratchHome() { std::filesystem::remove_all(home); }
};

// The outcome of range(0) entries is built once, untimed, and only to_json is timed. Items
// processed counts entries, so the reported rate is per entry.
void BM_ListOutcomeToJson(benchmark::State& state) {
    ListOutcome outcome;
    for (int i = 0; i < state.range(0); ++i)
        outcome.online.push_back(
            {"owl-" + std::to_string(i), static_cast<std::uint64_t>(i), "listener", true, false});
    for (auto _ : state) benchmark::DoNotOptimize(to_json(outcome));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListOutcomeToJson)->Arg(1)->Arg(100)->Arg(10000);

void BM_ParseInfo(benchmark::State& state) {
    const std::string text =
        R"({"owl_id":"owl-1","started":"2026-12-15T11:30:00Z","mode":"listen","pid":12345,)"
        R"("session_id":"0f0e0d0c-0b0a-0908-0706-050403020100","state":"live","parent_pid":123,)"
        R"("parent_id":null,"agent_id":"a","extra":{"nested":[1,2,3],"more":"text"}})";
    for (auto _ : state) benchmark::DoNotOptimize(parse_info(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseInfo);

// Depth 1000 gives 1000 '[' then 1000 ']' under an unknown key, before the known fields. Bytes
// processed makes the 1000 and 1000000 cases comparable per byte.
void BM_ParseInfoDeepUnknownKey(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    const std::string text =
        R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') +
        R"(,"owl_id":"o","started":"s","mode":"m","pid":1,"session_id":"s","state":"live"})";
    for (auto _ : state) benchmark::DoNotOptimize(parse_info(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseInfoDeepUnknownKey)->Arg(1000)->Arg(1000000);

// Each iteration adds one message to the same perch, so the spool grows over the run.
void BM_SpoolAppend(benchmark::State& state) {
    ScratchHome scratch;
    const Path owlery = scratch.home / "owlery";
    for (auto _ : state)
        if (!spool_append("bench", "sender", "a message of ordinary length for an owl", owlery))
            state.SkipWithError("append failed");
}
BENCHMARK(BM_SpoolAppend)->Unit(benchmark::kMicrosecond);

// The spool is filled with range(0) messages untimed; only the count is timed.
void BM_SpoolPendingCount(benchmark::State& state) {
    ScratchHome scratch;
    const Path owlery = scratch.home / "owlery";
    for (int i = 0; i < state.range(0); ++i) (void)spool_append("bench", "s", "m", owlery);
    for (auto _ : state) benchmark::DoNotOptimize(spool_pending_count("bench", owlery));
}
BENCHMARK(BM_SpoolPendingCount)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Each perch has a ready file and an info.json carrying this process's pid, which is alive, so
// every perch counts as online.
void BM_ListResult(benchmark::State& state) {
    ScratchHome scratch;
    for (int i = 0; i < state.range(0); ++i) {
        const Path perch = scratch.home / "owlery" / ("owl-" + std::to_string(i));
        std::filesystem::create_directories(perch);
        std::ofstream(perch / "ready");
        std::ofstream(perch / "info.json")
            << R"({"owl_id":"o","started":"s","mode":"m","pid":)" << platform::current_pid()
            << R"(,"session_id":"s","state":"listener"})";
    }
    for (auto _ : state) benchmark::DoNotOptimize(list_result(false, false, false));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListResult)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
