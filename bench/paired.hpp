// Times an operation and what it is compared with side by side: every iteration runs each once,
// back to back, in alternating order, so a slow moment of the machine (frequent on small virtual
// machines) hits both alike. Counters: operation_ns, the operation's mean time per run; for each
// baseline <name>_ns, its mean time per run, and <name>_ratio, the operation's time over it. The
// report reads their medians over the repetitions. The benchmark's own time is that of an
// iteration: `batch` runs of the operation.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace kiv::bench {

/// A run of the operation or a baseline: false when it did not do its work.
using Run = std::function<bool()>;

struct Baseline {
    std::string name;
    Run run;
};

struct PairedOptions {
    int batch = 1;                           // runs per timed stretch, for operations of microseconds
    std::function<void()> before_each = {};  // untimed, before every timed stretch
    bool measure_peak_heap = false;          // the operation's peak heap as a counter
    // One untimed run of each first, so that neither finds the caches colder than the other;
    // off where a run is very costly (a first run over thousands of perches).
    bool warm_up = true;
};

/// Register with ->UseManualTime().
void time_paired(benchmark::State& state, const Run& operation,
                 const std::vector<Baseline>& baselines, const PairedOptions& options = {});

}  // namespace kiv::bench
