#!/usr/bin/env bash
# The extractor as a recipient meets it: a self-extracting set written by the
# real carvex-cli, copied into a minimal Debian 11 system (C library 2.31)
# and run there with chroot.
#
#   bare     no X library at all: --version, --info, --check and a rebuild
#            work, byte for byte; without /proc mounted too; started with no
#            arguments and a DISPLAY, it names the missing library and fails.
#   window   the X libraries, Xvfb and xdotool installed: the window opens on
#            the Xvfb inside and a rebuild through it succeeds.
#
# Each root is made once with debootstrap and kept in the cache folder (a
# half-made one is never kept). Needs root, debootstrap and, until the roots
# are cached, the Debian archive; a missing one fails the test naming it.
#
# usage: bare_system_test.sh path/to/carvex-cli cache-folder
set -euo pipefail

cli=$1
cache=$2
# The Debian archive this machine's apt uses, unless one is given.
mirror=${CARVEX_DEBIAN_MIRROR:-$(bash "$(dirname "$0")/../../scripts/apt-mirror.sh")}
suite=bullseye
x_packages=libx11-6,libxext6,libxft2,libfontconfig1,libxrender1,libxinerama1,libxfixes3,libxcursor1,xvfb,xdotool,fonts-dejavu-core

fail() { echo "FAIL: $*" >&2; exit 1; }
seconds_since() { awk -v ms=$(( $(date +%s%N) / 1000000 - $1 )) 'BEGIN { printf "%.2f", ms / 1000 }'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

[ "$(id -u)" -eq 0 ] || fail "needs root: chroot and debootstrap run as root only"
command -v chroot >/dev/null || fail "chroot is missing (coreutils)"
command -v unshare >/dev/null || fail "unshare is missing (util-linux)"
mkdir -p "$cache"

# --- the roots, made once
make_root() {  # name, extra packages (comma-separated, may be empty)
  local root=$cache/$1 started
  if [ -x "$root/bin/sh" ]; then
    echo "$1 root: cached ($(cat "$root.made-in" 2>/dev/null || echo '?') s to make)"
    return 0
  fi
  command -v debootstrap >/dev/null ||
    fail "debootstrap is missing (scripts/setup.sh installs it)"
  curl_or_wget_ok "$mirror/dists/$suite/Release" ||
    fail "the Debian archive $mirror does not answer: the $1 root cannot be made"
  rm -rf "$root.partial"
  mkdir -p "$cache/debs"
  started=$(now_ms)
  if ! debootstrap --variant=minbase --cache-dir="$cache/debs" ${2:+--include="$2"} \
      "$suite" "$root.partial" "$mirror" >"$cache/$1.debootstrap.log" 2>&1; then
    tail -n 20 "$cache/$1.debootstrap.log" >&2
    fail "debootstrap could not make the $1 root (log: $cache/$1.debootstrap.log)"
  fi
  mv "$root.partial" "$root"
  seconds_since "$started" >"$root.made-in"
  echo "$1 root: made in $(cat "$root.made-in") s"
}

curl_or_wget_ok() {
  if command -v curl >/dev/null; then
    curl -fsI --max-time 20 "$1" >/dev/null
  elif command -v wget >/dev/null; then
    wget -q --spider --timeout=20 "$1"
  else
    # debootstrap itself will say so if the archive is out of reach.
    return 0
  fi
}

# --- what the recipient is sent
work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

head -c 3000000 /dev/urandom >"$work/film"
"$cli" sfx "$work/film" --size 1.38MB --dest "$work/film.exe" >/dev/null 2>&1 ||
  fail "carvex-cli could not write the self-extracting set"
[ -f "$work/film.002" ] || fail "the set has no piece 2: $(ls "$work")"

# Lays the set into /set of a root, fresh for every case.
send_set() {  # root
  rm -rf "$1/set"
  mkdir "$1/set"
  cp "$work"/film.exe "$work"/film.00? "$1/set/"
  [ ! -f "$work/film.sha256" ] || cp "$work/film.sha256" "$1/set/"
}

with_proc() {  # root
  mount -t proc proc "$1/proc"
  mounted+=("$1/proc")
}
without_proc() {  # root
  umount -l "$1/proc" 2>/dev/null || true
  [ ! -e "$1/proc/self" ] || fail "/proc is still mounted in $1"
}

# Runs a shell command in the set's folder inside a root, with a clean
# environment; prints its time on standard error. A network namespace of its
# own keeps the root's X server apart from any on this machine: X's abstract
# sockets are not files, and a chroot does not hide them.
inside() {  # root, command
  local started rc=0
  started=$(now_ms)
  unshare --net chroot "$1" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    /bin/sh -c "cd /set || exit 1; $2" || rc=$?
  local label=$2
  [[ $label != *$'\n'* ]] || label="the window session"
  echo "  [$label: $(seconds_since "$started") s]" >&2
  return $rc
}

expect_rebuilt() {  # root, name
  cmp -s "$work/film" "$1/set/$2" || fail "the rebuilt $2 in $1 differs from the source"
}

terminal_cases() {  # root
  local root=$1 out
  out=$(inside "$root" './film.exe --version') || fail "--version failed in $root"
  grep -q '^Vimbrel ' <<<"$out" || fail "--version said: $out"
  out=$(inside "$root" './film.exe --info') || fail "--info failed in $root: $out"
  grep -q 'film' <<<"$out" || fail "--info does not name the file: $out"
  inside "$root" './film.exe --check' >/dev/null || fail "--check failed in $root"
  inside "$root" './film.exe rebuilt' </dev/null || fail "the rebuild failed in $root"
  expect_rebuilt "$root" rebuilt
}

# --- no X library
make_root bare ""
bare=$cache/bare
ls "$bare"/usr/lib/x86_64-linux-gnu/libX11.so.* >/dev/null 2>&1 &&
  fail "the bare root has X11: it would not show a system without it"
echo "bare root, C library $(chroot "$bare" /usr/bin/ldd --version | head -n1 | awk '{print $NF}')"

send_set "$bare"
with_proc "$bare"
terminal_cases "$bare"
echo "bare: --version, --info, --check and the rebuild pass"

# With no arguments and a display to open, a script is told which library
# is missing, in one line, and the run fails.
send_set "$bare"
rc=0
err=$(inside "$bare" 'DISPLAY=:7 ./film.exe </dev/null 2>&1 >/dev/null') || rc=$?
[ "$rc" -eq 1 ] || fail "no X library, a display and no terminal: exit $rc ($err)"
grep -Eq 'lib[A-Za-z0-9]+\.so' <<<"$err" || fail "the missing library is not named: $err"
[ "$(wc -l <<<"$err")" -eq 1 ] || fail "more than one line: $err"
echo "bare, no arguments: $err"

# Someone at a terminal goes on there instead: the terminal is this
# machine's, lent to the run by script(1).
send_set "$bare"
command -v script >/dev/null || fail "script is missing (bsdutils)"
rc=0
out=$(script -qec "unshare --net chroot '$bare' /usr/bin/env -i PATH=/usr/bin:/bin DISPLAY=:7 \
        /bin/sh -c 'cd /set && ./film.exe'" /dev/null </dev/null 2>&1) || rc=$?
[ "$rc" -eq 0 ] || fail "no X library, a display and a terminal: exit $rc ($out)"
grep -q 'libXrender.so.1.*working in the terminal' <<<"$out" ||
  fail "the terminal is not told why it gets no window: $out"
expect_rebuilt "$bare" film
echo "bare, no arguments at a terminal: $(grep -m1 'working in the terminal' <<<"$out" | tr -d '\r')"

# Without /proc the program finds its own file by the path it was started by.
send_set "$bare"
without_proc "$bare"
terminal_cases "$bare"
inside "$bare" 'PATH=/set:$PATH film.exe --check' >/dev/null ||
  fail "started by its name along PATH without /proc, --check failed"
echo "bare without /proc: --version, --info, --check and the rebuild pass"

# --- the X libraries and an X server
make_root window "$x_packages"
win=$cache/window
send_set "$win"
with_proc "$win"
terminal_cases "$win"

# The window on the Xvfb inside: Return presses Extract, the default button;
# the success message is dismissed the same way; Escape closes the dialog.
send_set "$win"
started=$(now_ms)
rc=0
inside "$win" '
  Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  server=$!
  export DISPLAY=:7
  # A loaded machine can take seconds to bring a first server up here.
  for i in $(seq 300); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  ./film.exe </dev/null >/tmp/film.out 2>&1 &
  app=$!
  wait_for() {
    for i in $(seq 150); do
      id=$(xdotool search --name "$1" 2>/dev/null | head -n1)
      [ -n "$id" ] && { echo "$id"; return 0; }
      sleep 0.1
    done
    return 1
  }
  dialog=$(wait_for Vimbrel) || {
    echo "no window; the program said:"; cat /tmp/film.out
    echo "the X server said:"; tail -5 /tmp/xvfb.log; kill $server; exit 1; }
  sleep 0.5
  xdotool key --window "$dialog" Return 2>/dev/null
  for i in $(seq 300); do [ "$(xdotool search --name Vimbrel 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.1; done
  box=$(xdotool search --name Vimbrel 2>/dev/null | grep -vx "$dialog" | head -n1)
  [ -n "$box" ] || { echo "no message after Extract"; kill $app $server; exit 1; }
  xdotool key --window "$box" Return 2>/dev/null
  sleep 0.5
  xdotool key --window "$dialog" Escape 2>/dev/null
  for i in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill $app 2>/dev/null && { echo "the dialog did not close"; kill $server; exit 1; }
  wait $app; status=$?
  kill $server
  exit $status
' || rc=$?
[ "$rc" -eq 0 ] || fail "the window did not rebuild the file (exit $rc)"
expect_rebuilt "$win" film
echo "window: opened on Xvfb and rebuilt the file ($(seconds_since "$started") s)"
echo "all cases pass"
