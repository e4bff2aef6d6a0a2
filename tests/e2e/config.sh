# Configuration mode on the bare display: the dialog's settings, its password, its owner, and how it
# idles and repaints. (Runs before saver.sh, whose password test uses the password set here.)

test_config_toggles_and_ok_write_both_settings() {
  fresh_windir
  start_zub /c
  focused_window Zub >/dev/null || fail "no configuration window titled Zub with the focus" || return 1
  # Keys reach the focused window in the order they were typed: none needs to wait for the last.
  xdotool key alt+c
  xdotool key alt+p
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
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  xdotool key alt+c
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
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  xdotool key alt+c
  xdotool key alt+p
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
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  xdotool key alt+p # "Set Password..." is open only with protection on
  xdotool key alt+s
  focused_window 'Change Password' >/dev/null || fail "no Change Password window with the focus" || return 1
  xdotool type --delay 30 secret
  xdotool key Tab
  xdotool type --delay 30 secret
  xdotool key Return
  # Stored (it syncs, which may take a while on a busy disk) when the dialog has gone.
  wait_for no_window 'Change Password'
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
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  wait_for screen_still || fail "the dialog never stopped drawing" || return 1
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
  focused_window Zub >/dev/null || fail "no configuration window with the focus" || return 1
  wait_for screen_still || fail "the dialog never stopped drawing" || return 1
  "$ZUBX" shot "$WORK/$T/before.ppm"
  "$ZUBX" mapwindow 0.5 0 0 640 480 >/dev/null
  local d
  WAIT_S=5 wait_for "$ZUBX" diff "$WORK/$T/before.ppm" >/dev/null
  d=$("$ZUBX" diff "$WORK/$T/before.ppm")
  xdotool key Escape
  wait_exit 5
  [ "$d" = same ] || fail "after being covered the screen $d"
}

# "/c" owns the dialog by the active window of the display; other command lines give it none.
# dialog_owner [ARGS...]: with another client focused (OTHER), the program with ARGS opens its
# dialog, which is transient for OWNER; Escape ends it with 1.
OWNER=
OTHER=
dialog_owner() {
  fresh_windir
  keylog_up 8
  OTHER=$(awk '/^ready/ {print $2}' "$WORK/$T/keylog.txt")
  start_zub "$@"
  local w
  w=$(find_window Zub) || { kill $KP; fail "no configuration window"; return 1; }
  OWNER=$("$ZUBX" transient "$w")
  xdotool key Escape
  wait_exit 5
  kill $KP 2>/dev/null
  wait $KP 2>/dev/null
  [ "$RC" = 1 ] || fail "exit $RC"
}
test_config_c_is_owned_by_the_focused_window() {
  dialog_owner /c || return 1
  [ "$((OWNER))" = "$((OTHER))" ] || fail "transient for $OWNER, not for the focused window $OTHER"
}
test_config_without_c_has_no_owner() {
  dialog_owner || return 1
  [ "$((OWNER))" = 0 ] || fail "transient for $OWNER"
}

# F1 in the change-password dialog on a 640 x 480 screen without a window manager: the help
# viewer stays on the screen, transient for the dialog, scrolls its longer topic (End shows other
# text), and when Escape closes it the keyboard is the dialog's again (Escape closes that too).
test_config_help_fits_scrolls_and_gives_the_keyboard_back() {
  fresh_windir '[Screen Saver.Zub]\r\nPWProtected=1\r\n'
  start_zub /c
  local w p h
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  xdotool key alt+s
  p=$(focused_window 'Change Password') || fail "no Change Password window with the focus" || return 1
  xdotool key F1
  h=$(find_window Help) || fail "F1 opened no help window" || return 1
  wait_for screen_still || fail "the help window never stopped drawing" || return 1
  local x y width height
  read -r x y width height < <("$ZUBX" winpos "$h")
  "$ZUBX" shot "$WORK/$T/help.ppm"
  command -v convert >/dev/null && convert "$WORK/$T/help.ppm" "$WORK/$T/help.png" 2>/dev/null
  echo "    help at $x,$y ${width}x$height on 640 x 480; transient for $("$ZUBX" transient "$h") (the dialog: $p)"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + width)) -le 640 ] && [ $((y + height)) -le 480 ] ||
    fail "the help window does not fit the screen" || return 1
  [ "$(("$("$ZUBX" transient "$h")"))" = "$((p))" ] || fail "the help window is not transient for the dialog" || return 1
  local i
  xdotool key End
  local scrolled=no
  for i in $(seq 50); do # until the text has moved
    "$ZUBX" shot "$WORK/$T/end.ppm"
    cmp -s "$WORK/$T/help.ppm" "$WORK/$T/end.ppm" || { scrolled=yes; break; }
    sleep 0.1
  done
  [ $scrolled = yes ] || fail "End did not scroll the help text" || return 1
  xdotool key Escape
  local gone=no
  for i in $(seq 50); do
    xdotool search --name '^Help$' >/dev/null 2>&1 || { gone=yes; break; }
    sleep 0.1
  done
  [ $gone = yes ] || fail "Escape did not close the help window" || return 1
  local focus
  for i in $(seq 50); do
    focus=$(xdotool getwindowfocus 2>/dev/null)
    [ "$((focus))" = "$((p))" ] && break
    sleep 0.1
  done
  echo "    focus after the help closed: $focus"
  [ "$((focus))" = "$((p))" ] || fail "the X focus went to $focus, not back to the dialog $p" || return 1
  xdotool key Escape
  gone=no
  for i in $(seq 50); do
    xdotool search --name '^Change Password$' >/dev/null 2>&1 || { gone=yes; break; }
    sleep 0.1
  done
  [ $gone = yes ] || fail "Escape after the help did not reach the change-password dialog" || return 1
  wait_for has_focus "$w" || fail "the focus did not come back to the configuration dialog" || return 1
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "exit $RC"
}

ALL+=(
  test_config_help_fits_scrolls_and_gives_the_keyboard_back
  test_config_toggles_and_ok_write_both_settings
  test_config_toggles_back_off
  test_config_cancel_writes_nothing
  test_config_set_password_stores_its_encoded_form
  test_config_idle_uses_no_cpu
  test_config_repaints_after_being_covered
  test_config_c_is_owned_by_the_focused_window
  test_config_without_c_has_no_owner
)
