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
  fusefat exfat-fuse exfatprogs dosfstools samba smbnetfs python3-fusepy btrfs-progs rsync
  devscripts debootstrap python3-pefile
  fonts-dejavu-core
  libpng-dev python3-pil desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
  # What `apt install wine` brings beside it that changes what a window test sees: Wine's own
  # Tahoma (the dialog font) and the fonts it takes for Arial, Times and Courier.
  fonts-wine fonts-liberation
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Another apt or dpkg (a fresh machine's first-boot updates) may hold the package locks: wait
# for them rather than fail. dpkg's lock is waited for by apt itself; the lists' lock of an
# update is not, so a refused update is tried again.
apt_get() {
  local tries=0 log
  log=$(mktemp)
  until DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@" 2>"$log"; do
    if ! grep -q "Could not get lock" "$log" || [ $((tries += 1)) -ge 180 ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    echo "setup: apt is busy, waiting for its lock"
    sleep 5
  done
  cat "$log" >&2
  rm -f "$log"
}

# The Windows build compiles libexif from Debian's own source package, so apt needs the source
# index of the archive it installs libexif from, whatever its host: a deb-src entry for each
# archive that holds the binary package.
if ! apt-get source --print-uris libexif >/dev/null 2>&1; then
  # "500 http://host/debian bookworm/main amd64 Packages" -> "deb-src http://host/debian bookworm main"
  archives() {
    apt-cache policy libexif-dev |
      awk '$NF == "Packages" && $2 ~ /:\/\// { split($3, at, "/"); print "deb-src", $2, at[1], at[2] }' |
      sort -u
  }
  # A machine that has never updated its lists knows no archive yet.
  [ -n "$(archives)" ] || apt_get update -q
  echo "setup: source index: deb-src entries in /etc/apt/sources.list.d/kestrin-src.list"
  archives | $sudo tee /etc/apt/sources.list.d/kestrin-src.list
  apt_get update -q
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
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
