#!/usr/bin/env bash
# The Windows extractor at the edges, under Wine on a prefix of its own:
# started with no arguments where no window can open, it says why and
# fails; a destination that differs from a piece's name only in letter case
# (one file to Windows) is refused as a piece of the set, and the piece is
# left as it was; a join that rebuilds removes the private folder a killed
# run left in the temporary folder, and nothing else there.
#
# usage: wine_edges_test.sh PREFIX-FOLDER CARVEX-CLI WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1" "$3-prefix"
cli=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

. "$here/wine_checks.sh"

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

# What a run killed while it rebuilt leaves: its private folder with the
# owner file nobody holds any longer. A folder of the same pattern without
# one is not ours to remove.
"$cli" sfx source.mkv --size 1.38MB --for windows --recovery 1 --dest rec.exe >/dev/null 2>&1
wine_temp=$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")
[ -d "$wine_temp" ] || fail "Wine's temporary folder '$wine_temp' was not found"
mkdir -p "$wine_temp/carvex-killed" "$wine_temp/carvex-others"
: >"$wine_temp/carvex-killed/.owner"
echo rebuilt >"$wine_temp/carvex-killed/rec.002"
echo theirs >"$wine_temp/carvex-others/keep"
mv rec.002 lost.002
expect 0 "Rebuilt rec.002 from the recovery files." wine rec.exe rebuilt.mkv
cmp -s rebuilt.mkv source.mkv || fail "the file joined with a rebuilt piece differs"
[ ! -e "$wine_temp/carvex-killed" ] || fail "the folder a killed run left is still there"
[ -e "$wine_temp/carvex-others/keep" ] || fail "a folder without an owner file was removed"
[ "$(ls -d "$wine_temp"/carvex-* | wc -l)" = 1 ] || fail "private folders left: $(ls "$wine_temp")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all good"
