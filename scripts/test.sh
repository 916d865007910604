#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the check suite in scratch homes.
# Never touches the real kiv home: each test sets KIV_HOME to a fresh temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh $(grep -v '^#' scripts/native_packages.txt)
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
