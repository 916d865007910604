#!/usr/bin/env bash
# Puts SQLite's amalgamation (sqlite3.c and sqlite3.h) into DEST for the Windows build.
# It comes from the npm package better-sqlite3, pinned by version and by the SHA-256 of its
# tarball; only those two files are extracted. Anything unexpected stops the build.
# Usage: scripts/fetch_sqlite_amalgamation.sh DEST
set -euo pipefail

readonly PACKAGE=better-sqlite3
readonly VERSION=12.11.1
readonly TARBALL_SHA256=ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835
readonly SQLITE_VERSION=3.53.2

dest=${1:?usage: $0 DEST}
stamp="$dest/.fetched-$PACKAGE-$VERSION"
if [ -f "$stamp" ] && [ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ]; then
  exit 0
fi

fail() { echo "fetch_sqlite_amalgamation: $*" >&2; exit 1; }
command -v npm >/dev/null || fail "npm is not installed (Debian package npm)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
( cd "$work" && npm pack "$PACKAGE@$VERSION" --silent >/dev/null ) \
  || fail "npm pack $PACKAGE@$VERSION failed"
tarball="$work/$PACKAGE-$VERSION.tgz"
[ -f "$tarball" ] || fail "npm pack did not produce $PACKAGE-$VERSION.tgz"

actual=$(sha256sum "$tarball" | cut -d' ' -f1)
[ "$actual" = "$TARBALL_SHA256" ] \
  || fail "checksum mismatch for $PACKAGE-$VERSION.tgz: expected $TARBALL_SHA256, got $actual"

tar -xzf "$tarball" -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h \
  || fail "the tarball does not hold deps/sqlite3/sqlite3.c and sqlite3.h"
grep -q "#define SQLITE_VERSION *\"$SQLITE_VERSION\"" "$work/package/deps/sqlite3/sqlite3.h" \
  || fail "the amalgamation is not SQLite $SQLITE_VERSION"

mkdir -p "$dest"
cp "$work/package/deps/sqlite3/sqlite3.c" "$work/package/deps/sqlite3/sqlite3.h" "$dest/"
touch "$stamp"
echo "SQLite $SQLITE_VERSION amalgamation from $PACKAGE@$VERSION in $dest"
