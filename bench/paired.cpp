// Alternating, back-to-back timing of an operation and its baselines.
#include "paired.hpp"

#include <algorithm>
#include <chrono>

#include "peak_heap.hpp"

namespace kiv::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds for `batch` runs, or a negative number when one failed.
double timed(const Run& run, const PairedOptions& options, std::int64_t* peak) {
    // before_each runs before the peak reset and the clock start, so neither its time nor its
    // allocations count.
    if (options.before_each) options.before_each();
    if (peak) reset_peak_heap();
    const auto start = Clock::now();
    for (int i = 0; i < options.batch; ++i)
        if (!run()) return -1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Keeps the maximum over all stretches, since each reset forgets the previous stretch's peak.
    if (peak) *peak = std::max(*peak, peak_heap_bytes());
    return seconds;
}

}  // namespace

void time_paired(benchmark::State& state, const Run& operation,
                 const std::vector<Baseline>& baselines, const PairedOptions& options) {
    std::vector<double> baseline_seconds(baselines.size(), 0.0);
    double operation_seconds = 0;
    std::int64_t peak = 0;
    // Long benchmarks run one iteration per repetition: the side that goes first changes from
    // one call to the next too, not only within a call.
    static bool operation_first_next_call = true;
    bool operation_first = operation_first_next_call;
    operation_first_next_call = !operation_first_next_call;
    if (options.warm_up) {
        bool warmed = timed(operation, options, nullptr) >= 0;
        for (const auto& baseline : baselines)
            warmed = warmed && timed(baseline.run, options, nullptr) >= 0;
        if (!warmed) {
            state.SkipWithError("the operation or a baseline did not do its work");
            return;
        }
    }
    for (auto _ : state) {
        double op = 0;
        auto run_baselines = [&] {
            for (std::size_t i = 0; i < baselines.size(); ++i) {
                const double seconds = timed(baselines[i].run, options, nullptr);
                if (seconds < 0) return false;
                baseline_seconds[i] += seconds;
            }
            return true;
        };
        bool ok = true;
        if (operation_first) {
            op = timed(operation, options, options.measure_peak_heap ? &peak : nullptr);
            ok = op >= 0 && run_baselines();
        } else {
            ok = run_baselines();
            op = ok ? timed(operation, options, options.measure_peak_heap ? &peak : nullptr) : -1;
        }
        if (!ok || op < 0) {
            state.SkipWithError("the operation or a baseline did not do its work");
            return;
        }
        // Flipping each iteration puts each side first in half the iterations.
        operation_first = !operation_first;
        operation_seconds += op;
        // Only the operation's time feeds the benchmark's own time; the baselines appear only in
        // counters.
        state.SetIterationTime(op);
    }
    // Means are per run: 10 iterations of batch 200 are 2000 runs, so 0.004 s in total gives 2000
    // ns. The ratio is of totals, which equals the ratio of the means.
    const double runs = static_cast<double>(state.iterations()) * options.batch;
    state.counters["operation_ns"] = operation_seconds * 1e9 / runs;
    for (std::size_t i = 0; i < baselines.size(); ++i) {
        state.counters[baselines[i].name + "_ns"] = baseline_seconds[i] * 1e9 / runs;
        state.counters[baselines[i].name + "_ratio"] = operation_seconds / baseline_seconds[i];
    }
    if (options.measure_peak_heap) state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

}  // namespace kiv::bench
