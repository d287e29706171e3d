#!/usr/bin/env bash
# The Windows extractor's dialog under Wine on a private X server (run
# through xrun): dialog_probe.exe checks the title and controls, opens the
# About box, presses Extract and reads the message box; the rebuilt file must
# equal the source. The picture of the screen is kept as
# WORK-FOLDER/wine-dialog.png.
#
# usage: xrun wine_dialog_test.sh PREFIX-FOLDER CARVEX-CLI PROBE WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1"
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
if [ -e screen.bmp ]; then
  convert screen.bmp wine-dialog.png 2>/dev/null && rm screen.bmp || true
  echo "screenshot: $work/$(ls wine-dialog.png screen.bmp 2>/dev/null | head -1)"
fi
cmp film source.mkv || { echo "FAIL: the rebuilt file differs from the source" >&2; status=1; }
exit $status
