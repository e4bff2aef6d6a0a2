# A hack inside xscreensaver: the real daemon runs the program in its window, and a stand-in window
# (as the preview in xscreensaver's settings dialog) gets the bird inside it and nothing outside.
#
# xscreensaver refuses to run hacks as root, so when the tests run as root the daemon runs as an
# ordinary user (XSS_USER, made when missing) with a home of its own; it needs to reach the
# program (the build folder must be readable by everyone) and the display (allowed with xhost).

XSS_USER=${ZUB_E2E_USER:-zubtest}
XSS_PIDS=()
XSS_HOME=

xss_teardown() {
  local i
  for ((i = ${#XSS_PIDS[@]} - 1; i >= 0; i--)); do kill "${XSS_PIDS[i]}" 2>/dev/null; done
  for i in "${XSS_PIDS[@]}"; do wait "$i" 2>/dev/null; done
  XSS_PIDS=()
  if [ -n "$XSS_HOME" ]; then rm -rf "$XSS_HOME"; fi
  XSS_HOME=
}

# xss_run CASE: the case, then its programs and displays ended whatever it found.
xss_run() {
  local rc=0
  "$1" || rc=1
  xss_teardown
  return $rc
}

# Runs a command as the daemon's user (as ourselves when we are not root).
xss_as_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u "$XSS_USER" -- "$@"; else "$@"; fi
}

# Sets up the user, its home with a .xscreensaver naming the program, and access to the display.
# Returns 2 (with SKIP_WHY) when this machine cannot run the daemon at all.
xss_prepare() {
  command -v xscreensaver >/dev/null && command -v xscreensaver-command >/dev/null ||
    { skip "xscreensaver is not installed (tools/packages.txt installs it)"; return 2; }
  if [ "$(id -u)" = 0 ]; then
    if ! id "$XSS_USER" >/dev/null 2>&1; then
      command -v useradd >/dev/null || { skip "running as root, no user $XSS_USER and no useradd to make one"; return 2; }
      useradd -m "$XSS_USER" 2>"$WORK/$T/useradd.txt" ||
        { skip "running as root and cannot make the user $XSS_USER: $(head -1 "$WORK/$T/useradd.txt")"; return 2; }
    fi
    command -v runuser >/dev/null || { skip "running as root and no runuser to run the daemon as $XSS_USER"; return 2; }
    xss_as_user test -x "$ZUB" ||
      { skip "the user $XSS_USER cannot run $ZUB (a folder above it is not open to everyone)"; return 2; }
    xhost "+si:localuser:$XSS_USER" >/dev/null 2>&1
  fi
  XSS_HOME=$(mktemp -d /tmp/zub-xss-home.XXXXXX)
  chmod 755 "$XSS_HOME"
  mkdir -p "$XSS_HOME/windir"
  printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$XSS_HOME/windir/control.ini"
  # One hack, this program; blanking only when asked; no fading, no locking, no splash.
  cat >"$XSS_HOME/.xscreensaver" <<EOF
timeout: 1:00:00
cycle: 0
lock: False
fade: False
unfade: False
splash: False
dpmsEnabled: False
grabDesktopImages: True
mode: one
selected: 0
programs: $ZUB /s \\n
EOF
  [ "$(id -u)" = 0 ] && chown -R "$XSS_USER" "$XSS_HOME"
  xss_as_user env HOME="$XSS_HOME" DISPLAY="$DISPLAY" xdpyinfo >/dev/null 2>&1 ||
    fail "the user $XSS_USER cannot open $DISPLAY" || return 1
  return 0
}

# The program xscreensaver runs on this display, once it runs: prints its pid.
xss_hack_pid() { # xss_hack_pid SECONDS COMMAND-PATTERN
  local p
  for _ in $(seq $(($1 * 10))); do
    for p in $(pgrep -u "$(xss_as_user id -u)" -f "$2"); do
      if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxE "DISPLAY=$DISPLAY(\.0)?"; then
        echo "$p"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

gone_within() { # gone_within PID SECONDS
  for _ in $(seq $(($2 * 100))); do
    kill -0 "$1" 2>/dev/null || return 0
    # Ended, and waiting to be collected by whoever inherited it from the daemon.
    [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" = Z ] && return 0
    sleep 0.01
  done
  return 1
}

# Runs one of xscreensaver's programs as its user in the background, output to $WORK/$T/NAME.txt.
xss_spawn() { # xss_spawn NAME ARGS...
  local name=$1
  shift
  local as=()
  [ "$(id -u)" = 0 ] && as=(runuser -u "$XSS_USER" --)
  (cd "$XSS_HOME" && exec "${as[@]}" env HOME="$XSS_HOME" DISPLAY="$DISPLAY" WINDIR="$XSS_HOME/windir" \
    "$@" >"$WORK/$T/$name.txt" 2>&1) &
  XSS_PIDS+=($!)
}

xss_start_daemon() {
  xss_spawn xscreensaver xscreensaver -no-splash -verbose
  local up=no
  for _ in $(seq 100); do
    if xss_as_user env HOME="$XSS_HOME" DISPLAY="$DISPLAY" xscreensaver-command -time >/dev/null 2>&1; then
      up=yes
      break
    fi
    sleep 0.1
  done
  [ $up = yes ] || fail "the daemon did not come up: $(tail -3 "$WORK/$T/xscreensaver.txt" | tr '\n' ' ')"
}

xss_daemon_case() {
  xss_prepare
  case $? in 1) return 1 ;; 2) return 0 ;; esac
  painted_root || return 1
  xdotool mousemove 431 117 # away from the middle, as a person leaves it
  xss_start_daemon || return 1
  xss_as_user env HOME="$XSS_HOME" DISPLAY="$DISPLAY" xscreensaver-command -activate >/dev/null 2>&1 ||
    fail "xscreensaver-command -activate failed" || return 1
  local hack
  hack=$(xss_hack_pid 10 "^$ZUB /s\$") ||
    fail "xscreensaver ran no zub within 10 s: $(grep -i 'zub\|error' "$WORK/$T/xscreensaver.txt" | tail -3 | tr '\n' ' ')" ||
    return 1
  local window
  window=$(tr '\0' '\n' <"/proc/$hack/environ" 2>/dev/null | sed -n 's/^XSCREENSAVER_WINDOW=//p')
  [ -n "$window" ] || fail "the hack has no XSCREENSAVER_WINDOW" || return 1
  echo "    xscreensaver runs zub (pid $hack) in window $window"
  wait_for changed_from "$WORK/root.ppm" # the bird is out
  # The daemon's window covers the screen and holds the desktop's picture that it took: the bird
  # walks over the painted desktop.
  local walk
  walk=$("$ZUBX" walk "$WORK/root.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk in xscreensaver's window ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" ||
    return 1
  kill -0 "$hack" 2>/dev/null || fail "zub ended by itself inside xscreensaver" || return 1

  local start
  start=$(date +%s%N)
  xss_as_user env HOME="$XSS_HOME" DISPLAY="$DISPLAY" xscreensaver-command -deactivate >/dev/null 2>&1 ||
    fail "xscreensaver-command -deactivate failed" || return 1
  local answered
  answered=$(date +%s%N)
  gone_within "$hack" 3 || fail "zub still runs 3 s after the daemon deactivated" || return 1
  local now
  now=$(date +%s%N)
  echo "    gone $(( (now - start) / 1000000 )) ms after -deactivate was sent, $(( (now - answered) / 1000000 )) ms after it returned"
  if grep -q "another program holds" "$WORK/$T/xscreensaver.txt"; then
    fail "zub tried to take the grabs: $(grep 'another program holds' "$WORK/$T/xscreensaver.txt" | head -1)"
    return 1
  fi
}

test_xscreensaver_runs_zub_as_its_hack() { xss_run xss_daemon_case; }

# When the daemon cycles to the next run of its hack it stops the running one with SIGTERM and
# reports how it ended: as its own hacks, Zub dies of that signal (after its clean-up), so the log
# says SIGTERM and not an abnormal exit.
xss_cycle_case() {
  xss_prepare
  case $? in 1) return 1 ;; 2) return 0 ;; esac
  sed -i 's/^cycle: .*/cycle: 0:00:03/' "$XSS_HOME/.xscreensaver"
  xss_start_daemon || return 1
  xss_as_user env HOME="$XSS_HOME" DISPLAY="$DISPLAY" xscreensaver-command -activate >/dev/null 2>&1 ||
    fail "xscreensaver-command -activate failed" || return 1
  local first
  first=$(xss_hack_pid 10 "^$ZUB /s\$") || fail "xscreensaver ran no zub within 10 s" || return 1
  local line=
  for _ in $(seq 150); do
    line=$(grep -E "pid $first.*(exited|killed|terminated)|(exited|killed|terminated).*pid $first" "$WORK/$T/xscreensaver.txt" | grep -v 'killing pid' | tail -1)
    [ -n "$line" ] && break
    sleep 0.1
  done
  echo "    ${line:-nothing logged of pid $first}"
  [ -n "$line" ] || fail "the daemon did not cycle away from zub (pid $first) within 15 s" || return 1
  grep -q SIGTERM <<<"$line" && ! grep -qi abnormal <<<"$line" || fail "the daemon logged: $line"
}
test_xscreensaver_cycle_ends_zub_by_sigterm() { xss_run xss_cycle_case; }

# The real preview: xscreensaver-settings, on a larger screen of its own, shows the selected hack
# in the preview pane of its dialog (adding "--window-id ID" to its command). The bird walks inside
# the pane and nothing else on the screen changes; closing the dialog ends zub.
xss_settings_case() {
  start_xvfb 150 1280x1024x24 || fail "no second Xvfb" || return 1
  XSS_PIDS+=("$XVFB_PID")
  export DISPLAY=$XVFB_DISPLAY
  xss_prepare
  case $? in 1) return 1 ;; 2) return 0 ;; esac
  command -v xscreensaver-settings >/dev/null || { skip "xscreensaver-settings is not installed"; return 0; }
  xss_start_daemon || return 1
  xdotool mousemove 1279 1023 # nothing to hover over
  # Nothing else in the dialog moves: no fading scroll bars, no blinking caret.
  mkdir -p "$XSS_HOME/.config/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=0\ngtk-cursor-blink=0\n' >"$XSS_HOME/.config/gtk-3.0/settings.ini"
  [ "$(id -u)" = 0 ] && chown -R "$XSS_USER" "$XSS_HOME/.config"
  xss_spawn settings env GTK_OVERLAY_SCROLLING=0 xscreensaver-settings
  local settings=${XSS_PIDS[-1]}
  local pane=
  for _ in $(seq 150); do
    pane=$(xdotool search --name '^XScreenSaver Settings Preview$' 2>/dev/null | head -1)
    [ -n "$pane" ] && break
    sleep 0.1
  done
  [ -n "$pane" ] || fail "xscreensaver-settings showed no preview: $(tail -3 "$WORK/$T/settings.txt" | tr '\n' ' ')" ||
    return 1
  local hack
  hack=$(xss_hack_pid 10 "^$ZUB /s --window-id") || fail "the dialog ran no zub in its preview" || return 1
  local named
  named=$(tr '\0' '\n' <"/proc/$hack/environ" 2>/dev/null | sed -n 's/^XSCREENSAVER_WINDOW=//p')
  [ $((named)) = $((pane)) ] || fail "zub was given window $named, the preview is $pane" || return 1
  local box
  box=$("$ZUBX" winpos "$pane") || fail "the preview has no place on the screen" || return 1
  echo "    the preview $pane is at $box (x y w h), zub's command: $(tr '\0' ' ' <"/proc/$hack/cmdline")"
  wait_for still_outside $box # the dialog settles (its list scrolls to the selected hack)
  # The screen as it is, the pane black: what the bird walks over.
  "$ZUBX" shot "$WORK/$T/dialog.ppm" $box || fail "cannot read the screen" || return 1
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/dialog.ppm" 3 "$SRC/resources" $box 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk in the preview only ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" ||
    return 1
  kill "$settings"
  gone_within "$hack" 3 || fail "zub still runs 3 s after the settings dialog closed"
}

test_xscreensaver_settings_preview() { xss_run xss_settings_case; }

# A stand-in for xscreensaver: a window of its own, the window's id in XSCREENSAVER_WINDOW.
XSS_HOST=
XSS_HOST_OUT=
start_host() { # start_host X Y W H SECS SHOT
  XSS_HOST_OUT=$WORK/$T/host-$6.txt
  "$ZUBX" host "$@" "$WORK/$T/expected-$6.ppm" >"$XSS_HOST_OUT" 2>&1 &
  XSS_HOST=$!
  XSS_PIDS+=("$XSS_HOST")
  for _ in $(seq 100); do
    grep -q '^0x' "$XSS_HOST_OUT" 2>/dev/null && break
    sleep 0.05
  done
  grep -q '^0x' "$XSS_HOST_OUT" || fail "the stand-in window did not show: $(head -2 "$XSS_HOST_OUT")"
}
host_id() { head -1 "$XSS_HOST_OUT"; }

top_levels() { xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }' | sort; }

# The preview: a small window off the middle of the screen with a screenshot on it. The bird walks
# inside it over that picture and nothing outside changes; no window of its own appears, the
# keyboard stays free for others to grab, and SIGTERM ends it as it ends xscreensaver's own hacks:
# the program cleans up (its lock file goes) and dies of the signal. Protection is on: inside
# xscreensaver that is xscreensaver's business, so no guardian process runs and input goes by
# unheeded (no password dialog).
xss_preview_case() {
  painted_root || return 1
  fresh_windir '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=\r\n'

  start_host 371 233 240 180 30 shot || return 1
  local before
  before=$(top_levels)
  # As xscreensaver's settings dialog starts it: the window named twice, once after the word.
  local run=$WORK/$T/run
  mkdir -p "$run" && chmod 700 "$run"
  XDG_RUNTIME_DIR=$run XSCREENSAVER_WINDOW=$(host_id) start_zub /s --window-id "$(host_id)"
  wait_for changed_from "$WORK/$T/expected-shot.ppm" # the bird is out
  running || fail "zub did not stay in the window" || return 1
  [ -z "$(pgrep -P "$ZPID")" ] || fail "zub runs a process of its own inside xscreensaver: $(pgrep -a -P "$ZPID")" ||
    return 1
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/expected-shot.ppm" 3 "$SRC/resources" 371 233 240 180 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk inside the window only ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" ||
    return 1
  [ "$(top_levels)" = "$before" ] || fail "a new top-level window appeared: $(comm -13 <(echo "$before") <(top_levels) | tr '\n' ' ')" ||
    return 1
  "$ZUBX" grabkbd 0.2 >/dev/null 2>&1 || fail "another program cannot grab the keyboard while zub runs" || return 1
  # Input is xscreensaver's business: keys, clicks and big moves end nothing here.
  xdotool key x mousemove 100 100 click 1 key Escape >/dev/null 2>&1
  sleep 0.5 # nothing is to happen: time for it not to
  running || fail "input ended the hack" || return 1
  walk=$("$ZUBX" walk "$WORK/$T/expected-shot.ppm" 1.5 "$SRC/resources" 371 233 240 180 2>"$WORK/$T/walk2.err")
  ok=$?
  echo "    after input: $walk"
  [ $ok = 0 ] || fail "after input the window shows more than the bird ($(head -2 "$WORK/$T/walk2.err" | tr '\n' ' '))" ||
    return 1
  local lock
  lock=$(ls "$run")
  [ -n "$lock" ] || fail "no lock file while the hack runs" || return 1
  kill -TERM "$ZPID"
  wait_exit 2
  echo "    SIGTERM: status $RC; lock files after it: $(ls "$run" | tr '\n' ' ')(while it ran: $lock)"
  [ "$RC" = 143 ] || fail "SIGTERM: status $RC, not death by SIGTERM (143) within 2 s" || return 1
  [ -z "$(ls "$run")" ] || fail "the lock file stayed after SIGTERM: $(ls "$run")" || return 1
  ! grep -q . "$WORK/$T/err.txt" || fail "SIGTERM printed: $(head -2 "$WORK/$T/err.txt")"
}

test_xscreensaver_preview_window() { xss_run xss_preview_case; }

# The settings dialog's pane grows and shrinks with the dialog: after its window changes size (a
# quick run of sizes, as a drag gives), the same process starts again once, on the last size, and
# the bird walks in all of it.
xss_resize_case() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  start_host 40 40 200 150 30 none || return 1
  local id
  id=$(host_id)
  # Each run prints its figures as it ends: one line per start.
  XSCREENSAVER_WINDOW=$id ZUB_STATS=1 start_zub /s
  wait_for changed_from "$WORK/$T/expected-none.ppm" # the bird is out
  running || fail "zub did not stay in the window" || return 1
  local size
  for size in "260 190" "330 240" "420 300" "520 380"; do
    "$ZUBX" resize "$id" $size || fail "cannot resize the stand-in" || return 1
    sleep 0.05
  done
  sleep 1
  running || fail "zub ended after the resize: $(head -2 "$WORK/$T/err.txt")" || return 1
  "$ZUBX" shot "$WORK/$T/grown.ppm" 40 40 520 380 || return 1
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/grown.ppm" 3 "$SRC/resources" 40 40 520 380 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    520 x 380: $walk"
  [ $ok = 0 ] || fail "the bird does not walk in the grown window ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" ||
    return 1
  local runs
  runs=$(grep -c 'x11 stats' "$WORK/$T/err.txt")
  [ "$runs" = 1 ] || fail "four quick sizes gave $runs new starts, not one" || return 1
  "$ZUBX" resize "$id" 160 120 || return 1
  sleep 1
  running || fail "zub ended after shrinking: $(head -2 "$WORK/$T/err.txt")" || return 1
  "$ZUBX" shot "$WORK/$T/shrunk.ppm" 40 40 160 120 || return 1
  walk=$("$ZUBX" walk "$WORK/$T/shrunk.ppm" 2 "$SRC/resources" 40 40 160 120 2>"$WORK/$T/walk2.err")
  ok=$?
  echo "    160 x 120: $walk"
  [ $ok = 0 ] || fail "the bird does not walk in the shrunk window ($(head -3 "$WORK/$T/walk2.err" | tr '\n' ' '))" ||
    return 1
  kill -TERM "$ZPID"
  wait_exit 2
  [ "$RC" = 143 ] || fail "SIGTERM after the restarts: status $RC, not death by SIGTERM (143)" || return 1
  runs=$(grep -c 'x11 stats' "$WORK/$T/err.txt")
  [ "$runs" = 3 ] || fail "$runs runs in all, not 3 (the first, one per settled size)"
}

test_xscreensaver_window_resized() { xss_run xss_resize_case; }

# xscreensaver runs one hack per monitor, each in its own window: two copies run side by side (one
# copy per window, not per display), here on a 16-bit display of another size, where the
# screenshot's pixels come through as the display keeps them.
xss_two_windows_case() {
  start_xvfb 160 800x600x16 || fail "no 16-bit Xvfb" || return 1
  XSS_PIDS+=("$XVFB_PID")
  export DISPLAY=$XVFB_DISPLAY
  fresh_windir "$SAVER_OFF"
  local first second
  start_host 30 30 300 200 30 shot || return 1
  first=$(host_id)
  # The second window goes away by itself after 2 s, and its copy with it.
  start_host 420 330 320 220 2 none || return 1
  second=$(host_id)
  local secondHost=$XSS_HOST
  (cd "$WORK/$T" && XSCREENSAVER_WINDOW=$first exec "$ZUB" /s 2>"$WORK/$T/first.txt") &
  local p1=$!
  XSS_PIDS+=("$p1")
  XSCREENSAVER_WINDOW=$second start_zub /s
  sleep 1 # a copy that would not share the display ends at once: time for neither to
  kill -0 "$p1" 2>/dev/null || fail "the copy in the first window ended: $(head -2 "$WORK/$T/first.txt")" || return 1
  running || fail "the copy in the second window ended: $(head -2 "$WORK/$T/err.txt")" || return 1
  # One bird at a time for the eyes: the second copy goes with its window, the first walks on.
  wait "$secondHost" 2>/dev/null
  wait_exit 2
  [ "$RC" = 0 ] || fail "the second copy when its window went: exit $RC" || return 1
  # (The server paints the root where that window was as it destroys it.)
  local walk
  walk=$("$ZUBX" walk "$WORK/$T/expected-shot.ppm" 2 "$SRC/resources" 30 30 300 200 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    depth 16: $walk"
  [ $ok = 0 ] || fail "the bird does not walk over the screenshot at depth 16 ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" ||
    return 1
  kill -TERM "$p1"
  gone_within "$p1" 2 || fail "the first copy did not end on SIGTERM"
}

test_xscreensaver_two_windows_at_depth_16() { xss_run xss_two_windows_case; }

# Where the desktop's picture comes from, by what the window and the root carry: a screenshot of
# the window's size on it, or of the screen's size on the root, is the picture; a pixmap of another
# size or a property of another type is ignored and the saver starts on black. Each window then
# goes away: zub says so and ends with 0.
xss_screenshot_case() {
  local shot
  fresh_windir "$SAVER_OFF"
  for shot in shot root small cardinal none; do
    start_host 64 48 320 240 3 "$shot" || return 1
    local pid=$XSS_HOST
    XSCREENSAVER_WINDOW=$(host_id) start_zub /s
    wait_for changed_from "$WORK/$T/expected-$shot.ppm" # the bird is out
    local walk
    walk=$("$ZUBX" walk "$WORK/$T/expected-$shot.ppm" 1.6 "$SRC/resources" 64 48 320 240 2>"$WORK/$T/walk-$shot.err")
    local ok=$?
    echo "    $shot: $walk"
    [ $ok = 0 ] || fail "$shot: the bird does not walk over the expected picture ($(head -2 "$WORK/$T/walk-$shot.err" | tr '\n' ' '))" ||
      return 1
    wait "$pid" 2>/dev/null # the window is gone
    wait_exit 2
    [ "$RC" = 0 ] || fail "$shot: the window went away and zub gave $RC, not 0 within 2 s" || return 1
    grep -q "window $(host_id) is gone" "$WORK/$T/err.txt" ||
      fail "$shot: no word on stderr that the window went away: $(head -2 "$WORK/$T/err.txt")" || return 1
  done
}

test_xscreensaver_desktop_picture_and_window_end() { xss_run xss_screenshot_case; }

# An XSCREENSAVER_WINDOW that names no window: a message naming it, nothing on the screen, and the
# exit of a saver that cannot start (1).
xss_bad_window_case() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  # A window that was there a moment ago.
  start_host 10 10 50 50 0 none || return 1
  wait "$XSS_HOST" 2>/dev/null
  local gone
  gone=$(host_id)
  local value want
  while IFS='|' read -r value want; do
    XSCREENSAVER_WINDOW=$value start_zub /s
    wait_exit 5
    [ "$RC" = 1 ] || fail "XSCREENSAVER_WINDOW='$value': exit $RC, not 1" || return 1
    grep -q "XSCREENSAVER_WINDOW=$value: $want" "$WORK/$T/err.txt" ||
      fail "XSCREENSAVER_WINDOW='$value': stderr says $(head -1 "$WORK/$T/err.txt"), not '$want'" || return 1
    "$ZUBX" diff "$WORK/root.ppm" >/dev/null || fail "XSCREENSAVER_WINDOW='$value' changed the screen" || return 1
  done <<EOF
zub|not a window number
0x|not a window number
12abc|not a window number
-7|not a window number
0|not a window number
0x1fffffffff|not a window number
0x1ffffff0|no such window
$gone|no such window
EOF
}

test_xscreensaver_bad_window() { xss_run xss_bad_window_case; }

ALL+=(
  test_xscreensaver_runs_zub_as_its_hack
  test_xscreensaver_cycle_ends_zub_by_sigterm
  test_xscreensaver_settings_preview
  test_xscreensaver_preview_window
  test_xscreensaver_window_resized
  test_xscreensaver_two_windows_at_depth_16
  test_xscreensaver_desktop_picture_and_window_end
  test_xscreensaver_bad_window
)
