# No display: the run is recorded into a GIF.

gif_frames() { identify "$1" 2>/dev/null | wc -l; }

# A runtime folder of the test's own: a saver on the headless screen elsewhere on the machine holds
# the same instance lock, and the test's saver would end at once as a second copy.
own_runtime() {
  mkdir -p "$WORK/$T/run" && chmod 700 "$WORK/$T/run" && echo "$WORK/$T/run"
}

test_record_saver_without_a_display() {
  fresh_windir "$SAVER_OFF"
  (cd "$WORK/$T" && exec env -u DISPLAY XDG_RUNTIME_DIR="$(own_runtime)" ZUB_RECORD_SECONDS=2 "$ZUB" /s >out.txt 2>err.txt) &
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
  need_encoded
  local enc=${ENCODED:-X}
  fresh_windir "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$enc\r\n"
  (cd "$WORK/$T" && exec env -u DISPLAY XDG_RUNTIME_DIR="$(own_runtime)" ZUB_RECORD_SECONDS=1 "$ZUB" /s >out.txt 2>err.txt) &
  ZPID=$!
  local start=$SECONDS
  wait_exit 15
  echo "    ended after about $((SECONDS - start)) s with exit $RC"
  [ "$RC" = 0 ] || fail "exit $RC" || return 1
  [ -s "$WORK/$T/zub-saver.gif" ] || fail "no recording"
}

# Without a display only the saver's words run: the dialog (and any other command line) says that
# there is no display and ends at once with 1, recording nothing.
test_record_config_without_a_display() {
  local line
  for line in /c "" /p "/c 1234"; do
    fresh_windir
    (cd "$WORK/$T" && exec env -u DISPLAY XDG_RUNTIME_DIR="$(own_runtime)" ZUB_RECORD_SECONDS=5 "$ZUB" $line >out.txt 2>err.txt) &
    ZPID=$!
    wait_exit 3
    echo "    '$line': exit $RC: $(head -1 "$WORK/$T/err.txt")"
    [ "$RC" = 1 ] || fail "'$line': exit $RC, not 1 at once" || return 1
    grep -q 'no X display' "$WORK/$T/err.txt" || fail "'$line': stderr does not say there is no display" || return 1
    [ -z "$(find "$WORK/$T" -maxdepth 1 -name '*.gif')" ] || fail "'$line': it recorded a picture" || return 1
    [ ! -s "$WORK/$T/out.txt" ] || fail "'$line': it wrote on stdout" || return 1
    [ ! -e "$WINDIR/control.ini" ] || fail "'$line': it wrote settings" || return 1
  done
}

# --help, -h and --version answer on stdout and end with 0, with a display and without one: no
# dialog, no recording, nothing on stderr, no settings read or written.
test_record_help_and_version() {
  local where word
  for where in display none; do
    for word in --help -h --version; do
      fresh_windir
      if [ $where = display ]; then
        (cd "$WORK/$T" && exec "$ZUB" $word >out.txt 2>err.txt) &
      else
        (cd "$WORK/$T" && exec env -u DISPLAY "$ZUB" $word >out.txt 2>err.txt) &
      fi
      ZPID=$!
      wait_exit 3
      [ "$RC" = 0 ] || fail "$word ($where): exit $RC" || return 1
      [ ! -s "$WORK/$T/err.txt" ] || fail "$word ($where): stderr: $(head -1 "$WORK/$T/err.txt")" || return 1
      [ -z "$(find "$WORK/$T" -maxdepth 1 -name '*.gif')" ] || fail "$word ($where): it recorded a picture" || return 1
      [ ! -e "$WINDIR/control.ini" ] || fail "$word ($where): it wrote settings" || return 1
      case $word in
      --version)
        grep -qxE 'zub [0-9]+\.[0-9]+\.[0-9]+' "$WORK/$T/out.txt" || fail "--version ($where): '$(head -1 "$WORK/$T/out.txt")'" || return 1
        [ "$(wc -l <"$WORK/$T/out.txt")" = 1 ] || fail "--version ($where): more than one line" || return 1
        ;;
      *)
        local want
        for want in '^Usage: zub' '/s, -s, s' '/c, -c, c' "$WINDIR/control.ini" 'Exit status' '^  2 ' 'man 6 zub'; do
          grep -q -- "$want" "$WORK/$T/out.txt" || fail "$word ($where): the usage lacks '$want'" || return 1
        done
        ;;
      esac
    done
  done
  echo "    $(head -1 "$WORK/$T/out.txt"); usage: $(wc -l <"$WORK/$T/out.txt") lines"
  # Not one of them: the Windows word for help shows the dialog as any other line does.
  fresh_windir
  start_zub '/?'
  find_window Zub >/dev/null || fail "'/?' did not show the configuration dialog" || return 1
}

ALL+=(
  test_record_saver_without_a_display
  test_record_config_without_a_display
  test_record_help_and_version
  test_record_protected_saver_still_ends
)
