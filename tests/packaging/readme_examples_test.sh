#!/usr/bin/env bash
# The README's examples run as written. An example is a ```console block
# right after a line "<!-- example: NAME -->": lines starting with "$ " are
# commands, the lines after one are what it prints (standard output and
# error together). In those lines "..." stands for any text, and a line
# that is "..." alone for any number of lines. A command ends in
# "# exit status N" when it is meant to fail with N; any other must succeed.
#
# Each example runs in a folder of its own holding what the README says the
# examples start from: film.mkv of 12,000,000 bytes and a folder photos.
#
# usage: readme_examples_test.sh README BIN WORK NAME
#          runs the example NAME with BIN (the folder of carvex-cli) first
#          on PATH, in WORK/NAME
#        readme_examples_test.sh README --marks
#          checks that every console block is marked, so none goes untested
set -uo pipefail
readme=$1

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every console block follows a marker, and every marker is well formed:
# CMake registers one test per marker it can read.
check_marks() {
  local previous="" line number=0 count=0
  while IFS= read -r line; do
    number=$((number + 1))
    if [[ $line == *"<!-- example"* && ! $line =~ ^'<!-- example: '[a-z0-9-]+' -->'$ ]]; then
      fail "$readme:$number: a malformed example marker: $line"
    fi
    if [[ $line == '```console' ]]; then
      [[ $previous =~ ^'<!-- example: ' ]] || fail "$readme:$number: a console block without a marker"
      count=$((count + 1))
    fi
    previous=$line
  done <"$readme"
  [ "$count" -gt 0 ] || fail "$readme has no examples"
  echo "PASS: $count examples, every one marked"
}

# The lines of example $1's block, without the fences.
example_lines() {
  awk -v marker="<!-- example: $1 -->" '
    found == 2 && $0 == "```" { exit }
    found == 2 { print; next }
    found == 1 { if ($0 == "```console") { found = 2; next } else exit }
    $0 == marker { found = 1 }
  ' "$readme"
}

# A line of expected output as a bash pattern: "..." matches anything,
# every other character itself ([[ == ]] reads extended patterns, so every
# character that is not a letter or digit is quoted).
line_pattern() {
  local text=$1 pattern="" c
  while [ -n "$text" ]; do
    if [[ $text == ...* ]]; then
      pattern+='*'
      text=${text:3}
    else
      c=${text:0:1}
      case $c in [[:alnum:]]) pattern+=$c ;; *) pattern+="\\$c" ;; esac
      text=${text:1}
    fi
  done
  printf '%s' "$pattern"
}

# Whether got[$2...] matches want[$1...] to their ends.
matches() {
  local w=$1 g=$2
  if [ "$w" -eq "${#want[@]}" ]; then
    [ "$g" -eq "${#got[@]}" ]
    return
  fi
  if [ "${want[w]}" = "..." ]; then
    local k
    for ((k = g; k <= ${#got[@]}; k++)); do
      matches $((w + 1)) "$k" && return 0
    done
    return 1
  fi
  [ "$g" -lt "${#got[@]}" ] || return 1
  local pattern
  pattern=$(line_pattern "${want[w]}")
  # shellcheck disable=SC2053
  [[ ${got[g]} == $pattern ]] && matches $((w + 1)) $((g + 1))
}

# Runs command $1, expecting status $2 and the lines in want[].
run_command() {
  local command=$1 status_wanted=$2 output status
  output=$(bash -o pipefail -c "$command" 2>&1 </dev/null)
  status=$?
  mapfile -t got < <(printf '%s' "$output" | sed 's/[[:space:]]*$//')
  [ -n "$output" ] || got=()
  if [ "$status" -ne "$status_wanted" ]; then
    printf '%s\n' "${got[@]}" >&2
    fail "'$command' exited $status, not $status_wanted"
  fi
  if ! matches 0 0; then
    echo "--- wanted:" >&2
    printf '%s\n' "${want[@]}" >&2
    echo "--- got:" >&2
    printf '%s\n' "${got[@]}" >&2
    fail "'$command' printed other lines"
  fi
}

run_example() {
  local name=$1 dir=$2/$1
  local -a lines want got
  mapfile -t lines < <(example_lines "$name")
  [ "${#lines[@]}" -gt 0 ] || fail "$readme has no example $name"

  rm -rf "$dir" && mkdir -p "$dir/photos" || fail "cannot make $dir"
  cd "$dir" || fail "cannot enter $dir"
  head -c 12000000 /dev/urandom >film.mkv
  head -c 3000000 /dev/urandom >photos/beach.jpg
  head -c 2000000 /dev/urandom >photos/hills.jpg

  local command="" status_wanted=0 line count=0
  for line in "${lines[@]}" '$ '; do
    if [[ $line == '$ '* ]]; then
      if [ -n "$command" ]; then
        run_command "$command" "$status_wanted"
        count=$((count + 1))
      fi
      command=${line:2}
      status_wanted=0
      if [[ $command =~ ^(.*[^[:space:]])[[:space:]]+'# exit status '([0-9]+)$ ]]; then
        command=${BASH_REMATCH[1]}
        status_wanted=${BASH_REMATCH[2]}
      fi
      want=()
    else
      [ -n "$command" ] || fail "example $name: output before its first command: $line"
      want+=("${line%"${line##*[![:space:]]}"}")
    fi
  done
  echo "PASS: example $name, $count commands"
}

if [ "${2:-}" = --marks ]; then
  check_marks
  exit
fi
[ $# -eq 4 ] || { echo "usage: $0 README BIN WORK NAME | README --marks" >&2; exit 2; }
bin=$(cd "$2" && pwd) || fail "no folder $2"
export PATH=$bin:$PATH
# The outputs shown are those of the untranslated tools.
export LC_ALL=C
command -v carvex-cli >/dev/null || fail "no carvex-cli in $2"
run_example "$4" "$3"
