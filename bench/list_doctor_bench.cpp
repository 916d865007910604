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
#include "paired.hpp"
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

bool list_op(std::size_t perches) {
    return list_result(false, false, false).online.size() == perches;
}

// Sizes 10 to 10,000. A first run over 10,000 perches creates 10,000 databases, twice per
// iteration (the operation and its floor; half a minute each here), so it is repeated three
// times, whatever the command line asks.
void register_sizes(const std::string& name, Run run, int messages,
                    const std::function<bench::Run(std::size_t, const ScratchHome&)>& operation,
                    const std::function<bench::Run(std::size_t, const ScratchHome&)>& floor) {
    auto body = [=](benchmark::State& state) {
        const auto perches = static_cast<std::size_t>(state.range(0));
        ScratchHome& home = home_for(static_cast<int>(perches), messages, run);
        bench::PairedOptions options{.measure_peak_heap = true,
                                     .warm_up = run == Run::Steady || perches < 10000};
        if (run == Run::First) options.before_each = [&home] { bench::remove_spools(home.owlery()); };
        bench::time_paired(state, operation(perches, home), {{"floor", floor(perches, home)}},
                           options);
        state.counters["perches"] = static_cast<double>(perches);
    };
    auto* sizes = benchmark::RegisterBenchmark(name.c_str(), body);
    sizes->UseManualTime()->Unit(benchmark::kMillisecond);
    if (name.ends_with("full_spools")) {
        sizes->Arg(100);
        return;
    }
    sizes->Arg(10)->Arg(100)->Arg(1000);
    auto* largest = benchmark::RegisterBenchmark(name.c_str(), body);
    largest->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
    if (run == Run::First) largest->Repetitions(3);
}

void register_all() {
    const auto list = [](std::size_t n, const ScratchHome&) -> bench::Run {
        return [n] { return list_op(n); };
    };
    const auto list_floor = [](std::size_t n, const ScratchHome& h) -> bench::Run {
        return [n, &h] { return bench::floor_list(h.home()).size() == n; };
    };
    const auto doctor = [](std::size_t, const ScratchHome&) -> bench::Run {
        return [] { return !doctor_result(false).checks.empty(); };
    };
    const auto doctor_floor = [](std::size_t, const ScratchHome& h) -> bench::Run {
        return [&h] { return bench::floor_doctor(h.home()) > 0; };
    };
    for (const Run run : {Run::Steady, Run::First}) {
        const std::string suffix = run == Run::Steady ? "_steady" : "_first";
        register_sizes("list" + suffix, run, kMessagesPerSpool, list, list_floor);
        register_sizes("doctor" + suffix, run, kMessagesPerSpool, doctor, doctor_floor);
    }
    // Spools fifty times fuller: the peak heap must stay where it was.
    register_sizes("list_steady_full_spools", Run::Steady, 50 * kMessagesPerSpool, list,
                   list_floor);
}

const bool registered = (register_all(), true);

}  // namespace
