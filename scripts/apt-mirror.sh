#!/usr/bin/env bash
# Prints the address of the Debian archive this machine's apt already uses:
# the first binary entry ("deb") for its own release, from the deb822 files
# in sources.list.d or from the one-line sources.list. The project names no
# mirror of its own; it follows whatever mirror a machine is set to.
set -euo pipefail
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
shopt -s nullglob
uri=$(awk -v suite="$codename" '
  # deb822 stanzas, separated by blank lines
  FNR == 1 { types = uris = suites = "" }
  FILENAME ~ /\.sources$/ {
    if ($0 ~ /^[[:space:]]*$/) { types = uris = suites = ""; next }
    if ($1 == "Types:") types = $0
    if ($1 == "URIs:") uris = $2
    if ($1 == "Suites:") suites = " " $0 " "
    if (types ~ /(^|[ ])deb([ ]|$)/ && uris != "" && index(suites, " " suite " ")) { print uris; exit }
    next
  }
  # one-line entries: deb [options] URI SUITE COMPONENTS...
  $1 == "deb" {
    i = 2
    if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
    if ($(i + 1) == suite) { print $i; exit }
  }
' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true)
[ -n "$uri" ] || { echo "no apt entry for the Debian archive ($codename) on this machine" >&2; exit 1; }
echo "$uri"
