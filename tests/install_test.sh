#!/usr/bin/env bash
# Installing, even with --strip, must keep the carried extractor at the end
# of the installed programs: without it they cannot write self-extracting sets.
#
# usage: install_test.sh build-folder carried-extractor work-folder
set -euo pipefail
build=$1
carried=$2
prefix=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" --strip >/dev/null

size=$(stat -c %s "$carried")
for program in carvex carvex-cli; do
  installed=$prefix/bin/$program
  [ -x "$installed" ] || { echo "FAIL: $installed was not installed" >&2; exit 1; }
  if ! cmp -s <(tail -c "$size" "$installed") "$carried"; then
    echo "FAIL: $installed does not end with the carried extractor" >&2
    exit 1
  fi
  echo "$program: ends with the carried extractor ($size bytes)"
done
