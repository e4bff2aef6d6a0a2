#!/usr/bin/env bash
# End-to-end tests: the real program on a virtual X display (Xvfb), driven with real X input
# (xdotool, through XTest) and watched through the root window's pixels (tests/e2e/zubx.c).
#
#   tests/e2e/run.sh BUILD_DIR [TEST...]
#
# BUILD_DIR holds a built `zub`; nothing of the project is built here (only the small helper).
# When run as root, missing tools are installed with apt-get. Each test prints PASS or FAIL; the
# exit code is the number of failures (0: all passed). ZUB_E2E_KEEP=1 keeps the work folder.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [TEST...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
SRC=$(cd "$(dirname "$0")/../.." && pwd)
ZUB=$BUILD/zub
if [ ! -x "$ZUB" ]; then
  echo "e2e: no program at $ZUB (build it first)" >&2
  exit 2
fi

# --- Tools -----------------------------------------------------------------------------------
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v cc >/dev/null || missing+=(gcc)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
command -v identify >/dev/null || missing+=(imagemagick)
command -v openbox >/dev/null || missing+=(openbox) # an EWMH window manager for the wm_ tests
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "e2e: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
for t in Xvfb xdotool cc; do
  if ! command -v $t >/dev/null; then
    echo "e2e: $t is missing (run as root to install it)" >&2
    exit 2
  fi
done

WORK=$(mktemp -d /tmp/zub-e2e.XXXXXX)
ZUBX=$WORK/zubx
if ! cc -std=c11 -D_DEFAULT_SOURCE -O2 -Wall "$SRC/tests/e2e/zubx.c" -o "$ZUBX" -lX11; then
  echo "e2e: cannot build the helper" >&2
  exit 2
fi

# --- The display -----------------------------------------------------------------------------
free_display() {
  local n
  for n in $(seq "$1" 199); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      echo $n
      return
    fi
  done
}

start_xvfb() { # start_xvfb FIRST_NUMBER -> sets XVFB_PID, XVFB_DISPLAY
  local n
  n=$(free_display "$1")
  Xvfb :$n -screen 0 640x480x24 -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 &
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

start_xvfb 90 || exit 2
MAIN_XVFB=$XVFB_PID
MAIN_DISPLAY=$XVFB_DISPLAY
export DISPLAY=$MAIN_DISPLAY
# A second display with a window manager, for the wm_ tests.
WM_DISPLAY=
WM_PIDS=()
if command -v openbox >/dev/null && start_xvfb 120; then
  WM_PIDS+=("$XVFB_PID")
  WM_DISPLAY=$XVFB_DISPLAY
  DISPLAY=$WM_DISPLAY openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PIDS+=($!)
  # Up once it names its check window on the root.
  for _ in $(seq 100); do
    DISPLAY=$WM_DISPLAY xdotool search --name '^Openbox$' >/dev/null 2>&1 && break
    grep -q . "$WORK/openbox.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
fi
cleanup() {
  [ -n "${ZPID:-}" ] && kill "$ZPID" 2>/dev/null
  for p in "${WM_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  kill "$MAIN_XVFB" 2>/dev/null
  wait 2>/dev/null
  if [ "${ZUB_E2E_KEEP:-0}" = 1 ]; then echo "e2e: work folder $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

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

# Waits for a top-level window titled exactly $1; prints its id.
find_window() {
  local i id
  for i in $(seq 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  return 1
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

run_test() {
  T=$1
  WHY=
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
  if [ $ok = 0 ]; then
    PASSED+=("$1")
    echo "PASS $1"
  else
    FAILED+=("$1")
    echo "FAIL $1: $WHY"
    if [ -s "$WORK/$T/err.txt" ]; then sed 's/^/    stderr: /' "$WORK/$T/err.txt" | head -8; fi
  fi
}

# --- Saver mode --------------------------------------------------------------------------------

SAVER_OFF='[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n'
SAVER_CLEAR='[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n'

painted_root() { "$ZUBX" paint "$WORK/root.ppm" || fail "cannot paint the root window"; }

# The desktop shows and the bird walks over it; a key ends the saver and the desktop is back.
test_saver_walks_over_the_desktop() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  start_zub /s
  sleep 0.3
  local walk
  walk=$("$ZUBX" walk "$WORK/root.ppm" 4 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk over the painted desktop ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" || return 1
  running || fail "the saver ended by itself" || return 1
  xdotool key x
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "a key: exit $rc" || return 1
  sleep 0.2
  "$ZUBX" diff "$WORK/root.ppm" >/dev/null || fail "the desktop is not back after the saver: $("$ZUBX" diff "$WORK/root.ppm")"
}

# The same with the pixels sent by XPutImage instead of shared memory.
test_saver_walks_without_shared_memory() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  ZUB_NO_SHM=1 start_zub /s
  sleep 0.3
  local walk
  walk=$("$ZUBX" walk "$WORK/root.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk" || return 1
  xdotool key x
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "a key: exit $rc"
}

test_saver_clears_to_black() {
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  sleep 0.3
  local walk
  walk=$("$ZUBX" walk black 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "not a black screen with the bird on it ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" || return 1
  xdotool key x
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "a key: exit $rc"
}

# Something mapped over the saver is covered again at once.
test_saver_stays_on_top() {
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  sleep 0.8
  "$ZUBX" mapwindow 4 100 100 300 200 >"$WORK/$T/map.txt" &
  local mp=$!
  sleep 0.6
  local walk
  walk=$("$ZUBX" walk black 2 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk with a window mapped: $walk"
  kill $mp 2>/dev/null
  wait $mp 2>/dev/null
  [ $ok = 0 ] || fail "the other window shows over the saver" || return 1
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key did not end it"
}

test_saver_small_moves_keep_it_large_moves_end_it() {
  fresh_windir "$SAVER_CLEAR"
  xdotool mousemove 320 240
  start_zub /s
  sleep 1
  xdotool mousemove 323 240
  sleep 0.5
  xdotool mousemove 322 239 # 2 across and 1 up from where it started: 3
  sleep 0.7
  running || fail "a move of 3 pixels ended the saver" || return 1
  xdotool mousemove 324 240
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "a move of 4 pixels: exit $rc"
}

key_ends_it() { # key_ends_it KEY
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  sleep 1
  running || fail "the saver did not start" || return 1
  xdotool key "$1"
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "key $1: exit $rc"
}
test_saver_a_letter_ends_it() { key_ends_it a; }
test_saver_shift_alone_ends_it() { key_ends_it Shift_L; }
test_saver_alt_key_ends_it() { key_ends_it alt+F4; }

button_ends_it() { # button_ends_it N
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  sleep 1
  running || fail "the saver did not start" || return 1
  xdotool click "$1"
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "button $1: exit $rc"
}
test_saver_left_button_ends_it() { button_ends_it 1; }
test_saver_middle_button_ends_it() { button_ends_it 2; }
test_saver_right_button_ends_it() { button_ends_it 3; }

test_saver_wheel_does_not_end_it() {
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  sleep 1
  xdotool click 4
  xdotool click 5
  sleep 0.7
  running || fail "the wheel ended the saver" || return 1
  xdotool click 1
  wait_exit 5
  [ "$RC" = 0 ] || fail "a button did not end it afterwards"
}

# Another program holds the keyboard: the saver does not start, says so, and exits 0.
test_saver_without_the_keyboard_does_not_start() {
  fresh_windir "$SAVER_CLEAR"
  "$ZUBX" grabkbd 8 >"$WORK/$T/grab.txt" &
  local gp=$!
  for _ in $(seq 50); do grep -q grabbed "$WORK/$T/grab.txt" 2>/dev/null && break; sleep 0.1; done
  start_zub /s
  local rc
  wait_exit 6
  rc=$RC
  kill $gp 2>/dev/null
  wait $gp 2>/dev/null
  [ "$rc" = 0 ] || fail "exit $rc while another program held the keyboard" || return 1
  grep -qi keyboard "$WORK/$T/err.txt" || fail "no message about the keyboard on stderr"
}

# The display goes away under the running saver: the program ends by itself, not by a signal.
test_saver_survives_a_lost_display() {
  start_xvfb 150 || { fail "no second Xvfb"; return 1; }
  local xp=$XVFB_PID
  fresh_windir "$SAVER_CLEAR"
  DISPLAY=$XVFB_DISPLAY start_zub /s
  sleep 1
  running || { kill $xp; fail "the saver did not start"; return 1; }
  kill $xp
  wait $xp 2>/dev/null
  local rc
  wait_exit 5
  rc=$RC
  echo "    exit $rc; $(tail -1 "$WORK/$T/err.txt")"
  [ "$rc" != timeout ] || fail "still running after the display went away" || return 1
  [ "$rc" -lt 128 ] || fail "killed by signal $((rc - 128))" || return 1
  [ "$rc" = 0 ] || fail "exit $rc (a saver that ends returns 0)"
}

# --- Configuration mode --------------------------------------------------------------------------

test_config_toggles_and_ok_write_both_settings() {
  fresh_windir
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window titled Zub" || return 1
  sleep 0.3
  xdotool key alt+c
  sleep 0.2
  xdotool key alt+p
  sleep 0.2
  xdotool key Return
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 1 ] || fail "OK: exit $rc (configuration mode returns 1)" || return 1
  local ini=$WINDIR/control.ini
  [ "$(ini_value "$ini" 'Screen Saver.Zub' Clear)" = 1 ] || fail "Clear is not 1: $(tr '\r\n' '  ' <"$ini" 2>/dev/null)" || return 1
  [ "$(ini_value "$ini" 'Screen Saver.Zub' PWProtected)" = 1 ] || fail "PWProtected is not 1: $(tr '\r\n' '  ' <"$ini")"
}

test_config_toggles_back_off() {
  fresh_windir "$SAVER_CLEAR"
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  sleep 0.3
  xdotool key alt+c
  sleep 0.2
  xdotool key Return
  wait_exit 5
  [ "$RC" = 1 ] || fail "OK did not end it with 1" || return 1
  [ "$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' Clear)" = 0 ] || fail "Clear is not 0 after toggling it off"
}

test_config_cancel_writes_nothing() {
  local before='; kept as it is\r\n[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n[Other]\r\nx=1\r\n'
  fresh_windir "$before"
  cp "$WINDIR/control.ini" "$WORK/$T/before.ini"
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  sleep 0.3
  xdotool key alt+c
  sleep 0.2
  xdotool key alt+p
  sleep 0.2
  xdotool key Escape
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 1 ] || fail "Cancel: exit $rc" || return 1
  cmp -s "$WINDIR/control.ini" "$WORK/$T/before.ini" || fail "Cancel changed control.ini"
}

ENCODED=
test_config_set_password_stores_its_encoded_form() {
  fresh_windir
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  sleep 0.3
  xdotool key alt+p # "Set Password..." is open only with protection on
  sleep 0.2
  xdotool key alt+s
  find_window 'Change Password' >/dev/null || fail "no Change Password window" || return 1
  sleep 0.3
  xdotool type --delay 30 secret
  xdotool key Tab
  xdotool type --delay 30 secret
  xdotool key Return
  sleep 0.5
  local stored
  stored=$(ini_value "$WINDIR/control.ini" ScreenSaver Password)
  xdotool key Escape
  local rc
  wait_exit 5
  rc=$RC
  [ -n "$stored" ] || fail "no [ScreenSaver] Password= after setting one" || return 1
  [ ${#stored} = 6 ] || fail "the stored form '$stored' is not 6 characters long" || return 1
  [ "$stored" != secret ] && [ "$stored" != SECRET ] || fail "the password is stored as typed" || return 1
  [ "$rc" = 1 ] || fail "Cancel after setting the password: exit $rc" || return 1
  ENCODED=$stored
  printf '%s' "$stored" >"$WORK/encoded.txt"
}

# Idle in the dialog, the program sleeps.
test_config_idle_uses_no_cpu() {
  fresh_windir
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  sleep 0.5
  local a b
  a=$(awk '{print $14 + $15}' /proc/$ZPID/stat)
  sleep 3
  b=$(awk '{print $14 + $15}' /proc/$ZPID/stat)
  local ticks=$((b - a)) hz
  hz=$(getconf CLK_TCK)
  echo "    cpu while idle: $ticks ticks of 1/$hz s in 3 s"
  xdotool key Escape
  wait_exit 5
  [ $((ticks * 100)) -le $((hz * 3 * 3)) ] || fail "used more than 3% of a CPU while idle"
}

# A window over the dialog and gone again: the dialog shows as before.
test_config_repaints_after_being_covered() {
  fresh_windir
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  sleep 0.5
  "$ZUBX" shot "$WORK/$T/before.ppm"
  "$ZUBX" mapwindow 0.5 0 0 640 480 >/dev/null
  sleep 0.5
  local d
  d=$("$ZUBX" diff "$WORK/$T/before.ppm")
  xdotool key Escape
  wait_exit 5
  [ "$d" = same ] || fail "after being covered the screen $d"
}

# --- Password protection in saver mode ------------------------------------------------------------

test_saver_password_wrong_keeps_it_right_ends_it() {
  local enc=${ENCODED:-$(cat "$WORK/encoded.txt" 2>/dev/null)}
  [ -n "$enc" ] || fail "no encoded password (the Set Password test failed)" || return 1
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$enc\r\n"
  "$ZUBX" keylog 30 >"$WORK/$T/keylog.txt" &
  local kp=$!
  for _ in $(seq 50); do grep -q ready "$WORK/$T/keylog.txt" 2>/dev/null && break; sleep 0.1; done
  xdotool key b # the one key it should get: it does listen
  sleep 0.3
  start_zub /s
  sleep 1
  xdotool key Shift_L
  sleep 1
  running || { kill $kp; fail "a key ended a protected saver at once"; return 1; }
  xdotool type --delay 30 wrong
  xdotool key Return
  sleep 1
  xdotool key Return # OK on the incorrect-password box
  sleep 1
  running || { kill $kp; fail "a wrong password ended the saver"; return 1; }
  xdotool key Shift_L
  sleep 1
  xdotool type --delay 30 secret
  xdotool key Return
  local rc
  wait_exit 5
  rc=$RC
  sleep 0.2
  kill -TERM $kp 2>/dev/null
  wait $kp 2>/dev/null
  [ "$rc" = 0 ] || fail "the right password: exit $rc" || return 1
  # The other client had the focus all along; the saver's grab kept every key from it.
  local keys
  keys=$(awk '/^keys/ {n = $2} END {print n}' "$WORK/$T/keylog.txt")
  [ "$keys" = 1 ] || fail "the focused client received ${keys:-?} key presses (1 before the saver expected)"
}

# A key that ends the saver goes to the saver, not to the client that has the focus.
test_saver_keys_never_reach_the_focused_client() {
  fresh_windir "$SAVER_CLEAR"
  "$ZUBX" keylog 4 >"$WORK/$T/keylog.txt" &
  local kp=$!
  for _ in $(seq 50); do grep -q ready "$WORK/$T/keylog.txt" 2>/dev/null && break; sleep 0.1; done
  xdotool key b # the one key it should get: it does listen
  sleep 0.3
  start_zub /s
  sleep 1
  xdotool key a
  local rc
  wait_exit 5
  rc=$RC
  wait $kp
  local keys
  keys=$(awk '/^keys/ {n = $2} END {print n}' "$WORK/$T/keylog.txt")
  [ "$rc" = 0 ] || fail "a key: exit $rc" || return 1
  [ "$keys" = 1 ] || fail "the focused client received ${keys:-?} key presses (1 before the saver expected)"
}

# "/c" owns the dialog by the active window of the display; other command lines give it none.
test_config_c_is_owned_by_the_focused_window() {
  fresh_windir
  "$ZUBX" keylog 8 >"$WORK/$T/keylog.txt" &
  local kp=$!
  for _ in $(seq 50); do grep -q ready "$WORK/$T/keylog.txt" 2>/dev/null && break; sleep 0.1; done
  local other
  other=$(awk '/^ready/ {print $2}' "$WORK/$T/keylog.txt")
  start_zub /c
  local w
  w=$(find_window Zub) || { kill $kp; fail "no configuration window"; return 1; }
  local owner
  owner=$("$ZUBX" transient "$w")
  xdotool key Escape
  wait_exit 5
  kill $kp 2>/dev/null
  wait $kp 2>/dev/null
  [ "$RC" = 1 ] || fail "exit $RC" || return 1
  [ "$((owner))" = "$((other))" ] || fail "transient for $owner, not for the focused window $other"
}

test_config_without_c_has_no_owner() {
  fresh_windir
  "$ZUBX" keylog 8 >"$WORK/$T/keylog.txt" &
  local kp=$!
  for _ in $(seq 50); do grep -q ready "$WORK/$T/keylog.txt" 2>/dev/null && break; sleep 0.1; done
  start_zub
  local w
  w=$(find_window Zub) || { kill $kp; fail "no configuration window"; return 1; }
  local owner
  owner=$("$ZUBX" transient "$w")
  xdotool key Escape
  wait_exit 5
  kill $kp 2>/dev/null
  wait $kp 2>/dev/null
  [ "$RC" = 1 ] || fail "exit $RC" || return 1
  [ "$((owner))" = 0 ] || fail "transient for $owner"
}

# --- Under a window manager (openbox) --------------------------------------------------------------

wm_display() {
  [ -n "$WM_DISPLAY" ] || fail "no window manager display (openbox missing)" || return 1
  export DISPLAY=$WM_DISPLAY
}

test_wm_saver_covers_everything() {
  wm_display || return 1
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  "$ZUBX" mapwindow 12 50 50 300 200 >"$WORK/$T/map.txt" &
  local mp=$!
  sleep 0.5
  "$ZUBX" shot "$WORK/$T/desktop.ppm" # the painted root with a managed window on it
  start_zub /s
  sleep 0.5
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/desktop.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  "$ZUBX" mapwindow 3 200 200 200 150 >/dev/null &
  local mp2=$!
  sleep 0.5
  local walk2
  walk2=$("$ZUBX" walk "$WORK/$T/desktop.ppm" 2 "$SRC/resources" 2>>"$WORK/$T/walk.err")
  local ok2=$?
  echo "    walk after another window mapped: $walk2"
  xdotool key x
  wait_exit 5
  kill $mp $mp2 2>/dev/null
  wait $mp $mp2 2>/dev/null
  [ $ok = 0 ] || fail "the saver does not show the desktop with the bird on it, edge to edge" || return 1
  [ $ok2 = 0 ] || fail "a newly mapped window shows over the saver" || return 1
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}

# The platform learns where the window manager put its window: a dialog it opens later is placed
# by the owner's new place.
test_wm_config_follows_moves() {
  wm_display || return 1
  fresh_windir
  start_zub /c
  local w p
  w=$(find_window Zub) || fail "no configuration window" || return 1
  sleep 0.5
  xdotool key alt+p
  sleep 0.2
  xdotool key alt+s
  p=$(find_window 'Change Password') || fail "no Change Password window" || return 1
  local a b
  read -r ax ay _ < <("$ZUBX" winpos "$w")
  read -r bx by _ < <("$ZUBX" winpos "$p")
  xdotool key Escape
  sleep 0.5
  xdotool windowmove "$w" 30 40
  sleep 0.5
  read -r cx cy _ < <("$ZUBX" winpos "$w")
  xdotool key alt+s
  sleep 0.5
  p=$(find_window 'Change Password') || fail "no Change Password window after the move" || return 1
  read -r dx dy _ < <("$ZUBX" winpos "$p")
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
  wait_exit 5
  echo "    dialog at $ax,$ay: password dialog at $bx,$by; moved to $cx,$cy: password dialog at $dx,$dy"
  [ "$cx,$cy" != "$ax,$ay" ] || fail "the window manager did not move the window" || return 1
  [ $((bx - ax)),$((by - ay)) = $((dx - cx)),$((dy - cy)) ] || fail "the second dialog is not placed by the moved owner"
}

test_wm_config_close_button_cancels() {
  wm_display || return 1
  fresh_windir
  start_zub /c
  local w
  w=$(find_window Zub) || fail "no configuration window" || return 1
  sleep 0.5
  xdotool key alt+c
  sleep 0.2
  "$ZUBX" wmclose "$w"
  wait_exit 5
  [ "$RC" = 1 ] || fail "the window manager's close: exit $RC" || return 1
  [ ! -e "$WINDIR/control.ini" ] || fail "closing wrote settings"
}

test_wm_config_c_is_owned_by_the_active_window() {
  wm_display || return 1
  fresh_windir
  "$ZUBX" mapwindow 10 20 20 200 150 >"$WORK/$T/map.txt" &
  local mp=$!
  for _ in $(seq 50); do grep -q mapped "$WORK/$T/map.txt" 2>/dev/null && break; sleep 0.1; done
  local other
  other=$(awk '/^mapped/ {print $2}' "$WORK/$T/map.txt")
  xdotool windowactivate --sync "$other" 2>/dev/null
  sleep 0.3
  start_zub /c
  local w owner
  w=$(find_window Zub) || { kill $mp; fail "no configuration window"; return 1; }
  owner=$("$ZUBX" transient "$w")
  xdotool key Escape
  wait_exit 5
  kill $mp 2>/dev/null
  wait $mp 2>/dev/null
  [ "$RC" = 1 ] || fail "exit $RC" || return 1
  [ "$((owner))" = "$((other))" ] || fail "transient for $owner, not for the active window $other"
}

# --- No display: the run is recorded ----------------------------------------------------------------

gif_frames() { identify "$1" 2>/dev/null | wc -l; }

test_record_saver_without_a_display() {
  fresh_windir "$SAVER_OFF"
  (cd "$WORK/$T" && exec env -u DISPLAY ZUB_RECORD_SECONDS=2 "$ZUB" /s >out.txt 2>err.txt) &
  ZPID=$!
  local rc
  wait_exit 15
  rc=$RC
  [ "$rc" = 0 ] || fail "exit $rc" || return 1
  local gif=$WORK/$T/zub-saver.gif
  [ -s "$gif" ] || fail "no zub-saver.gif in the current folder" || return 1
  [ "$(head -c 6 "$gif")" = GIF89a ] || fail "not a GIF" || return 1
  grep -q "$gif" "$WORK/$T/err.txt" || fail "stderr does not say where the file is" || return 1
  if command -v identify >/dev/null; then
    local n
    n=$(gif_frames "$gif")
    echo "    $n frames"
    [ "$n" -ge 25 ] && [ "$n" -le 45 ] || fail "$n frames in 2 s (about 18 a second expected)"
  fi
}

# The recording's key opens the password dialog of a protected saver; the run still ends.
test_record_protected_saver_still_ends() {
  local enc=${ENCODED:-$(cat "$WORK/encoded.txt" 2>/dev/null)}
  [ -n "$enc" ] || enc='X'
  fresh_windir "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$enc\r\n"
  (cd "$WORK/$T" && exec env -u DISPLAY ZUB_RECORD_SECONDS=1 "$ZUB" /s >out.txt 2>err.txt) &
  ZPID=$!
  local start=$SECONDS
  wait_exit 15
  echo "    ended after about $((SECONDS - start)) s with exit $RC"
  [ "$RC" = 0 ] || fail "exit $RC" || return 1
  [ -s "$WORK/$T/zub-saver.gif" ] || fail "no recording"
}

test_record_config_without_a_display() {
  fresh_windir
  (cd "$WORK/$T" && exec env -u DISPLAY ZUB_RECORD_SECONDS=1 ZUB_RECORD_FILE=config.gif "$ZUB" /c >out.txt 2>err.txt) &
  ZPID=$!
  local rc
  wait_exit 15
  rc=$RC
  [ "$rc" != timeout ] || fail "the run did not end" || return 1
  [ "$rc" = 1 ] || fail "exit $rc (configuration mode returns 1)" || return 1
  [ -s "$WORK/$T/config.gif" ] || fail "no config.gif" || return 1
  [ ! -e "$WINDIR/control.ini" ] || fail "ending the recording wrote settings"
}

# --- Run -----------------------------------------------------------------------------------------

ALL=(
  test_saver_walks_over_the_desktop
  test_saver_walks_without_shared_memory
  test_saver_clears_to_black
  test_saver_stays_on_top
  test_saver_small_moves_keep_it_large_moves_end_it
  test_saver_a_letter_ends_it
  test_saver_shift_alone_ends_it
  test_saver_alt_key_ends_it
  test_saver_left_button_ends_it
  test_saver_middle_button_ends_it
  test_saver_right_button_ends_it
  test_saver_wheel_does_not_end_it
  test_saver_keys_never_reach_the_focused_client
  test_saver_without_the_keyboard_does_not_start
  test_saver_survives_a_lost_display
  test_config_toggles_and_ok_write_both_settings
  test_config_toggles_back_off
  test_config_cancel_writes_nothing
  test_config_set_password_stores_its_encoded_form
  test_config_idle_uses_no_cpu
  test_config_repaints_after_being_covered
  test_saver_password_wrong_keeps_it_right_ends_it
  test_config_c_is_owned_by_the_focused_window
  test_config_without_c_has_no_owner
  test_record_saver_without_a_display
  test_record_config_without_a_display
  test_record_protected_saver_still_ends
  test_wm_saver_covers_everything
  test_wm_config_follows_moves
  test_wm_config_close_button_cancels
  test_wm_config_c_is_owned_by_the_active_window
)
if [ $# -gt 0 ]; then
  SELECTED=()
  for a in "$@"; do SELECTED+=("test_${a#test_}"); done
else
  SELECTED=("${ALL[@]}")
fi

echo "e2e: $ZUB on $DISPLAY (640 x 480), work folder $WORK"
for t in "${SELECTED[@]}"; do run_test "$t"; done
echo "e2e: ${#PASSED[@]} passed, ${#FAILED[@]} failed"
exit ${#FAILED[@]}
