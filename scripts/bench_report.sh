#!/usr/bin/env bash
# Builds the benchmarks, runs them (each operation beside its floor, medians of repeated runs in
# random order), and reads the result: a table on standard output and a plot of per-perch cost,
# both under build/bench/report/. Arguments go to kiv_bench (for example
# --benchmark_filter=send_). KIV_BENCH_REPETITIONS sets the repetitions (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh scripts/native_packages.txt scripts/bench_packages.txt
cmake --preset bench >/dev/null
cmake --build --preset bench --target kiv_bench

report=build/bench/report
mkdir -p "$report"
build/bench/bin/kiv_bench \
  --benchmark_repetitions="${KIV_BENCH_REPETITIONS:-5}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$report/benchmarks.json" --benchmark_out_format=json \
  "$@" >"$report/kiv_bench.txt"
# Debian's own interpreter: the report needs nothing beyond its standard library.
/usr/bin/python3 scripts/bench_report.py "$report/benchmarks.json" "$report"
