#!/usr/bin/env bash
# Runs a command with a Wine prefix of its own and, unless told to use the current display,
# a virtual X server; stops both afterwards. Usage: wine-session.sh [--use-display] CMD...
set -euo pipefail

use_display=0
if [ "${1:-}" = "--use-display" ]; then
  use_display=1
  shift
fi

export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-wine.XXXXXX")
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
xvfb_pid=""

cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

if [ "$use_display" -eq 0 ] || [ -z "${DISPLAY:-}" ]; then
  # -displayfd lets the server pick a free display number and tell us which.
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 number <&"$fd"
  export DISPLAY=":$number"
fi

wineboot -i >/dev/null 2>&1
wineserver -w
"$@"
