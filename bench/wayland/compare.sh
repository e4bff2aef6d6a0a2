#!/usr/bin/env bash
# Zub on Wayland: `zub /s` on headless sway (wlroots, pixman renderer) at several output sizes, and
# 3840 x 2160 once more at scale 2, without and with password protection (the guardian and the
# drawing process), side by side with `deco -root` on an Xvfb of the same size: both run at once
# and are measured over the same seconds, so that the machine's load weighs on both alike; in
# rounds. For each: CPU time (the scheduler's run time of all its threads,
# /proc/PID/task/*/schedstat) as a share of one core over the run once started (after SETTLE
# seconds, start-up excluded), peak memory (VmHWM; for the lock, of each process), and the
# compositor's CPU over the run. Prints a Markdown table of the medians of the rounds (deco's
# from its runs beside the unprotected saver).
#
#   bench/wayland/compare.sh BUILD_DIR [SECONDS] [SIZES...]   (default 20 seconds each;
#                                                               sizes 640x480 1920x1080 3840x2160 3840x2160@2)
#   ROUNDS=N (default 3), SETTLE=S (default 2) in the environment.
#
# sway refuses to run as root: as root the script runs the session as the user zubwayland (made
# when missing, as the e2e tests do).
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS] [SIZES...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
SECONDS_EACH=${2:-20}
shift $(($# < 2 ? $# : 2))
SIZES=("$@")
ROUNDS=${ROUNDS:-3}
SETTLE=${SETTLE:-2}
[ ${#SIZES[@]} -gt 0 ] || SIZES=(640x480 1920x1080 3840x2160 3840x2160@2)
ZUB=$BUILD/zub
DECO=/usr/libexec/xscreensaver/deco
[ -x "$ZUB" ] || { echo "compare: no program at $ZUB" >&2; exit 2; }
[ -x "$DECO" ] || { echo "compare: no $DECO (xscreensaver-data has it)" >&2; exit 2; }
for t in sway wtype Xvfb; do command -v $t >/dev/null || { echo "compare: $t is missing" >&2; exit 2; }; done

WL_USER=zubwayland
if [ "$(id -u)" = 0 ]; then
  id "$WL_USER" >/dev/null 2>&1 || useradd -m "$WL_USER" || exit 2
  WL_UID=$(id -u "$WL_USER")
  AS=(setpriv --reuid="$WL_UID" --regid="$(id -g "$WL_UID")" --clear-groups)
else
  WL_UID=$(id -u)
  AS=()
fi
WORK=$(mktemp -d /tmp/zub-wl-compare.XXXXXX)
chmod 755 "$WORK"
mkdir -p "$WORK/run" "$WORK/windir"
chmod 700 "$WORK/run"
chown -R "$WL_UID" "$WORK"
SWAY=
PID=
XVFB=
DECO_PID=
cleanup() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null
  [ -n "$DECO_PID" ] && kill "$DECO_PID" 2>/dev/null
  [ -n "$SWAY" ] && kill -TERM -- -"$SWAY" 2>/dev/null
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Run time in nanoseconds of a process's threads together.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%d", t }'; }
cpu_of() { local t=0 p; for p in "$@"; do t=$((t + $(cpu_ns "$p"))); done; echo $t; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null; }
pct() { awk -v c="$1" -v s="$SECONDS_EACH" 'BEGIN { printf "%.2f", 100 * c / (s * 1e9) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
as_user() {
  "${AS[@]}" env -i HOME="$WORK" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$WORK/run" WAYLAND_DISPLAY=wayland-1 \
    WINDIR="$WORK/windir" LANG=C.UTF-8 "$@"
}

start_sway() { # start_sway WxH SCALE
  printf 'output HEADLESS-1 resolution %s scale %s\noutput * bg #3a6ea5 solid_color\nseat * hide_cursor 100\n' \
    "$1" "$2" >"$WORK/sway.conf"
  chown "$WL_UID" "$WORK/sway.conf"
  (cd "$WORK" && exec setsid "${AS[@]}" env -i HOME="$WORK" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$WORK/run" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$WORK/sway.conf" \
    >"$WORK/sway.log" 2>&1) &
  SWAY=$!
  for _ in $(seq 200); do [ -S "$WORK/run/wayland-1" ] && break; sleep 0.05; done
  # Up once swaybg has painted: the saver's desktop is the session's.
  sleep 1
}
stop_sway() {
  kill -TERM -- -"$SWAY" 2>/dev/null
  wait "$SWAY" 2>/dev/null
  SWAY=
}

# run_zub PROTECTED: zub /s for SECONDS_EACH once settled; sets CPU (run time of its processes
# together, ns), HWM_LIST (each process's VmHWM, MB), SWAY_CPU, and DECO_CPU (deco's over the same
# seconds).
run_zub() {
  printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=%s\r\n' "$1" >"$WORK/windir/control.ini"
  chown "$WL_UID" "$WORK/windir/control.ini"
  local s0 c0 d0 pids p
  (as_user "$ZUB" /s >"$WORK/zub.out" 2>"$WORK/zub.err") &
  PID=$!
  for _ in $(seq 100); do
    pids=$(pgrep -u "$WL_UID" -f "^$ZUB /s\$" | tr '\n' ' ')
    [ "$1" = 1 ] && [ "$(echo $pids | wc -w)" -ge 2 ] && break
    [ "$1" = 0 ] && [ -n "$pids" ] && break
    sleep 0.05
  done
  sleep "$SETTLE"
  pids=$(pgrep -u "$WL_UID" -f "^$ZUB /s\$" | tr '\n' ' ')
  s0=$(cpu_ns "$SWAY")
  d0=$(cpu_ns "$DECO_PID")
  c0=$(cpu_of $pids)
  sleep "$SECONDS_EACH"
  CPU=$(($(cpu_of $pids) - c0))
  DECO_CPU=$(($(cpu_ns "$DECO_PID") - d0))
  SWAY_CPU=$(($(cpu_ns "$SWAY") - s0))
  HWM_LIST=
  for p in $pids; do HWM_LIST="$HWM_LIST${HWM_LIST:+ + }$(mb "$(peak_kib "$p")")"; done
  if [ "$1" = 1 ]; then
    # No password is stored: a key and Enter end it.
    as_user wtype -s 100 x
    sleep 0.5
    as_user wtype -s 100 -k Return
  else
    as_user wtype -s 100 x
  fi
  for _ in $(seq 100); do [ -z "$(pgrep -u "$WL_UID" -f "^$ZUB /s\$")" ] && break; sleep 0.05; done
  wait "$PID" 2>/dev/null
  PID=
}

# start_deco WxH: deco -root on an Xvfb of that size (DECO_PID), settled; stop_deco sets DECO_HWM.
start_deco() {
  local n=150
  while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 "$1x24" -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.05; done
  DISPLAY=:$n "$DECO" -root >/dev/null 2>&1 &
  DECO_PID=$!
}
stop_deco() {
  DECO_HWM=$(mb "$(peak_kib "$DECO_PID")")
  kill "$DECO_PID" "$XVFB" 2>/dev/null
  wait "$DECO_PID" "$XVFB" 2>/dev/null
  DECO_PID=
  XVFB=
}

# The rows: for each size and program, the median of the rounds' CPU shares, the peak memory of
# the round with the median CPU, and the compositor's CPU (median).
ROWS=()
for spec in "${SIZES[@]}"; do
  size=${spec%@*}
  scale=1
  [ "$spec" != "$size" ] && scale=${spec#*@}
  label="${size/x/ x }"
  [ "$scale" != 1 ] && label="$label at scale $scale"
  declare -A cpu=() mem=() comp=()
  for round in $(seq "$ROUNDS"); do
    start_sway "$size" "$scale"
    start_deco "$size"
    run_zub 0
    cpu[z]+=" $(pct $CPU)"; mem[z$(pct $CPU)]=$HWM_LIST; comp[z]+=" $(pct $SWAY_CPU)"
    cpu[d]+=" $(pct $DECO_CPU)"
    run_zub 1
    cpu[l]+=" $(pct $CPU)"; mem[l$(pct $CPU)]=$HWM_LIST; comp[l]+=" $(pct $SWAY_CPU)"
    cpu[dl]+=" $(pct $DECO_CPU)"
    stop_deco
    mem[d]=$DECO_HWM
    stop_sway
    echo "compare: $label round $round: zub${cpu[z]}; deco beside it${cpu[d]}; locked${cpu[l]}; deco beside it${cpu[dl]}" >&2
  done
  m=$(echo "${cpu[z]}" | median)
  ROWS+=("| $label | zub /s | $m (${cpu[z]# }) | ${mem[z$m]} | $(echo "${comp[z]}" | median) |")
  m=$(echo "${cpu[l]}" | median)
  ROWS+=("| $label | zub /s, locked (guardian + drawing) | $m (${cpu[l]# }) | ${mem[l$m]} | $(echo "${comp[l]}" | median) |")
  m=$(echo "${cpu[d]}" | median)
  ROWS+=("| $label | deco -root (Xvfb), beside zub /s | $m (${cpu[d]# }) | ${mem[d]} | n/a |")
  m=$(echo "${cpu[dl]}" | median)
  ROWS+=("| $label | deco -root (Xvfb), beside the lock | $m (${cpu[dl]# }) | | n/a |")
  unset cpu mem comp
done

echo
echo "Headless sway (pixman) per size, deco -root at the same time; ${SECONDS_EACH} s a run after ${SETTLE} s of start-up, median of ${ROUNDS} rounds (each round's in brackets); CPU as % of one core; memory in MB"
echo
echo "| output | program | CPU % | peak memory (VmHWM) | compositor CPU % |"
echo "|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
