#!/usr/bin/env bash
# The Windows extractor's dialog under Wine on a private X server (run
# through xrun): dialog_probe.exe checks the title and controls, opens the
# About box, presses Extract and reads the message box; the rebuilt file must
# equal the source. Then a set with recovery files that lost a piece: the
# dialog must ask before rebuilding it, and join it once the answer is yes.
# The pictures of the screen are kept as WORK-FOLDER/wine-dialog.png and
# WORK-FOLDER/wine-dialog-rebuild.png.
#
# usage: xrun wine_dialog_test.sh PREFIX-FOLDER CARVEX-CLI PROBE WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1" "$4-prefix"
cli=$2
probe=$3
work=$4
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display: run under xrun" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

head -c 3000000 /dev/urandom >film.mkv
"$cli" sfx film.mkv --size 1.38MB --for windows --dest film.exe 2>/dev/null
mv film.mkv source.mkv

wine film.exe &
extractor=$!
status=0
wine "$probe" "$(winepath -w "$work/screen.bmp")" || status=1
extractor_status=0
wait $extractor || extractor_status=$?
[ "$extractor_status" = 0 ] || { echo "FAIL: the extractor exited with $extractor_status" >&2; status=1; }
keep_screen() {
  if [ -e screen.bmp ]; then
    convert screen.bmp "$1" 2>/dev/null && rm screen.bmp || true
    echo "screenshot: $PWD/$(ls "$1" screen.bmp 2>/dev/null | head -1)"
  fi
}
keep_screen wine-dialog.png
cmp film source.mkv || { echo "FAIL: the rebuilt file differs from the source" >&2; status=1; }

# A piece lost on the way, recovery files beside the set.
mkdir repair
cd repair
cp ../source.mkv film.mkv
"$cli" sfx film.mkv --size 1.38MB --for windows --recovery 1 --dest film.exe 2>/dev/null
rm film.mkv film.002
wine film.exe &
extractor=$!
wine "$probe" "$(winepath -w "$work/repair/screen.bmp")" --rebuild film.002 || status=1
extractor_status=0
wait $extractor || extractor_status=$?
[ "$extractor_status" = 0 ] || { echo "FAIL: the extractor exited with $extractor_status" >&2; status=1; }
mv screen.bmp ../screen.bmp 2>/dev/null || true
cd ..
keep_screen wine-dialog-rebuild.png
cmp repair/film source.mkv || { echo "FAIL: the file joined from a rebuilt piece differs from the source" >&2; status=1; }
[ ! -e repair/film.002 ] || { echo "FAIL: the join wrote the rebuilt piece beside the set" >&2; status=1; }
exit $status
