#!/usr/bin/env bash
# Zub next to xscreensaver hacks on the same virtual display, at several screen sizes: `zub /s`,
# `zub /c`, `deco -root`, `slidescreen -root` and `decayscreen -root` (when installed; Debian's
# xscreensaver-data-extra), each for a while on one Xvfb per size over the same painted desktop, and
# 3840 x 2160 once more at scale 2 (Xft.dpi 192). For each: CPU time (utime + stime from /proc),
# peak memory (VmHWM), the X server's CPU and memory growth over the run (VmRSS), and the time from
# start to the first changed frame. Prints a Markdown table.
#
#   bench/x11/compare.sh BUILD_DIR [SECONDS] [SIZES...]   (default 20 seconds each;
#                                                          sizes 640x480 1920x1080 3840x2160 3840x2160@2)
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS] [SIZES...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
SECONDS_EACH=${2:-20}
shift $(($# < 2 ? $# : 2))
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(640x480 1920x1080 3840x2160 3840x2160@2)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
ZUB=$BUILD/zub
HACKS=/usr/libexec/xscreensaver
DECO=$HACKS/deco
[ -x "$ZUB" ] || { echo "compare: no program at $ZUB" >&2; exit 2; }

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v xrdb >/dev/null || missing+=(x11-xserver-utils)
command -v cc >/dev/null || missing+=(gcc)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
[ -e /usr/include/X11/extensions/XShm.h ] || missing+=(libxext-dev) # zubx reads the screen through shared memory
[ -x "$DECO" ] || missing+=(xscreensaver-data)
[ -x "$HACKS/decayscreen" ] || missing+=(xscreensaver-data-extra)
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
cc -std=c11 -D_DEFAULT_SOURCE -O2 "$SRC/tests/e2e/zubx.c" "$SRC/tests/e2e/zubpic.c" -o "$ZUBX" -lXext -lX11 || exit 2

XVFB=
PID=
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

HZ=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null; }

# start_display SIZE SCALE: one Xvfb of that size, Xft.dpi set for the scale.
start_display() {
  local n=90
  while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 "$1x24" -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  export DISPLAY=:$n
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && "$ZUBX" shot /dev/null 2>/dev/null && break; sleep 0.1; done
  echo "Xft.dpi: $((96 * $2))" | xrdb -merge
}

# measure NAME CMD...: runs it over the painted desktop for SECONDS_EACH; sets FIRST_MS, CPU_S,
# HWM_KIB, X_CPU_S, X_KIB (the server's growth).
measure() {
  local name=$1
  shift
  "$ZUBX" paint "$WORK/root.ppm" || exit 2
  "$ZUBX" firstchange "$WORK/root.ppm" 10000 >"$WORK/$name.first" &
  local watcher=$!
  local xcpu0 xrss0
  xcpu0=$(cpu_ticks $XVFB)
  xrss0=$(rss_kib $XVFB)
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  PID=$!
  local start
  start=$(date +%s.%N)
  wait $watcher
  FIRST_MS=$(cat "$WORK/$name.first")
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
  X_CPU_S=$(awk -v a="$xcpu0" -v b="$(cpu_ticks $XVFB)" -v hz="$HZ" 'BEGIN { printf "%.2f", (b - a) / hz }')
  X_KIB=$(($(rss_kib $XVFB) - xrss0))
}

end_run() {
  kill $PID 2>/dev/null
  wait $PID 2>/dev/null
  PID=
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
pct() { awk -v c="$1" -v s="$SECONDS_EACH" 'BEGIN { printf "%.1f", 100 * c / s }'; }
ROWS=()
MAPPED=()
row() { # row SIZE PROGRAM: one table row from the last measure
  ROWS+=("| $1 | $2 | $(pct "$CPU_S") | $(mb "$HWM_KIB") | $(pct "$X_CPU_S") | $(mb "$X_KIB") | $FIRST_MS |")
}

mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"
for spec in "${SIZES[@]}"; do
  size=${spec%@*}
  scale=1
  [ "$spec" != "$size" ] && scale=${spec#*@}
  label="${size/x/ x }"
  [ "$scale" != 1 ] && label="$label at scale $scale"
  start_display "$size" "$scale"
  w=${size%x*}
  h=${size#*x}
  xdotool mousemove $((w / 2)) $((h / 2))
  WINDIR=$WORK/windir ZUB_STATS=1 measure zub "$ZUB" /s
  row "$label" "zub /s"
  xdotool key x
  for _ in $(seq 100); do kill -0 $PID 2>/dev/null || break; sleep 0.05; done
  wait $PID 2>/dev/null
  PID=
  # The saver's own count: from its window's map to its first frame of the bird.
  MAPPED+=("$label: $(sed -n 's/.*first-partial-frame-after-map-ms=\([0-9.-]*\).*/\1/p' "$WORK/zub.err") ms")
  WINDIR=$WORK/windir measure zubc "$ZUB" /c
  FIRST_MS=n/a
  row "$label" "zub /c"
  end_run
  for hack in deco slidescreen decayscreen; do
    [ -x "$HACKS/$hack" ] || continue
    measure "$hack" "$HACKS/$hack" -root
    row "$label" "$hack -root"
    end_run
  done
  kill $XVFB 2>/dev/null
  wait $XVFB 2>/dev/null
  XVFB=
done

echo
echo "One Xvfb per size, ${SECONDS_EACH} s each; CPU as % of one core; memory in MB"
echo
echo "| screen | program | CPU % | peak memory (VmHWM) | X server CPU % | X server growth | first changed frame (ms) |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
echo
echo "zub /s, from its window's map to the first bird frame (ZUB_STATS):"
printf -- '- %s\n' "${MAPPED[@]}"
