#!/usr/bin/env bash
# Drives the real splitter program on its own virtual X server with a window
# manager: the window's title, the Details button's growing and shrinking by
# Enter, the About box from the background's popup menu, Escape ending the
# program, and a file given on the command line (a set's piece 0 is joined,
# any other file split). Leaves screenshots in the given folder for people
# to look at.
#
# usage: carvex_window_e2e.sh path/to/carvex screenshot-folder
set -euo pipefail

carvex=$1
shots=$2
mkdir -p "$shots"

fail() { echo "FAIL: $*" >&2; exit 1; }

# --- without a display the program says so and fails, it does not crash
set +e
err=$(env -u DISPLAY "$carvex" 2>&1 >/dev/null)
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "started without a display and exited 0"
[ "$rc" -lt 128 ] || fail "died of a signal ($rc) without a display"
grep -qi "display" <<<"$err" || fail "no word of the display on stderr: $err"
echo "no display: exit $rc, '$err'"

# --- --help and --version answer on standard output, with no window
out=$(env -u DISPLAY "$carvex" --help) || fail "--help exited $?"
grep -q "^Usage: carvex \[FILE\]" <<<"$out" || fail "--help printed: $out"
out=$(env -u DISPLAY "$carvex" --version) || fail "--version exited $?"
grep -q "^carvex [0-9]" <<<"$out" || fail "--version printed: $out"
set +e
env -u DISPLAY "$carvex" --bogus >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "an unknown option exited $rc, not 2"
echo "--help, --version: on standard output, without a display"

# --- a virtual X server of our own
# Run under xrun, which gives DISPLAY a private virtual X server.
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run this under tests/support/xrun"
app_pid=""
work=$(mktemp -d)
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$carvex" &
app_pid=$!

# Every wait below is for a state, with the same patience as the C++ window
# tests (15 s): a busy machine is slow, never wrong.
wait_for_window() {  # name -> id of a window on the screen with that name
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
height_of() {
  xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'
}
wait_for_height() {  # window, height
  for _ in $(seq 150); do
    [ "$(height_of "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
press() {  # window, key: typed once the window has the keyboard focus
  for _ in $(seq 150); do
    if xdotool windowfocus "$1" 2>/dev/null && [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; then
      xdotool key --clearmodifiers "$2"
      return 0
    fi
    sleep 0.1
  done
  fail "window $1 never took the focus for $2"
}

win=$(wait_for_window '^Carvex!$') || fail "no window titled Carvex!"
sleep 0.3
h0=$(height_of "$win")
echo "window $win collapsed height $h0"
import -window root "$shots/carvex-collapsed.png"

press "$win" Return
wait_for_height "$win" $((h0 + 123)) || fail "Enter did not grow the window by 123 (height $(height_of "$win"), was $h0)"
echo "after Enter: $(height_of "$win")"
sleep 0.3
import -window root "$shots/carvex-expanded.png"

press "$win" Return
wait_for_height "$win" "$h0" || fail "a second Enter did not restore the height $h0 (height $(height_of "$win"))"
echo "after second Enter: $(height_of "$win")"

# --- the About box, from the popup menu of the dialog's background
eval "$(xdotool getwindowgeometry --shell "$win")"
top_levels() { xdotool search --onlyvisible --maxdepth 1 --name '.*' 2>/dev/null | wc -l; }
before=$(top_levels)
xdotool mousemove $((X + 300)) $((Y + 100)) click 3
for _ in $(seq 150); do
  [ "$(top_levels)" -gt "$before" ] && break
  sleep 0.1
done
[ "$(top_levels)" -gt "$before" ] || fail "no popup menu on the background"
xdotool mousemove $((X + 320)) $((Y + 110)) click 1
about=$(wait_for_window '^About Carvex$') || fail "the About box did not open"
sleep 0.3
import -window root "$shots/carvex-about.png"
press "$about" Return
for _ in $(seq 150); do
  xdotool search --onlyvisible --name '^About Carvex$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^About Carvex$' >/dev/null 2>&1 && fail "OK did not close the About box"

# --- Escape ends the program
press "$win" Escape
for _ in $(seq 150); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Escape did not end the program"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=""

# --- a file from the command line: Alt+S runs what the window chose
wait_gone() {  # pid
  for _ in $(seq 150); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
run_with_file() {  # file, screenshot name: starts carvex FILE, presses Alt+S, waits for the message
  "$carvex" "$1" &
  app_pid=$!
  local w box
  w=$(wait_for_window '^Carvex!$') || fail "no window for carvex $1"
  sleep 0.3
  import -window root "$shots/$2.png"
  press "$w" alt+s
  box=$(wait_for_window '^Carvex$') || fail "no message after Alt+S for $1"
  sleep 0.3
  press "$box" Return
  press "$w" Escape
  wait_gone "$app_pid" || fail "Escape did not end carvex $1"
  app_pid=""
}
head -c 3000000 /dev/urandom >"$work/film.avi"
# A name relative to the folder the program is started in.
cd "$work"
run_with_file film.avi carvex-file-split
cd - >/dev/null
[ -f "$work/film.avi.000" ] && [ -f "$work/film.avi.002" ] || fail "carvex film.avi did not split it: $(ls "$work")"
mv "$work/film.avi" "$work/original.avi"
run_with_file "$work/film.avi.000" carvex-file-splice
cmp -s "$work/film.avi" "$work/original.avi" || fail "carvex film.avi.000 did not join the set"
echo "a file from the command line: split, then joined from its piece 0"

echo "PASS: screenshots in $shots"
