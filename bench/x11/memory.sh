#!/usr/bin/env bash
# The running saver's memory over a long run: `zub /s` on an Xvfb of its own over a painted
# desktop, and every minute its VmHWM and VmRSS with the resident kinds (anonymous, file-backed,
# shared memory) from /proc/PID/status. A saver that keeps what it needs from the first minute on
# shows the same figures to the end.
#
#   bench/x11/memory.sh BUILD_DIR [MINUTES] [WxH[@SCALE]]   (default 10 minutes at 3840x2160)
#
# Runs on a shared 15-core machine, VmHWM / VmRSS in kB at the minutes given:
#   the build before the stage's pieces, 4K, 121 minutes
#       7148/7148 (1)  7180/7180 (11-31)  7320/7192 (41)  7468/7212 (61 to the end)
#   the same, 4K at scale 2, 121 minutes
#       8556/8556 (1)  9512/8560 (11)  9776/8568 (31)  9932/8564 (91 to the end): the peaks are a
#       frame across both edges of the screen built as device pictures of 484 kB
#   today, 4K at scale 2, 15 minutes
#       8128/8128 (1)  8176/8176 (2-5)  8192/8192 (6)  8216/8216 (7-15)
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [MINUTES] [WxH[@SCALE]]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
MINUTES=${2:-10}
SPEC=${3:-3840x2160}
SIZE=${SPEC%@*} SCALE=1
[ "$SPEC" != "$SIZE" ] && SCALE=${SPEC#*@}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
for t in Xvfb xdotool xrdb cc; do command -v $t >/dev/null || { echo "memory: $t is missing" >&2; exit 2; }; done
. "$SRC/tests/display.sh" # free_display, wait_display

WORK=$(mktemp -d /tmp/zub-memory.XXXXXX)
cc -std=c11 -D_DEFAULT_SOURCE -O2 "$SRC/tests/e2e/zubx.c" "$SRC/tests/e2e/zubpic.c" -o "$WORK/zubx" -lXext -lX11 || exit 2
mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"
XVFB= PID=
trap '[ -n "$PID" ] && kill $PID 2>/dev/null; [ -n "$XVFB" ] && kill $XVFB 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"' EXIT

n=$(free_display 150)
Xvfb :$n -screen 0 "${SIZE}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=:$n
wait_display $DISPLAY || { echo "memory: no server on $DISPLAY" >&2; exit 1; }
xrdb -merge <<<"Xft.dpi: $((96 * SCALE))"
"$WORK/zubx" paint "$WORK/root.ppm" || exit 1
xdotool mousemove 100 100
WINDIR=$WORK/windir "$BUILD/zub" /s >/dev/null 2>&1 &
PID=$!
START=$(date +%s)
echo "zub /s at $SPEC, every minute (kB): minute VmHWM VmRSS RssAnon RssFile RssShmem"
for ((m = 0; m <= MINUTES; ++m)); do
  # Each sample on its minute since the start, however long the one before took.
  while [ $(($(date +%s) - START)) -lt $((m * 60)) ]; do sleep 1; done
  kill -0 $PID 2>/dev/null || { echo "memory: zub ended" >&2; exit 1; }
  echo "$m $(awk '/^(VmHWM|VmRSS|RssAnon|RssFile|RssShmem):/ {printf "%s ", $2}' /proc/$PID/status)"
done
