#!/usr/bin/env bash
# Installs what a fresh machine lacks to build, run and test Carvex and Vimbrel.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  libfltk1.3-dev libxcursor-dev libxinerama-dev libxft-dev libxrender-dev
  libxfixes-dev libxext-dev libfontconfig-dev
  xvfb xdotool imagemagick x11-utils binutils
  clang libclang-rt-14-dev valgrind e2fsprogs time
  openbox x11-xserver-utils libssl-dev zlib1g-dev libgf-complete-dev par2
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
  libglib2.0-bin help2man lintian librsvg2-bin bash-completion man-db file dpkg-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
