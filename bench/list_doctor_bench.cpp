// list_result and doctor_result(false) over owleries of 10 to 10,000 perches, in steady state and
// on the first run that creates every spool, each beside its floor; and their peak heap.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "floors.hpp"
#include "owl/doctor.hpp"
#include "owl/list.hpp"
#include "peak_heap.hpp"
#include "scratch_home.hpp"

namespace {

using namespace kiv;
using bench::ScratchHome;

constexpr int kMessagesPerSpool = 3;

enum class Run { Steady, First };

// One home per shape, made once and shared by an operation and its floor. A steady home has been
// listed once already, so that every spool has its log files; a first-run home has no spools.
ScratchHome& home_for(int perches, int messages, Run run) {
    static std::map<std::tuple<int, int, Run>, std::unique_ptr<ScratchHome>> homes;
    auto& home = homes[{perches, messages, run}];
    if (!home) {
        home = std::make_unique<ScratchHome>(std::to_string(perches) + "-" +
                                             std::to_string(messages) +
                                             (run == Run::Steady ? "-steady" : "-first"));
        bench::fill_owlery(home->owlery(), perches, run == Run::Steady ? messages : 0);
        home->use();
        if (run == Run::Steady) (void)list_result(false, false, false);
    }
    home->use();
    return *home;
}

template <typename Body>
void over_owlery(benchmark::State& state, Run run, int messages, Body body) {
    const int perches = static_cast<int>(state.range(0));
    ScratchHome& home = home_for(perches, messages, run);
    std::int64_t peak = 0;
    for (auto _ : state) {
        if (run == Run::First) {
            state.PauseTiming();
            bench::remove_spools(home.owlery());
            state.ResumeTiming();
        }
        bench::reset_peak_heap();
        if (!body(home)) {
            state.SkipWithError("the owlery was not read whole");
            break;
        }
        peak = std::max(peak, bench::peak_heap_bytes());
    }
    state.counters["perches"] = perches;
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

bool list_op(const ScratchHome&, std::size_t perches) {
    const auto outcome = list_result(false, false, false);
    return outcome.online.size() == perches;
}

using Body = std::function<void(benchmark::State&)>;

// Sizes 10 to 10,000. A first run over 10,000 perches creates 10,000 databases (half a minute
// here), so it is repeated three times, whatever the command line asks.
void register_sizes(const std::string& name, Run run, const Body& body) {
    benchmark::RegisterBenchmark(name.c_str(), body)
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
    auto* largest = benchmark::RegisterBenchmark(name.c_str(), body);
    largest->Arg(10000)->Unit(benchmark::kMillisecond);
    if (run == Run::First) largest->Repetitions(3);
}

void register_all() {
    for (const Run run : {Run::Steady, Run::First}) {
        const std::string suffix = run == Run::Steady ? "_steady" : "_first";
        register_sizes("list" + suffix, run, [run](benchmark::State& s) {
            const auto n = static_cast<std::size_t>(s.range(0));
            over_owlery(s, run, kMessagesPerSpool,
                        [n](const ScratchHome& h) { return list_op(h, n); });
        });
        register_sizes("list" + suffix + ".floor", run, [run](benchmark::State& s) {
            const auto n = static_cast<std::size_t>(s.range(0));
            over_owlery(s, run, kMessagesPerSpool, [n](const ScratchHome& h) {
                return bench::floor_list(h.home()).size() == n;
            });
        });
        register_sizes("doctor" + suffix, run, [run](benchmark::State& s) {
            over_owlery(s, run, kMessagesPerSpool,
                        [](const ScratchHome&) { return !doctor_result(false).checks.empty(); });
        });
        register_sizes("doctor" + suffix + ".floor", run, [run](benchmark::State& s) {
            over_owlery(s, run, kMessagesPerSpool,
                        [](const ScratchHome& h) { return bench::floor_doctor(h.home()) > 0; });
        });
    }
    // Spools fifty times fuller: the peak heap must stay where it was.
    benchmark::RegisterBenchmark("list_steady_full_spools", [](benchmark::State& s) {
        const auto n = static_cast<std::size_t>(s.range(0));
        over_owlery(s, Run::Steady, 50 * kMessagesPerSpool,
                    [n](const ScratchHome& h) { return list_op(h, n); });
    })->Arg(100)->Unit(benchmark::kMillisecond);
}

const bool registered = (register_all(), true);

}  // namespace
