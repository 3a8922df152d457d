#!/usr/bin/env bash
# The Windows programs' hardening, in the build's unstripped images: frames guarded and calls
# checked (libssp's guard failure and check failure linked in, which static linking does only
# for code that calls them), libssp inside the image rather than a DLL beside it, and an image
# that loads anywhere and whose data never runs. Usage: windows_hardening_test.sh EXE...
set -euo pipefail
status=0
for exe in "$@"; do
  symbols=$(i686-w64-mingw32-nm "$exe")
  headers=$(i686-w64-mingw32-objdump --private-headers "$exe")
  for symbol in ___stack_chk_fail ___chk_fail; do
    grep -q " T $symbol\$" <<<"$symbols" || { echo "FAIL: $exe: no $symbol"; status=1; }
  done
  if grep -i "DLL Name: libssp" <<<"$headers"; then
    echo "FAIL: $exe loads libssp as a DLL"
    status=1
  fi
  for flag in DYNAMIC_BASE NX_COMPAT; do
    grep -q "$flag" <<<"$headers" || { echo "FAIL: $exe: not $flag"; status=1; }
  done
done
[ $status -ne 0 ] || echo "PASS: $*"
exit $status
