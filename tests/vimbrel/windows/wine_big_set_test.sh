#!/usr/bin/env bash
# A set past piece 999 of a source above 4 GiB, written by the real
# carvex-cli sfx --for windows and rebuilt under Wine byte for byte. The
# source is sparse, with marks at its start, across 4 GiB and at its end.
#
# usage: wine_big_set_test.sh PREFIX-FOLDER CARVEX-CLI WORK-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1" "$3-prefix"
cli=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"; wineserver --wait 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
cd "$work"

size=$((4 * 1024 * 1024 * 1024 + 7 * 1024 * 1024 + 13))
truncate -s "$size" big.bin
for offset in 0 $((4 * 1024 * 1024 * 1024 - 3)) $((size - 5)); do
  printf 'MARK!' | dd of=big.bin bs=1 seek="$offset" conv=notrunc status=none
done
truncate -s "$size" big.bin

"$cli" sfx big.bin --size 1.38MB --for windows --dest big.exe 2>&1 | tail -1
# From piece 1000 on the number takes the place of the point.
[ -e big.999 ] && [ -e big1000 ] && [ ! -e big.1000 ] || { echo "FAIL: pieces past 999 misnamed" >&2; exit 1; }
mv big.bin source.bin

out=$(wine big.exe --force 2>&1) || { echo "FAIL: the rebuild failed: $out" >&2; exit 1; }
[[ $out == *"Operation Completed Successfully"* ]] || { echo "FAIL: $out" >&2; exit 1; }
[ "$(stat -c %s big)" = "$size" ] || { echo "FAIL: the rebuilt file has $(stat -c %s big) bytes, not $size" >&2; exit 1; }
cmp big source.bin || { echo "FAIL: the rebuilt file differs from the source" >&2; exit 1; }
echo "$(ls big.* big[0-9]* | wc -l) files in the set; rebuilt byte for byte"
