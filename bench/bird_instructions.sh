#!/usr/bin/env bash
# Instructions a bird tick takes, counted by callgrind (not timed, so the machine's noise does not
# enter): bird_bench's uncomposed tick, collected inside StepBird only, divided by its calls.
#
#   bench/bird_instructions.sh BIRD_BENCH...   e.g. bench/bird_instructions.sh build/bird_bench
set -u
command -v valgrind >/dev/null || { echo "bird_instructions: valgrind is missing" >&2; exit 2; }
[ $# -ge 1 ] || { echo "usage: $0 BIRD_BENCH..." >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "$@"; do
  valgrind --tool=callgrind --callgrind-out-file="$out" --compress-strings=no --toggle-collect='StepBird*' \
    "$b" --benchmark_filter='BM_BirdTick/composed:0$' --benchmark_min_time=1 >/dev/null 2>&1 ||
    { echo "bird_instructions: $b failed under valgrind" >&2; exit 1; }
  awk -v b="$b" '
    /^cfn=.*StepBird\(\)/ { want = 1; next }
    want && /^calls=/ { split($1, a, "="); calls += a[2]; want = 0 }
    /^totals:/ { total = $2 }
    END { if (!calls) exit 1; printf "%s: %d ticks, %.1f thousand instructions a tick\n", b, calls, total / calls / 1000 }' "$out" ||
    { echo "bird_instructions: no ticks counted for $b" >&2; exit 1; }
done
