#!/usr/bin/env bash
# Fetches libexif's source as Debian ships it, checks it, applies Debian's patches and makes its
# configure script. Quiet unless a step fails. Usage: fetch_libexif.sh DOWNLOAD_DIR SOURCE_DIR
set -euo pipefail
download=$1 source=$2
rm -rf "$download" "$source"
mkdir -p "$download"
log=$download/fetch.log
quietly() {
  "$@" >>"$log" 2>&1 || {
    cat "$log" >&2
    echo "fetch_libexif: '$*' failed (Debian's deb-src entries come from setup.sh)" >&2
    exit 1
  }
}

cd "$download"
# apt checks each file against the archive's signed source index. As root it would hand the
# download to its sandbox user, who may not write to the build tree; it then falls back with a
# warning, so it is told to download as root at once.
quietly apt-get source --download-only -o APT::Sandbox::User=root libexif
dsc=(libexif_*.dsc)
# dpkg-source checks the tarballs' sizes and checksums against the .dsc and applies the patches.
quietly dpkg-source -x "${dsc[0]}" "$source"
# Debian builds it with autoreconf: the upstream tarball has no configure script.
cd "$source"
quietly autoreconf --install --force
