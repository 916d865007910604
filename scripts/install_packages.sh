#!/usr/bin/env bash
# Installs whichever Debian packages of the given lists are missing (needs root, or sudo).
# A list is a file of package names, one a line; '#' starts a comment.
# Usage: scripts/install_packages.sh LIST_FILE...
set -euo pipefail

missing=()
for list in "$@"; do
  while read -r package; do
    [ -n "$package" ] || continue
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
  done < <(sed 's/#.*//' "$list")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing missing packages: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
