#!/usr/bin/env bash
# The real programs under Valgrind's memcheck, where the sanitizers cannot go
# (the extractor is a stripped static image carried inside the splitter):
# carvex-cli splits, joins, writes and reads a self-extracting set; piece 0 of
# that set runs its window and rebuilds the file; the splitter's window opens,
# grows and closes. Any invalid access, use of uninitialised memory or leak of
# our own fails the test.
#
# usage: memcheck.sh path/to/carvex-cli path/to/carvex suppressions work-folder
set -euo pipefail

cli=$1
carvex=$2
supp=$3
work=$4
rm -rf "$work" && mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

memcheck() {  # log-name command...
  local log=$work/$1.vg
  shift
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --suppressions="$supp" --log-file="$log" "$@"
}

check_log() {  # log-name
  if [ -s "$work/$1.vg" ]; then
    cat "$work/$1.vg"
    fail "memcheck reported errors in $1"
  fi
  echo "$1: clean"
}

# --- the command-line tool: every operation
head -c 3500000 /dev/urandom >"$work/src"
memcheck split "$cli" split "$work/src" --size 1.38MB --dest "$work/plain" >/dev/null
check_log split
memcheck splice "$cli" splice "$work/plain.000" --dest "$work/joined" >/dev/null
check_log splice
cmp "$work/src" "$work/joined" || fail "splice under memcheck changed the data"
memcheck sfx "$cli" sfx "$work/src" --size 1.38MB --dest "$work/set.exe" >/dev/null
check_log sfx
memcheck extract "$cli" extract "$work/set.exe" --dest "$work/extracted" >/dev/null
check_log extract
cmp "$work/src" "$work/extracted" || fail "extract under memcheck changed the data"
set +e
memcheck failure "$cli" splice "$work/missing.000" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a failed splice under memcheck ended with $rc, not 1"
check_log failure

# --- the windows, on a virtual X server of our own
# Run under xrun, which gives DISPLAY a private virtual X server.
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run this under tests/support/xrun"
app_pid=""
trap '[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true' EXIT

windows_named() { xdotool search --name "$1" 2>/dev/null || true; }
wait_for_windows() {  # title count -> the ids, once there are that many
  for _ in $(seq 300); do
    local ids
    ids=$(windows_named "$1")
    if [ "$(grep -c . <<<"$ids")" -ge "$2" ]; then
      echo "$ids"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
press() {  # window key
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --clearmodifiers "$2"
}
wait_exit() {  # pid -> its status
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep 0.1
  done
  return 124
}

expect_clean_exit() {  # log-name description: $app_pid ends with 0 and a clean log
  local rc
  set +e
  wait_exit "$app_pid"
  rc=$?
  set -e
  app_pid=""
  [ "$rc" -eq 0 ] || { cat "$work/$1.vg"; fail "$2 under memcheck ended with $rc"; }
  check_log "$1"
}

# Piece 0 of the set: Enter extracts, the success message is dismissed,
# Escape closes the window.
rm -f "$work/set"
(cd "$work" && memcheck vimbrel ./set.exe) &
app_pid=$!
main=$(wait_for_windows '^Vimbrel$' 1 | head -n1) || fail "the extractor's window did not appear"
press "$main" Return
message=$(wait_for_windows '^Vimbrel$' 2 | grep -v "^$main$" | head -n1) ||
  fail "no message after Enter"
press "$message" Return
sleep 0.5
press "$main" Escape
expect_clean_exit vimbrel "the extractor"
cmp "$work/src" "$work/set" || fail "the extractor under memcheck rebuilt other bytes"

# The splitter: Details twice, then Escape.
memcheck carvex "$carvex" &
app_pid=$!
main=$(wait_for_windows '^Carvex!$' 1 | head -n1) || fail "the splitter's window did not appear"
press "$main" Return
sleep 0.5
press "$main" Return
sleep 0.5
press "$main" Escape
expect_clean_exit carvex "the splitter"
