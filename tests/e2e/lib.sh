# Shared helpers of the end-to-end tests, sourced by run.sh before the areas' files. They use
# BUILD, SRC, ZUB, WORK and ZUBX, which run.sh sets.

# --- The display -----------------------------------------------------------------------------
# free_display, wait_display, find_window
. "$SRC/tests/display.sh"

# build_zubx: the tests' eyes and hands on X (zubx.c, with the pictures it shares with zubwl) into
# $ZUBX.
build_zubx() {
  cc -std=c11 -D_DEFAULT_SOURCE -O2 -Wall "$SRC/tests/e2e/zubx.c" "$SRC/tests/e2e/zubpic.c" -o "$ZUBX" -lXext -lX11
}

start_xvfb() { # start_xvfb FIRST_NUMBER [SIZE [XVFB ARGS...]] -> sets XVFB_PID, XVFB_DISPLAY
  # SIZE: WxH (at depth 24) or WxHxDEPTH
  local n size=${2:-640x480}
  n=$(free_display "$1")
  shift $(($# < 2 ? $# : 2))
  case $size in *x*x*) ;; *) size=${size}x24 ;; esac
  Xvfb :$n -screen 0 "$size" "$@" -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 &
  XVFB_PID=$!
  XVFB_DISPLAY=:$n
  for _ in $(seq 100); do
    if DISPLAY=$XVFB_DISPLAY "$ZUBX" diff black >/dev/null 2>&1 || [ $? = 1 ]; then
      if [ -e /tmp/.X11-unix/X$n ]; then return 0; fi
    fi
    sleep 0.1
  done
  echo "e2e: Xvfb did not start" >&2
  return 1
}
# Screens of other sizes, depths and window managers, one test at a time (the matrix of
# desktop.sh): start_screen WxHxD [wm] [XVFB OPTION...] starts one (with openbox for "wm") and
# points DISPLAY at it; stop_screen ends it. SCREEN_PIDS holds what runs.
SCREEN_PIDS=()
SCREEN_DISPLAY=
start_screen() {
  local geometry=$1 wm=${2:-} n
  shift
  [ $# -gt 0 ] && shift
  n=$(free_display 160)
  Xvfb :$n -screen 0 "$geometry" -nolisten tcp -noreset "$@" >"$WORK/xvfb-$n.log" 2>&1 &
  SCREEN_PIDS+=($!)
  SCREEN_DISPLAY=:$n
  wait_display $SCREEN_DISPLAY || { fail "Xvfb $geometry did not start"; return 1; }
  export DISPLAY=$SCREEN_DISPLAY
  if [ "$wm" = wm ]; then
    command -v openbox >/dev/null || { fail "openbox is missing"; return 1; }
    openbox_up "$WORK/$T/openbox.log"
    SCREEN_PIDS+=($OPENBOX_PID)
  fi
}
# openbox_up LOG: openbox on $DISPLAY (OPENBOX_PID its pid), waited for until it manages the
# windows mapped from now on (its check window is there), or until it has ended.
openbox_up() {
  openbox --sm-disable >"$1" 2>&1 &
  OPENBOX_PID=$!
  for _ in $(seq 100); do
    xdotool search --name '^Openbox$' >/dev/null 2>&1 && return 0
    kill -0 "$OPENBOX_PID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop_screen() {
  local p
  stop_zub
  for p in "${SCREEN_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${SCREEN_PIDS[@]}"; do wait "$p" 2>/dev/null; done
  SCREEN_PIDS=()
  export DISPLAY=$MAIN_DISPLAY
}
# on_screen WxHxD WM FUNCTION ARGS...: FUNCTION on a fresh screen, with openbox when WM is "wm"
# (else "-"); the screen goes when FUNCTION returns, and its status is the result.
on_screen() {
  local geometry=$1 wm=$2 ok
  shift 2
  start_screen "$geometry" "$wm" || { stop_screen; return 1; }
  "$@"
  ok=$?
  stop_screen
  return $ok
}

cleanup() {
  [ -n "${ZPID:-}" ] && kill "$ZPID" 2>/dev/null
  for p in "${SCREEN_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${WM_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  kill "$MAIN_XVFB" 2>/dev/null
  wait 2>/dev/null
  if [ "${ZUB_E2E_KEEP:-0}" = 1 ]; then echo "e2e: work folder $WORK"; else rm -rf "$WORK"; fi
}

# --- Helpers ---------------------------------------------------------------------------------
PASSED=()
FAILED=()
ZPID=
T=

# A fresh Windows folder for the settings; $1: the control.ini to start with (none: no file).
fresh_windir() {
  WINDIR=$WORK/$T/windir
  rm -rf "$WORK/$T"
  mkdir -p "$WINDIR"
  export WINDIR
  if [ $# -gt 0 ]; then printf '%b' "$1" >"$WINDIR/control.ini"; fi
}

# Sets ENCODED to "secret" as the configuration dialog stores it: what the Set Password test saw,
# or that test run now, so that a test that needs it also runs alone.
need_encoded() {
  [ -n "${ENCODED:-}" ] || ENCODED=$(cat "$WORK/encoded.txt" 2>/dev/null)
  [ -n "$ENCODED" ] && return 0
  test_config_set_password_stores_its_encoded_form && [ -n "$ENCODED" ]
}

start_zub() { # start_zub ARGS...: the program in the background, ZPID its pid
  (cd "$WORK/$T" && exec "$ZUB" "$@" >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}

running() { [ -n "$ZPID" ] && kill -0 "$ZPID" 2>/dev/null; }

# Waits up to $1 seconds for the program to end; sets RC to its exit code, or "timeout" (and
# kills it). Not in a subshell: only this shell can collect its child's status.
RC=
wait_exit() {
  local i
  for i in $(seq $(($1 * 20))); do
    if ! running; then
      wait "$ZPID"
      RC=$?
      ZPID=
      return
    fi
    sleep 0.05
  done
  kill "$ZPID" 2>/dev/null
  wait "$ZPID" 2>/dev/null
  ZPID=
  RC=timeout
}

stop_zub() {
  if running; then
    kill "$ZPID" 2>/dev/null
    wait "$ZPID" 2>/dev/null
  fi
  ZPID=
}

ini_value() { # ini_value FILE SECTION KEY
  awk -v s="[$2]" -v k="$3" '
    { sub(/\r$/, "") }
    /^\[/ { in_s = (tolower($0) == tolower(s)) ; next }
    in_s { split($0, kv, "="); key = kv[1]; gsub(/^[ \t]+|[ \t\r]+$/, "", key)
           if (tolower(key) == tolower(k)) { sub(/^[^=]*=/, ""); sub(/\r$/, ""); print; exit } }' "$1" 2>/dev/null
}

WHY=
fail() { WHY="$*"; return 1; }
# A test that cannot run on this machine says why and returns 0; it is reported as SKIP.
SKIP_WHY=
SKIPPED=()
skip() { SKIP_WHY="$*"; }

run_test() {
  T=$1
  WHY=
  SKIP_WHY=
  export DISPLAY=$MAIN_DISPLAY
  xdotool mousemove 320 240 >/dev/null 2>&1
  mkdir -p "$WORK/$T"
  local ok=0
  "$1" || ok=1
  stop_zub
  # A sanitizer build reports its findings on stderr.
  if [ $ok = 0 ] && grep -qE 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$WORK/$T"/*.txt 2>/dev/null; then
    WHY="a sanitizer reported a fault"
    ok=1
  fi
  if [ $ok = 0 ] && [ -n "$SKIP_WHY" ]; then
    SKIPPED+=("$1")
    echo "SKIP $1: $SKIP_WHY"
  elif [ $ok = 0 ]; then
    PASSED+=("$1")
    echo "PASS $1"
  else
    FAILED+=("$1")
    echo "FAIL $1: $WHY"
    if [ -s "$WORK/$T/err.txt" ]; then sed 's/^/    stderr: /' "$WORK/$T/err.txt" | head -8; fi
  fi
}

# --- Shared by the areas -------------------------------------------------------------------

SAVER_OFF='[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n'
SAVER_CLEAR='[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n'

# The saver's password box: up (its navy caption, as read back at depth 24 and 16), the
# incorrect-password box up (a navy caption and its red stop icon: the bird has far less red), or
# neither.
NAVY="000080 000084"
box_up() { [ "$("$ZUBX" count $NAVY)" -ge 1000 ]; }
wrong_box_up() { [ "$("$ZUBX" count $NAVY)" -ge 1000 ] && [ "$("$ZUBX" count ff0000)" -ge 400 ]; }
no_box() { [ "$("$ZUBX" count $NAVY)" -lt 1000 ]; }

# drag_caption ID DX DY: the left button down on the middle of window ID's caption, the pointer
# moved by DX, DY in ten steps, the button up; prints where the window is then: "X Y".
drag_caption() {
  local x y width i c=$((8 * ${ZUB_SCALE:-1})) # into the caption, below the frame, at any scale
  read -r x y width _ < <("$ZUBX" winpos "$1")
  xdotool mousemove $((x + width / 2)) $((y + c))
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for i in $(seq 10); do
    xdotool mousemove $((x + width / 2 + $2 * i / 10)) $((y + c + $3 * i / 10))
    sleep 0.03
  done
  # Up where the last move took it, and read once it is there (or once it is clear it is not).
  WAIT_S=5 wait_for window_at "$1" $((x + $2)) $((y + $3))
  xdotool mouseup 1
  WAIT_S=2 wait_for window_at "$1" $((x + $2)) $((y + $3))
  "$ZUBX" winpos "$1" | cut -d' ' -f1,2
}

painted_root() { "$ZUBX" paint "$WORK/root.ppm" || fail "cannot paint the root window"; }

# --- Waiting for what a step needs ---------------------------------------------------------

# wait_for COMMAND... : up to 10 s (or $WAIT_S) for COMMAND to succeed.
wait_for() {
  local i
  for i in $(seq $((${WAIT_S:-10} * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
# has_focus ID: the X focus is on window ID (keys typed now go to it).
has_focus() {
  local f
  f=$(xdotool getwindowfocus 2>/dev/null) && [ "$((f))" = "$(($1))" ]
}
# active_is ID: the window manager has made window ID the active one.
active_is() {
  local a
  a=$(xdotool getactivewindow 2>/dev/null) && [ "$((a))" = "$(($1))" ]
}
# focused_window TITLE [SECONDS]: waits (5 s unless told) for a window titled exactly TITLE to
# have the focus and prints its id.
focused_window() {
  local id
  id=$(find_window "$1" "${2:-5}") || return 1
  WAIT_S=${2:-5} wait_for has_focus "$id" || return 1
  echo "$id"
}
# no_window TITLE: no window titled exactly TITLE (any more).
no_window() { ! xdotool search --name "^$1\$" >/dev/null 2>&1; }
# saver_shown: the topmost window covers the whole screen (a saver's, mapped: input reaches it).
saver_shown() {
  local top x y w h sw sh
  top=$("$ZUBX" topwindow 2>/dev/null) || return 1
  read -r x y w h < <("$ZUBX" winpos "$top" 2>/dev/null)
  # The screen's size (xdotool's is a monitor's once there are several).
  IFS=x read -r sw sh < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}')
  [ "${x:-}" = 0 ] && [ "${y:-}" = 0 ] && [ "${w:-}" = "$sw" ] && [ "${h:-}" = "$sh" ]
}
# screen_still: two looks at the screen a moment apart see the same (what was drawn is all there).
screen_still() {
  "$ZUBX" shot "$WORK/$T/still.ppm" && sleep 0.1 && "$ZUBX" diff "$WORK/$T/still.ppm" >/dev/null
}
# keylog_up SECONDS [hold]: a focused client that counts its keys (zubx keylog) into the test's
# keylog.txt, KP its pid; waits until it is ready.
keylog_up() {
  "$ZUBX" keylog "$@" >"$WORK/$T/keylog.txt" &
  KP=$!
  wait_for grep -q ready "$WORK/$T/keylog.txt"
}
# black_but_bird [SCALE]: the screen is black but for at most the bird's box (64 x 64, in blocks of
# SCALE): a saver that clears has drawn (its window shows what was there until it does).
black_but_bird() {
  local n s=${1:-1}
  read -r _ n _ < <("$ZUBX" diff black 2>/dev/null)
  [ "${n:-0}" -le $((64 * 64 * s * s)) ]
}
# still_outside X Y W H: the screen but that box stays the same for half a second.
still_outside() {
  "$ZUBX" shot "$WORK/$T/outside-a.ppm" "$@" && sleep 0.5 && "$ZUBX" shot "$WORK/$T/outside-b.ppm" "$@" &&
    cmp -s "$WORK/$T/outside-a.ppm" "$WORK/$T/outside-b.ppm"
}
# changed_from PICTURE: the screen shows something other than PICTURE (a .ppm, or black).
changed_from() { ! "$ZUBX" diff "$1" >/dev/null 2>&1; }
# window_at ID X Y: window ID's corner is at X, Y of the screen.
window_at() { [ "$("$ZUBX" winpos "$1" 2>/dev/null | cut -d' ' -f1,2)" = "$2 $3" ]; }

