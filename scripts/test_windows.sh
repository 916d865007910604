#!/usr/bin/env bash
# Builds kiv for Windows x86-64 with mingw-w64 and runs it under Wine: the check suite against
# Wine's real %LOCALAPPDATA%\kiv home, then the Windows unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh scripts/windows_packages.txt
# npm fetches the SQLite amalgamation; a node install may bring its own npm, so look for the
# command rather than for Debian's package.
command -v npm >/dev/null || bash scripts/install_packages.sh scripts/npm_packages.txt

cmake --preset windows >/dev/null
cmake --build --preset windows

trap 'scripts/wine_run.sh --shutdown' EXIT
# The Windows home chain starts from LOCALAPPDATA: nothing of the Unix side may redirect it.
unset KIV_HOME

echo "== Windows: result_variants.exe under Wine, against %LOCALAPPDATA%\\kiv =="
scripts/wine_run.sh build/windows/bin/result_variants.exe "$@"
echo "== Windows: unit tests under Wine =="
scripts/wine_run.sh build/windows/bin/kiv_unit_tests.exe --gtest_brief=1
