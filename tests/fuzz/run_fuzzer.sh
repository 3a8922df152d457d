#!/usr/bin/env bash
# Runs a fuzzer for a set time from a few seed files and reports its executions. A seed maker,
# when given, adds its seeds: it is run as SEED_MAKER FOLDER ARGS...
# Usage: run_fuzzer.sh FUZZER SECONDS [SEED_MAKER ARGS...]
set -euo pipefail
fuzzer=$1
seconds=$2
shift 2
work=$(mktemp -d /dev/shm/kestrin-fuzz-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/seeds"

# Seeds: around the header's size, a header before a tiny JPEG-looking body, and a larger file.
head -c 123 /dev/zero >"$work/seeds/short"
head -c 124 /dev/zero >"$work/seeds/header"
{ head -c 76 /dev/zero; printf '\x0b\x02\x03\x04\x05\x06\0\0\x0b\x02\x03\x05\x05\x06'
  head -c 34 /dev/zero; printf '\xff\xd8\xff\xe0\x00\x02\xff\xd9'; } >"$work/seeds/photo"
{ cat "$work/seeds/photo"; head -c 3000 /dev/urandom; } >"$work/seeds/large"
if [ $# -gt 0 ]; then
  "$1" "$work/seeds" "${@:2}"
fi
# Stated beside the fuzzer's name, since make fuzz runs more than one.
name=$(basename "$fuzzer")
echo "$name: seeds $(ls "$work/seeds" | tr '\n' ' ')"

# A violation's input is kept beside the fuzzer, as crash-<hash>.
TMPDIR="$work" "$fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$(dirname "$fuzzer")/" \
  "$work/corpus" "$work/seeds" 2>"$work/log" || { tail -40 "$work/log"; exit 1; }
runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$work/log")
echo "$name: ${runs:-no count reported}, no violation (corpus $(ls "$work/corpus" | wc -l) inputs)"
