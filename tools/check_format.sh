#!/usr/bin/env bash
# Fails, naming each place, where a C++ source of the tree is not laid out as its .clang-format
# says. Build and release folders are not the tree's sources.
# Usage: check_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
mapfile -d '' files < <(find . \( -path ./build -o -path ./dist -o -path './.*' \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check_format: no C++ sources under $1" >&2; exit 1; }
clang-format --dry-run -Werror "${files[@]}"
echo "check_format: ${#files[@]} files laid out as .clang-format says"
