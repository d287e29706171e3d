# Sourced by the Wine tests: one Wine prefix under the build folder, made
# once per build (wine_prefix.sh) and shared by every test; no debug output,
# and no offer to install Wine's .NET or browser engine.
#
# usage: . wine_env.sh PREFIX-FOLDER
wine_missing() {
  echo "FAIL: $1 is missing: install $2 (scripts/setup.sh does)" >&2
  exit 1
}
command -v wine >/dev/null || wine_missing wine "the Debian package wine64"
export WINEPREFIX=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# A Wine session shares one desktop among its programs: each test starts on
# a session of its own (the last one's server gone) and waits for its own to
# end before it returns. The tests also never run side by side (their
# RESOURCE_LOCK): a window would open on another test's display, or none.
wineserver --wait 2>/dev/null || true
trap 'wineserver --wait 2>/dev/null || true' EXIT
