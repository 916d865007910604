#!/usr/bin/env bash
# Builds everything and runs every test: the native unit tests and check-suite runs in scratch
# homes first (fast, so that a native failure shows first), then the Windows build under Wine
# (scripts/test_windows.sh). Only the Windows suite run uses a real home, Wine's own; nothing
# here touches this machine's kiv home.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh scripts/native_packages.txt
cmake --preset default >/dev/null
cmake --build --preset default
echo "== Native: unit tests and check-suite runs =="
ctest --preset default

bash scripts/test_windows.sh
