# zub.scr under Wine: Windows lists it by its name; /s walks the bird and ends on a key; the
# password holds; /c stores both settings and a password as our platform stores it; help, the
# preview and the settings' owner follow Windows' conventions; and the bird's frames are pixel for
# pixel those of our platform.

ALL+=(test_wine_zip_holds_the_saver test_wine_listed_by_its_name test_wine_saver_walks_and_a_key_ends_it
  test_wine_saver_over_the_desktop test_wine_password_wrong_keeps_right_ends
  test_wine_config_stores_both_settings test_wine_config_says_when_it_cannot_store
  test_wine_about_from_the_library_beside_it
  test_wine_password_stored_as_ours test_wine_help_in_a_window_of_its_own
  test_wine_settings_owned_by_the_window test_wine_preview_inside_the_window test_wine_frames_same_as_ours
  test_wine_dialogs_laid_out_as_ours)

# The zip a user downloads: the saver, its About library and the read-me, nothing else.
test_wine_zip_holds_the_saver() {
  local zip=$WINBUILD/zub-windows.zip files
  [ -e "$zip" ] || fail "no $zip (cmake --build BUILD_WIN --target zip)" || return 1
  files=$(cd "$WORK" && cmake -E tar tf "$zip" | sort | paste -sd' ')
  [ "$files" = "README.txt kesabout.dll zub.scr" ] || fail "the zip holds: $files" || return 1
  mkdir -p "$WORK/$T" && (cd "$WORK/$T" && cmake -E tar xf "$zip") || fail "the zip does not unpack" || return 1
  cmp -s "$WORK/$T/zub.scr" "$WINBUILD/zub.scr" || fail "the zip's zub.scr is not the one built" || return 1
  grep -q $'\r$' "$WORK/$T/README.txt" || fail "the read-me has no Windows line ends" || return 1
  grep -q 'AppData\\Zub\\control.ini\|%APPDATA%\\Zub\\control.ini' "$WORK/$T/README.txt" ||
    fail "the read-me does not say where the settings live" || return 1
}

test_wine_listed_by_its_name() {
  mkdir -p "$WORK/$T"
  (cd "$SAVERS" && wine saverhost.exe name zub.scr "$(winpath "$WORK/$T/name.txt")") ||
    fail "no string 1 in zub.scr" || return 1
  local name
  name=$(tr -d '\r' <"$WORK/$T/name.txt")
  [ "$name" = Zub ] || fail "string 1 is '$name'" || return 1
}

test_wine_saver_walks_and_a_key_ends_it() {
  # A painted desktop under a saver that clears it: the bird walks over black.
  "$ZUBX" paint "$WORK/desktop.ppm" >/dev/null
  win_settings '[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n'
  start_scr /s
  local walk
  walk=$("$ZUBX" walk black 4 "$SRC/resources" 2>"$WORK/$T/walk.txt") || fail "the bird does not walk: $walk" || return 1
  echo "    $walk"
  running || fail "the saver ended by itself" || return 1
  xdotool key x
  wait_exit 10
  [ "$RC" = 0 ] || fail "a key: exit $RC" || return 1
}

# "Clear Screen First" off: the bird walks over the desktop as it was, every pixel it leaves
# restored.
test_wine_saver_over_the_desktop() {
  "$ZUBX" paint "$WORK/desktop.ppm" >/dev/null
  win_settings '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n'
  start_scr /s
  local walk
  walk=$("$ZUBX" walk "$WORK/desktop.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.txt") ||
    fail "the bird does not walk over the desktop: $walk $(head -2 "$WORK/$T/walk.txt")" || return 1
  echo "    $walk"
  xdotool mousemove_relative 5 5
  wait_exit 10
  [ "$RC" = 0 ] || fail "a move of 10 pixels: exit $RC" || return 1
}

test_wine_password_wrong_keeps_right_ends() {
  local encoded
  encoded=$(set_password linux secret) || return 1
  win_settings "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$encoded\r\n"
  start_scr /s
  "$ZUBX" walk black 1.5 "$SRC/resources" >/dev/null 2>&1 || fail "the bird does not walk" || return 1
  local id
  xdotool key space
  id=$(find_window Zub 10) || fail "a key shows no password dialog" || return 1
  type_into "$id" wrong || return 1
  xdotool key Return
  # The incorrect-password box: a second window of the saver's name.
  wait_count Zub 2 || fail "a wrong password shows no incorrect-password box" || return 1
  xdotool key Return
  wait_gone Zub || fail "the dialogs stay after the box's OK" || return 1
  running || fail "a wrong password ended the saver (exit $(wait "$ZPID"; echo $?))" || return 1
  "$ZUBX" walk black 1.5 "$SRC/resources" >/dev/null 2>&1 || fail "the bird stopped after a wrong password" || return 1
  xdotool key space
  id=$(find_window Zub 10) || fail "a second key shows no password dialog" || return 1
  type_into "$id" secret || return 1
  xdotool key Return
  wait_exit 10
  [ "$RC" = 0 ] || fail "the right password: exit $RC" || return 1
}

# /c: OK stores what the two boxes show; each run flips both.
test_wine_config_stores_both_settings() {
  win_settings
  local want id run
  for want in 1 0; do
    start_scr /c
    id=$(find_window Zub 20) || fail "no settings dialog" || return 1
    wait_focus "$id" || fail "the settings dialog never took the focus" || return 1
    xdotool key alt+c alt+p Return
    wait_exit 10
    [ "$RC" = 1 ] || fail "OK: exit $RC" || return 1
    run="Clear=$(ini_value "$SETTINGS" 'Screen Saver.Zub' Clear) PWProtected=$(ini_value "$SETTINGS" 'Screen Saver.Zub' PWProtected)"
    echo "    $run"
    [ "$run" = "Clear=$want PWProtected=$want" ] || fail "stored $run, not both $want" || return 1
  done
}

# A settings file that cannot be written (a folder in its place): OK says so, naming the file where
# Windows keeps it and Windows' reason, and the dialog stays.
test_wine_config_says_when_it_cannot_store() {
  win_settings
  mkdir -p "$SETTINGS"
  start_scr /c
  local id
  id=$(find_window Zub 20) || fail "no settings dialog" || return 1
  wait_focus "$id" || fail "the settings dialog never took the focus" || return 1
  xdotool key alt+c Return
  wait_count Zub 2 || fail "no message after a failed write" || return 1
  (cd "$SAVERS" && wine saverhost.exe texts Zub "$(winpath "$WORK/$T/message.txt")") ||
    fail "no text in the message box" || return 1
  local text
  text=$(tr -d '\r' <"$WORK/$T/message.txt" | paste -sd' ')
  echo "    $text"
  [[ $text == *'The settings cannot be saved in C:\users\'*'\AppData\Roaming\Zub\control.ini.'* ]] ||
    fail "the message does not name the file: $text" || return 1
  xdotool key Return
  wait_count Zub 1 || fail "the message stays" || return 1
  running || fail "the dialog ended after the failed write" || return 1
  rmdir "$SETTINGS"
  id=$(find_window Zub 10) && wait_focus "$id"
  xdotool key Escape
  wait_exit 10
  [ "$RC" = 1 ] || fail "Cancel: exit $RC" || return 1
}

# "About..." loads kesabout.dll from beside the saver and shows its box, owned by the dialog; the
# settings stay usable after it.
test_wine_about_from_the_library_beside_it() {
  win_settings
  start_scr /c
  local id about
  id=$(find_window Zub 20) || fail "no settings dialog" || return 1
  wait_focus "$id" || fail "the settings dialog never took the focus" || return 1
  # From the first box: the second box, Cancel, About (Set Password is off, OK is no tab stop).
  xdotool key Tab Tab Tab space
  about=$(find_window 'About Zub' 10) || fail "no About box" || return 1
  wait_focus "$about" || fail "the About box never took the focus" || return 1
  xdotool key Return
  wait_gone 'About Zub' || fail "the About box stays after OK" || return 1
  wait_focus "$id" || fail "the settings dialog did not take the focus back" || return 1
  xdotool key Escape
  wait_exit 10
  [ "$RC" = 1 ] || fail "Cancel: exit $RC" || return 1
}

# The change-password dialog stores what our platform's stores, for the same typed text.
test_wine_password_stored_as_ours() {
  local pw ours theirs
  for pw in secret Hen42xy 'Zub zub 9' abcdefghijklmnopqrst; do
    ours=$(set_password linux "$pw") || return 1
    theirs=$(set_password wine "$pw") || return 1
    echo "    '$pw': '$ours' here, '$theirs' under Wine"
    [ "$ours" = "$theirs" ] || fail "'$pw' is stored as '$theirs' under Wine, '$ours' here" || return 1
    [ "$ours" != "$pw" ] || fail "'$pw' is stored as typed" || return 1
  done
}

# F1 in the change-password dialog shows the topic in a window of the program's own; the dialog's
# end takes it away.
test_wine_help_in_a_window_of_its_own() {
  win_settings '[Screen Saver.Zub]\r\nPWProtected=1\r\n'
  start_scr /c
  local id
  id=$(find_window Zub 20) || fail "no settings dialog" || return 1
  wait_focus "$id" || fail "the settings dialog never took the focus" || return 1
  xdotool key alt+s
  id=$(find_window 'Change Password' 10) || fail "no Change Password dialog" || return 1
  wait_focus "$id" || fail "the Change Password dialog never took the focus" || return 1
  xdotool key F1
  local help x y w h hx hy hw hh px py
  help=$(find_window 'Screen-saver passwords' 10) || fail "F1 shows no help window" || return 1
  "$ZUBX" shot "$WORK/$T/help.ppm" >/dev/null
  read -r _ _ w h < <("$ZUBX" winpos "$help")
  [ "$w" -ge 200 ] && [ "$h" -ge 150 ] || fail "the help window is $w x $h" || return 1
  # Windows' own text of the topic: where the password lives there, and what locks.
  (cd "$SAVERS" && wine saverhost.exe text 'Screen-saver passwords' "$(winpath "$WORK/$T/help.txt")") ||
    fail "the help window shows no text" || return 1
  grep -qF '%APPDATA%\Zub\control.ini' "$WORK/$T/help.txt" || fail "the help does not say where the password lives" ||
    return 1
  grep -qF 'On resume, display logon screen' "$WORK/$T/help.txt" || fail "the help does not name Windows' lock" || return 1
  grep -qF 'Windows directory' "$WORK/$T/help.txt" && fail "the help sends the user to the Windows directory" && return 1
  # Back in the dialog: Cancel ends it, and the help goes with it.
  # A click on a part of the dialog the help window leaves free brings the dialog back.
  read -r x y w h < <("$ZUBX" winpos "$id")
  read -r hx hy hw hh < <("$ZUBX" winpos "$help")
  for px in $((x + 6)) $((x + w - 6)); do
    for py in $((y + h - 6)) $((y + 30)); do
      if ((px < hx || px >= hx + hw || py < hy || py >= hy + hh)); then break 2; fi
    done
  done
  ((px < hx || px >= hx + hw || py < hy || py >= hy + hh)) || fail "the help window covers the dialog" || return 1
  xdotool mousemove $px $py click 1
  wait_focus "$id" || fail "the Change Password dialog never took the focus back" || return 1
  xdotool key Escape
  wait_gone 'Change Password' || fail "Escape leaves the dialog" || return 1
  wait_gone 'Screen-saver passwords' || fail "the help window stays after the dialog" || return 1
  id=$(find_window Zub 10) && wait_focus "$id"
  xdotool key Escape
  wait_exit 10
  [ "$RC" = 1 ] || fail "the settings ended with $RC" || return 1
}

# /c:HWND: the settings dialog is owned by that window, in the forms Windows and others write;
# a window number that names no window leaves it without an owner.
test_wine_settings_owned_by_the_window() {
  mkdir -p "$WORK/$T"
  win_settings
  local words want seen
  for words in '/c:%llu=owner ok' '/c %llu=owner ok' '-C:%llu=owner ok' '/c:1%llu=owner none'; do
    want=${words#*=}
    words=${words%%=*}
    (cd "$SAVERS" && wine saverhost.exe owner zub.scr "$(winpath "$WORK/$T/host.txt")" "$words")
    seen=$(tr -d '\r' <"$WORK/$T/host.txt" | paste -sd' ')
    echo "    $words: $seen"
    [ "$seen" = "$want exit 1" ] || fail "$words: saw $seen" || return 1
  done
}

# /p HWND: the saver's window inside the preview window, running until that window goes (both
# forms of the word).
test_wine_preview_inside_the_window() {
  mkdir -p "$WORK/$T"
  win_settings
  local out=$WORK/$T/host.txt words i seen
  for words in '/p %llu' '/p:%llu'; do
    rm -f "$out" "$WORK/$T/close"
    (cd "$SAVERS" && exec wine saverhost.exe preview zub.scr "$(winpath "$out")" "$(winpath "$WORK/$T/close")" "$words") &
    ZPID=$!
    for i in $(seq 400); do grep -q '^child' "$out" 2>/dev/null && break; sleep 0.05; done
    grep -q '^child shown' "$out" || fail "$words: no saver window in the preview: $(tr -d '\r' <"$out" 2>/dev/null)" ||
      return 1
    touch "$WORK/$T/close"
    wait_exit 30
    seen=$(tr -d '\r' <"$out" | paste -sd' ')
    echo "    $words: $seen"
    [[ $seen == *"child shown alive exit 0" ]] || fail "$words: after the preview went: $seen" || return 1
  done
}

# The same saver code, InitBird and StepBird from the same start, here and under Wine: the same
# pixels in the bird's region at every checkpoint, on black and on stripes.
test_wine_frames_same_as_ours() {
  mkdir -p "$WORK/$T"
  local frames=$WORK/$T/frames.txt
  (cd "$SAVERS" && wine framecheck.exe "$(winpath "$frames")" "$(winpath "$WORK/$T/dialogs.txt")") ||
    fail "framecheck.exe failed" || return 1
  echo "    $(grep -c '^[01] ' "$frames") checkpoints from Wine"
  ZUB_WINE_FRAMES=$frames "$BUILD/frames_test" --gtest_filter='FramesTest.*' >"$WORK/$T/frames_test.txt" 2>&1 ||
    fail "$(grep -m3 -A2 'Failure' "$WORK/$T/frames_test.txt" | tr '\n' ' ')" || return 1
  grep -q 'SKIPPED' "$WORK/$T/frames_test.txt" && fail "the comparison did not run" && return 1
  return 0
}

# The four dialogs, laid out from the same templates here and under Wine: the same sizes and
# rectangles in dialog units, style bits and texts (fonts differ, so pixels would not).
test_wine_dialogs_laid_out_as_ours() {
  mkdir -p "$WORK/$T"
  local dialogs=$WORK/$T/dialogs.txt
  (cd "$SAVERS" && wine framecheck.exe "$(winpath "$WORK/$T/frames.txt")" "$(winpath "$dialogs")") ||
    fail "framecheck.exe failed" || return 1
  echo "    $(grep -c '^  control' "$dialogs") controls in $(grep -c '^dialog' "$dialogs") dialogs from Wine"
  ZUB_WINE_DIALOGS=$dialogs "$BUILD/layout_test" >"$WORK/$T/layout_test.txt" 2>&1 ||
    fail "$(grep -A6 'Failure' "$WORK/$T/layout_test.txt" | grep -v '^--' | head -24)" || return 1
  grep -q 'SKIPPED' "$WORK/$T/layout_test.txt" && fail "the comparison did not run" && return 1
  return 0
}
