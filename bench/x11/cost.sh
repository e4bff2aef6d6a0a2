#!/usr/bin/env bash
# What the running saver costs beside `deco -root` and a floor: bench/x11/floor.c, the least a
# saver of this kind does on X (a server copy of the desktop under a cover, the grabs, and at
# 18.2 Hz the old 64 x 64 box put back and the new one drawn: two requests a tick). Each program
# runs on an Xvfb of its own (depth 24) over the same painted desktop, in rounds:
#   at once      N programs at the same time (zub, deco, floor, zub, ... : -j, default 10), so that
#                the machine's slow and fast phases fall on all of them alike;
#   one at a time  each alone, in an order turned round each round.
# CPU is that of the whole process tree (every task's /proc/PID/task/TID/schedstat, in ns) and of
# its X server, from 2 s after the start over SECONDS; ratios are taken inside each round (with
# several copies of a program at once, their median) and shown as median (min-max) over the rounds.
# VmHWM is the program's own at the end of its run. Last, the first key's time to the desktop
# coming back (bench/x11/keyback.c: from an XTEST key to the cover's unmap), for zub and the floor,
# one at a time after 3 s of running. Compare figures only within one run: the machine is shared.
#
#   bench/x11/cost.sh [-t SECONDS] [-r ROUNDS] [-j N] [-k KEYS] [-p LABEL=COMMAND]... BUILD_DIR [SIZES...]
#   sizes WxH or WxH@SCALE (Xft.dpi 96 x SCALE; only zub follows it), default
#   640x480 1920x1080 3840x2160 3840x2160@2; -p adds a program to every round (e.g. another build).
#
# One run (`bench/x11/cost.sh -t 20 -r 3 -j 10 -k 5 build`) on a 15-core machine shared with six
# other builds and tests; ratios median (min-max) of 3 rounds, the first key's time median of 5:
#   screen        design         zub/deco     zub/floor    zub/floor + X  VmHWM zub/floor/deco  first key
#   640 x 480     ten at once    0.95 (0.90-0.96)  2.09 (1.93-2.24)  1.61  6.7 / 2.5 / 4.6 MB
#                 one at a time  0.95 (0.86-1.01)  1.84 (1.75-2.10)  1.38  6.8 / 2.6 / 4.5 MB  zub 0.47, floor 0.26 ms
#   1920 x 1080   ten at once    0.85 (0.84-0.92)  1.88 (1.75-1.91)  1.56  6.7 / 2.5 / 4.5 MB
#                 one at a time  0.78 (0.62-0.86)  1.81 (1.78-2.33)  1.48  6.7 / 2.5 / 4.6 MB  zub 0.47, floor 0.24 ms
#   3840 x 2160   ten at once    0.95 (0.92-1.08)  2.04 (2.00-2.38)  1.59  6.7 / 2.6 / 4.6 MB
#                 one at a time  0.94 (0.82-0.98)  2.11 (1.41-2.29)  1.64  6.7 / 2.5 / 4.6 MB  zub 0.44, floor 0.27 ms
#   4K, scale 2   ten at once    1.12 (1.09-1.12)  2.41 (2.26-2.45)  1.67  7.9 / 2.6 / 4.6 MB
#                 one at a time  1.10 (0.91-1.27)  2.38 (1.97-2.68)  1.77  7.9 / 2.6 / 4.6 MB  zub 0.40, floor 0.18 ms
# A tick costs zub some 80-110 us of CPU here, the floor some 40-50 us.
set -u

SECS=30 ROUNDS=3 AT_ONCE=10 KEYS=5 EXTRA=()
while getopts t:r:j:k:p: o; do
  case $o in
  t) SECS=$OPTARG ;;
  r) ROUNDS=$OPTARG ;;
  j) AT_ONCE=$OPTARG ;;
  k) KEYS=$OPTARG ;;
  p) EXTRA+=("$OPTARG") ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  echo "usage: $0 [-t SECONDS] [-r ROUNDS] [-j N] [-k KEYS] [-p LABEL=COMMAND]... BUILD_DIR [SIZES...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(640x480 1920x1080 3840x2160 3840x2160@2)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
DECO=/usr/libexec/xscreensaver/deco
[ -x "$BUILD/zub" ] || { echo "cost: no program at $BUILD/zub" >&2; exit 2; }

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xrdb >/dev/null || missing+=(x11-xserver-utils)
command -v cc >/dev/null || missing+=(gcc)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
[ -e /usr/include/X11/extensions/XShm.h ] || missing+=(libxext-dev)
[ -e /usr/include/X11/extensions/XTest.h ] || missing+=(libxtst-dev)
[ -x "$DECO" ] || missing+=(xscreensaver-data)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "cost: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
for t in Xvfb xdotool xrdb cc "$DECO"; do
  command -v "$t" >/dev/null || { echo "cost: $t is missing (run as root to install it)" >&2; exit 2; }
done
. "$SRC/tests/display.sh" # free_display, wait_display

WORK=$(mktemp -d /tmp/zub-cost.XXXXXX)
cc -std=c11 -D_DEFAULT_SOURCE -O2 "$SRC/tests/e2e/zubx.c" "$SRC/tests/e2e/zubpic.c" -o "$WORK/zubx" -lXext -lX11 &&
  cc -std=c11 -O2 "$SRC/bench/x11/floor.c" -o "$WORK/floor" -lX11 &&
  cc -std=c11 -O2 "$SRC/bench/x11/keyback.c" -o "$WORK/keyback" -lXtst -lX11 || exit 2
mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"
PROGRAMS=("zub=$BUILD/zub /s" "deco=$DECO -root" "floor=$WORK/floor" "${EXTRA[@]}")
LABELS=()
for p in "${PROGRAMS[@]}"; do LABELS+=("${p%%=*}"); done

SERVERS=() PIDS=()
stop() {
  [ ${#PIDS[@]} -gt 0 ] && kill "${PIDS[@]}" 2>/dev/null
  [ ${#PIDS[@]} -gt 0 ] && wait "${PIDS[@]}" 2>/dev/null
  [ ${#SERVERS[@]} -gt 0 ] && kill "${SERVERS[@]}" 2>/dev/null
  [ ${#SERVERS[@]} -gt 0 ] && wait "${SERVERS[@]}" 2>/dev/null
  SERVERS=() PIDS=()
}
trap 'stop; rm -rf "$WORK"' EXIT

# The process and its descendants, each task's CPU in ns.
tree() {
  local p=$1 c
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
tree_ns() {
  local sum=0 p t
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*/schedstat; do
      [ -r "$t" ] && read -r ns _ <"$t" && sum=$((sum + ns))
    done
  done
  echo $sum
}
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# start_servers COUNT SIZE SCALE: that many painted Xvfb screens; DISPLAYS holds their names.
start_servers() {
  local n=150 i
  DISPLAYS=()
  for ((i = 0; i < $1; ++i)); do
    n=$(free_display $n)
    Xvfb :$n -screen 0 "$2x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    SERVERS+=($!)
    DISPLAYS+=(:$n)
    n=$((n + 1))
  done
  for d in "${DISPLAYS[@]}"; do
    wait_display "$d" || { echo "cost: no server on $d" >&2; exit 1; }
    DISPLAY=$d xrdb -merge <<<"Xft.dpi: $((96 * $3))"
    DISPLAY=$d "$WORK/zubx" paint "$WORK/root.ppm" || exit 1
    DISPLAY=$d xdotool mousemove 100 100
  done
}

# run_set SIZE SCALE ROUND PROGRAM_INDEX...: those programs at once; appends
# "ROUND LABEL CPU_US X_US HWM_KIB" per program to $WORK/rows.
run_set() {
  local size=$1 scale=$2 round=$3 i k
  shift 3
  start_servers $# "$size" "$scale"
  i=0
  for k in "$@"; do
    local spec=${PROGRAMS[$k]}
    # shellcheck disable=SC2086 # the command's words
    DISPLAY=${DISPLAYS[$i]} WINDIR=$WORK/windir ${spec#*=} >/dev/null 2>&1 &
    PIDS+=($!)
    i=$((i + 1))
  done
  sleep 2 # past the start: the steady state is measured
  local before=() xbefore=()
  for i in "${!PIDS[@]}"; do before[$i]=$(tree_ns "${PIDS[$i]}") xbefore[$i]=$(tree_ns "${SERVERS[$i]}"); done
  sleep "$SECS"
  i=0
  for k in "$@"; do
    local label=${LABELS[$k]} pid=${PIDS[$i]}
    kill -0 "$pid" 2>/dev/null || { echo "cost: $label ended early" >&2; exit 1; }
    echo "$round $label $((($(tree_ns "$pid") - before[i]) / 1000)) $((($(tree_ns "${SERVERS[$i]}") - xbefore[i]) / 1000)) $(hwm_kib "$pid")" >>"$WORK/rows"
    i=$((i + 1))
  done
  stop
}

# stats FILE: "median (min-max)" of the numbers in FILE, one a line.
stats() {
  sort -g "$1" | awk '{v[n++] = $1} END { if (!n) { print "-"; exit }
    m = n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
    printf (n > 1 ? "%.2f (%.2f-%.2f)" : "%.2f"), m, v[0], v[n - 1] }'
}
# med_of ROUND LABEL COLUMN: the median of that column over the copies of LABEL in ROUND.
med_of() {
  awk -v r="$1" -v l="$2" -v c="$3" '$1 == r && $2 == l {print $c}' "$WORK/rows" | sort -g |
    awk '{v[n++] = $1} END { if (n) print (n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) }'
}
# ratios DESIGN: per round zub/deco, zub/floor, (zub + X)/(floor + X) into files; prints the table row.
ratios() {
  local r
  : >"$WORK/r1"
  : >"$WORK/r2"
  : >"$WORK/r3"
  for ((r = 1; r <= ROUNDS; ++r)); do
    local z d f zx fx
    z=$(med_of $r zub 3) d=$(med_of $r deco 3) f=$(med_of $r floor 3) zx=$(med_of $r zub 4) fx=$(med_of $r floor 4)
    awk -v a="$z" -v b="$d" 'BEGIN { if (b > 0) print a / b }' >>"$WORK/r1"
    awk -v a="$z" -v b="$f" 'BEGIN { if (b > 0) print a / b }' >>"$WORK/r2"
    awk -v a="$z" -v b="$f" -v x="$zx" -v y="$fx" 'BEGIN { if (b + y > 0) print (a + x) / (b + y) }' >>"$WORK/r3"
  done
  echo "$(stats "$WORK/r1") | $(stats "$WORK/r2") | $(stats "$WORK/r3")"
}
mb_of() { awk -v l="$1" '$2 == l {print $5}' "$WORK/rows" | sort -g | awk '{v[n++] = $1} END { if (n) printf "%.1f", v[int((n - 1) / 2)] / 1024 }'; }

TABLE=()
for spec in "${SIZES[@]}"; do
  size=${spec%@*} scale=1
  [ "$spec" != "$size" ] && scale=${spec#*@}
  label="${size/x/ x }"
  [ "$scale" != 1 ] && label="$label at scale $scale"
  : >"$WORK/rows"
  echo "== $label"
  # N at once: the programs in turn until there are N.
  for ((round = 1; round <= ROUNDS; ++round)); do
    set_=()
    for ((i = 0; i < AT_ONCE; ++i)); do set_+=($((i % ${#PROGRAMS[@]}))); done
    run_set "$size" "$scale" $round "${set_[@]}"
    echo "  $AT_ONCE at once, round $round (label CPU-µs X-µs VmHWM-KiB):" $(awk -v r=$round '$1 == r {printf " %s %s %s %s;", $2, $3, $4, $5}' "$WORK/rows")
  done
  TABLE+=("| $label | $AT_ONCE at once | $(ratios) | $(mb_of zub) / $(mb_of floor) / $(mb_of deco) MB |")
  mv "$WORK/rows" "$WORK/rows.at-once"
  : >"$WORK/rows"
  for ((round = 1; round <= ROUNDS; ++round)); do
    for ((j = 0; j < ${#PROGRAMS[@]}; ++j)); do run_set "$size" "$scale" $round $(((j + round) % ${#PROGRAMS[@]})); done
    echo "  one at a time, round $round:" $(awk -v r=$round '$1 == r {printf " %s %s %s %s;", $2, $3, $4, $5}' "$WORK/rows")
  done
  TABLE+=("| $label | one at a time | $(ratios) | $(mb_of zub) / $(mb_of floor) / $(mb_of deco) MB |")
  # The first key to the desktop back, one program at a time.
  keys=()
  for k in 0 2; do
    : >"$WORK/keys"
    for ((i = 0; i < KEYS; ++i)); do
      start_servers 1 "$size" "$scale"
      spec=${PROGRAMS[$k]}
      # shellcheck disable=SC2086
      DISPLAY=${DISPLAYS[0]} WINDIR=$WORK/windir ${spec#*=} >/dev/null 2>&1 &
      PIDS+=($!)
      DISPLAY=${DISPLAYS[0]} "$WORK/keyback" 3000 >>"$WORK/keys" || exit 1
      wait "${PIDS[0]}" 2>/dev/null
      PIDS=()
      stop
    done
    keys+=("${LABELS[$k]} $(stats "$WORK/keys") ms")
    echo "  first key to the desktop, ${LABELS[$k]}:" $(cat "$WORK/keys")
  done
  TABLE+=("| $label | first key to the desktop | ${keys[0]}; ${keys[1]} | | | |")
done

echo
echo "$SECS s a round, $ROUNDS rounds; median (min-max) of the rounds' ratios; client CPU of the process tree"
echo
echo "| screen | design | zub/deco client CPU | zub/floor client CPU | zub/floor client + X server | VmHWM zub / floor / deco |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${TABLE[@]}"
