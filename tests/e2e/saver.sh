# Saver mode on the bare display: the picture, what ends it, what does not, and password protection.

# The desktop shows and the bird walks over it; a key ends the saver and the desktop is back.
test_saver_walks_over_the_desktop() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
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
  WAIT_S=5 wait_for "$ZUBX" diff "$WORK/root.ppm" >/dev/null
  "$ZUBX" diff "$WORK/root.ppm" >/dev/null || fail "the desktop is not back after the saver: $("$ZUBX" diff "$WORK/root.ppm")"
}

# walk_then_key REFERENCE WHAT: the running saver's bird walks over REFERENCE (a picture, or black)
# for 3 s, then a key ends it with 0.
walk_then_key() {
  local walk ok
  walk=$("$ZUBX" walk "$1" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "$2 ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" || return 1
  xdotool key x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}

# The same with the pixels sent by XPutImage instead of shared memory.
test_saver_walks_without_shared_memory() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  ZUB_NO_SHM=1 start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  walk_then_key "$WORK/root.ppm" "the bird does not walk"
}

test_saver_clears_to_black() {
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown && wait_for black_but_bird || fail "the saver did not show black" || return 1
  walk_then_key black "not a black screen with the bird on it"
}

# Something mapped over the saver is covered again at once.
test_saver_stays_on_top() {
  painted_root || return 1
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  "$ZUBX" mapwindow 4 100 100 300 200 >"$WORK/$T/map.txt" &
  local mp=$!
  # Mapped, and covered again.
  wait_for grep -q mapped "$WORK/$T/map.txt" && wait_for saver_shown && wait_for black_but_bird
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
  wait_for saver_shown || fail "the saver did not show" || return 1
  xdotool mousemove 323 240
  xdotool mousemove 322 239 # 2 across and 1 up from where it started: 3
  sleep 0.7 # nothing is to happen: time for it not to
  running || fail "a move of 3 pixels ended the saver" || return 1
  xdotool mousemove 324 240
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "a move of 4 pixels: exit $rc"
}

input_ends_it() { # input_ends_it key KEY | click BUTTON: that input ends the saver with 0
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  running || fail "the saver did not start" || return 1
  xdotool "$1" "$2"
  local rc
  wait_exit 5
  rc=$RC
  [ "$rc" = 0 ] || fail "$1 $2: exit $rc"
}
test_saver_a_letter_ends_it() { input_ends_it key a; }
test_saver_shift_alone_ends_it() { input_ends_it key Shift_L; }
test_saver_alt_key_ends_it() { input_ends_it key alt+F4; }
test_saver_left_button_ends_it() { input_ends_it click 1; }
test_saver_middle_button_ends_it() { input_ends_it click 2; }
test_saver_right_button_ends_it() { input_ends_it click 3; }

test_saver_wheel_does_not_end_it() {
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  xdotool click 4
  xdotool click 5
  sleep 0.7 # nothing is to happen: time for it not to
  running || fail "the wheel ended the saver" || return 1
  xdotool click 1
  wait_exit 5
  [ "$RC" = 0 ] || fail "a button did not end it afterwards"
}

# Another program holds the keyboard: the saver does not start, says so, and exits 1 (nothing locked).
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
  [ "$rc" = 1 ] || fail "exit $rc while another program held the keyboard" || return 1
  grep -qi keyboard "$WORK/$T/err.txt" || fail "no message about the keyboard on stderr"
}

# The display goes away under the running saver: the program ends by itself, not by a signal.
test_saver_survives_a_lost_display() {
  start_xvfb 150 || { fail "no second Xvfb"; return 1; }
  local xp=$XVFB_PID
  fresh_windir "$SAVER_CLEAR"
  DISPLAY=$XVFB_DISPLAY start_zub /s
  DISPLAY=$XVFB_DISPLAY wait_for saver_shown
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

# A second copy on the same display ends at once with 0; a copy on another display runs.
test_saver_second_copy_runs_only_on_another_display() {
  fresh_windir "$SAVER_CLEAR"
  start_zub /s
  wait_for saver_shown || fail "the first saver did not show" || return 1
  running || fail "the first saver did not start" || return 1
  local first=$ZPID rc
  (cd "$WORK/$T" && exec "$ZUB" /s >out2.txt 2>err2.txt) &
  ZPID=$!
  wait_exit 3
  rc=$RC
  ZPID=$first
  [ "$rc" = 0 ] || fail "the second copy on the same display: exit $rc" || return 1
  running || fail "the second copy ended the first" || return 1
  start_xvfb 150 || fail "no second Xvfb" || return 1
  local xp=$XVFB_PID other ran=no
  (cd "$WORK/$T" && DISPLAY=$XVFB_DISPLAY exec "$ZUB" /s >out3.txt 2>err3.txt) &
  other=$!
  DISPLAY=$XVFB_DISPLAY wait_for saver_shown
  kill -0 $other 2>/dev/null && ran=yes
  kill $other 2>/dev/null
  wait $other 2>/dev/null
  kill $xp
  wait $xp 2>/dev/null
  xdotool key a
  wait_exit 5
  [ "$ran" = yes ] || fail "the copy on another display did not run" || return 1
  [ "$RC" = 0 ] || fail "the first saver: exit $RC"
}

# --- Password protection in saver mode ------------------------------------------------------------

test_saver_password_wrong_keeps_it_right_ends_it() {
  need_encoded || fail "no encoded password (setting one failed: $WHY)" || return 1
  local enc=$ENCODED
  fresh_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$enc\r\n"
  keylog_up 30
  local kp=$KP
  xdotool key b # the one key it should get: it does listen
  wait_for grep -q "^keys 1" "$WORK/$T/keylog.txt"
  start_zub /s
  wait_for saver_shown || { kill $kp; fail "the saver did not show"; return 1; }
  xdotool key Shift_L
  wait_for box_up || { kill $kp; fail "a key brought up no password box"; return 1; }
  running || { kill $kp; fail "a key ended a protected saver at once"; return 1; }
  xdotool type --delay 30 wrong
  xdotool key Return
  wait_for wrong_box_up || { kill $kp; fail "a wrong password brought up no incorrect-password box"; return 1; }
  xdotool key Return # OK on the incorrect-password box
  wait_for no_box || { kill $kp; fail "OK did not close the incorrect-password box"; return 1; }
  running || { kill $kp; fail "a wrong password ended the saver"; return 1; }
  xdotool key Shift_L
  wait_for box_up || { kill $kp; fail "a key brought up no password box again"; return 1; }
  xdotool type --delay 30 secret
  xdotool key Return
  local rc
  wait_exit 5
  rc=$RC
  sleep 0.2 # a key that leaked would reach the client now: time for none to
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
  keylog_up 4
  local kp=$KP
  xdotool key b # the one key it should get: it does listen
  wait_for grep -q "^keys 1" "$WORK/$T/keylog.txt"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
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

ALL+=(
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
  test_saver_second_copy_runs_only_on_another_display
  test_saver_password_wrong_keeps_it_right_ends_it
)
