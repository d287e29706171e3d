#!/usr/bin/env bash
# The Windows extractor's console mode under Wine, on a set written by the
# real carvex-cli sfx --for windows: --info, --check, a rebuild compared
# byte for byte, an existing destination kept without --force, a missing
# and a damaged piece; and the set read back by carvex-cli on Linux. Then a
# set with one recovery block: a missing and a damaged piece rebuilt, two
# bad pieces refused.
#
# usage: wine_console_test.sh PREFIX-FOLDER CARVEX-CLI WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1" "$3-prefix"
cli=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

. "$here/wine_checks.sh"
# flip_byte FILE OFFSET: inverts one byte, so the file surely differs.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

head -c 3500000 /dev/urandom >film.mkv
expect 0 "Operation Completed Successfully" "$cli" sfx film.mkv --size 1.38MB --for windows --dest film.exe
[ "$(head -c 2 film.exe)" = MZ ] || fail "piece 0 is not a Windows program"
mv film.mkv source.mkv
# carvex-cli reads the set the same whichever extractor it carries.
expect 0 "3 pieces checked, all good" "$cli" verify film.exe

expect 0 "Pieces:       3" wine film.exe --info
[[ $out == *"All present:  yes"* ]] || fail "--info: $out"
[[ $out == *'Destination:  Z:'*'\film'* ]] || fail "--info names no Windows destination: $out"
expect 0 "3 pieces checked, all good, their digests" wine film.exe --check
expect 0 "Vimbrel " wine film.exe --version
expect 0 "--force" wine film.exe --help
expect 2 "unknown option" wine film.exe --bogus
# The options read through MinGW-w64's getopt_long as through the GNU one.
expect 0 "Vimbrel " wine film.exe -V
expect 0 "--force" wine film.exe --he
expect 2 "unknown option '--force=yes'" wine film.exe --force=yes
expect 2 "unexpected argument 'b'" wine film.exe a -- b

expect 0 "Operation Completed Successfully" wine film.exe --force
cmp film source.mkv || fail "the rebuilt file differs from the source"
expect 0 "Operation Completed Successfully" "$cli" extract film.exe --dest linux.mkv
cmp linux.mkv source.mkv || fail "carvex-cli extract differs from the source"

# An existing destination is kept unless --force is given.
echo "keep me" >kept
expect 1 "the file exists. Use --force" wine film.exe kept
[ "$(cat kept)" = "keep me" ] || fail "an existing destination was changed without --force"
expect 0 "Operation Completed Successfully" wine film.exe kept --force
cmp kept source.mkv || fail "--force did not rebuild the file"

# A missing piece: refused before anything is written.
mv film.002 away
expect 1 'film.002" is missing' wine film.exe missing.mkv
[ ! -e missing.mkv ] || fail "a set with a missing piece left a destination"
expect 1 "All present:  no" wine film.exe --info
mv away film.002

# A damaged piece: named, and the destination is not left behind.
cp film.001 good.001
flip_byte film.001 1000
expect 1 "film.001 does not match film.sha256" wine film.exe damaged.mkv
[ ! -e damaged.mkv ] || fail "a damaged piece left a destination"
expect 1 "1 bad" wine film.exe --check
ls -a | grep -q '\.carvex-' && fail "a temporary file was left: $(ls -a)"
mv good.001 film.001

# Recovery files: what a join rebuilds comes from them, not from beside
# the set, and the private folder it used is gone afterwards.
"$cli" sfx source.mkv --size 1.38MB --for windows --recovery 1 --dest rec.exe >/dev/null 2>&1
wine_temp=$(winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')")
[ -d "$wine_temp" ] || fail "Wine's temporary folder '$wine_temp' was not found"
mv rec.002 lost.002
expect 1 "1 piece missing, repairable from rec.par2" wine rec.exe --check
expect 0 "Rebuilt rec.002 from the recovery files." wine rec.exe rebuilt-missing.mkv
cmp rebuilt-missing.mkv source.mkv || fail "the file joined with a rebuilt missing piece differs"
[ ! -e rec.002 ] || fail "the join wrote the rebuilt piece beside the set"
mv lost.002 rec.002
cp rec.001 intact.001
flip_byte rec.001 5000
cp rec.001 flipped.001
expect 0 "Rebuilt rec.001 from the recovery files." wine rec.exe rebuilt-damaged.mkv
cmp rebuilt-damaged.mkv source.mkv || fail "the file joined with a rebuilt damaged piece differs"
cmp -s rec.001 flipped.001 || fail "the join changed the damaged piece on disk"
# One block cannot rebuild two pieces: refused, saying why, nothing written.
mv rec.002 lost.002
expect 1 "1 piece missing, 1 damaged; the recovery files (rec.par2) can rebuild 1 of them" \
  wine rec.exe two-bad.mkv
[ ! -e two-bad.mkv ] || fail "a set past repair left a destination"
mv lost.002 rec.002
mv intact.001 rec.001
ls -d "$wine_temp"/carvex-* 2>/dev/null && fail "a private folder was left in $wine_temp"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all good"
