#!/usr/bin/env bash
# Opens Kestrin under Wine: on the current display when there is one; otherwise on a virtual
# display, where it saves a screenshot of the window and closes the program again.
# Usage: run.sh KESTRIN_EXE [SCREENSHOT]
set -euo pipefail

exe=$(realpath "${1:?usage: run.sh KESTRIN_EXE [SCREENSHOT]}")
shot=$(realpath -m "${2:-build/kestrin-window.png}")
export WINEDEBUG=${WINEDEBUG:--all}

if [ -n "${DISPLAY:-}" ] && [ "${KESTRIN_VIRTUAL_DISPLAY:-}" != "inside" ]; then
  # The user's own Wine prefix; Wine creates it on first use.
  exec wine "$exe"
fi

if [ "${KESTRIN_VIRTUAL_DISPLAY:-}" != "inside" ]; then
  # A fresh prefix and Xvfb for this run; the session stops both afterwards.
  KESTRIN_VIRTUAL_DISPLAY=inside exec "$(dirname "$0")/wine-session.sh" "$0" "$exe" "$shot"
fi

wine "$exe" &
program=$!

window=""
for _ in $(seq 120); do
  window=$(xdotool search --name '^KESTRIN$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$window" ]; then
  echo "run: Kestrin's window did not appear" >&2
  kill "$program" 2>/dev/null || true
  exit 1
fi

sleep 2  # let the window paint its controls and picture
mkdir -p "$(dirname "$shot")"
import -window "$window" "$shot"
echo "Kestrin opened on a virtual display (no DISPLAY set); its window is in $shot"

# Esc ends the dialog the way a user would.
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 20); do
  kill -0 "$program" 2>/dev/null || exit 0
  sleep 0.5
done
kill "$program" 2>/dev/null || true
