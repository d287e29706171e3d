# Sourced by the Wine tests that check many things in a row: each check
# that fails is said and counted, and the test goes on to the next.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect STATUS TEXT COMMAND...: COMMAND exits with STATUS and its output
# (both streams, in $out) holds TEXT.
expect() {
  local want=$1 text=$2 status=0
  shift 2
  out=$("$@" 2>&1) || status=$?
  [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $out"
  [[ $out == *"$text"* ]] || fail "'$*' did not say '$text': $out"
}
