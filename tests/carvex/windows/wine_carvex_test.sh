#!/usr/bin/env bash
# carvex.exe's window under Wine on a private X server (run through xrun),
# driven by carvex_probe.exe from another process:
#   - started with a file on its command line, Alt+S splits it with the
#     default size: the pieces must be byte for byte what the Linux
#     carvex-cli writes with the smallest MB size, and join back to the file;
#   - Splice with piece 0 typed into the common Open dialog joins the set;
#   - Vimbrel ticked, the set is carvex-cli's sfx --for windows;
#   - Escape during a split, Yes: "Operation Stopped" and no piece left;
#   - a lost piece 0 is accepted by the Open dialog and rebuilt by Splice;
#   - a file dropped on the window becomes the source;
#   - Details and the About box on the way, and the window at 96 and at
#     192 dpi, whose pictures are kept as WORK-FOLDER/*.png.
#
# usage: xrun wine_carvex_test.sh PREFIX-FOLDER CARVEX-EXE PROBE CARVEX-CLI WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../vimbrel/windows/wine_env.sh" "$1" "$5-prefix"
carvex=$2
probe=$3
cli=$4
work=$5
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display: run under xrun" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# Both extractors ride along: the program stays under 2.5 MiB.
size=$(stat -c %s "$carvex")
echo "carvex.exe: $size bytes"
[ "$size" -lt $((5 * 512 * 1024)) ] || fail "carvex.exe is $size bytes, over 2.5 MiB"

# Pictures of the screen, BMP from the probe, kept as PNG.
keep_pictures() {
  local bmp
  for bmp in "$1"-*.bmp; do
    [ -e "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm "$bmp"
    echo "screenshot: $work/${bmp%.bmp}.png"
  done
}

# carvex.exe ARGS... beside the probe PROBE-ARGS...; both must end well.
drive() {
  local args=("$@") split_at=0 i
  for i in "${!args[@]}"; do [ "${args[$i]}" = -- ] && split_at=$i; done
  wine "$carvex" "${args[@]:0:$split_at}" &
  local window=$!
  if ! wine "$probe" "${args[@]:$((split_at + 1))}"; then
    fail "the probe's checks (${args[*]:$((split_at + 1)):1})"
    # What the probe could not close would wait for a user.
    sleep 2
    wineserver -k 2>/dev/null || true
  fi
  local window_status=0
  wait $window || window_status=$?
  [ "$window_status" = 0 ] || fail "carvex.exe exited with $window_status"
}

# --- a split from the command line, the same pieces as carvex-cli's
mkdir split linux
head -c 3500000 /dev/urandom >split/film.bin
cp split/film.bin linux/film.bin
cp split/film.bin source.bin
(cd linux && "$cli" split film.bin --size 1.38MB -q) || fail "carvex-cli split"
(cd split && drive film.bin -- split "$(winepath -w "$work/shot-96")" film.bin)
keep_pictures shot-96
for piece in linux/*; do
  name=$(basename "$piece")
  [ "$name" = film.bin ] && continue
  cmp "$piece" "split/$name" || fail "split/$name differs from what carvex-cli wrote"
done
[ "$(ls split | wc -l)" = "$(ls linux | wc -l)" ] || fail "carvex.exe wrote: $(ls split | tr '\n' ' ')"
mkdir joined-by-cli
cp split/film.bin.0* joined-by-cli/
(cd joined-by-cli && "$cli" splice film.bin.000 -q) || fail "carvex-cli splice of carvex.exe's set"
cmp joined-by-cli/film.bin source.bin || fail "carvex.exe's set joins to another file"

# --- Vimbrel ticked: the set of carvex-cli sfx --for windows
mkdir sfx sfx-linux
cp source.bin sfx/film.bin
cp source.bin sfx-linux/film.bin
(cd sfx-linux && "$cli" sfx film.bin --size 1.38MB --for windows --dest film.bin.exe -q) ||
  fail "carvex-cli sfx"
(cd sfx && drive film.bin -- sfx)
for piece in sfx-linux/*; do
  cmp "$piece" "sfx/$(basename "$piece")" || fail "sfx/$(basename "$piece") differs from carvex-cli's"
done
[ "$(ls sfx | wc -l)" = "$(ls sfx-linux | wc -l)" ] || fail "the self-extracting split wrote: $(ls sfx | tr '\n' ' ')"

# --- Escape during a split, Yes: stopped, and no piece left
mkdir stop
cp source.bin stop/film.bin
(cd stop && drive film.bin -- stop)
[ "$(ls stop)" = film.bin ] || fail "the stopped split left: $(ls stop | tr '\n' ' ')"

# --- Splice, piece 0 chosen in the Open dialog
mkdir splice
cp linux/film.bin.0* splice/
(cd splice && drive -- splice "$(winepath -w "$work/splice/film.bin.000")")
cmp splice/film.bin source.bin || fail "the window's join differs from the source"

# --- a lost piece 0 that the recovery files rebuild
mkdir rebuild
cp source.bin rebuild/film.bin
(cd rebuild && "$cli" split film.bin --size 1.38MB --recovery 1 -q && rm film.bin film.bin.000) ||
  fail "carvex-cli split --recovery 1"
(cd rebuild && drive -- rebuild "$(winepath -w "$work/rebuild/film.bin.000")")
cmp rebuild/film.bin source.bin || fail "the join of a set with a rebuilt piece 0 differs"

# --- a file dropped on the window
drive -- drop "$(winepath -w "$work/source.bin")"

# --- the window at 192 dpi: Wine's density is the prefix's LogPixels
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1
wineserver --wait
drive -- look "$(winepath -w "$work/shot-192")"
keep_pictures shot-192
exit $status
