#!/usr/bin/env bash
# The Windows extractor refusing what it must not do, under Wine on a prefix
# of its own: started with no arguments where no window can open, it says
# why and fails; a destination that differs from a piece's name only in
# letter case (one file to Windows) is refused as a piece of the set, and
# the piece is left as it was.
#
# usage: wine_refusals_test.sh PREFIX-FOLDER CARVEX-CLI WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1" "$3-prefix"
cli=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect STATUS TEXT COMMAND...: COMMAND exits with STATUS and its output
# (both streams, in $out) holds TEXT.
expect() {
  local want=$1 text=$2 status=0
  shift 2
  out=$("$@" 2>&1) || status=$?
  [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $out"
  [[ $out == *"$text"* ]] || fail "'$*' did not say '$text': $out"
}

head -c 3000000 /dev/urandom >source.mkv
"$cli" sfx source.mkv --size 1.38MB --for windows --dest set.exe >/dev/null 2>&1
[ -e set.002 ] || fail "carvex-cli wrote no set of three pieces"
cp set.001 kept.001

# No display for Wine's windows: the dialog cannot open.
expect 1 "Cannot open the window" env -u DISPLAY -u WAYLAND_DISPLAY wine set.exe
[[ $out == *"set.exe DEST"* ]] || fail "the extractor did not say how to extract in the console: $out"
[ ! -e set ] || fail "the extractor wrote a file without a window"

# Windows names are one file whatever their letter case.
for destination in SET.001 Set.002 SET.EXE; do
  expect 1 "of this set" wine set.exe "$destination" --force
done
cmp -s set.001 kept.001 || fail "extracting to SET.001 changed the piece set.001"
[ "$(ls | grep -ci '^set\.00[12]$')" = 2 ] || fail "a piece was renamed or added: $(ls)"
ls -a | grep -q '\.carvex-' && fail "a temporary file was left: $(ls -a)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all good"
