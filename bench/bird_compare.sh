#!/usr/bin/env bash
# Two builds of bird_bench side by side: each run pinned to a core, the two builds taking turns on
# each core, every benchmark's time divided by the memcpy floor of the same run (the machine's noise
# between runs cancels in the ratio). Prints the median ratio of each benchmark for each build over
# the runs, with the lowest and highest.
#
#   bench/bird_compare.sh BEFORE_BINARY AFTER_BINARY [ROUNDS] [CORES...]   (default 7 rounds, cores 2 3)
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BINARY AFTER_BINARY [ROUNDS] [CORES...]" >&2
  exit 2
fi
BEFORE=$1 AFTER=$2 ROUNDS=${3:-7}
shift $(($# < 3 ? $# : 3))
CORES=("$@")
[ ${#CORES[@]} -gt 0 ] || CORES=(2 3)
for b in "$BEFORE" "$AFTER"; do [ -x "$b" ] || { echo "bird_compare: no program at $b" >&2; exit 2; }; done

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# One run: "build core benchmark ratio floor" per benchmark. Within a run the benchmarks' repetitions
# are shuffled together, so that a slow phase of the machine falls on the floor as on the rest;
# each takes the median of its repetitions.
run() {
  taskset -c "$2" "$3" --benchmark_repetitions=10 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true 2>/dev/null | awk -v build="$1" -v core="$2" '
    /^BM_.*_median / { name = $1; sub(/_median$/, "", name); t[name] = $2; order[n++] = name }
    END { f = t["BM_MemcpyOfAMove"]; if (!f) exit 1
          for (i = 0; i < n; ++i) if (order[i] != "BM_MemcpyOfAMove") printf "%s %s %s %.3f %s\n", build, core, order[i], t[order[i]] / f, f }'
}
for ((r = 0; r < ROUNDS; ++r)); do
  for core in "${CORES[@]}"; do
    if ((r % 2)); then run after "$core" "$AFTER"; run before "$core" "$BEFORE"
    else run before "$core" "$BEFORE"; run after "$core" "$AFTER"; fi
  done
done >"$out"

echo "| benchmark | before: time / floor, median (min-max) | after |"
echo "|---|---|---|"
for bm in $(awk '{print $3}' "$out" | awk '!seen[$0]++'); do
  row="| \`$bm\` |"
  for build in before after; do
    row+=" $(awk -v b="$build" -v m="$bm" '$1 == b && $3 == m {print $4}' "$out" | sort -n |
      awk '{v[n++] = $1} END { if (!n) { print "-"; exit }
             printf "%.2fx (%.2f-%.2f)", n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v[0], v[n - 1] }') |"
  done
  echo "$row"
done
floors=$(awk '{print $5}' "$out" | sort -n | awk '{v[n++] = $1} END {printf "%s-%s", v[0], v[n - 1]}')
echo
echo "$ROUNDS rounds on cores ${CORES[*]}; the floor (BM_MemcpyOfAMove) took $floors ns."
