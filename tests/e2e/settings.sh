# control.ini as users keep it: odd files under its name, held locks, odd values, the scramble key,
# and a lock that a settings file gone unreadable does not open. Run as an ordinary user (nobody):
# root writes past file modes, so a read-only file only means something to a user.

USER_ID=65534
AS_USER=(setpriv --reuid=$USER_ID --regid=$USER_ID --clear-groups)
UDIR=

# A Windows folder the user owns, outside the work folder (which only root may enter). $1: the
# control.ini to start with (none: no file).
user_windir() {
  UDIR=$(mktemp -d /tmp/zub-e2e-user.XXXXXX)
  chmod 0755 "$UDIR"
  WINDIR=$UDIR/windir
  mkdir -p "$WINDIR" "$WORK/$T"
  if [ $# -gt 0 ]; then printf '%b' "$1" >"$WINDIR/control.ini"; fi
  chown -R -h $USER_ID:$USER_ID "$UDIR"
  export WINDIR
}

# Like start_zub, as the user, in the user's folder.
start_zub_as_user() {
  (cd "$UDIR" && exec "${AS_USER[@]}" env HOME="$UDIR" WINDIR="$WINDIR" "$ZUB" "$@" \
    >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}

# How many top-level windows are titled Zub (the dialog, and a message box over it).
zub_windows() { xdotool search --name '^Zub$' 2>/dev/null | wc -l; }

# OK in the configuration dialog, after the keys given (xdotool key names).
config_ok() {
  start_zub_as_user /c
  focused_window Zub >/dev/null || fail "no configuration window with the focus (did control.ini block it?)" || return 1
  # Keys reach the focused window in the order they were typed: none needs to wait for the last.
  local k
  for k in "$@"; do xdotool key "$k"; done
  xdotool key Return
}
# A message box over the dialog: two windows titled Zub. Only the dialog: one, with the focus.
zub_box_up() { [ "$(zub_windows)" -ge 2 ]; }
zub_dialog_alone() { [ "$(zub_windows)" = 1 ] && has_focus "$(xdotool search --name '^Zub$' 2>/dev/null | head -1)"; }

# OK that cannot store says so: a second window (the message box) while the dialog stays. Closes
# both and checks the dialog's exit code.
expect_refused_ok() {
  local n
  wait_for zub_box_up
  running || fail "the dialog closed as if the settings were stored" || return 1
  n=$(zub_windows)
  [ "$n" -ge 2 ] || fail "no message box over the dialog ($n windows titled Zub)" || return 1
  xdotool key Return # the message box
  wait_for zub_dialog_alone
  running || fail "the dialog went with the message box" || return 1
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "Cancel after the message box: exit $RC"
}

finish_user() { [ -n "$UDIR" ] && rm -rf "$UDIR"; UDIR=; }

# --- Odd files under the name -------------------------------------------------------------------

test_settings_read_only_file_is_left_as_it_is() {
  user_windir '[Screen Saver.Zub]\r\nPWProtected=0\r\nClear=0\r\n'
  chmod 0444 "$WINDIR/control.ini"
  cp -p "$WINDIR/control.ini" "$WORK/$T/before.ini"
  config_ok alt+c || { finish_user; return 1; }
  expect_refused_ok || { finish_user; return 1; }
  cmp -s "$WINDIR/control.ini" "$WORK/$T/before.ini" || { finish_user; fail "the read-only file changed"; return 1; }
  local mode left
  mode=$(stat -c %a "$WINDIR/control.ini")
  left=$(ls -A "$WINDIR" | tr '\n' ' ')
  finish_user
  [ "$mode" = 444 ] || fail "its mode is now $mode" || return 1
  [ "$left" = "control.ini " ] || fail "the folder holds: $left"
}

test_settings_link_is_followed_and_stays() {
  user_windir
  mkdir "$UDIR/real"
  printf '[Screen Saver.Zub]\r\nClear=0\r\n' >"$UDIR/real/settings.ini"
  chmod 0640 "$UDIR/real/settings.ini"
  ln -s ../real/settings.ini "$WINDIR/control.ini"
  chown -R -h $USER_ID:$USER_ID "$UDIR"
  config_ok alt+c || { finish_user; return 1; }
  wait_exit 5
  local rc=$RC clear mode link left real
  clear=$(ini_value "$UDIR/real/settings.ini" 'Screen Saver.Zub' Clear)
  mode=$(stat -c %a "$UDIR/real/settings.ini")
  [ -L "$WINDIR/control.ini" ] && link=yes || link=no
  left=$(ls -A "$WINDIR" | tr '\n' ' ')
  real=$(ls -A "$UDIR/real" | tr '\n' ' ')
  finish_user
  [ "$rc" = 1 ] || fail "OK: exit $rc" || return 1
  [ "$link" = yes ] || fail "the link was replaced by a file" || return 1
  [ "$clear" = 1 ] || fail "the link's target has Clear=$clear" || return 1
  [ "$mode" = 640 ] || fail "the target's mode is now $mode" || return 1
  [ "$left" = "control.ini " ] && [ "$real" = "settings.ini " ] || fail "left behind: [$left] [$real]"
}

test_settings_dangling_link_gets_its_file() {
  user_windir
  mkdir "$UDIR/real"
  ln -s "$UDIR/real/new.ini" "$WINDIR/control.ini"
  chown -R -h $USER_ID:$USER_ID "$UDIR"
  config_ok alt+c || { finish_user; return 1; }
  wait_exit 5
  local rc=$RC clear mode link
  clear=$(ini_value "$UDIR/real/new.ini" 'Screen Saver.Zub' Clear)
  mode=$(stat -c %a "$UDIR/real/new.ini" 2>/dev/null)
  [ -L "$WINDIR/control.ini" ] && link=yes || link=no
  finish_user
  [ "$rc" = 1 ] || fail "OK: exit $rc" || return 1
  [ "$link" = yes ] && [ "$clear" = 1 ] || fail "link $link, the new file has Clear=${clear:-none}" || return 1
  [ "$mode" = 600 ] || fail "the new file has mode $mode"
}

# A FIFO or a folder named control.ini: the dialog comes up at once (nothing blocks), reads it as
# empty, refuses to write it, and it stays what it was.
test_settings_fifo_and_folder_read_as_empty_and_stay() {
  local kind
  for kind in fifo folder; do
    user_windir
    if [ $kind = fifo ]; then mkfifo "$WINDIR/control.ini"; else mkdir "$WINDIR/control.ini"; fi
    chown -h $USER_ID:$USER_ID "$WINDIR/control.ini"
    config_ok alt+c || { finish_user; WHY="$kind: $WHY"; return 1; }
    expect_refused_ok || { finish_user; WHY="$kind: $WHY"; return 1; }
    local still
    if [ $kind = fifo ]; then [ -p "$WINDIR/control.ini" ] && still=yes; else [ -d "$WINDIR/control.ini" ] && still=yes; fi
    finish_user
    [ "${still:-no}" = yes ] || fail "the $kind was replaced" || return 1
  done
}

test_settings_byte_order_mark_and_lone_cr() {
  user_windir '\xef\xbb\xbf[Screen Saver.Zub]\r\nPWProtected=1\r\nClear=0\r\n'
  config_ok alt+c || { finish_user; return 1; }
  wait_exit 5
  local rc=$RC bom sections
  bom=$(head -c 3 "$WINDIR/control.ini" | od -An -tx1 | tr -d ' ')
  sections=$(grep -c 'Screen Saver.Zub' "$WINDIR/control.ini")
  finish_user
  [ "$rc" = 1 ] || fail "OK: exit $rc" || return 1
  [ "$bom" = efbbbf ] || fail "the byte-order mark is gone" || return 1
  [ "$sections" = 1 ] || fail "the section behind the byte-order mark was not found ($sections sections)" || return 1

  user_windir '[Screen Saver.Zub]\rPWProtected=1\rClear=0\r'
  config_ok alt+c || { finish_user; return 1; }
  wait_exit 5
  local text
  text=$(od -An -c "$WINDIR/control.ini" | tr -s ' \n' ' ')
  printf '[Screen Saver.Zub]\rPWProtected=1\rClear=1\r' >"$WORK/$T/want.ini"
  cmp -s "$WINDIR/control.ini" "$WORK/$T/want.ini" || { finish_user; fail "lone CRs: $text"; return 1; }
  finish_user
}

# Stored flags of 2 and 65535 show ticked; one click unticks each, and OK stores 0.
test_settings_flags_other_than_one_untick_with_one_click() {
  user_windir '[Screen Saver.Zub]\r\nPWProtected=2\r\nClear=65535\r\n'
  config_ok alt+p alt+c || { finish_user; return 1; }
  wait_exit 5
  local rc=$RC p c
  p=$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' PWProtected)
  c=$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' Clear)
  finish_user
  [ "$rc" = 1 ] || fail "OK: exit $rc" || return 1
  [ "$p" = 0 ] && [ "$c" = 0 ] || fail "after one click each: PWProtected=$p Clear=$c"
}

# Another program holding the lock: OK waits a bounded time, then says so; once the lock is free,
# OK stores. A killed write's temporary goes with the next write.
test_settings_lock_held_elsewhere_then_stale_temporary() {
  user_windir '[Screen Saver.Zub]\r\nClear=0\r\n'
  printf 'half' >"$WINDIR/.control.ini.new.Ab12Cd"
  chmod 0600 "$WINDIR/.control.ini.new.Ab12Cd"
  chown $USER_ID:$USER_ID "$WINDIR/.control.ini.new.Ab12Cd"
  # flock holds the lock itself (-o: its child does not), so ending flock frees it.
  (exec "${AS_USER[@]}" flock -o -x "$WINDIR" sleep 30) &
  local holder=$!
  wait_for pgrep -P $holder >/dev/null # flock starts its child once it holds the lock
  local sleeper
  sleeper=$(ps -o pid= --ppid $holder)
  config_ok alt+c || { kill $holder $sleeper; finish_user; return 1; }
  sleep 1 # nothing is to happen yet: time for it not to
  running || { kill $holder $sleeper; finish_user; fail "OK closed while another program held the lock"; return 1; }
  wait_for zub_box_up
  local n
  n=$(zub_windows)
  kill $holder $sleeper
  wait $holder 2>/dev/null
  [ "$n" -ge 2 ] || { finish_user; fail "no message box after the lock wait"; return 1; }
  xdotool key Return # the message box
  wait_for zub_dialog_alone
  xdotool key Return # OK again, the lock free now
  wait_exit 5
  local rc=$RC clear left
  clear=$(ini_value "$WINDIR/control.ini" 'Screen Saver.Zub' Clear)
  left=$(ls -A "$WINDIR" | tr '\n' ' ')
  finish_user
  [ "$rc" = 1 ] || fail "the second OK: exit $rc" || return 1
  [ "$clear" = 1 ] || fail "Clear=$clear after the lock was free" || return 1
  [ "$left" = "control.ini " ] || fail "the folder holds: $left"
}

# --- The lock holds when control.ini cannot be read -------------------------------------------

# secret_opens LABEL: over the user's running protected saver a key brings up the password box,
# not the end, and "secret" ends it with 0.
secret_opens() {
  xdotool key Shift_L
  wait_for box_up
  running || { finish_user; fail "$1: one key ended the protected saver"; return 1; }
  xdotool type --delay 30 secret
  xdotool key Return
  wait_exit 5
  finish_user
  [ "$RC" = 0 ] || fail "$1: the right password: exit $RC"
}

# Protection on; control.ini becomes unreadable (mode 000, which only binds an ordinary user) or
# is deleted while the saver runs: a key still asks for the password, and the password ends it.
test_settings_unreadable_file_keeps_the_lock() {
  need_encoded || fail "no encoded password (setting one failed: $WHY)" || return 1
  local enc=$ENCODED
  local way
  for way in mode000 deleted; do
    user_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$enc\r\n"
    start_zub_as_user /s
    wait_for saver_shown
    if [ $way = mode000 ]; then chmod 000 "$WINDIR/control.ini"; else rm -f "$WINDIR/control.ini"; fi
    secret_opens "$way" || return 1
  done
}

# --- The scramble key -----------------------------------------------------------------------------

# A password set with ScrambleKey=0x11 is stored differently and opens the saver with the same key
# written in decimal (17); an invalid key (6B) means the default, which opens the usual form.
test_settings_scramble_key_forms() {
  need_encoded || fail "no encoded password (setting one failed: $WHY)" || return 1
  local enc=$ENCODED
  user_windir '[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nScrambleKey=0x11\r\n'
  start_zub_as_user /c
  focused_window Zub >/dev/null || { finish_user; fail "no configuration window with the focus"; return 1; }
  xdotool key alt+s
  focused_window 'Change Password' >/dev/null || { finish_user; fail "no Change Password window with the focus"; return 1; }
  xdotool type --delay 30 secret
  xdotool key Tab
  xdotool type --delay 30 secret
  xdotool key Return
  wait_for no_window 'Change Password' # stored
  xdotool key Escape
  wait_exit 5
  local stored
  stored=$(ini_value "$WINDIR/control.ini" ScreenSaver Password)
  finish_user
  [ -n "$stored" ] && [ "$stored" != "$enc" ] || fail "key 0x11 stored '$stored' (the default key's form is '$enc')" || return 1

  local key pass
  for key in 17 6B; do
    [ $key = 17 ] && pass=$stored || pass=$enc
    user_windir "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nScrambleKey=$key\r\nPassword=$pass\r\n"
    start_zub_as_user /s
    wait_for saver_shown
    secret_opens "ScrambleKey=$key" || return 1
  done
}

ALL+=(
  test_settings_read_only_file_is_left_as_it_is
  test_settings_link_is_followed_and_stays
  test_settings_dangling_link_gets_its_file
  test_settings_fifo_and_folder_read_as_empty_and_stay
  test_settings_byte_order_mark_and_lone_cr
  test_settings_flags_other_than_one_untick_with_one_click
  test_settings_lock_held_elsewhere_then_stale_temporary
  test_settings_unreadable_file_keeps_the_lock
  test_settings_scramble_key_forms
)
