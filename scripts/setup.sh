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
  openbox x11-xserver-utils libssl-dev zlib1g-dev par2
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl
  libglib2.0-bin help2man lintian librsvg2-bin bash-completion man-db file dpkg-dev
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
  debootstrap python3 nsis zip unzip
)

# Libraries built from the distribution's source packages, because the
# extractors must carry them statically (Debian ships them shared only) and the
# Windows extractor needs them cross-built. The build looks for them in the
# folder named in scripts/source-cache.
source_packages=(gf-complete)
source_list=/etc/apt/sources.list.d/carvex-sources.sources
source_cache=$(< "$(dirname "$0")/source-cache")

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# Each source package unpacks (with the distribution's patches applied) into
# <cache>/<package>-<version>/; <cache>/<package> points at it once complete,
# so an interrupted fetch is fetched again and a complete one never.
fetch=()
for p in "${source_packages[@]}"; do
  [ -d "$source_cache/$p/" ] || fetch+=("$p")
done
[ ${#fetch[@]} -eq 0 ] && exit 0

if [ ! -e "$source_list" ]; then
  # The source archive is the mirror apt already uses for this release.
  mirror=$(bash "$(dirname "$0")/apt-mirror.sh")
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "Adding the source archive: $source_list ($mirror)"
  $sudo tee "$source_list" >/dev/null <<LIST
Types: deb-src
URIs: $mirror
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
fi
$sudo apt-get update -qq
$sudo mkdir -p "$source_cache"
for p in "${fetch[@]}"; do
  echo "Fetching the source package $p into $source_cache"
  work=$($sudo mktemp -d "$source_cache/.fetch-$p.XXXXXX")
  (cd "$work" && $sudo apt-get source -qq -o APT::Sandbox::User=root "$p")
  unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$p-*" -print -quit)
  [ -n "$unpacked" ] || { echo "apt-get source $p left no source folder" >&2; exit 1; }
  $sudo rm -rf "$source_cache/$(basename "$unpacked")"
  $sudo mv "$unpacked" "$source_cache/"
  $sudo rm -rf "$work"
  $sudo ln -sfn "$(basename "$unpacked")" "$source_cache/$p"
done
