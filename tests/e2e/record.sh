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

test_record_config_without_a_display() {
  fresh_windir
  (cd "$WORK/$T" && exec env -u DISPLAY XDG_RUNTIME_DIR="$(own_runtime)" ZUB_RECORD_SECONDS=1 ZUB_RECORD_FILE=config.gif "$ZUB" /c >out.txt 2>err.txt) &
  ZPID=$!
  local rc
  wait_exit 15
  rc=$RC
  [ "$rc" != timeout ] || fail "the run did not end" || return 1
  [ "$rc" = 1 ] || fail "exit $rc (configuration mode returns 1)" || return 1
  [ -s "$WORK/$T/config.gif" ] || fail "no config.gif" || return 1
  [ ! -e "$WINDIR/control.ini" ] || fail "ending the recording wrote settings"
}

ALL+=(
  test_record_saver_without_a_display
  test_record_config_without_a_display
  test_record_protected_saver_still_ends
)
