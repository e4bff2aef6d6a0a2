# The desktops users have: other screen sizes and depths, with and without a window manager, the
# pointer resting anywhere, other keyboard layouts, other names for the display, displays the
# program cannot use. Each test runs a few rows of that matrix on screens of their own, spread
# rather than multiplied.

# --- The pointer where it rests --------------------------------------------------------------
# The first move the saver window gets only anchors where the pointer is; one pixel from there keeps
# the saver, four end it.
rests_at() { # rests_at X Y DX DY
  local x=$1 y=$2 dx=$3 dy=$4
  fresh_windir "$SAVER_CLEAR"
  xdotool mousemove "$x" "$y"
  start_zub /s
  wait_for saver_shown || fail "$DISPLAY: the saver did not show" || return 1
  running || fail "$DISPLAY: the saver did not start" || return 1
  xdotool mousemove $((x + dx)) $((y + dy))
  sleep 0.5 # nothing is to happen: time for it not to
  running || fail "$(xdpyinfo 2>/dev/null | awk '/dimensions/ {print $2}'): a 1-pixel move from $x,$y ended the saver" || return 1
  xdotool mousemove $((x + 4 * dx)) $((y + 4 * dy))
  wait_exit 5
  [ "$RC" = 0 ] || fail "a 4-pixel move from $x,$y: exit $RC"
}
test_desktop_pointer_resting_anywhere() {
  on_screen 640x480x24 - rests_at 0 0 1 0 || return 1
  on_screen 1920x1080x16 - rests_at 1919 1079 -1 0 || return 1
  on_screen 3840x2160x24 - rests_at 3000 150 0 1 || return 1
  on_screen 1920x1080x24 wm rests_at 17 900 1 -1
}

# --- Clear Screen First on large screens --------------------------------------------------------
# The black picture appears whole: sampled fast while the saver starts, no sample shows it half
# arrived over the desktop.
clears_whole() { # clears_whole [VAR=VALUE...]: the program's environment
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  "$ZUBX" mixed "$WORK/root.ppm" 1500 >"$WORK/$T/mixed.txt" 2>"$WORK/$T/mixed.err" &
  local mp=$!
  WAIT_S=5 wait_for grep -q '^sampling' "$WORK/$T/mixed.txt"
  (cd "$WORK/$T" && exec env "$@" "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
  wait $mp
  local counts
  counts=$(tail -1 "$WORK/$T/mixed.txt")
  echo "    $DISPLAY $*: $counts"
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC" || return 1
  case $counts in
  *" mixed 0") ;;
  *) fail "the first black picture showed half arrived: $counts ($(head -1 "$WORK/$T/mixed.err"))"; return 1 ;;
  esac
  case $counts in
  *" black 0 "*) fail "the screen never turned black: $counts"; return 1 ;;
  esac
}
test_desktop_clear_appears_whole() {
  on_screen 1920x1080x24 - clears_whole || return 1
  on_screen 3840x2160x16 - clears_whole ZUB_NO_SHM=1
}

# --- Keyboard layouts -------------------------------------------------------------------------------
# The password set by COMMAND typing into both fields of the Change Password dialog, as stored,
# into PW (empty: none stored).
PW=
password_typed() { # password_typed COMMAND...
  rm -f "$WINDIR/control.ini"
  start_zub /c
  focused_window Zub >/dev/null || { fail "no configuration window with the focus"; return 1; }
  # Keys reach the focused window in the order they were typed: none needs to wait for the last.
  xdotool key alt+p
  xdotool key alt+s
  focused_window 'Change Password' >/dev/null || { fail "no Change Password window with the focus"; return 1; }
  "$@"
  xdotool key Tab
  "$@"
  xdotool key Return
  # Storing the password may take a while on a busy disk (it syncs): Escape once it is done.
  for _ in $(seq 100); do
    xdotool search --name '^Change Password$' >/dev/null 2>&1 || break
    sleep 0.05
  done
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || { fail "the dialog, typing with $*: exit $RC"; return 1; }
  PW=$(ini_value "$WINDIR/control.ini" ScreenSaver Password)
  return 0
}
dead_keys_compose() {
  fresh_windir
  # Letters on key codes beyond the PC's main block (as other keyboards have them): é, and ж,
  # which Windows-1252 lacks.
  xmodmap -e "keycode 200 = eacute Eacute" -e "keycode 201 = Cyrillic_zhe Cyrillic_ZHE" ||
    { fail "xmodmap cannot change the key map"; return 1; }
  local direct dead apostrophe cyrillic plain
  password_typed xdotool key eacute || return 1
  direct=$PW
  password_typed xdotool key Cyrillic_zhe x || return 1
  cyrillic=$PW
  password_typed xdotool key x || return 1
  plain=$PW
  local ctrlalt
  password_typed xdotool key ctrl+alt+a x || return 1
  ctrlalt=$PW
  password_typed xdotool key apostrophe e || return 1
  apostrophe=$PW
  local at altgr
  password_typed xdotool key at || return 1
  at=$PW
  setxkbmap us -variant intl || { fail "setxkbmap cannot switch the layout"; return 1; }
  password_typed xdotool key dead_acute e || return 1
  dead=$PW
  # A German keyboard's @ is AltGr+Q: Ctrl and Alt to the platform, and a character, not a system key.
  setxkbmap de || { fail "setxkbmap cannot switch the layout"; return 1; }
  password_typed xdotool key ISO_Level3_Shift+q || return 1
  altgr=$PW
  echo "    stored: @ on us $(printf %s "$at" | od -An -tx1), AltGr+Q on de $(printf %s "$altgr" | od -An -tx1)"
  [ -n "$at" ] && [ "$altgr" = "$at" ] || fail "AltGr+Q on a German layout is not @" || return 1
  echo "    stored: é on key 200 $(printf %s "$direct" | od -An -tx1), dead acute + e $(printf %s "$dead" | od -An -tx1), ' + e on us $(printf %s "$apostrophe" | od -An -tx1), ж + x $(printf %s "$cyrillic" | od -An -tx1), x $(printf %s "$plain" | od -An -tx1)"
  [ ${#apostrophe} = 2 ] || fail "' then e on a US layout is not two characters" || return 1
  [ -n "$direct" ] || fail "é on a key beyond the main block typed nothing" || return 1
  [ "$(printf %s "$direct" | wc -c)" = 1 ] || fail "é on a key of its own is not one character" || return 1
  [ "$dead" = "$direct" ] || fail "dead acute then e is not é" || return 1
  # A character the code page lacks types nothing: ж then x is stored as x alone.
  [ -n "$plain" ] && [ "$cyrillic" = "$plain" ] || fail "ж then x is not stored as x" || return 1
  # Ctrl+Alt with a letter is no AltGr character on a US layout: it types nothing.
  [ "$ctrlalt" = "$plain" ] || fail "Ctrl+Alt+A then x is not stored as x" || return 1
  # A dead key alone is a key: it ends the saver.
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  xdotool key dead_grave
  wait_exit 5
  [ "$RC" = 0 ] || fail "a dead key did not end the saver: exit $RC"
}
test_desktop_dead_keys_and_other_letters() { on_screen 800x600x16 - dead_keys_compose; }

# Over the saver alone a key types nothing, so its input method waits for the password dialog:
# there a dead key and a letter still make one character.
saver_dialog_composes() {
  fresh_windir
  setxkbmap us -variant intl || { fail "setxkbmap cannot switch the layout"; return 1; }
  password_typed xdotool key dead_acute e || return 1
  local pw=$PW i shown=
  [ -n "$pw" ] || { fail "dead acute then e stored no password"; return 1; }
  fresh_windir
  printf '[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=%s\r\n' "$pw" >"$WINDIR/control.ini"
  start_zub /s
  # A key calls up the dialog once the saver holds the keyboard: pressed again until it shows
  # (its white face over the black).
  for i in $(seq 40); do
    [ $((i % 8)) = 1 ] && xdotool key Shift_L
    [ "$("$ZUBX" count ffffff)" -gt 20000 ] && shown=yes && break
    sleep 0.25
  done
  [ -n "$shown" ] || fail "no password dialog over the saver" || return 1
  xdotool key dead_acute e Return
  wait_exit 5
  [ "$RC" = 0 ] || fail "dead acute then e in the saver's password dialog: exit $RC, not unlocked"
}
test_desktop_saver_dialog_composes() { on_screen 640x480x24 - saver_dialog_composes; }

# --- Names of the display -----------------------------------------------------------------------
# One saver per display, whatever it is called: a second one gives up at once, says why, exits 0.
test_desktop_one_saver_whatever_the_display_is_called() {
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the first saver did not show" || return 1
  running || fail "the first saver did not start" || return 1
  local first=$ZPID n=${MAIN_DISPLAY#:} name
  for name in ":$n.0" "unix:$n" "unix:$n.0"; do
    local t0 t1 rc
    t0=$(date +%s%N)
    (cd "$WORK/$T" && DISPLAY=$name timeout 10 "$ZUB" /s >"$WORK/$T/second.out" 2>"$WORK/$T/second.err")
    rc=$?
    t1=$(date +%s%N)
    echo "    second saver on $name: exit $rc after $(((t1 - t0) / 1000000)) ms: $(head -1 "$WORK/$T/second.err")"
    [ "$rc" = 0 ] || fail "second saver on $name: exit $rc" || return 1
    [ $(((t1 - t0) / 1000000)) -lt 1500 ] || fail "the second saver on $name took $(((t1 - t0) / 1000000)) ms to give up" || return 1
    [ "$(wc -l <"$WORK/$T/second.err")" = 1 ] && grep -qi 'another copy' "$WORK/$T/second.err" ||
      fail "the second saver on $name did not say in one line that another copy runs" || return 1
    grep -qi keyboard "$WORK/$T/second.err" && { fail "the second saver on $name fought for the keyboard"; return 1; }
    kill -0 "$first" 2>/dev/null || fail "the first saver ended" || return 1
  done
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}

# With the configuration dialog open, a saver started by a locker says why it does not start.
test_desktop_saver_beside_the_dialog_says_why() {
  fresh_windir
  start_zub /c
  find_window Zub >/dev/null || fail "no configuration window" || return 1
  (cd "$WORK/$T" && timeout 10 "$ZUB" /s >"$WORK/$T/saver.out" 2>"$WORK/$T/saver.err")
  local rc=$?
  echo "    /s beside the dialog: exit $rc: $(head -1 "$WORK/$T/saver.err")"
  xdotool key Escape
  wait_exit 5
  [ "$rc" = 0 ] || fail "/s beside the dialog: exit $rc" || return 1
  [ "$(wc -l <"$WORK/$T/saver.err")" = 1 ] && grep -qi 'another copy' "$WORK/$T/saver.err" ||
    fail "no one line about another copy on stderr" || return 1
  [ "$RC" = 1 ] || fail "the dialog: exit $RC"
}

# --- Displays the program cannot use ---------------------------------------------------------------
# A display named is one the user means to look at: the program says why it cannot show there and
# ends with 1 (the saver too: nothing was locked) without running on the headless screen or leaving
# a recorded picture in the working folder (where a locker would start it).
refused_display() { # refused_display LABEL TEXT [CONTROL.INI]: $DISPLAY is the display to refuse
  local mode want
  for mode in /s /c; do
    fresh_windir "${3:-$SAVER_CLEAR}"
    want=1
    start_zub "$mode"
    wait_exit 5
    echo "    $mode on $1: exit $RC: $(head -1 "$WORK/$T/err.txt")"
    [ "$RC" = "$want" ] || fail "$mode: exit $RC, not $want" || return 1
    grep -qi "$2" "$WORK/$T/err.txt" || fail "$mode: nothing on stderr says '$2'" || return 1
    ! grep -qi headless "$WORK/$T/err.txt" || fail "$mode: it ran on the headless screen" || return 1
    [ -z "$(find "$WORK/$T" -maxdepth 1 -name '*.gif')" ] || fail "$mode: it recorded a picture" || return 1
  done
}
test_desktop_pseudocolor_is_refused() { on_screen 640x480x8 - refused_display "an 8-bit PseudoColor screen" 'not supported'; }

# A stale DISPLAY (a server gone, a forwarding closed), with protection on as a locker starts it.
# (DISPLAY is set for the function's run only.)
test_desktop_unreachable_display_is_refused() {
  DISPLAY=:$(free_display 150) refused_display "a display no server answers" 'cannot open the display' \
    '[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=\r\n'
}

# --- Under a window manager, and without one ---------------------------------------------------------
# One title bar: the window manager adds no frame of its own; a drag on the classic caption moves
# the window by as much as the pointer went, and clicks land where the window is then: a check box
# clicked after the first drag, another after a second drag (which must start from the new place).
click_in() { # click_in ID FX FY: a click at FX/1000, FY/1000 of window ID's width and height
  local x y width height
  read -r x y width height < <("$ZUBX" winpos "$1")
  xdotool mousemove $((x + width * $2 / 1000)) $((y + height * $3 / 1000)) click 1
}
drags_by_caption() { # drags_by_caption LABEL
  fresh_windir "$SAVER_OFF"
  start_zub /c
  local w
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  wait_for screen_still || fail "the dialog never stopped drawing" || return 1
  local x y width height fx fy fw fh
  read -r x y width height < <("$ZUBX" winpos "$w")
  read -r fx fy fw fh < <("$ZUBX" frame "$w")
  "$ZUBX" shot "$WORK/$T/$1.ppm"
  command -v convert >/dev/null && convert "$WORK/$T/$1.ppm" "$WORK/$T/$1.png" 2>/dev/null
  [ "$fx $fy $fw $fh" = "$x $y $width $height" ] || fail "$1: a frame $fx,$fy ${fw}x$fh around the window $x,$y ${width}x$height (a second title bar)" || return 1
  local nx ny mx my
  read -r nx ny < <(drag_caption "$w" 70 50)
  click_in "$w" 82 321 # "Clear Screen First"
  read -r mx my < <(drag_caption "$w" -40 -30)
  click_in "$w" 82 805 # "Password Protected"
  # The click comes before the key, in the order sent.
  xdotool key Return
  wait_exit 5
  local clear protected
  clear=$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' Clear)
  protected=$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' PWProtected)
  echo "    $1: window at $x,$y, dragged by 70,50 to $nx,$ny, then by -40,-30 to $mx,$my; Clear=$clear PWProtected=$protected"
  [ "$nx,$ny" = "$((x + 70)),$((y + 50))" ] || fail "$1: the caption drag took the window from $x,$y to $nx,$ny, not by 70,50" || return 1
  [ "$mx,$my" = "$((nx - 40)),$((ny - 30))" ] || fail "$1: the second drag took the window from $nx,$ny to $mx,$my, not by -40,-30" || return 1
  [ "$clear" = 1 ] || fail "$1: a click on Clear Screen First after the drag did not tick it (Clear=$clear)" || return 1
  [ "$protected" = 1 ] || fail "$1: a click on Password Protected after the second drag did not tick it (PWProtected=$protected)" || return 1
  [ "$RC" = 1 ] || fail "$1: exit $RC"
}
test_desktop_one_title_bar_and_caption_drags() {
  on_screen 1920x1080x24 wm drags_by_caption openbox || return 1
  on_screen 640x480x16 - drags_by_caption bare || return 1
  # At scale 2 the window moves by whole platform pixels: the drags go by even amounts.
  ZUB_SCALE=2 on_screen 1600x1200x24 wm drags_by_caption "openbox at scale 2"
}

# Without a window manager, a click brings the window to the front; a window it owns (a modal
# dialog) stays above it.
click_raises() {
  fresh_windir
  start_zub /c
  local w
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  local x y width height
  read -r x y width height < <("$ZUBX" winpos "$w")
  "$ZUBX" mapwindow 20 $((x + width / 2)) $((y + height / 2)) 300 200 >"$WORK/$T/map.txt" &
  local mp=$! other
  for _ in $(seq 50); do grep -q mapped "$WORK/$T/map.txt" 2>/dev/null && break; sleep 0.1; done
  other=$(awk '/^mapped/ {print $2}' "$WORK/$T/map.txt")
  local before after owned
  before=$("$ZUBX" above "$w" "$other")
  xdotool mousemove $((x + 5)) $((y + 30)) click 1
  WAIT_S=5 wait_for "$ZUBX" above "$w" "$other" >/dev/null
  after=$("$ZUBX" above "$w" "$other")
  xdotool key alt+p
  xdotool key alt+s
  local p
  p=$(focused_window 'Change Password') || { kill $mp; fail "no Change Password window with the focus"; return 1; }
  xdotool mousemove $((x + 5)) $((y + 30)) click 1 # on the disabled owner
  sleep 0.3 # nothing is to happen: time for it not to
  owned=$("$ZUBX" above "$p" "$w")
  xdotool key Escape
  wait_for no_window 'Change Password' && wait_for has_focus "$w"
  xdotool key Escape
  wait_exit 5
  kill $mp 2>/dev/null
  wait $mp 2>/dev/null
  echo "    the dialog under another window: $before; clicked: $after; its password dialog after a click on it: $owned"
  [ "$before" = below ] || fail "the other window did not cover the dialog to begin with" || return 1
  [ "$after" = above ] || fail "a click on the dialog left it under the other window" || return 1
  [ "$owned" = above ] || fail "a click on the disabled owner put it over its modal dialog" || return 1
  [ "$RC" = 1 ] || fail "exit $RC"
}
test_desktop_a_click_raises_without_a_window_manager() { on_screen 1024x768x24 - click_raises; }

# --- What the desktop's taskbars and menus read ------------------------------------------------------
# The windows carry the program's own icon (a 32 x 32 picture, not all transparent), the machine
# the pid belongs to, the pid and the class; the change-password dialog is transient for its owner.
icon_is_zubs() { # icon_is_zubs ID: _NET_WM_ICON is one 32 x 32 picture with opaque pixels
  local values
  values=$(xprop -id "$1" -notype 32c _NET_WM_ICON 2>/dev/null | sed 's/^[^=]*= *//' | tr -d ' ' | tr ',' '\n')
  [ "$(sed -n 1p <<<"$values")" = 32 ] && [ "$(sed -n 2p <<<"$values")" = 32 ] &&
    [ "$(wc -l <<<"$values")" = 1026 ] && [ "$(sed 1,2d <<<"$values" | awk '$1 >= 4278190080' | wc -l)" -gt 100 ]
}
test_desktop_windows_name_their_program() {
  fresh_windir '[Screen Saver.Zub]\r\nPWProtected=1\r\n'
  start_zub /c
  local w p
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  local machine pid class
  machine=$(xprop -id "$w" WM_CLIENT_MACHINE | sed -n 's/.*= "\(.*\)"/\1/p')
  pid=$(xprop -id "$w" _NET_WM_PID | sed -n 's/.*= //p')
  class=$(xprop -id "$w" WM_CLASS | sed -n 's/.*= //p')
  echo "    WM_CLIENT_MACHINE $machine, _NET_WM_PID $pid (zub: $ZPID), WM_CLASS $class"
  [ "$machine" = "$(hostname)" ] || fail "WM_CLIENT_MACHINE is '$machine', not $(hostname)" || return 1
  [ "$pid" = "$ZPID" ] || fail "_NET_WM_PID is '$pid', not $ZPID" || return 1
  [ "$class" = '"zub", "Zub"' ] || fail "WM_CLASS is $class" || return 1
  icon_is_zubs "$w" || fail "the dialog has no 32 x 32 icon of its own: $(xprop -id "$w" _NET_WM_ICON | head -2)" || return 1
  xdotool key alt+s
  p=$(focused_window 'Change Password') || fail "no Change Password window with the focus" || return 1
  icon_is_zubs "$p" || fail "the change-password dialog has no icon" || return 1
  [ "$(("$("$ZUBX" transient "$p")"))" = "$((w))" ] || fail "the change-password dialog is not transient for its owner" || return 1
  xdotool key Escape
  wait_for no_window 'Change Password' && wait_for has_focus "$w"
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "exit $RC"
}

# The instance lock's file goes with the copy that held it: after a saver ended by a key, after a
# dialog, and a second copy that found the lock taken leaves the first one's file alone.
test_desktop_lock_files_go_when_the_program_ends() {
  fresh_windir "$SAVER_CLEAR"
  local run=$WORK/$T/run
  mkdir -p "$run" && chmod 700 "$run"
  (cd "$WORK/$T" && exec env XDG_RUNTIME_DIR="$run" "$ZUB" /s >out.txt 2>err.txt) &
  ZPID=$!
  local i files
  for i in $(seq 100); do
    files=$(ls "$run")
    [ -n "$files" ] && break
    sleep 0.1
  done
  echo "    while the saver runs: $files"
  [ -n "$files" ] || fail "no lock file in the runtime folder while the saver runs" || return 1
  "$ZUBX" walk black 1 "$SRC/resources" >/dev/null 2>&1 || fail "the saver does not show" || return 1
  env XDG_RUNTIME_DIR="$run" "$ZUB" /s >"$WORK/$T/second.txt" 2>&1
  local second=$?
  [ "$(ls "$run")" = "$files" ] || fail "the second copy (exit $second) changed the lock files: $(ls "$run")" || return 1
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "the saver: exit $RC" || return 1
  [ -z "$(ls "$run")" ] || fail "after the saver: $(ls "$run")" || return 1
  (cd "$WORK/$T" && exec env XDG_RUNTIME_DIR="$run" "$ZUB" /c >out.txt 2>err.txt) &
  ZPID=$!
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  [ -n "$(ls "$run")" ] || fail "no lock file while the dialog is open" || return 1
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "the dialog: exit $RC" || return 1
  [ -z "$(ls "$run")" ] || fail "after the dialog: $(ls "$run")"
}

ALL+=(
  test_desktop_windows_name_their_program
  test_desktop_lock_files_go_when_the_program_ends
  test_desktop_pointer_resting_anywhere
  test_desktop_clear_appears_whole
  test_desktop_dead_keys_and_other_letters
  test_desktop_saver_dialog_composes
  test_desktop_one_saver_whatever_the_display_is_called
  test_desktop_saver_beside_the_dialog_says_why
  test_desktop_pseudocolor_is_refused
  test_desktop_unreachable_display_is_refused
  test_desktop_one_title_bar_and_caption_drags
  test_desktop_a_click_raises_without_a_window_manager
)
