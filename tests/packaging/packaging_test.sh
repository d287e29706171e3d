#!/usr/bin/env bash
# What an installation puts on a desktop: the files are where the freedesktop
# standards look for them, the standards' own validators accept them, the
# set type is told apart from other tools' .000 files, and the programs
# still carry the extractor at their end.
#
# usage: packaging_test.sh install BUILD CARRIED WORK
#          installs BUILD into a prefix under WORK and checks it
#        packaging_test.sh deb BUILD CARRIED WORK
#          builds the Debian package from BUILD with cpack and checks it
#
# Exits 77 (skipped) when a tool the checks need is not installed.
set -uo pipefail
mode=$1
build=$2
carried=$3
work=$4

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed" >&2; exit 77; }
  done
}

id=io.github.carvex.Carvex
sizes=(16 32 48 64 128 256)
expected=(
  bin/carvex
  bin/carvex-cli
  share/applications/$id.desktop
  share/mime/packages/$id.xml
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/icons/hicolor/scalable/mimetypes/application-x-carvex-set.svg
  share/man/man1/carvex.1.gz
  share/man/man1/carvex-cli.1.gz
  share/bash-completion/completions/carvex-cli
  share/zsh/vendor-completions/_carvex-cli
  share/doc/carvex/copyright
  share/doc/carvex/changelog.gz
)
for n in "${sizes[@]}"; do
  expected+=(share/icons/hicolor/${n}x$n/apps/$id.png
             share/icons/hicolor/${n}x$n/mimetypes/application-x-carvex-set.png)
done

# Both programs end with the carried extractor, byte for byte.
check_carried() {
  local prefix=$1 size program
  size=$(stat -c %s "$carried")
  for program in carvex carvex-cli; do
    [ -x "$prefix/bin/$program" ] || { fail "$program is not executable"; continue; }
    cmp -s <(tail -c "$size" "$prefix/bin/$program") "$carried" ||
      fail "$program does not end with the carried extractor"
  done
}

# carvex-cli's page as help2man made it from the help: its sections in
# order, and every option the help lists a tagged paragraph of OPTIONS with
# the whole of its description. A help line that help2man cannot place
# becomes a paragraph of its own (.IP, .HP), or lands in the DESCRIPTION.
check_cli_page() {
  local prefix=$1 text=$2 source options headings option listed=0
  source=$(zcat "$prefix/share/man/man1/carvex-cli.1.gz")
  headings=$(grep -E '^[A-Z][A-Z -]+$' <<<"$text" | tr '\n' '|')
  [ "$headings" = "NAME|SYNOPSIS|DESCRIPTION|OPTIONS|EXIT STATUS|SIZES|SELF-EXTRACTING SETS|RECOVERY FILES|EXAMPLES|SEE ALSO|" ] ||
    fail "man carvex-cli has the sections $headings"
  sed -n '/^\.SH DESCRIPTION/,/^\.SH /p' <<<"$source" | grep -q '^\\fI\[\|\[\\-\\-' &&
    fail "man carvex-cli: a piece of the synopsis is in the DESCRIPTION"
  options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<<"$source")
  grep -q '^\.[IH]P' <<<"$options" && fail "man carvex-cli: a paragraph of OPTIONS that is no option's"
  while read -r option; do
    listed=$((listed + 1))
    grep -A1 '^\.TP$' <<<"$options" | grep -qF "\\fB${option//-/\\-}\\fR" ||
      fail "man carvex-cli: $option is not an option of OPTIONS"
  done < <("$prefix/bin/carvex-cli" --help | sed -n 's/^  \(-[A-Za-z], \)\{0,1\}\(--[a-z-]*\).*/\2/p')
  [ "$listed" -gt 0 ] || fail "no option read from carvex-cli --help"
}

check_installed_tree() {
  local prefix=$1 data=$1/share path
  for path in "${expected[@]}"; do
    [ -f "$prefix/$path" ] || fail "missing: $path"
  done
  check_carried "$prefix"

  # Icons: rendered at the size their folder names.
  for n in "${sizes[@]}"; do
    for png in "$data/icons/hicolor/${n}x$n"/*/*.png; do
      file -b "$png" | grep -q "^PNG image data, $n x $n," ||
        fail "$png is not a ${n}x$n PNG: $(file -b "$png")"
    done
  done

  # Desktop entry: valid, and naming what the installation really provides.
  local desktop=$data/applications/$id.desktop out
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate reports: $out"
  grep -qx 'Exec=carvex %f' "$desktop" || fail "the desktop entry does not start carvex with the file"
  local icon mime
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$data/icons/hicolor/256x256/apps/$icon.png" ] || fail "the desktop entry's icon $icon is not installed"
  mime=$(sed -n 's/^MimeType=//p' "$desktop")
  [ "$mime" = "application/x-carvex-set;" ] || fail "the desktop entry opens '$mime'"
  grep -q 'type="application/x-carvex-set"' "$data/mime/packages/$id.xml" ||
    fail "the type the desktop entry opens is not defined"

  # AppStream metadata: valid, and launching the installed desktop entry.
  out=$(appstreamcli validate --no-net "$data/metainfo/$id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$data/metainfo/$id.metainfo.xml" ||
    fail "the AppStream file launches another desktop entry"

  # Manual pages render without a warning, with their name line.
  local page text
  for page in carvex carvex-cli; do
    out=$(MANWIDTH=80 man -l --warnings "$data/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man $page warns: $out"
    text=$(MANWIDTH=80 man -l "$data/man/man1/$page.1.gz" 2>/dev/null)
    grep -Eq "^ *$page +- " <<<"$text" || fail "man $page has no name line"
  done
  grep -q -- '--size SIZE' <<<"$text" || fail "man carvex-cli does not describe --size"
  check_cli_page "$prefix" "$text"

  # Completion scripts parse.
  bash -n "$data/bash-completion/completions/carvex-cli" || fail "bash -n on the completion"
  if command -v zsh >/dev/null 2>&1; then
    zsh -n "$data/zsh/vendor-completions/_carvex-cli" || fail "zsh -n on the completion"
  fi
}

# The set type, in a data home of its own: our piece 0 is recognised by its
# header whatever its name; other tools' .000 files are not ours.
check_mime_type() {
  local prefix=$1 home=$work/xdg files=$work/files
  rm -rf "$home" "$files"
  mkdir -p "$home/mime/packages" "$files"
  cp "$prefix/share/mime/packages/$id.xml" "$home/mime/packages/"
  update-mime-database "$home/mime" 2>/dev/null || { fail "update-mime-database"; return; }
  grep -qx 'application/x-carvex-set:application-x-carvex-set' "$home/mime/icons" ||
    fail "the set type has no icon"

  printf 'ZQ0002%s' "$(head -c 2000 /dev/zero | tr '\0' 'a')" >"$files/x.000"
  printf 'ZQ9870\0\1\2\3' >"$files/film.000"
  printf 'ZQ0002data' >"$files/renamed"
  printf 'Rar!\032\007\000junk' >"$files/other.000"
  head -c 512 /dev/urandom | tr 'Z' 'z' >"$files/random.000"
  printf 'ZQ00a2data' >"$files/letter.000"
  printf 'ZQ:002data' >"$files/colon.000"
  printf 'ZQ12' >"$files/short.000"
  local -A ours=([x.000]=1 [film.000]=1 [renamed]=1 [other.000]=0 [random.000]=0
                 [letter.000]=0 [colon.000]=0 [short.000]=0)

  # xdg-mime asks gio on GNOME and mimetype (File::MimeInfo) elsewhere; both
  # read the database in the data home. Its last resort, file(1), does not.
  local backends=() desktop name type
  command -v mimetype >/dev/null 2>&1 && backends+=("")
  command -v gio >/dev/null 2>&1 && backends+=(GNOME)
  [ ${#backends[@]} -gt 0 ] || { echo "SKIP: neither mimetype nor gio is installed" >&2; exit 77; }
  for desktop in "${backends[@]}"; do
    for name in "${!ours[@]}"; do
      type=$(cd "$files" && XDG_DATA_HOME=$home XDG_CURRENT_DESKTOP=$desktop xdg-mime query filetype "$name")
      if [ "${ours[$name]}" = 1 ]; then
        [ "$type" = application/x-carvex-set ] || fail "${desktop:-generic}: $name is $type"
      else
        [ "$type" != application/x-carvex-set ] || fail "${desktop:-generic}: $name is typed as a set"
      fi
    done
  done
}

# The bash completion offers what the command line takes.
check_completion() {
  local script=$1 dir=$work/completion
  rm -rf "$dir" && mkdir -p "$dir/sub"
  touch "$dir/film.mkv" "$dir/film.mkv.000" "$dir/film.exe" "$dir/notes.txt"
  (
    cd "$dir" || exit 1
    # shellcheck disable=SC1091
    source /usr/share/bash-completion/bash_completion
    # shellcheck disable=SC1090
    source "$script"
    complete_line() {
      COMP_LINE=$1 COMP_POINT=${#1}
      read -ra COMP_WORDS <<<"$1"
      [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _carvex_cli carvex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
    }
    status=0
    while IFS='|' read -r line want; do
      got=$(complete_line "$line")
      [ "$got" = "$want" ] || { echo "FAIL: completing '$line' gave '$got', not '$want'" >&2; status=1; }
    done <<'EOF'
carvex-cli |--help --version extract repair sfx splice split verify 
carvex-cli sp|splice split 
carvex-cli r|repair 
carvex-cli split film.mkv --size |1.38MB 100KB 100MB 1024KB 10KB 10MB 200KB 200MB 20KB 20MB 400KB 50KB 50MB 512KB 5MB 650MB 
carvex-cli sfx film.mkv --size |1.38MB 100MB 10MB 200MB 20MB 50MB 5MB 650MB 
carvex-cli sfx film.mkv --size=1|1.38MB 100MB 10MB 
carvex-cli split film.mkv --|--dest --help --no-checksum --quiet --recovery --size 
carvex-cli sfx film.mkv --|--dest --for --help --no-checksum --quiet --recovery --size 
carvex-cli splice film.mkv.000 --|--dest --force --help --no-verify --quiet 
carvex-cli extract film.exe -|--dest --force --help --no-verify --quiet -q 
carvex-cli verify film.mkv.000 -|--help --quiet -q 
carvex-cli sfx film.mkv --for |linux windows 
carvex-cli split film.mkv --recovery |0 1 10 2 20 3 4 5 
carvex-cli split film.mkv --recovery=|0 1 10 2 20 3 4 5 
carvex-cli split film.mkv --recovery 2 |film.exe film.mkv film.mkv.000 notes.txt sub 
carvex-cli split |film.exe film.mkv film.mkv.000 notes.txt sub 
carvex-cli splice |film.mkv.000 sub 
carvex-cli --size 5MB splice |film.mkv.000 sub 
carvex-cli extract |film.exe sub 
carvex-cli repair |film.exe film.mkv.000 sub 
carvex-cli verify -q |film.exe film.mkv.000 sub 
EOF
    exit $status
  ) || fail "bash completion"
}

case $mode in
  install)
    need desktop-file-validate appstreamcli update-mime-database xdg-mime man file
    [ -f /usr/share/bash-completion/bash_completion ] ||
      { echo "SKIP: bash-completion is not installed" >&2; exit 77; }
    prefix=$work/prefix
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null || { fail "cmake --install"; exit 1; }
    check_installed_tree "$prefix"
    check_mime_type "$prefix"
    check_completion "$prefix/share/bash-completion/completions/carvex-cli"
    ;;
  deb)
    need cpack dpkg-deb dpkg-shlibdeps
    rm -rf "$work" && mkdir -p "$work"
    (cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) ||
      { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; exit 1; }
    deb=$(ls "$work"/cpack/carvex_*.deb)
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
    diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$listed") >&2 ||
      fail "the package holds other files than an installation (< expected, > in the package)"
    dpkg-deb -f "$deb" Depends | grep -q 'libx11-6' || fail "dpkg-shlibdeps found no dependencies"
    for script in postinst postrm; do
      dpkg-deb -I "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
    done
    dpkg-deb -x "$deb" "$work/root"
    check_carried "$work/root/usr"
    ;;
  *) echo "usage: $0 install|deb BUILD CARRIED WORK" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "PASS: $mode"
