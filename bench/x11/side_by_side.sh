#!/usr/bin/env bash
# Programs' CPU side by side: every program at once, each on an Xvfb of its own of the same size and
# scale, over the same seconds, so that the machine's slow and fast phases fall on all of them
# alike (run one after another, this VM's noise between processes is larger than the differences).
# CPU is read in nanoseconds (/proc/PID/schedstat) from one second after the start, for each program
# and for its X server. Several rounds; prints each round and the medians, in ms over the run.
#
#   bench/x11/side_by_side.sh [-s WxH] [-d SCALE] [-t SECONDS] [-r ROUNDS] LABEL=COMMAND...
#   e.g. bench/x11/side_by_side.sh -s 3840x2160 -d 2 zub="build/zub /s" deco="/usr/libexec/xscreensaver/deco -root"
set -u

SIZE=3840x2160 SCALE=1 SECS=30 ROUNDS=3
while getopts s:d:t:r: o; do
  case $o in
  s) SIZE=$OPTARG ;;
  d) SCALE=$OPTARG ;;
  t) SECS=$OPTARG ;;
  r) ROUNDS=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  echo "usage: $0 [-s WxH] [-d SCALE] [-t SECONDS] [-r ROUNDS] LABEL=COMMAND..." >&2
  exit 2
fi
for t in Xvfb xdotool xrdb; do command -v $t >/dev/null || { echo "side_by_side: $t is missing" >&2; exit 2; }; done
. "$(dirname "$0")/../../tests/display.sh" # free_display, wait_display

WORK=$(mktemp -d /tmp/zub-side.XXXXXX)
mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"
SERVERS=() PIDS=()
stop() {
  [ ${#PIDS[@]} -gt 0 ] && kill "${PIDS[@]}" 2>/dev/null
  sleep 0.3
  [ ${#SERVERS[@]} -gt 0 ] && kill "${SERVERS[@]}" 2>/dev/null
  wait 2>/dev/null
  SERVERS=() PIDS=()
}
trap 'stop; rm -rf "$WORK"' EXIT
ns() { awk '{print $1}' "/proc/$1/schedstat" 2>/dev/null || echo 0; }

for ((round = 1; round <= ROUNDS; ++round)); do
  n=150 i=0 DISPLAYS=()
  for spec in "$@"; do # servers first, so that no program starts before the others' screens exist
    n=$(free_display $n)
    Xvfb :$n -screen 0 "${SIZE}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    SERVERS+=($!)
    DISPLAYS+=(:$n)
    n=$((n + 1))
  done
  for d in "${DISPLAYS[@]}"; do wait_display "$d" || { echo "side_by_side: no server on $d" >&2; exit 1; }; done
  for spec in "$@"; do
    DISPLAY=${DISPLAYS[$i]} xrdb -merge <<<"Xft.dpi: $((96 * SCALE))"
    DISPLAY=${DISPLAYS[$i]} xdotool mousemove 100 100
    # shellcheck disable=SC2086 # the command's words
    DISPLAY=${DISPLAYS[$i]} WINDIR=$WORK/windir ${spec#*=} >/dev/null 2>&1 &
    PIDS+=($!)
    i=$((i + 1))
  done
  sleep 1
  before=() xbefore=()
  for i in "${!PIDS[@]}"; do before[$i]=$(ns "${PIDS[$i]}") xbefore[$i]=$(ns "${SERVERS[$i]}"); done
  sleep "$SECS"
  line="round $round:"
  for i in "${!PIDS[@]}"; do
    spec=${*:$((i + 1)):1}
    kill -0 "${PIDS[$i]}" 2>/dev/null || { echo "side_by_side: ${spec%%=*} ended early" >&2; exit 1; }
    ms=$((($(ns "${PIDS[$i]}") - before[i]) / 1000000)) xms=$((($(ns "${SERVERS[$i]}") - xbefore[i]) / 1000000))
    line+=" ${spec%%=*} $ms (X $xms)"
    echo "${spec%%=*} $ms $xms" >>"$WORK/all"
  done
  echo "$line"
  stop
done
echo "medians over $ROUNDS rounds of $SECS s at $SIZE, scale $SCALE (ms of CPU; the program, then its X server):"
for spec in "$@"; do
  label=${spec%%=*}
  med() { awk -v l="$label" -v c="$1" '$1 == l {print $c}' "$WORK/all" | sort -n | awk '{v[n++] = $1} END {print n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2}'; }
  echo "  $label: $(med 2) (X $(med 3))"
done
