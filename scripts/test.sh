#!/usr/bin/env bash
# Builds everything and runs every test: the Windows build under Wine (scripts/test_windows.sh),
# then the native unit tests and the check suite in scratch homes. Only the Windows suite run
# uses a real home, Wine's own; nothing here touches this machine's kiv home.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/test_windows.sh

bash scripts/install_packages.sh $(grep -v '^#' scripts/native_packages.txt)
cmake --preset default >/dev/null
cmake --build --preset default
echo "== Native: unit tests and check-suite runs =="
ctest --preset default
