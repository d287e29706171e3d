#!/usr/bin/env bash
# The Windows setup program under Wine, on a copy of the shared prefix: a
# silent install puts both programs, byte for byte, under the 64-bit Program
# Files, with a Start-menu shortcut to carvex.exe, the .000 type and an
# uninstall entry; the installed carvex-cli.exe splits and joins; the silent
# uninstall leaves none of it. Installed again where another program owns
# .000, Carvex only joins its "Open with" list, and leaves the other's
# association standing when it goes. Then the zip: its files, flat, the
# programs byte for byte and the texts with Windows line ends.
#
# usage: windows_installer_test.sh PREFIX-FOLDER WIN64-FOLDER VERSION WORK-FOLDER
#   WIN64-FOLDER holds carvex.exe, carvex-cli.exe, carvex-VERSION-setup.exe
#   and carvex-VERSION-win64.zip
set -Eeuo pipefail
# A command that ends the script says which, rather than nothing.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR
here=$(cd "$(dirname "$0")" && pwd)
win64=$2
version=$3
work=$4
setup=$win64/carvex-$version-setup.exe
zip=$win64/carvex-$version-win64.zip
rm -rf "$work"
mkdir -p "$work/home"
# Wine's menu builder would mirror the shortcut into the desktop's menus:
# off, and any desktop files it might still write stay in the work folder.
export HOME=$work/home XDG_DATA_HOME=$work/home/share XDG_CONFIG_HOME=$work/home/config
. "$here/../vimbrel/windows/wine_env.sh" "$1" "$work-prefix"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
. "$here/../vimbrel/windows/wine_checks.sh"
cd "$work"

for file in "$setup" "$zip" "$win64/carvex.exe" "$win64/carvex-cli.exe"; do
  [ -f "$file" ] || { echo "FAIL: $file was not built" >&2; exit 1; }
done

drive_c=$WINEPREFIX/drive_c
installed='C:\Program Files\Carvex'
installed_unix=$drive_c/Program\ Files/Carvex
shortcut=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Carvex.lnk
classes='HKLM\Software\Classes'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Carvex'

# reg_value KEY NAME: the data of one registry value (NAME empty: the
# key's default value), empty when there is none; value_exists KEY NAME.
reg_value() {
  local select=(/v "$2") name=$2
  [ -z "$name" ] && { select=(/ve); name='(Default)'; }
  { wine reg query "$1" "${select[@]}" 2>/dev/null || true; } | tr -d '\r' |
    awk -F '    ' -v name="$name" '$2 == name { print $4 }'
}
value_exists() { wine reg query "$1" /v "$2" >/dev/null 2>&1; }
key_exists() { wine reg query "$1" >/dev/null 2>&1; }

# uninstall: the uninstaller copies itself away and returns at once; the
# copy's work is done when the Wine session ends.
uninstall() {
  expect 0 "" wine "$installed\\uninstall.exe" /S
  wineserver --wait
}

# --- a silent install
expect 0 "" wine "$setup" /S
for program in carvex.exe carvex-cli.exe; do
  cmp -s "$installed_unix/$program" "$win64/$program" ||
    fail "the installed $program differs from $win64/$program"
done
[ -f "$installed_unix/uninstall.exe" ] || fail "no uninstaller was installed"
if [ -f "$shortcut" ]; then
  target=$(python3 "$here/lnk_target.py" "$shortcut") || fail "the shortcut cannot be read"
  [ "$target" = "$installed\\carvex.exe" ] || fail "the Start-menu shortcut leads to '$target'"
else
  fail "no Start-menu shortcut: $shortcut"
fi

# the .000 type and its open command
[ "$(reg_value "$classes\\.000" "")" = Carvex.PieceSet ] ||
  fail ".000 is not Carvex.PieceSet: $(reg_value "$classes\\.000" "")"
[ "$(reg_value "$classes\\Carvex.PieceSet\\shell\\open\\command" "")" = "\"$installed\\carvex.exe\" \"%1\"" ] ||
  fail "the open command is '$(reg_value "$classes\\Carvex.PieceSet\\shell\\open\\command" "")'"
value_exists "$classes\\.000\\OpenWithProgids" Carvex.PieceSet ||
  fail "Carvex is not in .000's Open with list"

# the uninstall entry, as Add/Remove Programs reads it
entry=(
  "DisplayName=Carvex"
  "DisplayVersion=$version"
  "Publisher=The Carvex developers"
  "InstallLocation=$installed"
  "DisplayIcon=$installed\\carvex.exe,0"
  "UninstallString=\"$installed\\uninstall.exe\""
  "QuietUninstallString=\"$installed\\uninstall.exe\" /S"
  "NoModify=0x1"
  "NoRepair=0x1"
)
for pair in "${entry[@]}"; do
  name=${pair%%=*}
  value=$(reg_value "$uninstall_key" "$name")
  [ "$value" = "${pair#*=}" ] || fail "the uninstall entry's $name is '$value', not '${pair#*=}'"
done
# in KiB: at least the two programs and the uninstaller
size_kib=$(( $(reg_value "$uninstall_key" EstimatedSize) ))
least=$(( ($(stat -c %s "$win64/carvex.exe") + $(stat -c %s "$win64/carvex-cli.exe")) / 1024 ))
[ "$size_kib" -ge "$least" ] && [ "$size_kib" -lt $((least + 1024)) ] ||
  fail "EstimatedSize is $size_kib KiB for $least KiB of programs"

# the installed carvex-cli.exe, run from its folder
expect 0 "carvex-cli $version" wine "$installed\\carvex-cli.exe" --version
head -c 3000000 /dev/urandom >source.bin
cp source.bin film.bin
expect 0 "Operation Completed Successfully" wine "$installed\\carvex-cli.exe" split film.bin --size 1.38MB
[ -f film.bin.002 ] && [ ! -e film.bin.003 ] || fail "the split did not write 3 pieces: $(ls)"
rm film.bin
expect 0 "Operation Completed Successfully" wine "$installed\\carvex-cli.exe" splice film.bin.000
cmp -s film.bin source.bin || fail "the joined file differs from the source"

# --- a silent uninstall leaves nothing
uninstall
[ ! -e "$installed_unix" ] || fail "the uninstall left $installed_unix: $(ls -A "$installed_unix")"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start-menu shortcut"
for key in "$uninstall_key" "$classes\\Carvex.PieceSet" "$classes\\.000"; do
  key_exists "$key" && fail "the uninstall left $key"
done

# --- .000 taken by another program before Carvex came
expect 0 "" wine reg add "$classes\\.000" /ve /d Other.Splitter /f
expect 0 "" wine "$setup" /S
[ "$(reg_value "$classes\\.000" "")" = Other.Splitter ] ||
  fail "the install took .000 from another program: $(reg_value "$classes\\.000" "")"
value_exists "$classes\\.000\\OpenWithProgids" Carvex.PieceSet ||
  fail "Carvex is not in .000's Open with list beside another program's type"
uninstall
[ "$(reg_value "$classes\\.000" "")" = Other.Splitter ] ||
  fail "the uninstall took the other program's .000: $(reg_value "$classes\\.000" "")"
value_exists "$classes\\.000\\OpenWithProgids" Carvex.PieceSet &&
  fail "the uninstall left Carvex in .000's Open with list"
[ ! -e "$installed_unix" ] || fail "the second uninstall left $installed_unix"

# --- the zip: four files, no folder
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "README.txt carvex-cli.exe carvex.exe copyright.txt " ] ||
  fail "the zip holds: $listing"
mkdir unzipped
unzip -q "$zip" -d unzipped
for program in carvex.exe carvex-cli.exe; do
  cmp -s "unzipped/$program" "$win64/$program" || fail "the zip's $program differs from $win64/$program"
done
for text in README.txt copyright.txt; do
  [ -s "unzipped/$text" ] || { fail "the zip's $text is empty"; continue; }
  grep -qv $'\r$' "unzipped/$text" && fail "$text has lines without a Windows line end"
done
grep -q "Carvex $version for 64-bit Windows" unzipped/README.txt || fail "README.txt names no version"
grep -q "Permission is hereby granted" unzipped/copyright.txt || fail "copyright.txt holds no licence"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all good"
