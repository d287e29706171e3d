#!/usr/bin/env bash
# The extractor image for Windows: under 512 KiB, and importing nothing but
# the system's own DLLs (no MinGW runtime to ship beside it).
#
# usage: windows_image_test.sh IMAGE
set -euo pipefail
image=$1
objdump=x86_64-w64-mingw32-objdump
command -v $objdump >/dev/null ||
  { echo "FAIL: $objdump is missing: install binutils-mingw-w64-x86-64" >&2; exit 1; }
size=$(stat -c %s "$image")
echo "image: $size bytes"
[ "$size" -lt $((512 * 1024)) ] || { echo "FAIL: the image is $size bytes, not under 512 KiB" >&2; exit 1; }
$objdump -f "$image" | grep -q "file format pei-x86-64" || { echo "FAIL: not a 64-bit Windows program" >&2; exit 1; }
dlls=$($objdump -p "$image" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u)
echo "imports:" $dlls
[ -n "$dlls" ] || { echo "FAIL: no imports read" >&2; exit 1; }
status=0
for dll in $dlls; do
  case $dll in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMDLG32.DLL | COMCTL32.DLL | SHELL32.DLL | \
      MSVCRT.DLL | BCRYPT.DLL | ADVAPI32.DLL | API-MS-WIN-CRT-*.DLL | UCRTBASE.DLL) ;;
    *) echo "FAIL: imports $dll, which is not part of Windows" >&2; status=1 ;;
  esac
done
# The loader refuses an image whose subsystem version is newer than the
# system; Windows 7 is version 6.1.
subsystem=$($objdump -p "$image" | awk '/^MajorSubsystemVersion/ {major=$2} /^MinorSubsystemVersion/ {minor=$2} END {print major * 100 + minor}')
echo "subsystem version: $subsystem (Windows 7: 601)"
[ "$subsystem" -gt 0 ] && [ "$subsystem" -le 601 ] ||
  { echo "FAIL: the image asks for a system newer than Windows 7" >&2; status=1; }
exit $status
