#!/usr/bin/env bash
# Zub next to an xscreensaver hack on the same virtual display: `zub /s` and `deco -root`, each
# for a while on one 640 x 480 Xvfb over the same painted desktop. Prints a small table: CPU time
# (utime + stime from /proc), peak memory (VmHWM), the time from start to the first changed frame
# (for zub: the first frame with the bird), and for zub the bytes pushed to the X server per tick
# next to the bird's union rectangle (the backend counts them: ZUB_STATS=1).
#
#   bench/x11/compare.sh BUILD_DIR [SECONDS]      (default 20 seconds each)
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
SECONDS_EACH=${2:-20}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
ZUB=$BUILD/zub
DECO=/usr/libexec/xscreensaver/deco
[ -x "$ZUB" ] || { echo "compare: no program at $ZUB" >&2; exit 2; }

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v cc >/dev/null || missing+=(gcc)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
[ -x "$DECO" ] || missing+=(xscreensaver-data)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "compare: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
for t in Xvfb xdotool cc "$DECO"; do
  command -v "$t" >/dev/null || { echo "compare: $t is missing (run as root to install it)" >&2; exit 2; }
done

WORK=$(mktemp -d /tmp/zub-compare.XXXXXX)
ZUBX=$WORK/zubx
cc -std=c11 -D_DEFAULT_SOURCE -O2 "$SRC/tests/e2e/zubx.c" -o "$ZUBX" -lX11 || exit 2

n=90
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
Xvfb :$n -screen 0 640x480x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
export DISPLAY=:$n
PID=
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null
  kill $XVFB 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && "$ZUBX" shot /dev/null 2>/dev/null && break; sleep 0.1; done

HZ=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# measure NAME CMD...: runs it over the painted desktop; sets FIRST_MS, CPU_S, HWM_KIB.
measure() {
  local name=$1
  shift
  "$ZUBX" paint "$WORK/root.ppm" || exit 2
  "$ZUBX" firstchange "$WORK/root.ppm" 10000 >"$WORK/$name.first" &
  local watcher=$!
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  PID=$!
  local start
  start=$(date +%s.%N)
  wait $watcher
  FIRST_MS=$(cat "$WORK/$name.first")
  # Up to the end of the run, then the figures just before it ends.
  local left
  left=$(awk -v s="$start" -v n="$(date +%s.%N)" -v d="$SECONDS_EACH" 'BEGIN { l = d - (n - s); print (l > 0 ? l : 0) }')
  sleep "$left"
  if ! kill -0 $PID 2>/dev/null; then
    echo "compare: $name ended early:" >&2
    head -5 "$WORK/$name.err" >&2
    exit 1
  fi
  CPU_S=$(awk -v t="$(cpu_ticks $PID)" -v hz="$HZ" 'BEGIN { printf "%.2f", t / hz }')
  HWM_KIB=$(peak_kib $PID)
}

# --- zub /s: the desktop stays, the bird walks over it ---------------------------------------
mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"
xdotool mousemove 320 240
WINDIR=$WORK/windir ZUB_STATS=1 measure zub "$ZUB" /s
ZUB_FIRST=$FIRST_MS ZUB_CPU=$CPU_S ZUB_HWM=$HWM_KIB
xdotool key x
for _ in $(seq 100); do kill -0 $PID 2>/dev/null || break; sleep 0.05; done
wait $PID 2>/dev/null
PID=
STATS=$(grep 'x11 stats' "$WORK/zub.err")
stat() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$STATS"; }
ZUB_FRAMES=$(stat frames)
ZUB_TICKS=$(stat tick-frames)
ZUB_PER_TICK=$(stat bytes-per-tick)
ZUB_MEDIAN=$(stat median-bytes-per-tick)
ZUB_UNION=$(stat union-bytes-per-tick)
ZUB_SHM=$(stat shm)

# --- deco -root ------------------------------------------------------------------------------
measure deco "$DECO" -root
DECO_FIRST=$FIRST_MS DECO_CPU=$CPU_S DECO_HWM=$HWM_KIB
kill $PID 2>/dev/null
wait $PID 2>/dev/null
PID=

pct() { awk -v c="$1" -v s="$SECONDS_EACH" 'BEGIN { printf "%.2f", 100 * c / s }'; }
# The bird's box is 64 x 64 and moves at most 3 across and 2 up or down: its old and new places
# together are at most 67 x 66 pixels of 4 bytes.
BIRD_UNION=$((67 * 66 * 4))

echo
echo "Zub and deco on one 640 x 480 Xvfb, ${SECONDS_EACH} s each"
printf '%-44s %16s %16s\n' "" "zub /s" "deco -root"
printf '%-44s %16s %16s\n' "CPU time, utime + stime (s)" "$ZUB_CPU" "$DECO_CPU"
printf '%-44s %16s %16s\n' "CPU (% of one core)" "$(pct "$ZUB_CPU")" "$(pct "$DECO_CPU")"
printf '%-44s %16s %16s\n' "peak memory, VmHWM (KiB)" "$ZUB_HWM" "$DECO_HWM"
printf '%-44s %16s %16s\n' "start to first changed frame (ms)" "$ZUB_FIRST" "$DECO_FIRST"
printf '%-44s %16s %16s\n' "frames pushed (all / ticks)" "${ZUB_FRAMES:-?} / ${ZUB_TICKS:-?}" "n/a"
printf '%-44s %16s %16s\n' "bytes pushed per tick (mean / median)" "${ZUB_PER_TICK:-?} / ${ZUB_MEDIAN:-?}" "n/a"
printf '%-44s %16s %16s\n' "  union of each tick's changed rectangles" "${ZUB_UNION:-?}" "n/a"
printf '%-44s %16s %16s\n' "  the bird's largest union (67 x 66 x 4)" "$BIRD_UNION" "n/a"
printf '%-44s %16s %16s\n' "shared memory (MIT-SHM)" "${ZUB_SHM:-?}" "n/a"
