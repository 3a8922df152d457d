#!/usr/bin/env bash
# Mounts, or unmounts, the small and the read-only file systems that the fault tests fill and
# write to: FOLDER/full (512 KiB, 64 files) and FOLDER/read-only, a read-only view of
# FOLDER/writable.
# Usage: small_disks.sh mount|unmount FOLDER. Mounting needs root on Linux; without it nothing
# is mounted and the tests that need these file systems skip, saying why.
set -u
action=$1
root=$2

# A mount stays busy while whatever holds it lets go (a process just ended, a mount namespace
# being copied or torn down elsewhere on the machine): asked again, for up to two minutes.
unmount_one() {
  local tries=0
  while mountpoint -q "$1" 2>/dev/null; do
    umount "$1" 2>/dev/null && return 0
    tries=$((tries + 1))
    if [ "$tries" -ge 240 ]; then
      umount "$1"
      return
    fi
    sleep 0.5
  done
}

unmount_all() {
  for m in "$root/read-only" "$root/writable" "$root/full"; do
    unmount_one "$m"
  done
}

case "$action" in
  mount)
    unmount_all
    if [ "$(uname -s)" != Linux ] || [ "$(id -u)" -ne 0 ]; then
      echo "not root on Linux: no small file systems mounted, the tests on them will skip"
      exit 0
    fi
    mkdir -p "$root/full" "$root/writable" "$root/read-only"
    if ! mount -t tmpfs -o size=512k,nr_inodes=64 kestrin-full "$root/full" ||
      ! mount -t tmpfs -o size=512k kestrin-writable "$root/writable" ||
      ! mount --bind "$root/writable" "$root/read-only" ||
      ! mount -o remount,bind,ro "$root/read-only"; then
      echo "cannot mount file systems here: the tests on them will skip"
      unmount_all
    fi
    ;;
  unmount)
    unmount_all
    ;;
  *)
    echo "usage: $0 mount|unmount FOLDER" >&2
    exit 2
    ;;
esac
