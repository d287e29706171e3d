# Sourced by the Wine tests: one Wine prefix under the build folder, made
# once per build (wine_prefix.sh); each test runs on a fresh copy of its own
# of it, so that nothing an earlier run left in the prefix (a private folder
# in its temporary folder, a registry setting) meets the next; no debug
# output, and no offer to install Wine's .NET or browser engine.
#
# usage: . wine_env.sh PREFIX-FOLDER [OWN-PREFIX]
#   OWN-PREFIX: where the test's copy of PREFIX-FOLDER is made; without it
#   (wine_prefix.sh, which makes PREFIX-FOLDER) PREFIX-FOLDER is used.
wine_missing() {
  echo "FAIL: $1 is missing: install $2 (scripts/setup.sh does)" >&2
  exit 1
}
command -v wine >/dev/null || wine_missing wine "the Debian package wine64"
export WINEPREFIX=${2:-$1}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# A Wine session shares one desktop among its programs: each test starts on
# a session of its own (the last one's server gone) and waits for its own to
# end before it returns. The tests also never run side by side (their
# RESOURCE_LOCK): a window would open on another test's display, or none.
[ -d "$WINEPREFIX" ] && { wineserver --wait 2>/dev/null || true; }
if [ -n "${2:-}" ]; then
  [ -e "$1/.carvex-ready" ] || { echo "FAIL: the Wine prefix $1 was not made (wine_prefix.sh)" >&2; exit 1; }
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  cp -a --reflink=auto "$1" "$WINEPREFIX"
fi
if [ -n "${2:-}" ]; then
  # The copy (some 700 MB) goes with the test.
  trap 'wineserver --wait 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
else
  trap 'wineserver --wait 2>/dev/null || true' EXIT
fi
