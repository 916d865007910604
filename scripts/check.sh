#!/usr/bin/env bash
# The main job: builds what is missing and runs the check suite against the real kiv home of the
# user who runs it. Arguments are passed to result_variants (for example a filter or --format).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh scripts/native_packages.txt
cmake --preset default >/dev/null
cmake --build --preset default --target result_variants kiv_cli
exec build/default/bin/result_variants "$@"
