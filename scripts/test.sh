#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests, check-suite runs in scratch homes
# and fuzz-corpus replays first (fast, so that a native failure shows first); the same under
# AddressSanitizer and UndefinedBehaviorSanitizer; the runner, suite and concurrency tests under
# ThreadSanitizer; then the Windows build under Wine (scripts/test_windows.sh). Only the Windows suite run uses a real home, Wine's own; nothing
# here touches this machine's kiv home.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh scripts/native_packages.txt
cmake --preset default >/dev/null
cmake --build --preset default
echo "== Native: unit tests and check-suite runs =="
ctest --preset default

echo "== ASan+UBSan: every unit test, the suite runs and the fuzz corpora =="
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

echo "== TSan: the runner, the suite with many threads, the concurrency and stress tests =="
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target kiv_unit_tests
ctest --preset tsan

bash scripts/test_windows.sh
