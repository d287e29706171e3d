#!/usr/bin/env bash
# carvex-cli.exe under Wine ends as carvex-cli on Linux does: each case is
# run by both on the same files in folders of their own, and the exit
# statuses, the messages (the folders' own paths taken out) and the files
# left behind are compared. Then what Windows alone has: standard streams
# as pipes, the help, and the temporary files of a run killed outright.
#
# usage: wine_cli_outcomes_test.sh PREFIX-FOLDER CARVEX-CLI CARVEX-CLI-EXE CLI-PROBE WORK-FOLDER
set -euo pipefail
. "$(dirname "$0")/wine_cli_env.sh" "$1" "$5"
cli=$2
exe=$3
probe=$4
mkdir linux windows tmp
# The private folders of the runs: none that another run left in /tmp is
# reported in a message here.
export TMPDIR=$work/tmp
# The folders as each system names them.
linux_dir="$work/linux/"
windows_dir="Z:${work//\//\\}\\windows\\"

# on_both COMMAND...: does the same to both folders.
on_both() {
  (cd linux && "$@")
  (cd windows && "$@")
}
# hold_linux none|read FILE COMMAND...: runs COMMAND while FILE is held by
# another process as the Linux layer's runs hold files (open-file-
# description locks): exclusively, or shared for reading.
hold_linux() {
  python3 - "$@" <<'PY'
import fcntl, os, struct, subprocess, sys
share, path, command = sys.argv[1], sys.argv[2], sys.argv[3:]
fd = os.open(path, os.O_RDWR if share == "none" else os.O_RDONLY)
kind = fcntl.F_WRLCK if share == "none" else fcntl.F_RDLCK
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", kind, 0, 0, 0, 0))
sys.exit(subprocess.run(command).returncode)
PY
}
# same STATUS TEXT ARG...: carvex-cli ARG... in linux/, carvex-cli.exe
# ARG... in windows/; both exit with STATUS, say the same, TEXT included,
# and leave the same files. With HOLD set ("none FILE" or "read FILE"),
# FILE is held by another process meanwhile.
same() {
  local want=$1 text=$2 linux_status=0 windows_status=0 linux_out windows_out
  shift 2
  if [ -n "${HOLD:-}" ]; then
    read -r share file <<<"$HOLD"
    linux_out=$(cd linux && hold_linux "$share" "$file" "$cli" "$@" 2>&1) || linux_status=$?
    windows_out=$(cd windows && wine "$probe" hold "$file" "$share" "$exe" "$@" 2>&1) || windows_status=$?
  else
    linux_out=$(cd linux && "$cli" "$@" 2>&1) || linux_status=$?
    windows_out=$(cd windows && wine "$exe" "$@" 2>&1) || windows_status=$?
  fi
  linux_out=${linux_out//"$linux_dir"/}
  windows_out=${windows_out//"$windows_dir"/}
  [ "$linux_status" = "$want" ] || fail "Linux: '$*' exited with $linux_status, not $want: $linux_out"
  [ "$windows_status" = "$want" ] || fail "Windows: '$*' exited with $windows_status, not $want: $windows_out"
  [[ $linux_out == *"$text"* ]] || fail "Linux: '$*' did not say '$text': $linux_out"
  [ "$linux_out" = "$windows_out" ] ||
    fail "'$*' said on Linux:"$'\n'"$linux_out"$'\n'"and on Windows:"$'\n'"$windows_out"
  diff -r linux windows >/dev/null || fail "'$*' left different files: $(diff -rq linux windows)"
}

# --- a name with letters beyond ASCII: split, then joins onto it.
name='Größe – データ.bin'
head -c 30000 /dev/urandom >"linux/$name"
cp "linux/$name" "windows/$name"
same 0 "Operation Completed Successfully" split "$name" --size 10KB
on_both mv "$name" original.bin
same 0 "Operation Completed Successfully" splice "$name.000"
cmp -s "windows/$name" windows/original.bin || fail "Windows: the joined file differs"
# A destination that exists: kept without --force, replaced with it.
on_both cp original.bin "$name"
on_both flip_byte "$name" 5
same 1 "the file exists. Use --force to replace it." splice "$name.000"
same 0 "Operation Completed Successfully" splice "$name.000" --force
cmp -s "windows/$name" windows/original.bin || fail "Windows: --force did not replace the file"

# --- a piece held by another process: refused while it is written,
# shared while it is read.
HOLD="none $name.001" same 1 "the file is in use by another program (sharing violation)" \
  splice "$name.000" --force
HOLD="read $name.001" same 0 "Operation Completed Successfully" splice "$name.000" --force

# --- a missing piece; a damaged one that recovery files rebuild.
on_both mv "$name.002" away.bin
same 1 "$name.002" splice "$name.000" --force
on_both mv away.bin "$name.002"
on_both rm "$name" "$name.000" "$name.001" "$name.002" "$name.sha256"
on_both cp original.bin data.bin
same 0 "Operation Completed Successfully" split data.bin --size 10KB --recovery 1
on_both flip_byte data.bin.001 100
same 1 "data.bin.001" verify data.bin.000
same 0 "Operation Completed Successfully" splice data.bin.000 --force
cmp -s windows/data.bin windows/original.bin || fail "Windows: the repaired join differs"
# A split over that set replaces it: its recovery files go, named.
same 0 "recovery files of the earlier set" split data.bin --size 10KB

# --- a path longer than 260 characters (three folders of 100).
part=$(printf 'f%.0s' {1..100})
long="$part/$part/$part"
on_both mkdir -p "$long"
on_both cp original.bin "$long/long.bin"
same 0 "Operation Completed Successfully" split "$long/long.bin" --size 10KB
on_both rm "$long/long.bin"
same 0 "Operation Completed Successfully" splice "$long/long.bin.000"
cmp -s "windows/$long/long.bin" windows/original.bin || fail "Windows: the long path's join differs"
on_both rm -r "$part"

# --- usage and information.
same 2 "Try 'carvex-cli --help'" split data.bin
same 2 "unknown option '--bogus'" splice data.bin.000 --bogus
same 0 "carvex-cli 1." --version
# The help names its own system's --for default; the rest is the same.
help_linux=$("$cli" --help | grep -v -- "--for\|^ *windows$\|^ *default)$")
help_windows=$(wine "$exe" --help | grep -v -- "--for\|^ *windows$\|^ *default)$")
[ "$help_linux" = "$help_windows" ] || fail "the help differs: $(diff <(echo "$help_linux") <(echo "$help_windows"))"
wine "$exe" --help | grep -q "linux or windows (the" || fail "the help of carvex-cli.exe names no Windows default"

# --- standard streams: a split of standard input from a pipe writes the
# same set, and "--dest -" to a pipe gives the exact bytes back.
(cd linux && "$cli" split - --dest piped --size 10KB -q <original.bin)
(cd windows && cat original.bin | wine "$exe" split - --dest piped --size 10KB -q)
diff -r linux windows >/dev/null || fail "split - wrote different files: $(diff -rq linux windows)"
wine "$exe" splice windows/piped.000 --dest - -q | cmp -s - windows/original.bin ||
  fail "Windows: --dest - to a pipe gave other bytes"

# --- the temporary file of a run killed outright goes with the next run
# that writes the name; one a live run holds stays.
touch windows/.data.bin.carvex-abc123 windows/.data.bin.carvex-xyz789
(cd windows && expect 0 ".data.bin.carvex-abc123" \
  wine "$probe" hold .data.bin.carvex-xyz789 none "$exe" splice data.bin.000 --force)
[ ! -e windows/.data.bin.carvex-abc123 ] || fail "Windows: the abandoned temporary file stayed"
[ -e windows/.data.bin.carvex-xyz789 ] || fail "Windows: a held temporary file was removed"

# --- a join holds the pieces it will read from its start to its end:
# another program may read them meanwhile, not write them. (The join waits
# on a full pipe in the middle of the first piece.)
cd windows
head -c 300000 /dev/urandom >held.bin
wine "$exe" split held.bin --size 100KB -q
expect 0 "write: refused" wine "$probe" during held.bin.002 "$exe" splice held.bin.000 --dest - -q
[[ $out == *"read: allowed"* ]] || fail "Windows: a piece a join holds could not be read: $out"
cd ..

# --- names differing in case only are one name on Windows: a split with
# --dest in capitals replaces the set of the small letters, its surplus
# piece and its recovery files included.
cd windows
wine "$exe" split data.bin --size 10KB --recovery 1 -q
expect 0 "recovery files of the earlier set" wine "$exe" split data.bin --dest DATA.BIN --size 20KB
[[ $out == *'.002", a piece of the earlier set'* ]] || fail "Windows: the surplus piece was not removed: $out"
[ -z "$(ls | grep -i '^data\.bin\.\(002\|.*par2\)$')" ] || fail "Windows: the earlier set is left in part: $(ls)"
cd ..

finish wine_cli_outcomes
