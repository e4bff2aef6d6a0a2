# Under a window manager (openbox), on the second display: the saver and the configuration dialog.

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
  # Mapped, and framed and drawn by the window manager.
  wait_for grep -q mapped "$WORK/$T/map.txt" && wait_for screen_still
  "$ZUBX" shot "$WORK/$T/desktop.ppm" # the painted root with a managed window on it
  start_zub /s
  wait_for saver_shown || { kill $mp; fail "the saver did not show"; return 1; }
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/desktop.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  "$ZUBX" mapwindow 3 200 200 200 150 >"$WORK/$T/map2.txt" &
  local mp2=$!
  # Mapped, and covered again.
  wait_for grep -q mapped "$WORK/$T/map2.txt" && wait_for saver_shown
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
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  # Keys reach the focused window in the order they were typed: none needs to wait for the last.
  xdotool key alt+p
  xdotool key alt+s
  p=$(focused_window 'Change Password') || fail "no Change Password window with the focus" || return 1
  local a b
  read -r ax ay _ < <("$ZUBX" winpos "$w")
  read -r bx by _ < <("$ZUBX" winpos "$p")
  xdotool key Escape
  wait_for no_window 'Change Password' && wait_for has_focus "$w"
  xdotool windowmove "$w" 30 40
  WAIT_S=5 wait_for window_at "$w" 30 40
  read -r cx cy _ < <("$ZUBX" winpos "$w")
  xdotool key alt+s
  p=$(focused_window 'Change Password') || fail "no Change Password window with the focus after the move" || return 1
  read -r dx dy _ < <("$ZUBX" winpos "$p")
  xdotool key Escape
  wait_for no_window 'Change Password' && wait_for has_focus "$w"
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
  w=$(focused_window Zub) || fail "no configuration window with the focus" || return 1
  # The key, then the close: in the order sent.
  xdotool key alt+c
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
  wait_for active_is "$other"
  start_zub /c
  local w owner
  w=$(find_window Zub) || { kill $mp; fail "no configuration window"; return 1; }
  owner=$("$ZUBX" transient "$w")
  # The key goes where the focus is: only once the window manager has made the dialog active
  # (on a loaded machine that can come well after it maps).
  wait_for active_is "$w"
  echo "    active: $(xdotool getactivewindow 2>/dev/null), dialog: $w"
  xdotool key Escape
  wait_exit 5
  kill $mp 2>/dev/null
  wait $mp 2>/dev/null
  [ "$RC" = 1 ] || fail "exit $RC" || return 1
  [ "$((owner))" = "$((other))" ] || fail "transient for $owner, not for the active window $other"
}

ALL+=(
  test_wm_saver_covers_everything
  test_wm_config_follows_moves
  test_wm_config_close_button_cancels
  test_wm_config_c_is_owned_by_the_active_window
)
