# Sourced by the Wine tests of carvex-cli.exe: the Wine prefix of the wine
# fixture, copied for the test (tests/vimbrel/windows/wine_env.sh), the
# checks that count failures, and a fresh work folder to run in.
#
# usage: . wine_cli_env.sh PREFIX-FOLDER WORK-FOLDER
windows_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../vimbrel/windows" && pwd)
. "$windows_tests/wine_env.sh" "$1" "$2-prefix"
. "$windows_tests/wine_checks.sh"
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
started_ns=$(date +%s%N)

# flip_byte FILE OFFSET: inverts one byte, so the file surely differs.
flip_byte() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# finish NAME: says how long the test took and whether every check held.
finish() {
  echo "$1: $(( ($(date +%s%N) - started_ns) / 1000000 )) ms"
  [ "$failures" = 0 ] || { echo "$failures checks failed" >&2; exit 1; }
  echo PASS
}
