# Two monitors side by side: on one 1600 x 600 Xvfb (and one of 2560 x 1024 under openbox) made two
# RandR 1.5 monitors with xrandr --setmonitor, and on Xephyr's two screens joined by Xinerama (Xvfb's
# own Xinerama puts every screen at the origin). The saver covers both; its password dialog and the
# configuration window lie wholly on one: the primary, else the one with the pointer.

MONITORS_DISPLAY=
monitors_display() { # starts the wide display once; sets MONITORS_DISPLAY
  [ -n "$MONITORS_DISPLAY" ] && return 0
  start_xvfb 160 1600x600 || return 1
  WM_PIDS+=("$XVFB_PID")
  MONITORS_DISPLAY=$XVFB_DISPLAY
}

# set_monitors PRIMARY [LEFT_WIDTH]: on $DISPLAY's screen, the left monitor (800 wide unless told)
# holds the screen's output, the right one the rest and none; PRIMARY is L, R or "" (none
# primary). Both at 96 dots an inch.
set_monitors() {
  local l=L r=R lw=${2:-800} w h
  # The screen's size (xdotool's is a monitor's once there are several).
  IFS=x read -r w h < <(xdpyinfo | awk '/dimensions:/ {print $2}')
  local rw=$((w - lw))
  xrandr --delmonitor L >/dev/null 2>&1
  xrandr --delmonitor R >/dev/null 2>&1
  case $1 in L) l='*L' ;; R) r='*R' ;; esac
  xrandr --setmonitor "$l" "$lw/$((lw * 254 / 960))x$h/$((h * 254 / 960))+0+0" screen >/dev/null &&
    xrandr --setmonitor "$r" "$rw/$((rw * 254 / 960))x$h/$((h * 254 / 960))+$lw+0" none >/dev/null || return 1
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

# dialogs_on_monitor CASE WANT SCALE: on $DISPLAY (monitors and pointer set up), the saver covers
# the whole screen, and its password dialog and the configuration window lie on monitor WANT (0 the
# left 800 columns, 1 the right ones). AT1 keeps the configuration window's column from its monitor's
# corner at 1x, by monitor, for the cases at a scale.
declare -a AT1
dialogs_on_monitor() {
  local case=$1 want=$2 scale=$3 lo hi rows where n
  local from=$((want == 0 ? 0 : 800)) to=$((want == 0 ? 799 : 1599))
  local ZUB_SCALE=$scale
  export ZUB_SCALE
  painted_root || return 1
  # The saver covers both monitors: black everywhere but the bird.
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=ABC\r\n"
  start_zub /s
  wait_for saver_shown && wait_for black_but_bird "$scale"
  where=$("$ZUBX" diff black)
  read -r _ n _ _ <<<"$where"
  [ "${n:-0}" -le $((64 * 64 * scale * scale)) ] || { stop_zub; fail "$case: the saver leaves the desktop showing: $where"; return 1; }
  xdotool key k
  wait_for box_up
  "$ZUBX" shot "$WORK/monitors-shot.ppm" || { stop_zub; fail "no picture"; return 1; }
  stop_zub
  read -r lo hi rows <<<"$(dialog_columns "$WORK/monitors-shot.ppm")"
  echo "    $case: password dialog in columns $lo-$hi ($rows rows)"
  [ "$rows" -gt 50 ] || fail "$case: no password dialog seen" || return 1
  [ "$lo" -ge $from ] && [ "$hi" -le $to ] || fail "$case: the password dialog is not wholly in $from-$to" || return 1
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
  [ -n "$x" ] || fail "$case: no configuration window geometry" || return 1
  # At scale 2 a 400-pixel platform monitor is narrower than where the window's template puts it:
  # the window is moved onto the monitor, against its right edge.
  [ "$x" -ge $from ] && [ $((x + w - 1)) -le $to ] ||
    fail "$case: the configuration window is not wholly in $from-$to" || return 1
  if [ "$scale" = 1 ]; then
    AT1[$want]=$((x - from))
  else
    [ $((x + w - 1)) = $to ] && [ $((scale * ${AT1[$want]:-0} + w - 1)) -gt $((to - from)) ] ||
      fail "$case: the configuration window is at $x, not against the monitor's right edge" || return 1
  fi
}

# A table: the primary monitor, where the pointer is, the monitor the dialogs must lie on (0 left,
# 1 right) and the scale.
test_monitors_dialogs_lie_on_one_monitor() {
  monitors_display || { fail "no wide display"; return 1; }
  local DISPLAY=$MONITORS_DISPLAY
  local primary pointer want scale
  while read -r primary pointer want scale; do
    [ "$primary" = - ] && primary=
    set_monitors "$primary" || fail "xrandr could not make two monitors" || return 1
    xdotool mousemove ${pointer/,/ }
    dialogs_on_monitor "primary '${primary:-none}', pointer at $pointer, scale $scale" "$want" "$scale" || return 1
  done <<'CASES'
R 200,300 1 1
L 1400,300 0 1
- 1400,100 1 1
- 100,500 0 1
R 300,200 1 2
CASES
}

# Two screens joined by Xinerama, side by side, on Xephyr (nested in an Xvfb of its own). Its RandR
# sees one monitor, so the platform learns the heads from Xinerama, which has no primary: the
# dialogs go to the head with the pointer.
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
  wait_display :$n || fail "Xephyr did not start: $(head -3 "$WORK/$T/xephyr.log")" || return 1
  local heads
  heads=$(xdpyinfo -ext XINERAMA 2>/dev/null | grep -c 'head #')
  [ "$heads" = 2 ] || fail "Xephyr shows $heads Xinerama heads, not 2" || return 1
  local pointer want
  while read -r pointer want; do
    xdotool mousemove ${pointer/,/ }
    dialogs_on_monitor "Xinerama, pointer at $pointer" "$want" 1 || return 1
  done <<'CASES'
400,300 0
1200,300 1
CASES
}

# The right monitor primary. Without clearing, both monitors keep the desktop and only the bird's
# pixels, on the right one, differ. Then narrow (200 of 1600): the bird walks 3 pixels across on
# every tick, so it crosses the monitor and wraps within a few seconds; it must stay on that
# monitor, cut off at its edges, while the left one stays black.
test_monitors_the_bird_keeps_to_the_primary_monitor() {
  monitors_display || { fail "no wide display"; return 1; }
  local DISPLAY=$MONITORS_DISPLAY
  set_monitors R || fail "xrandr could not make two monitors" || return 1
  xdotool mousemove 300 300
  painted_root || return 1
  fresh_windir "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n"
  start_zub /s
  # Over the desktop's own picture the saver shows when the bird does.
  wait_for changed_from "$WORK/root.ppm"
  local where n x0
  where=$("$ZUBX" diff "$WORK/root.ppm")
  stop_zub
  echo "    uncleared: $where"
  read -r _ n _ _ x0 _ <<<"${where//,/ }"
  [ "${n:-0}" -gt 0 ] && [ "$n" -le $((64 * 64)) ] && [ "$x0" -ge 800 ] ||
    fail "without clearing the screen is not the desktop and the bird on the right monitor: $where" || return 1
  set_monitors R 1400 || fail "xrandr could not make two monitors" || return 1
  xdotool mousemove 300 300
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n"
  start_zub /s
  wait_for saver_shown && wait_for black_but_bird
  local walk
  walk=$("$ZUBX" walk black 8 "$SRC/resources" 1400 0 200 600 2>"$WORK/$T/walk.err")
  stop_zub
  set_monitors R
  echo "    $walk"
  # Where the bird is, not how evenly a busy machine lets it walk (the saver tests watch that).
  local seen fits outside wraps
  read -r seen fits outside wraps < <(sed -n 's/.*with-bird=\([0-9]*\) fits=\([0-9]*\).* wraps=\([0-9]*\).* outside=\([0-9]*\).*/\1 \2 \4 \3/p' <<<"$walk")
  [ "${seen:-0}" -ge 50 ] && [ $((fits * 10)) -ge $((seen * 9)) ] ||
    fail "the bird was not seen walking on the primary monitor: $walk $(head -3 "$WORK/$T/walk.err")" || return 1
  [ "$outside" = 0 ] || fail "the bird lit pixels off the primary monitor: $(head -3 "$WORK/$T/walk.err")" || return 1
  [ "$wraps" -ge 1 ] || fail "the bird never wrapped: $walk"
}

# The screen shrinks under the saver (a monitor taken away): the saver starts again in the same
# process on what is left, the bird on it, and a key still ends it with 0.
saver_on_a_shrinking_screen() {
  xdotool mousemove 100 100
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  xrandr --fb 800x1024 >/dev/null 2>&1
  # Started again on what is left: said, covering it, the bird on it.
  wait_for grep -q "monitors changed" "$WORK/$T/err.txt" && wait_for saver_shown && wait_for bird_on_black
  local lit size
  size=$(xdpyinfo | awk '/dimensions:/ {print $2}')
  lit=$((800 * 1024 - $("$ZUBX" count 000000)))
  echo "    on $size after the change: $lit pixels not black (the bird's)"
  running || fail "the saver ended when the screen shrank" || return 1
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key after the change: exit $RC" || return 1
  [ "$size" = 800x1024 ] || fail "the screen did not shrink: $size" || return 1
  grep -q "monitors changed" "$WORK/$T/err.txt" || fail "no line on stderr about the new monitors" || return 1
  [ "$lit" -gt 100 ] && [ "$lit" -le $((64 * 64)) ] || fail "the bird is not on the screen that is left"
}

bird_on_black() { # more lit than a stray pixel, at most the bird's 64 x 64
  local w h lit
  IFS=x read -r w h < <(xdpyinfo | awk '/dimensions:/ {print $2}')
  lit=$((w * h - $("$ZUBX" count 000000)))
  [ "$lit" -gt 100 ] && [ "$lit" -le $((64 * 64)) ]
}
test_monitors_the_saver_starts_again_on_a_shrunk_screen() { on_screen 2560x1024x24 - saver_on_a_shrinking_screen; }

# Under openbox, on a 2560 x 1024 screen cut at column 1024: the configuration window opens wholly
# on the primary monitor, else the pointer's, wherever on it the pointer rests; a drag on its
# caption moves it by as much as the pointer went, across onto the other monitor too (the platform's
# negative coordinates, left of the right-hand origin); the saver covers both monitors and a key ends it.
monitors_under_openbox() {
  local primary pointer want from to w x y width height nx ny
  while read -r primary pointer want; do
    [ "$primary" = - ] && primary=
    set_monitors "$primary" 1024 || fail "xrandr could not make two monitors" || return 1
    xdotool mousemove ${pointer/,/ }
    from=$((want == 0 ? 0 : 1024))
    to=$((want == 0 ? 1023 : 2559))
    fresh_windir
    start_zub /c
    w=$(focused_window Zub) || fail "primary '$primary', pointer at $pointer: no configuration window with the focus" || return 1
    # Where openbox holds it: a frame of its own would count.
    read -r x y width height < <("$ZUBX" frame "$w")
    echo "    primary '${primary:-none}', pointer at $pointer: configuration window at $x,$y ${width}x$height"
    [ "$x" -ge $from ] && [ $((x + width - 1)) -le $to ] && [ "$y" -ge 0 ] && [ $((y + height)) -le 1024 ] ||
      fail "primary '${primary:-none}', pointer at $pointer: the configuration window is not wholly in columns $from-$to" ||
      return 1
    # Onto the other monitor's middle, and a little down.
    local dx=$(((want == 0 ? 1792 : 512) - x - width / 2)) dy=60
    read -r nx ny < <(drag_caption "$w" $dx $dy)
    xdotool key Escape
    wait_exit 5
    echo "    dragged by $dx,$dy to $nx,$ny"
    [ "$nx,$ny" = "$((x + dx)),$((y + dy))" ] ||
      fail "the caption drag took the window from $x,$y to $nx,$ny, not by $dx,$dy" || return 1
    [ "$RC" = 1 ] || fail "Escape in the configuration window: exit $RC" || return 1
  done <<'CASES'
R 300,700 1
R 2400,150 1
- 700,900 0
- 2000,500 1
CASES
  set_monitors R 1024 || fail "xrandr could not make two monitors" || return 1
  xdotool mousemove 100 100
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  # Drawn: black, and the bird on it.
  wait_for saver_shown && wait_for black_but_bird && wait_for changed_from black
  local where n x0
  where=$("$ZUBX" diff black)
  read -r _ n _ _ x0 _ <<<"${where//,/ }"
  echo "    the saver: $where"
  [ "${n:-0}" -le $((64 * 64)) ] || fail "the saver leaves the desktop showing: $where" || return 1
  # Black but for the bird, which walks on the primary monitor.
  [ "${n:-0}" -gt 0 ] && [ "$x0" -ge 1024 ] || fail "no bird on the right-hand monitor: $where" || return 1
  xdotool key k
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key over the saver: exit $RC"
}
test_monitors_under_a_window_manager() { on_screen 2560x1024x24 wm monitors_under_openbox; }

ALL+=(test_monitors_dialogs_lie_on_one_monitor test_monitors_xinerama_heads
  test_monitors_the_bird_keeps_to_the_primary_monitor test_monitors_under_a_window_manager
  test_monitors_the_saver_starts_again_on_a_shrunk_screen)
