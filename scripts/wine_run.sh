#!/usr/bin/env bash
# Runs a Windows executable under Wine in a prefix of its own inside the build tree, so that
# nothing depends on a prefix left on the machine. KIV_WINEPREFIX names another prefix.
# Usage: scripts/wine_run.sh PROGRAM.exe [ARG...]   or   scripts/wine_run.sh --shutdown
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${KIV_WINEPREFIX:-$root/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ "${1:-}" = "--shutdown" ]; then
  wineserver -k >/dev/null 2>&1 || true
  exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
fi
exec wine "$@"
