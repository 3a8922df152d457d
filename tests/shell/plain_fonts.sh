#!/usr/bin/env bash
# Runs a command as on a machine whose Wine came without the fonts apt recommends beside it
# (fonts-wine, fonts-liberation): in a mount namespace of its own, their folders seen empty.
# Dialogs lay out in other dialog units there. Needs root; skips (status 77) otherwise.
# Usage: plain_fonts.sh COMMAND...
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: hiding the installed fonts needs root (a mount namespace)"
  exit 77
fi
exec unshare --mount --propagation private bash -c '
  for folder in /usr/share/wine/fonts /usr/share/fonts/truetype/liberation; do
    if [ -d "$folder" ]; then mount -t tmpfs -o ro,size=4k kestrin-no-fonts "$folder"; fi
  done
  exec "$@"' plain_fonts "$@"
