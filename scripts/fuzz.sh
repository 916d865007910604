#!/usr/bin/env bash
# Runs an AFL++ campaign on one fuzz target for a given time, with ASan and UBSan, from the
# target's seed corpus in tests/fuzz/corpus. Findings go to build/fuzz/findings/TARGET; the
# summary (executions, paths found, crashes, hangs) is printed at the end.
# Usage: scripts/fuzz.sh TARGET SECONDS   (TARGET: address info records session_cache wrapper_pid)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target}
seconds=${2:?seconds}

bash scripts/install_packages.sh scripts/native_packages.txt scripts/fuzz_packages.txt

# afl-g++-fast's GCC pass, through scripts/afl_plugin_shim.c when GCC refuses it as built for
# another Debian revision of the same GCC (see there).
pass=/usr/lib/afl/afl-gcc-pass.so
probe=$(mktemp -d)
echo 'int main(void) { return 0; }' > "$probe/probe.c"
if ! afl-gcc-fast -o "$probe/probe" "$probe/probe.c" >/dev/null 2>&1; then
  shim=build/afl-path
  mkdir -p "$shim"
  gcc -shared -fPIC -O2 -o "$shim/afl-gcc-pass.so" scripts/afl_plugin_shim.c -ldl
  for file in /usr/lib/afl/*; do
    [ "$(basename "$file")" = afl-gcc-pass.so ] || ln -sf "$file" "$shim/"
  done
  export AFL_PATH=$PWD/$shim KIV_AFL_GCC_PASS=$pass
  KIV_AFL_GCC_PASS_CONFIGURATION=$(strings "$pass" | grep -m1 '^\.\./src/configure ')
  export KIV_AFL_GCC_PASS_CONFIGURATION
  afl-gcc-fast -o "$probe/probe" "$probe/probe.c" >/dev/null
fi
rm -rf "$probe"

export AFL_USE_ASAN=1 AFL_USE_UBSAN=1
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "fuzz_$target"

findings=build/fuzz/findings/$target
mkdir -p "$findings"
# A machine whose core dumps go to a helper, or whose CPU governor is not "performance", is
# fine for a campaign; AFL++ only asks to be told so.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1
resume=tests/fuzz/corpus/$target
[ -d "$findings/default/queue" ] && resume=-
afl-fuzz -i "$resume" -o "$findings" -V "$seconds" -t 1000 -m none -- "build/fuzz/bin/fuzz_$target" \
  >"$findings/afl.log" 2>&1 || true
stats=$findings/default/fuzzer_stats
if [ ! -f "$stats" ]; then
  echo "fuzz $target: no statistics; see $findings/afl.log" >&2
  tail -20 "$findings/afl.log" >&2
  exit 1
fi
read_stat() { awk -F' *: *' -v key="$1" '$1 == key { print $2 }' "$stats"; }
echo "fuzz $target: $(read_stat run_time) s, $(read_stat execs_done) executions," \
     "$(read_stat corpus_count) paths, $(read_stat saved_crashes) crashes," \
     "$(read_stat saved_hangs) hangs"
