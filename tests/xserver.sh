# Sourced by the tests that drive real windows: starts a virtual X server of
# their own on a display number it picks itself (so parallel runs never
# collide), exports DISPLAY, and stops it, with the program under test
# ($app_pid, if set), when the script exits. Needs a fail function.
xvfb_pid=""
app_pid=""
stop_x_session() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  exec 3<&- 2>/dev/null || true
}
trap stop_x_session EXIT
# -noreset: each xdotool call is a client that leaves; without it the server
# would reset under the program being tested.
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null & echo "$!"; wait)
read -r xvfb_pid <&3
read -r -t 20 display_number <&3 || fail "Xvfb did not start"
export DISPLAY=":$display_number"
