#!/usr/bin/env bash
# Installs what building, running and testing Kestrin needs on Debian 12, if anything is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkgconf googletest clang libclang-rt-14-dev clang-format
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick python3 python3-xlib
  libjpeg62-turbo-dev libjpeg-turbo-progs libexif-dev libimage-exiftool-perl exiv2 jhead time tzdata strace
  dpkg-dev autoconf automake libtool autopoint file man-db lintian mandoc xfsprogs e2fsprogs bindfs fuse3 acl util-linux
  python3-seccomp
  devscripts debootstrap python3-pefile
  fonts-dejavu-core
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The Windows build compiles libexif from Debian's own source package, so apt needs the source
# index of the archive it installs from: deb-src beside the deb entries of Debian's archive.
if ! apt-get source --print-uris libexif >/dev/null 2>&1; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    echo "setup: source index: deb-src in /etc/apt/sources.list.d/debian.sources"
    $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    echo "setup: source index: Debian's deb-src entries in /etc/apt/sources.list.d/kestrin-src.list"
    grep -hE '^deb\s+(\[[^]]*\]\s+)?https?://[^ ]*debian\.org/' /etc/apt/sources.list |
      sed 's/^deb\s/deb-src /' |
      $sudo tee /etc/apt/sources.list.d/kestrin-src.list >/dev/null
  fi
  $sudo apt-get update -q
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
