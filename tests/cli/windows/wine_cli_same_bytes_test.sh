#!/usr/bin/env bash
# carvex-cli on Linux and carvex-cli.exe under Wine write the same bytes:
# for one random source, each kind of set is written by both, in folders
# of their own, and every file of the two folders is compared. Then each
# system reads what the other wrote: joins, verifies and repairs it, and
# the piece 0 for Linux that Windows wrote runs on Linux.
#
# usage: wine_cli_same_bytes_test.sh PREFIX-FOLDER CARVEX-CLI CARVEX-CLI-EXE WORK-FOLDER
set -euo pipefail
. "$(dirname "$0")/wine_cli_env.sh" "$1" "$4"
cli=$2
exe=$3

head -c 3000000 /dev/urandom >source.bin
# MB and KB sizes, both extractors, recovery files once with each kind.
cases=(
  "split --size 1.38MB --recovery 2"
  "split --size 400KB"
  "sfx --size 1.38MB --for windows --recovery 2"
  "sfx --size 1.38MB --for linux"
)
for i in "${!cases[@]}"; do
  read -ra args <<<"${cases[$i]}"
  mkdir "linux$i" "windows$i"
  cp source.bin "linux$i/"
  cp source.bin "windows$i/"
  (cd "linux$i" && "$cli" "${args[0]}" source.bin "${args[@]:1}" -q) ||
    fail "Linux: ${cases[$i]} failed"
  (cd "windows$i" && wine "$exe" "${args[0]}" source.bin "${args[@]:1}" -q) ||
    fail "Windows: ${cases[$i]} failed"
  [ "$(ls "linux$i" | wc -l)" -gt 3 ] || fail "${cases[$i]}: too few files: $(ls "linux$i")"
  [ -s "linux$i/source.bin.sha256" ] || fail "${cases[$i]}: no checksum file"
  diff -r "linux$i" "windows$i" >/dev/null || fail "${cases[$i]}: the folders differ: $(diff -rq "linux$i" "windows$i")"
done
ls linux0/source.bin.vol*.par2 >/dev/null 2>&1 || fail "no recovery volumes in linux0: $(ls linux0)"

# --- a plain set with recovery files, written by one system, read by the
# other: joined, verified, a damaged piece repaired.
read_by() {  # read_by FOLDER RUNNER...: the set in FOLDER, read by RUNNER
  local folder=$1
  shift
  mv "$folder/source.bin" "$folder/original.bin"
  (cd "$folder" && expect 0 "Operation Completed Successfully" "$@" splice source.bin.000)
  cmp -s "$folder/source.bin" "$folder/original.bin" || fail "$folder: the joined file differs"
  (cd "$folder" && expect 0 "3 pieces checked, all good" "$@" verify source.bin.000)
  flip_byte "$folder/source.bin.001" 1000
  (cd "$folder" && expect 1 "source.bin.001" "$@" verify source.bin.000)
  (cd "$folder" && expect 0 "source.bin.001" "$@" repair source.bin.000)
  cmp -s "$folder/source.bin.001" linux0/source.bin.001 || fail "$folder: the repaired piece differs"
}
cp -r windows0 by-windows
cp -r linux0 by-linux
read_by by-windows "$cli"
read_by by-linux wine "$exe"

# --- self-extracting sets across: the one for Windows that Linux wrote
# extracts under Wine, the one for Linux that Windows wrote runs on Linux.
mv linux2/source.bin linux2/original.bin
(cd linux2 && expect 0 "Operation Completed Successfully" wine "$exe" extract source.bin.exe)
cmp -s linux2/source.bin linux2/original.bin || fail "Windows: the extracted file differs"
(cd linux2 && expect 0 "3 pieces checked, all good" wine "$exe" verify source.bin.exe)
mv windows3/source.bin windows3/original.bin
(cd windows3 && expect 0 "" ./source.bin.exe extracted.bin)
cmp -s windows3/extracted.bin windows3/original.bin || fail "Linux: piece 0 written on Windows extracted a different file"
(cd windows3 && expect 0 "Operation Completed Successfully" "$cli" extract source.bin.exe)
cmp -s windows3/source.bin windows3/original.bin || fail "Linux: the extracted file differs"

echo "carvex-cli.exe: $(stat -c %s "$exe") bytes, carvex-cli: $(stat -c %s "$cli") bytes"
finish wine_cli_same_bytes
