#!/usr/bin/env bash
# The README's Windows build on a machine with no GoogleTest: it configures, says that the tests
# are left out, and builds kestrin.exe. Usage: windows_configure_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: hiding /usr/src/googletest takes a mount namespace of our own, which needs root"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrin-windows-build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The empty tmpfs hides GoogleTest's source from this build alone; the mount ends with it.
unshare --mount --propagation private bash -euc '
  mount -t tmpfs none /usr/src/googletest
  cmake -G Ninja -S "$1" -B "$2/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$1/cmake/toolchain-mingw-i686.cmake" >"$2/configure.log"
  cmake --build "$2/build" >"$2/build.log"
' bash "$source_dir" "$scratch" || {
  cat "$scratch"/*.log
  exit 1
}

fail() {
  echo "FAIL: $*"
  exit 1
}
grep "GoogleTest not found" "$scratch/configure.log" || fail "configure did not say the tests are left out"
exe="$scratch/build/shell/kestrin.exe"
[ -f "$exe" ] || fail "no kestrin.exe built"
file "$exe" | grep "PE32 executable (GUI) Intel 80386" || fail "kestrin.exe is no 32-bit Windows program"
built_tests=$(find "$scratch/build" -name '*_tests.exe')
[ -z "$built_tests" ] || fail "test programs built without GoogleTest: $built_tests"
echo "PASS: configured and built without GoogleTest"
