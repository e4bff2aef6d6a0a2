# Two monitors side by side: on one 1600 x 600 Xvfb made two RandR 1.5 monitors with xrandr
# --setmonitor, and on Xephyr's two screens joined by Xinerama. The saver covers both; its password
# dialog and the configuration window lie wholly on one: the primary, else the one with the pointer.

MONITORS_DISPLAY=
monitors_display() { # starts the wide display once; sets MONITORS_DISPLAY
  [ -n "$MONITORS_DISPLAY" ] && return 0
  start_xvfb 160 1600x600 || return 1
  WM_PIDS+=("$XVFB_PID")
  MONITORS_DISPLAY=$XVFB_DISPLAY
}

# set_monitors PRIMARY: the left monitor holds the screen's output, the right none; PRIMARY is L, R
# or "" (none primary).
set_monitors() {
  local l=L r=R
  xrandr --delmonitor L >/dev/null 2>&1
  xrandr --delmonitor R >/dev/null 2>&1
  case $1 in L) l='*L' ;; R) r='*R' ;; esac
  xrandr --setmonitor "$l" 800/211x600/158+0+0 screen >/dev/null &&
    xrandr --setmonitor "$r" 800/211x600/158+800+0 none >/dev/null || return 1
  [ "$(xrandr --listmonitors | head -1)" = "Monitors: 2" ] || { xrandr --listmonitors; return 1; }
}

# The dialog's columns and rows: those with more lit pixels than the bird (64 x 64) can light.
# "FIRST LAST ROWS".
dialog_columns() {
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
magic, size, maxval, px = data.split(b'\n', 3)
w, h = map(int, size.split())
cols = [0] * w
rows = 0
for y in range(h):
    row = px[y * w * 3:(y + 1) * w * 3]
    lit = [x for x in range(w) if row[3 * x:3 * x + 3] != b'\0\0\0']
    rows += len(lit) > 100
    for x in lit:
        cols[x] += 1
wide = [x for x in range(w) if cols[x] > 100]
print(wide[0] if wide else -1, wide[-1] if wide else -1, rows)
PY
}

# dialogs_on_monitor CASE FROM TO: on $DISPLAY (pointer and monitors set up), the saver covers the
# whole screen, and its password dialog and the configuration window lie wholly in columns FROM-TO.
dialogs_on_monitor() {
  local case=$1 from=$2 to=$3 where n lo hi rows
  painted_root || return 1
  # The saver covers every monitor: black everywhere but the bird.
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=ABC\r\n"
  start_zub /s
  sleep 1
  where=$("$ZUBX" diff black)
  read -r _ n _ _ <<<"$where"
  [ "${n:-0}" -le $((64 * 64)) ] || { stop_zub; fail "$case: the saver leaves the desktop showing: $where"; return 1; }
  xdotool key k
  sleep 1
  "$ZUBX" shot "$WORK/monitors-shot.ppm" || { stop_zub; fail "no picture"; return 1; }
  stop_zub
  read -r lo hi rows <<<"$(dialog_columns "$WORK/monitors-shot.ppm")"
  echo "    $case: password dialog in columns $lo-$hi ($rows rows)"
  [ "$rows" -gt 50 ] || fail "$case: no password dialog seen" || return 1
  [ "$lo" -ge "$from" ] && [ "$hi" -le "$to" ] || fail "$case: the password dialog is not wholly in $from-$to" || return 1
  # The configuration window (no window manager: where the program puts it).
  fresh_windir
  start_zub /c
  local id geo x w
  id=$(find_window Zub) || { stop_zub; fail "$case: no configuration window"; return 1; }
  geo=$(xdotool getwindowgeometry "$id")
  stop_zub
  x=$(sed -n 's/.*Position: \([0-9-]*\),.*/\1/p' <<<"$geo")
  w=$(sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p' <<<"$geo")
  echo "    $case: configuration window in columns $x-$((x + w - 1))"
  [ -n "$x" ] && [ "$x" -ge "$from" ] && [ $((x + w - 1)) -le "$to" ] ||
    fail "$case: the configuration window is not wholly in $from-$to" || return 1
}

# A table: the primary monitor, where the pointer is, and the monitor the dialogs must lie on.
test_monitors_dialogs_lie_on_one_monitor() {
  monitors_display || { fail "no wide display"; return 1; }
  local DISPLAY=$MONITORS_DISPLAY
  local primary pointer want
  while read -r primary pointer want; do
    [ "$primary" = - ] && primary=
    set_monitors "$primary" || fail "xrandr could not make two monitors" || return 1
    xdotool mousemove ${pointer/,/ }
    dialogs_on_monitor "primary '${primary:-none}', pointer at $pointer" $((want * 800)) $((want * 800 + 799)) ||
      return 1
  done <<'CASES'
R 200,300 1
L 1400,300 0
- 1400,100 1
- 100,500 0
CASES
}

# Two screens joined by Xinerama, side by side. Xvfb puts its screens at the origin, so this is
# Xephyr's (nested in an Xvfb of its own); its RandR sees one monitor, so the platform learns the
# heads from Xinerama, which has no primary: the dialogs go to the head with the pointer.
test_monitors_xinerama_heads() {
  command -v Xephyr >/dev/null || { fail "Xephyr is missing (xserver-xephyr)"; return 1; }
  start_xvfb 170 1700x700 || { fail "no host display for Xephyr"; return 1; }
  WM_PIDS+=("$XVFB_PID")
  local n
  n=$(free_display 171)
  DISPLAY=$XVFB_DISPLAY Xephyr :$n -screen 800x600 -screen 800x600 +xinerama -nolisten tcp -noreset \
    >"$WORK/$T/xephyr.log" 2>&1 &
  WM_PIDS+=($!)
  local DISPLAY=:$n
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X$n ] && xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
  done
  local heads
  heads=$(xdpyinfo -ext XINERAMA 2>/dev/null | grep -c 'head #')
  [ "$heads" = 2 ] || fail "Xephyr shows $heads Xinerama heads, not 2" || return 1
  local pointer want
  while read -r pointer want; do
    xdotool mousemove ${pointer/,/ }
    dialogs_on_monitor "Xinerama, pointer at $pointer" $((want * 800)) $((want * 800 + 799)) || return 1
  done <<'CASES'
400,300 0
1200,300 1
CASES
}

ALL+=(test_monitors_dialogs_lie_on_one_monitor test_monitors_xinerama_heads)
