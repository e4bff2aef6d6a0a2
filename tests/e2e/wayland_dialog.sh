# The configuration dialog and what it opens as the compositor's own windows (xdg-shell), on
# headless sway (wayland.sh sets it up) with no X display for the program at all.

WLD_ACTIVE=000080 # the classic active caption
WLD_FACE=ffffff   # and a dialog's face (the window colour)

# wld_window TITLE: "X Y WIDTH HEIGHT TYPE BORDER FOCUSED" of sway's window with that title.
wld_window() {
  wl_client swaymsg -t get_tree 2>/dev/null | jq -r --arg t "$1" '
    [.. | objects | select(.name? == $t and (.type == "con" or .type == "floating_con"))] | first // empty |
    "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.type) \(.border) \(.focused)"'
}
# wld_titles: sway's windows' titles and which has the keyboard, for a failure's message.
wld_titles() {
  wl_client swaymsg -t get_tree 2>/dev/null | jq -r '[.. | objects | select(.type? == "floating_con" or (.type? == "con" and .app_id? != null)) | "\(.name)\(if .focused then "*" else "" end)"] | join(", ")'
}
# wld_wait_window TITLE SECONDS: until sway shows it with the keyboard; its line in WLD_WIN.
WLD_WIN=
wld_wait_window() { wl_until "$2" wld_focused "$1"; }
wld_focused() { # gives up once the program ended
  WLD_WIN=$(wld_window "$1")
  [ -n "$WLD_WIN" ] && [ "${WLD_WIN##* }" = true ] && return 0
  running || return 3
  return 1
}
# wld_wait_count TITLE N SECONDS: until sway has N windows of that title.
wld_wait_count() { wl_until "$3" wld_count_is "$1" "$2"; }
wld_count_is() {
  [ "$(wl_client swaymsg -t get_tree 2>/dev/null |
    jq --arg t "$1" '[.. | objects | select(.name? == $t and .type == "floating_con")] | length')" = "$2" ]
}
# wld_wait_gone TITLE SECONDS: until sway has no window of that title.
wld_wait_gone() { wl_until "$2" wld_none "$1"; }
wld_none() { [ -z "$(wld_window "$1")" ]; }
# wld_start CONTROL.INI ARGS...: the program on the compositor (no DISPLAY; WLD_ENV added to its
# environment) until its dialog has the keyboard.
WLD_ENV=()
wld_start() {
  wl_settings "$1"
  shift
  start_zub_wl WAYLAND_DISPLAY=wayland-1 "${WLD_ENV[@]}" -- "$@"
  wld_wait_window Zub 10 || fail "no dialog titled Zub on sway: $(head -3 "$WORK/$T/err.txt" | tr '\n' ' ')"
}
wld_keys() { wl_client wtype -s 100 "$@"; }
wld_ini() { ini_value "$WL_HOME/windir/control.ini" "$@"; }
# wld_end: Escape closes the dialog, which ends the program with 1 (as every run of the dialog).
wld_end_with() { # wld_end_with KEYS...
  wld_keys "$@"
  wait_exit 10
  [ "$RC" = 1 ] || fail "the dialog ended with $RC, not 1: $(head -3 "$WORK/$T/err.txt" | tr '\n' ' ')"
}

# The dialog shows where sway floats it, drawn with the classic frame and no border of sway's
# (client-side decoration asked for), titled as on X11, at the output's scale; its caption is the
# active one while it has the keyboard. One screenshot becomes a PNG to look at.
wld_case_shows() { # wld_case_shows SIZE SCALE
  start_sway "$1" "default_floating_border normal" "output HEADLESS-1 scale $2" || return 1
  # (The requests on stderr, for the scale.)
  WLD_ENV=(WAYLAND_DEBUG=client)
  wld_start "$SAVER_OFF" /c
  local started=$?
  WLD_ENV=()
  [ $started = 0 ] || return 1
  local x y w h type border focused
  read -r x y w h type border focused <<<"$WLD_WIN"
  echo "    sway: $WLD_WIN"
  [ "$type" = floating_con ] || fail "the dialog is $type, not floating" || return 1
  [ "$border" = csd ] || fail "sway draws a border ($border) round the dialog" || return 1
  [ "$w" -gt 100 ] && [ "$h" -gt 80 ] || fail "the dialog is ${w}x$h" || return 1
  # The caption (under the frame's top band), left of the title; the face below the caption.
  local face
  wl_wait_pixel $((x + 30)) $((y + 10)) "$WLD_ACTIVE" 5 ||
    fail "no active caption at the dialog's top: $(wl_pixel $((x + 30)) $((y + 10)))" || return 1
  face=$(wl_pixel $((x + 8)) $((y + h / 2)))
  wl_client grim -g "$((x - 40)),$((y - 40)) $((w + 80))x$((h + 80))" -t ppm - >"$WORK/$T/shot.ppm" 2>/dev/null ||
    { fail "grim took no picture"; return 1; }
  command -v convert >/dev/null && convert "$WORK/$T/shot.ppm" "$WORK/$T/shot.png" 2>/dev/null
  [ "$face" = "$WLD_FACE" ] || fail "the dialog's face at its left is $face" || return 1
  # At scale 2 the picture goes up at the device's resolution (the compositor's nearest
  # upscaling of a picture half the size would look the same): the requests say so.
  if [ "$2" = 2 ]; then
    grep -q 'wl_surface@[0-9]*\.set_buffer_scale(2)' "$WORK/$T/err.txt" || fail "no buffer scale 2 asked for" || return 1
    grep -q "create_buffer(new id wl_buffer@[0-9]*, 0, $((w * 2)), $((h * 2)), " "$WORK/$T/err.txt" ||
      fail "no picture of $((w * 2)) x $((h * 2)) device pixels" || return 1
  fi
  wld_end_with -k Escape
}
test_wayland_dialog_shows_floating_with_the_classic_frame() { wl_run wld_case_shows 1024x768 1; }
test_wayland_dialog_at_scale_2() { wl_run wld_case_shows 3840x2160 2; }

# Keys change the settings and OK writes them, as on X11: Clear Screen First and the password
# protection toggled on with their mnemonics, then Return.
# The window's picture goes up whole once, and then only the parts that changed are damaged (the
# requests, on stderr, say which): each box's toggle a small part of the window.
wld_case_ok() {
  start_sway 800x600 || return 1
  WLD_ENV=(WAYLAND_DEBUG=client)
  wld_start "$SAVER_OFF" /c
  local started=$?
  WLD_ENV=()
  [ $started = 0 ] || return 1
  local w h
  read -r _ _ w h _ <<<"$WLD_WIN"
  wld_end_with -P Alt_L c -p Alt_L -P Alt_L p -p Alt_L -k Return || return 1
  [ "$(wld_ini 'Screen Saver.Zub' Clear)" = 1 ] || fail "Clear is not 1: $(tr '\r\n' '  ' <"$WL_HOME/windir/control.ini")" || return 1
  [ "$(wld_ini 'Screen Saver.Zub' PWProtected)" = 1 ] || fail "PWProtected is not 1" || return 1
  local damage
  damage=$(grep -o 'damage_buffer([0-9, ]*)' "$WORK/$T/err.txt" | tr -d 'a-z_() ' | tr ',' ' ')
  echo "    damaged: $(echo "$damage" | awk '{ printf "%sx%s ", $3, $4 }')"
  [ "$(echo "$damage" | head -1)" = "0 0 $w $h" ] || fail "the first picture was not damaged whole" || return 1
  [ "$(echo "$damage" | awk -v a=$((w * h / 8)) '$3 * $4 <= a' | wc -l)" -ge 2 ] ||
    fail "no two small damages for the two toggles" || return 1
}
test_wayland_dialog_keys_and_ok_write_the_settings() { wl_run wld_case_ok; }

# Escape after the same changes: the file stays byte for byte as it was.
wld_case_cancel() {
  start_sway 800x600 || return 1
  wld_start '; kept\r\n[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n[Other]\r\nx=1\r\n' /c || return 1
  cp "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini"
  wld_end_with -P Alt_L c -p Alt_L -P Alt_L p -p Alt_L -k Escape || return 1
  cmp -s "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini" || fail "Escape changed control.ini"
}
test_wayland_dialog_escape_writes_nothing() { wl_run wld_case_cancel; }

# The change-password dialog opens as a window of its own and stores the password as the dialog
# on X11 stores it; F1 there opens the help viewer, and Escape closes them in turn.
wld_case_password_and_help() {
  need_encoded || { fail "the password's form on X11 is unknown"; return 1; }
  mkdir -p "$WORK/$T"
  start_sway 1024x768 || return 1
  wld_start '[Screen Saver.Zub]\r\nPWProtected=1\r\n' /c || return 1
  wld_keys -P Alt_L s -p Alt_L
  wld_wait_window 'Change Password' 10 || fail "no Change Password window with the keyboard" || return 1
  echo "    sway: $WLD_WIN"
  [ "$(echo "$WLD_WIN" | cut -d' ' -f5)" = floating_con ] || fail "the change-password dialog does not float" || return 1
  wld_keys secret -k Tab secret -k Return
  local i stored=
  for i in $(seq 100); do
    stored=$(wld_ini ScreenSaver Password)
    [ -n "$stored" ] && break
    sleep 0.05
  done
  [ "$stored" = "$ENCODED" ] || fail "stored '$stored', not '$ENCODED' as on X11" || return 1
  wld_wait_gone 'Change Password' 5 || fail "Return left the change-password dialog open" || return 1
  wld_wait_window Zub 5 || fail "the keyboard did not come back to the dialog" || return 1
  wld_keys -P Alt_L s -p Alt_L
  wld_wait_window 'Change Password' 10 || fail "the change-password dialog did not open again" || return 1
  wld_keys -k F1
  wld_wait_window Help 10 || fail "F1 opened no help window with the keyboard" || return 1
  echo "    sway: $WLD_WIN"
  wld_keys -k Escape
  wld_wait_gone Help 5 || fail "Escape did not close the help" || return 1
  wld_keys -k Escape
  wld_wait_gone 'Change Password' 5 || fail "Escape after the help did not close the change-password dialog" || return 1
  wld_wait_window Zub 5 || fail "the keyboard did not come back to the dialog" || return 1
  wld_end_with -k Escape
}
test_wayland_dialog_change_password_and_help() { wl_run wld_case_password_and_help; }

# wld_passwords_differ WHY KEYS...: in the change-password dialog (opening), KEYS bring up the
# message box over it (else WHY fails, with sway's windows), Return closes the box and Escape the
# dialog.
wld_passwords_differ() {
  local why=$1
  shift
  wld_wait_window 'Change Password' 10 || fail "no Change Password window" || return 1
  wld_keys "$@"
  wld_wait_count 'Change Password' 2 10 || fail "$why (windows: $(wld_titles))" || return 1
  wld_keys -k Return
  wld_wait_count 'Change Password' 1 5 || fail "Return did not close the message box" || return 1
  wld_keys -k Escape
  wld_wait_gone 'Change Password' 5 || fail "Escape did not close the change-password dialog"
}

# About (no mnemonic: by Tab) opens as a window of its own and OK closes it; passwords that do not match bring up a
# message box over the change-password dialog (titled as that dialog), which Return closes.
wld_case_about_and_message_box() {
  start_sway 800x600 || return 1
  wld_start "$SAVER_OFF" /c || return 1
  wld_keys -k Tab -k Tab -k Tab -k space # Clear, Password Protected, Cancel, About (as scale.sh)
  wld_wait_window 'About Zub' 10 || fail "no About window with the keyboard (windows: $(wld_titles))" || return 1
  echo "    sway: $WLD_WIN"
  wld_keys -k Return
  wld_wait_gone 'About Zub' 5 || fail "Return did not close About" || return 1
  wld_wait_window Zub 5 || fail "the keyboard did not come back to the dialog" || return 1
  wld_keys -P Alt_L p -p Alt_L -P Alt_L s -p Alt_L
  wld_passwords_differ "no message box for passwords that differ" one -k Tab two -k Return || return 1
  wld_wait_window Zub 5 || fail "the keyboard did not come back to the dialog" || return 1
  wld_end_with -k Escape || return 1
  [ -z "$(wld_ini ScreenSaver Password)" ] || fail "passwords that differ were stored"
}
test_wayland_dialog_about_and_a_message_box() { wl_run wld_case_about_and_message_box; }

# A held key repeats, as the X server repeats it (on Wayland the client does, at the compositor's
# rate and delay): x held for 1.5 s in the new password's field, then one x to confirm it, do not
# match. (Without the repeat they would, and the password would be stored.)
wld_case_repeat() {
  start_sway 800x600 || return 1
  wld_start '[Screen Saver.Zub]\r\nPWProtected=1\r\n' /c || return 1
  wld_keys -P Alt_L s -p Alt_L
  wld_passwords_differ "no message box: the held x did not repeat" -P x -s 1500 -p x -k Tab x -k Return || return 1
  wld_end_with -k Escape || return 1
  [ -z "$(wld_ini ScreenSaver Password)" ] || fail "a password was stored"
}
test_wayland_dialog_a_held_key_repeats() { wl_run wld_case_repeat; }

# The compositor closes the dialog (swaymsg kill, the close a title bar's button sends): the
# program ends as after Cancel, writing nothing.
wld_case_killed() {
  start_sway 800x600 || return 1
  wld_start "$SAVER_OFF" /c || return 1
  cp "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini"
  wl_client swaymsg '[app_id="zub" title="^Zub$"] kill' >/dev/null
  wait_exit 10
  [ "$RC" = 1 ] || fail "closed by the compositor: exit $RC: $(head -3 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  [ ! -s "$WORK/$T/err.txt" ] || fail "it said: $(head -3 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  cmp -s "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini" || fail "the close changed control.ini"
}
test_wayland_dialog_closed_by_the_compositor() { wl_run wld_case_killed; }

# The pointer: a press on the caption moves the window through the compositor (xdg_toplevel.move),
# and clicks land where they are aimed, counted from the place the platform keeps for the window
# (surface-local): Clear Screen First's box, then OK, in the window's new place.
wld_case_pointer() {
  start_sway 800x600 || return 1
  wl_pointer_start || return 1
  # (The requests on stderr: the drag starts once the compositor is asked to move the window.)
  WLD_ENV=(WAYLAND_DEBUG=client)
  wld_start "$SAVER_OFF" /c || return 1
  WLD_ENV=()
  local x y w h rest
  read -r x y w h rest <<<"$WLD_WIN"
  # (Where the dialog's layout puts them, from its top-left corner.)
  [ "$w" = 293 ] && [ "$h" = 190 ] || fail "the dialog is ${w}x$h, not the 293 x 190 these places are for" || return 1
  wl_pointer abs $((x + 60)) $((y + 10)) 800 600
  wl_pointer press 1
  local i
  for i in $(seq 100); do
    grep -q -- '-> xdg_toplevel@[0-9]*\.move(' "$WORK/$T/err.txt" && break
    sleep 0.05
  done
  grep -q -- '-> xdg_toplevel@[0-9]*\.move(' "$WORK/$T/err.txt" || fail "the press on the caption asked for no move" || return 1
  for i in $(seq 10); do wl_pointer move -10 -8; done
  wl_pointer release 1
  local nx ny
  for i in $(seq 100); do
    read -r nx ny rest <<<"$(wld_window Zub)"
    [ "$nx" = $((x - 100)) ] && [ "$ny" = $((y - 80)) ] && break
    sleep 0.05
  done
  echo "    moved from $x,$y to $nx,$ny"
  [ "$nx" = $((x - 100)) ] && [ "$ny" = $((y - 80)) ] || fail "the caption's drag moved it to $nx,$ny, not by -100,-80" || return 1
  wl_wait_pixel $((nx + 30)) $((ny + 10)) "$WLD_ACTIVE" 5 || fail "no caption at the new place" || return 1
  wl_pointer abs $((nx + 25)) $((ny + 61)) 800 600
  wl_pointer click 1
  wl_pointer abs $((nx + 243)) $((ny + 45)) 800 600
  wl_pointer click 1
  wait_exit 10
  [ "$RC" = 1 ] || fail "OK: exit $RC" || return 1
  [ "$(wld_ini 'Screen Saver.Zub' Clear)" = 1 ] || fail "Clear is not 1 after the clicks" || return 1
  [ "$(wld_ini 'Screen Saver.Zub' PWProtected)" = 0 ] || fail "PWProtected changed"
}
test_wayland_dialog_pointer_drags_and_clicks() { wl_run wld_case_pointer; }

# Alt+Space opens the system menu as a popup of the dialog's, under its system-menu box (its
# first item highlighted where the dialog's face was); C there (Close) ends it as Cancel does.
wld_case_system_menu() {
  start_sway 800x600 || return 1
  wld_start "$SAVER_OFF" /c || return 1
  cp "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini"
  local x y rest
  read -r x y rest <<<"$WLD_WIN"
  [ "$(wl_pixel $((x + 100)) $((y + 37)))" = ffffff ] || fail "no face under the caption before the menu" || return 1
  wld_keys -P Alt_L -k space -p Alt_L
  wl_wait_pixel $((x + 100)) $((y + 37)) "$WLD_ACTIVE" 5 || { wl_client grim -t ppm - >"$WORK/$T/fail.ppm"; false; } || fail "no system menu under the box: $(wl_pixel $((x + 100)) $((y + 37)))" || return 1
  [ "$(wld_window Zub | cut -d' ' -f1,2)" = "$x $y" ] || fail "the dialog moved" || return 1
  wld_end_with c || return 1
  cmp -s "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini" || fail "Close changed control.ini"
}
test_wayland_dialog_system_menu_is_a_popup() { wl_run wld_case_system_menu; }

# The system menu holds the seat: its xdg_popup asks for the grab with the serial of the key or
# press that opened it (the protocol's trace shows it), and a press outside the program's windows,
# on another program's window, closes it with nothing chosen; the dialog stays. Opened by Alt+Space
# and by a press on its box.
wld_case_menu_outside() { # wld_case_menu_outside keys|click
  start_sway 800x600 || return 1
  wl_pointer_start || return 1
  # Another program's window, tiled over the output under the floating dialog.
  (wl_client "$ZUBWL" keylog 60 >"$WORK/$T/keylog.txt" 2>&1) &
  wl_wait_lines "$WORK/$T/keylog.txt" ready 1 10 || fail "the other window did not show" || return 1
  WLD_ENV=(WAYLAND_DEBUG=client)
  wld_start "$SAVER_OFF" /c || return 1
  WLD_ENV=()
  cp "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini"
  local x y rest
  read -r x y rest <<<"$WLD_WIN"
  if [ "$1" = keys ]; then
    wld_keys -P Alt_L -k space -p Alt_L
  else
    wl_pointer abs $((x + 10)) $((y + 10)) 800 600
    wl_pointer click 1
  fi
  wl_wait_pixel $((x + 100)) $((y + 37)) "$WLD_ACTIVE" 5 || fail "no system menu ($1)" || return 1
  local grab
  grab=$(awk '/wl_keyboard@[0-9]+\.key\(.*, 1\)$|wl_pointer@[0-9]+\.button\(.*, 1\)$/ {
                split($0, f, /[(,]/); last = f[2] + 0 }
              /-> xdg_popup@[0-9]+\.grab\(/ { split($0, f, /[,)]/); print (f[2] + 0) " " last; exit }' "$WORK/$T/err.txt")
  echo "    $1: grab with serial ${grab% *}, the opening input's ${grab#* }"
  [ -n "$grab" ] && [ "${grab% *}" = "${grab#* }" ] || fail "the menu's grab (serial, opening input's): '$grab' ($1)" || return 1
  wl_pointer abs 10 10 800 600
  wl_pointer click 1
  wl_wait_pixel $((x + 100)) $((y + 37)) "$WLD_FACE" 5 || fail "the menu stayed after a press outside ($1)" || return 1
  running || fail "the program ended" || return 1
  [ -n "$(wld_window Zub)" ] || fail "the dialog went with the menu" || return 1
  # (The press gave that window the keyboard.) Escape ends the dialog: the menu is closed.
  wl_client swaymsg '[app_id="zub" title="^Zub$"] focus' >/dev/null
  wld_wait_window Zub 5 || fail "the dialog did not take the keyboard back" || return 1
  wld_end_with -k Escape || return 1
  cmp -s "$WL_HOME/windir/control.ini" "$WORK/$T/before.ini" || fail "closing the menu changed control.ini"
}
test_wayland_dialog_system_menu_closes_on_a_press_outside() {
  wl_run wld_case_menu_outside keys && wl_run wld_case_menu_outside click
}

# The cursor over the dialog at the output's scale: the theme's picture at its size times the
# scale, shown at that buffer scale, so that it is as large on the screen at scale 2 as at 1 and
# sharp (the protocol's trace shows what went up: "WIDTH BUFFER-SCALE").
WLD_CURSOR_1=
wld_case_cursor() { # wld_case_cursor SCALE
  [ -e /usr/share/icons/Adwaita/cursors/left_ptr ] || { skip "no Adwaita cursor theme (tools/packages.txt installs it)"; return 0; }
  start_sway $((800 * $1))x$((600 * $1)) "output HEADLESS-1 scale $1" || return 1
  wl_pointer_start || return 1
  WLD_ENV=(WAYLAND_DEBUG=client XCURSOR_THEME=Adwaita XCURSOR_SIZE=24)
  wld_start "$SAVER_OFF" /c || return 1
  WLD_ENV=()
  local x y rest shown i
  read -r x y rest <<<"$WLD_WIN"
  wl_pointer abs $((x + 100)) $((y + 100)) 800 600
  for i in $(seq 100); do
    shown=$(awk '
      /-> wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@/ {
        match($0, /wl_buffer@[0-9]+/); id = substr($0, RSTART + 10, RLENGTH - 10)
        split(substr($0, RSTART + RLENGTH), f, /[ ,)]+/); width[id] = f[3] }
      /-> wl_pointer@[0-9]+\.set_cursor\(/ { cur = match($0, /wl_surface@[0-9]+/) ? substr($0, RSTART, RLENGTH) : "" }
      cur != "" && index($0, "-> " cur ".set_buffer_scale(") { match($0, /\([0-9]+\)/); sc = substr($0, RSTART + 1, RLENGTH - 2) }
      cur != "" && index($0, "-> " cur ".attach(wl_buffer@") {
        match($0, /wl_buffer@[0-9]+/); print width[substr($0, RSTART + 10, RLENGTH - 10)] " " (sc ? sc : 1); exit }' "$WORK/$T/err.txt")
    [ -n "$shown" ] && break
    sleep 0.05
  done
  echo "    scale $1: cursor picture ${shown% *} wide at buffer scale ${shown#* }"
  [ -n "$shown" ] || fail "no cursor went up over the dialog at scale $1" || return 1
  [ "${shown#* }" = "$1" ] || fail "the cursor at scale $1 has buffer scale ${shown#* }" || return 1
  if [ "$1" = 1 ]; then
    WLD_CURSOR_1=${shown% *}
  else
    [ "${shown% *}" = $((WLD_CURSOR_1 * $1)) ] || fail "the cursor at scale $1 is ${shown% *} wide, not $1 x $WLD_CURSOR_1" || return 1
  fi
  wld_end_with -k Escape
}
test_wayland_dialog_cursor_at_the_output_scale() { wl_run wld_case_cursor 1 && wl_run wld_case_cursor 2; }

# Run from inside a Wayland session, the X11 tests stay on the displays the suite starts: an X11
# test of /c and one of /s, run by a suite whose caller has WAYLAND_DISPLAY (and the rest of a
# session) naming a running sway, pass, and sway never gets a window of the program's.
wld_case_caller_session() {
  # (sway itself marks every window of the program's it ever maps.)
  start_sway 800x600 "for_window [app_id=\"zub\"] exec touch $WL_HOME/mapped" || return 1
  env WAYLAND_DISPLAY=wayland-1 XDG_RUNTIME_DIR="$WL_RT" XDG_SESSION_TYPE=wayland \
    SWAYSOCK="$(ls "$WL_RT"/sway-ipc.*.sock | head -1)" \
    bash "$SRC/tests/e2e/run.sh" "$BUILD" config_toggles_back_off saver_clears_to_black >"$WORK/$T/suite.txt" 2>&1
  local rc=$?
  sed -n 's/^\(PASS\|FAIL\)/    suite: \1/p' "$WORK/$T/suite.txt"
  [ ! -e "$WL_HOME/mapped" ] || fail "a window of the program's opened on sway" || return 1
  [ "$rc" = 0 ] && grep -q '^e2e: 2 passed, 0 failed' "$WORK/$T/suite.txt" ||
    fail "the X11 tests did not pass (exit $rc): $(grep -m1 'FAIL\|^e2e: [^/]*$' "$WORK/$T/suite.txt")"
}
test_wayland_dialog_x11_tests_stay_off_the_callers_compositor() { wl_run wld_case_caller_session; }

ALL+=(
  test_wayland_dialog_shows_floating_with_the_classic_frame
  test_wayland_dialog_at_scale_2
  test_wayland_dialog_keys_and_ok_write_the_settings
  test_wayland_dialog_escape_writes_nothing
  test_wayland_dialog_change_password_and_help
  test_wayland_dialog_about_and_a_message_box
  test_wayland_dialog_a_held_key_repeats
  test_wayland_dialog_closed_by_the_compositor
  test_wayland_dialog_pointer_drags_and_clicks
  test_wayland_dialog_system_menu_is_a_popup
  test_wayland_dialog_system_menu_closes_on_a_press_outside
  test_wayland_dialog_cursor_at_the_output_scale
  test_wayland_dialog_x11_tests_stay_off_the_callers_compositor
)
