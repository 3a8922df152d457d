#!/usr/bin/env bash
# Installs what building, running and testing Kestrin needs on Debian 12, if anything is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkgconf googletest clang libclang-rt-14-dev clang-format
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 xvfb xauth x11-utils xdotool imagemagick python3 python3-xlib
  libjpeg62-turbo-dev libjpeg-turbo-progs libexif-dev libimage-exiftool-perl exiv2 jhead time tzdata strace
  dpkg-dev file man-db lintian mandoc xfsprogs e2fsprogs bindfs fuse3 acl util-linux fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
