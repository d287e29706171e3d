#!/usr/bin/env bash
# Makes the Wine prefix the Windows extractor's tests share, once: later runs
# find it ready (its stamp) and return at once.
#
# usage: wine_prefix.sh PREFIX-FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh" "$1"
stamp=$WINEPREFIX/.carvex-ready
[ -e "$stamp" ] && exit 0
rm -rf "$WINEPREFIX"
mkdir -p "$(dirname "$WINEPREFIX")"
start=$(date +%s)
wineboot --init >/dev/null 2>&1 || { echo "FAIL: wineboot could not make $WINEPREFIX" >&2; exit 1; }
wineserver --wait
touch "$stamp"
echo "Wine prefix made in $(( $(date +%s) - start )) s"
