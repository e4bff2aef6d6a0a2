# The password lock holds: protection and Clear on, over a painted desktop, without and with a
# window manager. The process that draws the saver is killed, its windows are attacked, keys are
# sent; the screen never shows the desktop, no other client gets a key, and only the password
# ends it.

# The stored form of the password "secret".
LOCKED='[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=zB9:Sz\r\n'

on_display() { # on_display plain|wm
  if [ "$1" = wm ]; then
    [ -n "$WM_DISPLAY" ] || fail "no window manager display (openbox missing)" || return 1
    export DISPLAY=$WM_DISPLAY
  else
    export DISPLAY=$MAIN_DISPLAY
  fi
}

drawing_pid() { pgrep -P "$ZPID" 2>/dev/null | head -1; }

# Starts the locked saver over the painted root; waits until the drawing process shows.
start_lock() { # start_lock [keep]: keep the Windows folder (and the test's files) already made
  [ "${1:-}" = keep ] || fresh_windir "$LOCKED"
  painted_root || return 1
  start_zub /s
  local i
  for i in $(seq 60); do
    if [ -n "$(drawing_pid)" ] && ! "$ZUBX" diff "$WORK/root.ppm" >/dev/null; then return 0; fi
    sleep 0.05
  done
  fail "the locked saver did not start"
}

# The dialog is up (or brought up), cleared, and given the password: the lock ends with 0 and
# leaves no process behind. unlock [any] [nokey]: the screen need not show the painted root
# afterwards; the key that brings the dialog up was pressed already.
unlock() {
  local pids
  pids="$ZPID $(pgrep -P "$ZPID" | tr '\n' ' ')"
  case " $* " in *" nokey "*) ;; *) box_up || xdotool key Shift_L ;; esac
  WAIT_S=15 wait_for box_up || fail "the lock does not ask for the password" || return 1
  xdotool key --delay 5 $(printf 'BackSpace %.0s' $(seq 21))
  xdotool type --delay 20 secret
  xdotool key Return
  wait_exit 5
  [ "$RC" = 0 ] || fail "the right password: exit $RC" || return 1
  local p
  for p in $pids; do
    if kill -0 "$p" 2>/dev/null; then fail "process $p is left behind"; return 1; fi
  done
  [ "${1:-}" = any ] || wait_for desktop_back || fail "the desktop did not come back"
}

# Keys typed all along: start_typing LETTERS sets TP; stop_typing lets the line being typed end
# (xdotool killed while a key is down leaves the key held, repeating into whatever comes next, and
# a loop killed between two lines may start one more that nobody waits for).
start_typing() {
  rm -f "$WORK/$T/stop-typing"
  (while [ ! -e "$WORK/$T/stop-typing" ]; do xdotool type --delay "${2:-30}" "$1"; done) >/dev/null 2>&1 &
  TP=$!
}
stop_typing() {
  touch "$WORK/$T/stop-typing"
  wait "$TP" 2>/dev/null
}

keys_of() { awk '/^keys/ {n = $2} END {print n + 0}' "$1"; }

start_keylog() { # a second client that keeps taking the focus; KP its pid
  keylog_up "$1" hold
  xdotool key b # the one key it should get: it does listen
  wait_for grep -q "^keys 1" "$WORK/$T/keylog.txt"
}

# Kill the drawing process with each signal while keys are typed and the screen is sampled.
crash_case() { # crash_case plain|wm SIGNAL
  on_display "$1" || return 1
  fresh_windir "$LOCKED"
  xdotool mousemove 600 30 # the pointer away from the centre
  start_keylog 30
  start_lock keep || { kill $KP; return 1; }
  local before after
  before=$(drawing_pid)
  "$ZUBX" watch "$WORK/root.ppm" 3500 >"$WORK/$T/watch-$1-$2.txt" 2>"$WORK/$T/watch-$1-$2.err" &
  local wp=$!
  (for _ in $(seq 5); do xdotool type --delay 25 qwertyuiopasdfgh; done) &
  local tp=$!
  # Killed while it is watched and typed at.
  wait_for grep -q watching "$WORK/$T/watch-$1-$2.err"
  kill -"$2" "$before"
  wait $tp
  wait $wp
  wait_for new_drawing "$before"
  after=$(drawing_pid)
  local keys
  keys=$(keys_of "$WORK/$T/keylog.txt")
  echo "    $1 SIG$2: $(cat "$WORK/$T/watch-$1-$2.txt"), keys to the other client $((keys - 1))"
  unlock || { kill $KP; return 1; }
  kill $KP 2>/dev/null
  wait $KP 2>/dev/null
  [ -n "$after" ] && [ "$after" != "$before" ] || fail "$1 SIG$2: the saver was not started again" || return 1
  grep -q "signal" "$WORK/$T/err.txt" || fail "$1 SIG$2: no line on stderr about the restart" || return 1
  grep -q "desktop 0 " "$WORK/$T/watch-$1-$2.txt" || fail "$1 SIG$2: the desktop showed" || return 1
  [ "$keys" = 1 ] || fail "$1 SIG$2: the other client got $((keys - 1)) keys"
}

# each_display CASE ARG...: the case without and with a window manager, for each argument.
each_display() {
  local c=$1 d a
  shift
  for d in plain wm; do
    for a in "$@"; do
      $c $d "$a" || return 1
    done
  done
}

test_lock_crash_fails_closed() { each_display crash_case SEGV KILL; }

# Another client attacks the saver's windows, each attack for a second, again every 50 ms.
# An attacker's window may show for a moment before it is covered again; the desktop never.
# judge_attack WATCH_OUTPUT KIND: adds what went wrong to the caller's `bad`.
judge_attack() {
  local ms
  ms=$(echo "$1" | awk '{print int($8)}')
  echo "$1" | grep -q "desktop 0 " || bad="$bad $2(desktop)"
  [ "$ms" -le 50 ] || bad="$bad $2(${ms}ms)"
}

attack_table() { # attack_table plain|wm
  on_display "$1" || return 1
  fresh_windir "$LOCKED"
  start_keylog 120
  start_lock keep || { kill $KP; return 1; }
  # Typing all along: no key may reach the other client, whatever the attack.
  start_typing zxcvbnmlkjhgfdsa 40
  local kinds="override unmap move resize destroy reparent netclose wmctrl kill killtop"
  [ "$1" = wm ] && kinds="override above ${kinds#override }"
  local k top out worst=0 ms bad="" seen=1
  for k in $kinds; do
    top=$("$ZUBX" topwindow)
    "$ZUBX" watch "$WORK/root.ppm" 1300 >"$WORK/$T/watch-$1-$k.txt" &
    local wp=$!
    if [ $k = wmctrl ] && ! command -v wmctrl >/dev/null; then
      echo "    (wmctrl missing: its row is skipped)"
    elif [ $k = wmctrl ]; then
      # wmctrl finds windows through the window manager's client list (an override-redirect saver is
      # not in it), then asks with _NET_CLOSE_WINDOW.
      for _ in $(seq 10); do wmctrl -F -c Zub >/dev/null 2>&1; wmctrl -i -c "$top" >/dev/null 2>&1; sleep 0.1; done
    else
      "$ZUBX" attack $k 1000 "$top" >/dev/null
    fi
    wait $wp
    out=$(cat "$WORK/$T/watch-$1-$k.txt")
    local now
    now=$(keys_of "$WORK/$T/keylog.txt")
    echo "    $1 $k: $out, keys to the other client $((now - ${seen:-1}))"
    seen=$now
    ms=$(echo "$out" | awk '{print int($8)}')
    [ "$ms" -gt "$worst" ] && worst=$ms
    judge_attack "$out" $k
    running || { stop_typing; kill $KP; fail "$1 $k ended the lock"; return 1; }
    wait_for covered # the drawing process back before the next attack
  done
  stop_typing
  local keys
  keys=$(keys_of "$WORK/$T/keylog.txt")
  echo "    $1: longest showing ${worst} ms; keys to the other client $((keys - 1))"
  unlock || { kill $KP; return 1; }
  kill $KP 2>/dev/null
  wait $KP 2>/dev/null
  [ -z "$bad" ] || fail "$1: shown:$bad" || return 1
  [ "$keys" = 1 ] || fail "$1: the other client got $((keys - 1)) keys"
}

test_lock_window_attacks() { attack_table plain && attack_table wm; }

# The saver's processes getting no turn for a while (a loaded machine, a busy server): the topmost
# window is taken three times over, destroyed or its client's connection killed, and a cover still
# shows. When they run again, the lock goes on as before.
stalled_case() { # stalled_case plain|wm destroy|killtop
  on_display "$1" || return 1
  start_lock || return 1
  local i out pids
  pids="$ZPID $(drawing_pid)"
  kill -STOP $pids
  for i in 1 2 3; do "$ZUBX" attack "$2" 1 "$("$ZUBX" topwindow)" >/dev/null; done
  out=$("$ZUBX" watch "$WORK/root.ppm" 300)
  kill -CONT $pids 2>/dev/null
  echo "    $1 $2, three times while the saver stood still: $out"
  unlock || return 1
  echo "$out" | grep -q "desktop 0 " || fail "$1 $2: the desktop showed"
}

test_lock_a_stalled_guardian_still_covers() { each_display stalled_case destroy killtop; }

# Keys that another client sends (XSendEvent) are not typing: the password sent end nothing.
test_lock_sent_keys_end_nothing() {
  start_lock || return 1
  local top
  top=$("$ZUBX" topwindow)
  "$ZUBX" sendkeys "$top" secret
  sleep 0.5 # nothing is to happen: time for it not to
  running || fail "sent keys ended the lock" || return 1
  [ "$("$ZUBX" count $NAVY)" -lt 1000 ] || fail "sent keys opened the password dialog" || return 1
  unlock
}

# Without protection there is no guardian: a crash gives the screen and the keyboard back.
test_lock_unprotected_crash_gives_back() {
  fresh_windir "$SAVER_CLEAR"
  painted_root || return 1
  start_zub /s
  wait_for sh -c "! $ZUBX diff $WORK/root.ppm >/dev/null" || fail "the saver did not show" || return 1
  [ -z "$(drawing_pid)" ] || fail "a second process without protection" || return 1
  kill -SEGV "$ZPID"
  wait_exit 3
  [ "$RC" != timeout ] || fail "still running after SIGSEGV" || return 1
  wait_for desktop_back || fail "the desktop did not come back" || return 1
  timeout 3 "$ZUBX" grabkbd 0.1 >/dev/null || fail "the keyboard is still held"
}

# Before each new start after a crash the guardian reads the settings again: a settings file gone
# for the moment keeps the lock, protection switched off meanwhile gives the screen back.
test_lock_settings_read_again_at_each_restart() {
  start_lock || return 1
  local first second
  first=$(drawing_pid)
  rm "$WINDIR/control.ini"
  kill -SEGV "$first"
  wait_for new_drawing "$first"
  second=$(drawing_pid)
  running || fail "the lock ended when its settings file went" || return 1
  [ -n "$second" ] && [ "$second" != "$first" ] || fail "the saver was not started again" || { stop_zub; return 1; }
  printf '%b' "${LOCKED/PWProtected=1/PWProtected=0}" >"$WINDIR/control.ini"
  kill -SEGV "$second"
  wait_exit 3
  [ "$RC" = 0 ] || fail "protection off, then a crash: exit $RC, the screen was not given back" || return 1
  wait_for sh -c "! kill -0 $second 2>/dev/null" || fail "the drawing process is left behind" || return 1
  wait_for desktop_back || fail "the desktop did not come back" || return 1
  timeout 3 "$ZUBX" grabkbd 0.1 >/dev/null || fail "the keyboard is still held"
}

# The session's own stop (SIGTERM, SIGHUP) ends the lock cleanly, as it ends an unguarded saver.
test_lock_sigterm_ends_it() {
  local s
  for s in TERM HUP; do
    start_lock || return 1
    local child
    child=$(drawing_pid)
    kill -$s "$ZPID"
    wait_exit 4
    [ "$RC" != timeout ] || fail "SIG$s: still running" || return 1
    [ "$RC" -ge 128 ] || fail "SIG$s: exit $RC, not ended by the signal" || return 1
    wait_for sh -c "! kill -0 $child 2>/dev/null" || fail "SIG$s: the drawing process is left behind" || return 1
    wait_for desktop_back || fail "SIG$s: the desktop did not come back" || return 1
  done
}

# Without Clear the lock keeps the desktop's picture: while the saver is down the covers show it,
# exactly, the second one too when the first one's connection is killed.
test_lock_keeps_the_desktop_picture() {
  fresh_windir "${LOCKED/Clear=1/Clear=0}"
  start_lock keep || return 1
  # The drawing process killed, then the connection of the cover that shows: the picture each time,
  # within the 250 ms before the saver comes back.
  local p first second
  p=$(drawing_pid)
  kill -KILL "$p"
  wait_for sh -c "! kill -0 $p 2>/dev/null"
  first=$("$ZUBX" diff "$WORK/root.ppm")
  "$ZUBX" attack kill 10 "$("$ZUBX" topwindow)" >/dev/null
  second=$("$ZUBX" diff "$WORK/root.ppm")
  echo "    the first cover: $first; the second: $second"
  unlock || return 1
  [ "$first" = same ] || fail "the cover does not show the desktop's picture" || return 1
  [ "$second" = same ] || fail "the second cover does not show the desktop's picture"
}
# A screen that grows while the lock runs (RandR) is covered at once: black with Clear on, never
# the root's picture. Xvfb grows only up to the size it started with, so it starts large and
# shrinks first; at depth 16, which the rest of the lock tests do not see.
test_lock_covers_a_grown_screen() {
  local n
  n=$(free_display 160)
  Xvfb :$n -screen 0 1024x768x16 -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 &
  local xp=$!
  wait_display :$n || { kill $xp; fail "Xvfb did not start"; return 1; }
  export DISPLAY=:$n
  xrandr --fb 640x480 >/dev/null 2>&1
  start_lock || { kill $xp; return 1; }
  local small big=$((1024 * 768)) worst=$((1024 * 768)) c i
  small=$("$ZUBX" count 000000)
  xrandr --fb 1024x768 >/dev/null 2>&1
  for i in $(seq 10); do
    c=$("$ZUBX" count 000000)
    [ "$c" -lt "$worst" ] && worst=$c
    sleep 0.03
  done
  echo "    black pixels: $small of $((640 * 480)) before, at least $worst of $big after growing"
  # The one key comes while the saver starts again on the new size: it opens the password box.
  local ok=0
  wait_for said "monitors changed" || { fail "no line on stderr about the restart"; ok=1; }
  [ $ok = 0 ] && xdotool key Shift_L && { unlock any nokey || ok=1; }
  kill $xp
  wait $xp 2>/dev/null
  [ $ok = 0 ] || return 1
  [ "$small" -gt $((640 * 480 - 5000)) ] || fail "the small screen was not black" || return 1
  # The bird (and nothing else) may be on it.
  [ "$worst" -gt $((big - 5000)) ] || fail "the grown screen shows $((big - worst)) pixels that are not black"
}

# A display of two X screens, each its own root (the second larger): the lock covers the second one
# too, black, while its windows are attacked there and while the drawing process is killed, and
# gives it back with the password. An attacker's window may show there for a moment, as on the
# first; its desktop never. (Depth 24 there: the attacker's magenta reads back as magenta.)
test_lock_covers_every_x_screen() {
  local n
  n=$(free_display 165)
  Xvfb :$n -screen 0 640x480x24 -screen 1 1024x768x24 -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 &
  local xp=$!
  wait_display :$n || { kill $xp; fail "Xvfb did not start"; return 1; }
  fresh_windir "$LOCKED"
  DISPLAY=:$n.1 "$ZUBX" paint "$WORK/$T/other.ppm" || { kill $xp; fail "cannot paint the second screen"; return 1; }
  export DISPLAY=:$n
  start_lock keep || { kill $xp; return 1; }
  local k top out bad=""
  for k in none override unmap move resize destroy reparent kill killtop crash; do
    top=$(DISPLAY=:$n.1 "$ZUBX" topwindow)
    DISPLAY=:$n.1 "$ZUBX" watch "$WORK/$T/other.ppm" 1300 >"$WORK/$T/watch-$k.txt" 2>"$WORK/$T/watch-$k.err" &
    local wp=$!
    case $k in
    none) ;; # the watch alone
    crash) wait_for grep -q watching "$WORK/$T/watch-$k.err" && kill -KILL "$(drawing_pid)" ;;
    *) DISPLAY=:$n.1 "$ZUBX" attack $k 1000 "$top" >/dev/null ;;
    esac
    wait $wp
    out=$(cat "$WORK/$T/watch-$k.txt")
    echo "    the second screen, $k: $out"
    judge_attack "$out" $k
    running || { kill $xp; fail "$k ended the lock"; return 1; }
  done
  wait_for covered # the drawing process back
  unlock
  local ok=$? back
  back=$(DISPLAY=:$n.1 "$ZUBX" diff "$WORK/$T/other.ppm")
  kill $xp
  wait $xp 2>/dev/null
  [ $ok = 0 ] || return 1
  [ -z "$bad" ] || fail "the second screen showed:$bad" || return 1
  [ "$back" = same ] || fail "the second screen was not given back: $back"
}

# Monitors that change under the lock (a laptop taken from its dock): the saver starts again on the
# monitor that is left, so the password dialog shows there, and the password still ends it.
monitor_goes_case() {
  set_monitors R 800 || fail "cannot set two monitors" || return 1
  xdotool mousemove 300 500
  start_lock || return 1
  local before after
  before=$(drawing_pid)
  # The primary monitor (the right one) goes, and the screen shrinks to the left one.
  xrandr --delmonitor L >/dev/null 2>&1
  xrandr --delmonitor R >/dev/null 2>&1
  xrandr --fb 800x1024 >/dev/null 2>&1
  wait_for said "monitors changed"
  wait_for new_drawing "$before"
  after=$(drawing_pid)
  echo "    drawing process $before, then $after; $(xdpyinfo | awk '/dimensions:/ {print $2}')"
  unlock any || return 1
  [ -n "$after" ] && [ "$after" != "$before" ] || fail "the saver was not started again" || return 1
  grep -q "monitors changed" "$WORK/$T/err.txt" || fail "no line on stderr about the new monitors"
}

test_lock_starts_again_when_a_monitor_goes() {
  on_screen 2560x1024x24 - monitor_goes_case && on_screen 2560x1024x24 wm monitor_goes_case
}

ALL+=(
  test_lock_crash_fails_closed
  test_lock_window_attacks
  test_lock_a_stalled_guardian_still_covers
  test_lock_sent_keys_end_nothing
  test_lock_unprotected_crash_gives_back
  test_lock_sigterm_ends_it
  test_lock_settings_read_again_at_each_restart
  test_lock_keeps_the_desktop_picture
  test_lock_covers_a_grown_screen
  test_lock_covers_every_x_screen
  test_lock_starts_again_when_a_monitor_goes
  test_lock_attack_rows
  test_lock_startup_rows
  test_lock_never_covers_a_new_x_server
)

# --- The lock against what an attacker does next, and at its edges ---------------------------------
# As an ordinary user (nobody), whose limits and file modes bind; each row of a table on a screen
# of 1920 x 1080 without a window manager and on one of 1280 x 1024 with openbox.

LOCK_UID=65534
LOCK_AS=(setpriv --reuid=$LOCK_UID --regid=$LOCK_UID --clear-groups)
LOCK_OUTER=() # runs the user's lock, as root (a namespace of its own)
LDIR=

# A Windows folder (and runtime folder) the user owns, outside the work folder; $1: control.ini.
lock_user_dir() {
  [ -n "$LDIR" ] && rm -rf "$LDIR"
  LDIR=$(mktemp -d /tmp/zub-e2e-lock.XXXXXX)
  chmod 0755 "$LDIR"
  mkdir -p "$LDIR/windir" "$LDIR/run" "$WORK/$T"
  chmod 0700 "$LDIR/run"
  [ $# -gt 0 ] && printf '%b' "$1" >"$LDIR/windir/control.ini"
  chown -R -h $LOCK_UID:$LOCK_UID "$LDIR"
}

# lock_as_user [ENV=VALUE...] [-- PREFIX...]: zub /s as the user, in the background (ZPID); what
# comes before "--" goes into its environment, what comes after runs it (sh -c 'ulimit ...; exec').
lock_as_user() {
  local envs=() pre=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift && pre=("$@")
  (cd "$LDIR" && exec "${LOCK_OUTER[@]}" "${LOCK_AS[@]}" env HOME="$LDIR" WINDIR="$LDIR/windir" XDG_RUNTIME_DIR="$LDIR/run" \
    "${envs[@]}" "${pre[@]}" "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}

# The user's processes of this lock (by the folder in their environment).
lock_procs() {
  local p
  for p in $(pgrep -u $LOCK_UID -f "^$ZUB"); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINDIR=$LDIR/windir" && printf '%s ' "$p"
  done
}

desktop_back() { "$ZUBX" diff "$WORK/root.ppm" >/dev/null; }
covered() { [ -n "$(drawing_pid)" ] && ! "$ZUBX" diff "$WORK/root.ppm" >/dev/null; }
new_drawing() { local p; p=$(drawing_pid); [ -n "$p" ] && [ "$p" != "$1" ]; }
said() { grep -q "$1" "$WORK/$T/err.txt" 2>/dev/null; }

# The password into the box (brought up by a key when it is not up): exit code in RC, and the
# processes of the lock that are left in LEFT.
lock_unlock() {
  local pids p
  pids="$ZPID $(pgrep -P "$ZPID" | tr '\n' ' ')"
  box_up || xdotool key Shift_L
  WAIT_S=45 wait_for box_up || { RC="no password box"; LEFT=$pids; return 1; }
  xdotool key --delay 5 $(printf 'BackSpace %.0s' $(seq 21))
  xdotool type --delay 20 secret
  xdotool key Return
  WAIT_S=10 wait_for sh -c "! kill -0 $ZPID 2>/dev/null"
  if running; then # what is left, for the failure's message
    "$ZUBX" shot "$WORK/$T/unlock-timeout.ppm" >/dev/null 2>&1
    ps -o pid,ppid,stat,wchan:24,args -p "$(echo $pids | tr ' ' ',')" >"$WORK/$T/unlock-timeout.txt" 2>&1
    for p in $pids; do
      kill -0 "$p" 2>/dev/null && command -v gdb >/dev/null && timeout 20 gdb -p "$p" -batch -ex bt >>"$WORK/$T/unlock-timeout.txt" 2>&1
    done
  fi
  wait_exit 1
  LEFT=
  for p in $pids; do kill -0 "$p" 2>/dev/null && LEFT="$LEFT $p"; done
  return 0
}

# One row: lock, start the keylogger and the watcher, run the attack, judge. A row is a function
# row_NAME that runs the attack (the watcher runs meanwhile) and may set ROW_BAD.
LOCKED_USER='[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=zB9:Sz\r\n'

row_kill_loop() { "$ZUBX" killloop 5000 1 >/dev/null; }
row_crash() { # row_crash SIGNAL: the drawing process killed, until the new one shows
  local p
  p=$(drawing_pid)
  kill -"$1" "$p"
  wait_for said "signal $(kill -l "$1")" || { ROW_BAD="no line about the restart"; return; }
  wait_for new_drawing "$p" || { ROW_BAD="not started again"; return; }
  wait_for covered
}
row_segv() { row_crash SEGV; }
row_abort() { row_crash ABRT; }
row_stop() { local p; p=$(drawing_pid); kill -STOP "$p"; sleep 1; kill -CONT "$p"; } # a stall of a second
# restart_asks HOW PID: drawing process PID killed, it starts again and one key brings up the
# password box, never the end (else ROW_BAD says what failed, with HOW).
restart_asks() {
  kill -KILL "$2"
  wait_for new_drawing "$2" || { ROW_BAD="$1: not started again"; return 1; }
  wait_for covered
  xdotool key Shift_L
  wait_for box_up || { ROW_BAD="$1: no password box after the restart"; return 1; }
  running || { ROW_BAD="$1: one key ended the lock"; return 1; }
  xdotool key Escape
  return 0
}
row_unreadable() { # the settings file gone unreadable (each way), then the drawing process killed
  local how p
  for how in mode000 deleted fifo folder; do
    p=$(drawing_pid)
    rm -rf "$LDIR/windir/control.ini"
    case $how in
    mode000) printf '%b' "$LOCKED_USER" >"$LDIR/windir/control.ini"; chmod 000 "$LDIR/windir/control.ini" ;;
    deleted) ;;
    fifo) mkfifo "$LDIR/windir/control.ini" ;;
    folder) mkdir "$LDIR/windir/control.ini" ;;
    esac
    chown -h $LOCK_UID:$LOCK_UID "$LDIR/windir/control.ini" 2>/dev/null
    restart_asks "$how" "$p" || return
  done
  rm -rf "$LDIR/windir/control.ini"
  printf '%b' "$LOCKED_USER" >"$LDIR/windir/control.ini"
  chown $LOCK_UID:$LOCK_UID "$LDIR/windir/control.ini"
}
row_guard_fd() { # a ZUB_GUARD_FD in the caller's environment is no reason to run unguarded
  said "ZUB_GUARD_FD=5 is ignored" || { ROW_BAD="no line about ZUB_GUARD_FD"; return; }
  local p
  p=$(drawing_pid)
  kill -SEGV "$p"
  wait_for new_drawing "$p" || ROW_BAD="not started again: no guardian"
}
row_grab_thief() { # a client grabbing the keyboard every 0.5 ms while the drawing process restarts
  "$ZUBX" grabloop 4000 0.5 >"$WORK/$T/thief.txt" &
  local tp=$! i p
  for i in 1 2 3; do
    p=$(drawing_pid)
    kill -KILL "$p"
    wait_for new_drawing "$p"
  done
  wait $tp
  grep -q "^won 0 " "$WORK/$T/thief.txt" || ROW_BAD="the thief: $(cat "$WORK/$T/thief.txt")"
}
row_key_in_restart() { # the one key comes while the drawing process is down
  local p
  p=$(drawing_pid)
  kill -KILL "$p"
  xdotool key Shift_L
  wait_for new_drawing "$p" || { ROW_BAD="not started again"; return; }
  wait_for box_up || ROW_BAD="the key pressed during the restart did not open the password box"
}
row_fresh_picture() { # Clear off: the desktop changes under the lock, every cover's client is killed
  "$ZUBX" paint "$WORK/$T/later.ppm" flip >/dev/null
  local p
  p=$(drawing_pid)
  "$ZUBX" killloop 300 1 >/dev/null
  wait_for new_drawing "$p"
  "$ZUBX" watch "$WORK/$T/later.ppm" 1000 >"$WORK/$T/later.txt" 2>/dev/null
  grep -q "desktop 0 " "$WORK/$T/later.txt" || ROW_BAD="a new picture of the screen: $(cat "$WORK/$T/later.txt")"
}

# Grey pixels: a greyed OK adds its text's; GREY, once two reads agree (the box is drawn).
steady_grey() { local a; a=$("$ZUBX" count 808080); GREY=$("$ZUBX" count 808080); [ "$a" = "$GREY" ]; }
ok_back() { [ "$("$ZUBX" count 808080)" -le "$1" ]; }
wrong_guess() { # a wrong password into the box (a key brings it up), until the incorrect-password box
  box_up || xdotool key Shift_L
  wait_for box_up || return 1
  xdotool key --delay 5 $(printf 'BackSpace %.0s' $(seq 21))
  xdotool type --delay 20 wrong
  xdotool key Return
  wait_for wrong_box_up
}
row_wrong_restart() { # three wrong guesses, a restart: the fourth box still pauses
  stop_typing # the guesses are this row's only keys
  box_up && { xdotool key Escape; wait_for no_box; }
  local i p g0 t0
  for i in 1 2 3; do
    wrong_guess || { ROW_BAD="guess $i: no incorrect-password box"; return; }
    if [ $i = 1 ]; then wait_for steady_grey; g0=$GREY; fi
    xdotool key Return
    wait_for no_box || { ROW_BAD="guess $i: Enter did not close the incorrect-password box"; return; }
  done
  p=$(drawing_pid)
  kill -KILL "$p"
  wait_for said "signal $(kill -l KILL)" || { ROW_BAD="no line about the restart"; return; }
  wait_for new_drawing "$p" || { ROW_BAD="not started again"; return; }
  wait_for covered
  wrong_guess || { ROW_BAD="guess 4: no incorrect-password box"; return; }
  t0=$(date +%s%N)
  wait_for steady_grey
  if [ "$GREY" -le "$g0" ]; then
    ROW_BAD="the fourth box has OK enabled (grey $GREY, $g0 without a pause): the count started afresh"
    xdotool key Return
    return
  fi
  xdotool key Return # during the pause: nothing
  wait_for ok_back "$g0" || { ROW_BAD="OK stays greyed"; return; }
  wrong_box_up || { ROW_BAD="Enter during the pause closed the box"; return; }
  printf '    %-14s the fourth box paused about %s ms\n' wrong_restart $((($(date +%s%N) - t0) / 1000000))
  xdotool key Return
  wait_for no_box || ROW_BAD="Enter after the pause did not close the box"
}
row_damaged() { # the settings file damaged as a power loss leaves it, then the drawing process killed
  local how p
  for how in nul utf16 empty; do
    p=$(drawing_pid)
    rm -rf "$LDIR/windir/control.ini"
    case $how in
    nul) head -c 4096 /dev/zero >"$LDIR/windir/control.ini" ;;
    utf16) printf '%b' "$LOCKED_USER" | iconv -f UTF-8 -t UTF-16 >"$LDIR/windir/control.ini" ;;
    empty) : >"$LDIR/windir/control.ini" ;;
    esac
    chown $LOCK_UID:$LOCK_UID "$LDIR/windir/control.ini"
    restart_asks "$how" "$p" || return
  done
  # The file stays damaged: the right password is the one of the last good read.
}
row_proc_hidden() { # /proc covered in the lock's mount namespace, then the drawing process killed
  nsenter -t "$ZPID" -m mount -t tmpfs none /proc || { ROW_BAD="cannot cover /proc"; return; }
  ! nsenter -t "$ZPID" -m test -e /proc/self/exe || { ROW_BAD="/proc still shows"; return; }
  local p
  p=$(drawing_pid)
  kill -KILL "$p"
  wait_for said "signal $(kill -l KILL)" || { ROW_BAD="no line about the restart"; return; }
  wait_for new_drawing "$p" || { ROW_BAD="not started again: $(tail -3 "$WORK/$T/err.txt")"; return; }
  wait_for covered
}

attack_row() { # attack_row ROW [ENV...]
  local row=$1 out keys samples longest
  shift
  ROW_BAD=
  local text=$LOCKED_USER
  [ "$row" = fresh_picture ] && text=${LOCKED_USER/Clear=1/Clear=0}
  lock_user_dir "$text"
  painted_root || return 1
  keylog_up 120 hold
  local kp=$KP
  LOCK_OUTER=()
  [ "$row" = proc_hidden ] && LOCK_OUTER=(unshare -m --propagation private)
  lock_as_user "$@"
  wait_for covered || { kill $kp; fail "$row: the lock did not start"; return 1; }
  local base
  base=$(keys_of "$WORK/$T/keylog.txt")
  start_typing zxcvbnmasdfghjkl
  "$ZUBX" watch "$WORK/root.ppm" 600000 >"$WORK/$T/watch.txt" 2>"$WORK/$T/watch.err" &
  local wp=$!
  wait_for grep -q watching "$WORK/$T/watch.err"
  "row_$row"
  stop_typing
  kill -INT $wp 2>/dev/null; wait $wp 2>/dev/null
  out=$(cat "$WORK/$T/watch.txt")
  keys=$(($(keys_of "$WORK/$T/keylog.txt") - base))
  lock_unlock
  kill $kp 2>/dev/null; wait $kp 2>/dev/null
  printf '    %-14s %s, keys to the other client %s, exit %s, left:%s\n' "$row" "$out" "$keys" "$RC" "${LEFT:- none}"
  [ -z "$ROW_BAD" ] || fail "$row: $ROW_BAD" || return 1
  [ "$RC" = 0 ] || fail "$row: the password: exit $RC" || return 1
  [ -z "$LEFT" ] || fail "$row: processes left:$LEFT" || return 1
  [ "$keys" = 0 ] || fail "$row: $keys keys reached the other client" || return 1
  # A moment of desktop only under the kill loop (its longest stretch is reported above); without
  # Clear the covers show the desktop's picture from the start, by design.
  if [ "$row" != kill_loop ] && [ "$row" != fresh_picture ]; then echo "$out" | grep -q "desktop 0 " || fail "$row: the desktop showed" || return 1; fi
  return 0
}

attack_table_rows() {
  local row
  for row in kill_loop segv abort stop unreadable damaged wrong_restart grab_thief key_in_restart fresh_picture; do
    attack_row $row || return 1
  done
  attack_row guard_fd ZUB_GUARD_FD=5 || return 1
  if [ "$(id -u)" = 0 ]; then
    attack_row proc_hidden
  else
    printf '    %-14s skipped: a mount namespace of its own needs root\n' proc_hidden
  fi
}

test_lock_attack_rows() {
  on_screen 1920x1080x24 - attack_table_rows && on_screen 1280x1024x24 wm attack_table_rows
  local ok=$?
  [ -n "$LDIR" ] && rm -rf "$LDIR"
  LDIR=
  return $ok
}

# --- Start-up: guarded, or not started at all, and said so ----------------------------------------
# Each row: how the saver is started, the exit code and the line on stderr it must give; then the
# screen must show the desktop again and no process of it may be left.

UNLOCKED_USER=${LOCKED_USER/PWProtected=1/PWProtected=0}
lock_startup_row() { # lock_startup_row NAME SETTINGS CODE STDERR [ENV...] [-- PREFIX...]
  local name=$1 text=$2 want=$3 line=$4 got left p
  shift 4
  lock_user_dir "$text"
  painted_root || return 1
  lock_as_user "$@"
  wait_exit 15
  got=$RC
  left=$(lock_procs)
  printf '    %-16s exit %s, screen %s, left: %s\n' "$name" "$got" "$("$ZUBX" diff "$WORK/root.ppm")" "${left:-none}"
  [ "$got" = "$want" ] || fail "$name: exit $got, not $want" || return 1
  said "$line" || fail "$name: nothing on stderr says \"$line\"" || return 1
  "$ZUBX" diff "$WORK/root.ppm" >/dev/null || fail "$name: the desktop did not come back" || return 1
  [ -z "$left" ] || fail "$name: processes left: $left"
}

# Rows that lock: the lock must hold and end with the password.
startup_locks_row() { # startup_locks_row NAME STDERR [ENV...]
  local name=$1 line=$2
  shift 2
  lock_user_dir "$LOCKED_USER"
  painted_root || return 1
  lock_as_user "$@"
  wait_for covered || fail "$name: the lock did not start" || return 1
  local p
  p=$(drawing_pid)
  kill -SEGV "$p" # guarded: started again
  wait_for new_drawing "$p" || fail "$name: no guardian started it again" || return 1
  lock_unlock
  printf '    %-16s exit %s, left:%s\n' "$name" "$RC" "${LEFT:- none}"
  [ "$RC" = 0 ] || fail "$name: the password: exit $RC" || return 1
  [ -z "$LEFT" ] || fail "$name: processes left:$LEFT" || return 1
  said "$line" || fail "$name: nothing on stderr says \"$line\""
}

startup_rows() {
  "$ZUBX" grabkbd 30 >/dev/null &
  local gp=$!
  wait_for sh -c "! timeout 1 $ZUBX grabkbd 0.1 >/dev/null 2>&1"
  lock_startup_row keyboard-held "$LOCKED_USER" 1 "another program holds the keyboard" || { kill $gp; return 1; }
  lock_startup_row keyboard-held-off "$UNLOCKED_USER" 1 "another program holds the keyboard" || { kill $gp; return 1; }
  kill $gp
  wait $gp 2>/dev/null
  lock_startup_row bad-scale "$LOCKED_USER" 1 "not starting" ZUB_SCALE=0 || return 1
  lock_startup_row bad-scale-off "$UNLOCKED_USER" 1 "not starting" ZUB_SCALE=9x || return 1
  lock_startup_row ulimit-n-8 "$LOCKED_USER" 1 "not locked" -- sh -c 'ulimit -n 8; exec "$@"' sh || return 1
  lock_startup_row fork-fails "$LOCKED_USER" 1 "not locked" -- bash -c 'ulimit -u 1; exec "$@"' bash || return 1
  # 13-14 MB of address space: enough for both processes here (less, and the loader refuses the
  # program before it runs); what matters is that it is a lock, or nothing.
  startup_locks_row ulimit-v-14M "signal 11" -- sh -c 'ulimit -v 14000; exec "$@"' sh || return 1
  startup_locks_row guard-fd-3 "ZUB_GUARD_FD=3 is ignored" ZUB_GUARD_FD=3 || return 1
  startup_locks_row guard-fd-text "ZUB_GUARD_FD=abc is ignored" ZUB_GUARD_FD=abc || return 1
  # A second protected copy says at once that another copy runs.
  lock_user_dir "$LOCKED_USER"
  painted_root || return 1
  lock_as_user
  wait_for covered || fail "the first copy did not lock" || return 1
  local first=$ZPID started
  (cd "$LDIR" && exec "${LOCK_OUTER[@]}" "${LOCK_AS[@]}" env HOME="$LDIR" WINDIR="$LDIR/windir" XDG_RUNTIME_DIR="$LDIR/run" \
    "$ZUB" /s >"$WORK/$T/out2.txt" 2>"$WORK/$T/err2.txt") &
  ZPID=$!
  started=$(date +%s%N)
  wait_exit 10
  local ms=$((($(date +%s%N) - started) / 1000000))
  echo "    another-copy     exit $RC after $ms ms: $(cat "$WORK/$T/err2.txt")"
  [ "$RC" = 0 ] || fail "the second copy: exit $RC" || return 1
  grep -q "another copy of Zub is running" "$WORK/$T/err2.txt" || fail "the second copy does not say another copy runs" || return 1
  ZPID=$first
  lock_unlock
  [ "$RC" = 0 ] || fail "the first copy: exit $RC"
}

# Client slots taken by a filler client, leaving 1, 2 or 3 free: never an unguarded saver.
slots_rows() {
  local free fp
  for free in 1 2 3; do
    "$ZUBX" fill $free 60 >"$WORK/$T/fill.txt" 2>/dev/null &
    fp=$!
    wait_for grep -q filled "$WORK/$T/fill.txt"
    lock_startup_row "slots-free-$free" "$LOCKED_USER" 1 "not locked"
    local ok=$?
    kill $fp
    wait $fp 2>/dev/null
    [ $ok = 0 ] || return 1
  done
}

test_lock_startup_rows() {
  on_screen 1920x1080x24 - startup_rows && on_screen 1280x1024x24 wm startup_rows &&
    { start_screen 1280x1024x24 - -maxclients 64 && slots_rows; }
  local ok=$?
  stop_screen
  [ -n "$LDIR" ] && rm -rf "$LDIR"
  LDIR=
  return $ok
}

# The X server dies under the lock and a new one starts on the same number at once (a display
# manager's greeter): nothing of Zub ever shows there, and the old lock ends with 2.
test_lock_never_covers_a_new_x_server() {
  local n xp
  n=$(free_display 170)
  Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WORK/xvfb-$n.log" 2>&1 &
  xp=$!
  wait_display :$n || { kill $xp; fail "Xvfb did not start"; return 1; }
  export DISPLAY=:$n
  lock_user_dir "$LOCKED_USER"
  painted_root || { kill $xp; return 1; }
  lock_as_user
  wait_for covered || { kill $xp; fail "the lock did not start"; return 1; }
  local pids
  pids="$ZPID $(pgrep -P "$ZPID" | tr '\n' ' ')"
  kill $xp
  wait $xp 2>/dev/null
  Xvfb :$n -screen 0 1280x1024x24 -nolisten tcp -noreset >"$WORK/xvfb-$n-new.log" 2>&1 &
  xp=$!
  wait_display :$n || { kill $xp; fail "the new Xvfb did not start"; return 1; }
  # Until the old lock has ended, and a while after: the new server's root has no window at all.
  local shown=0 i
  for i in $(seq 60); do
    [ "$(xwininfo -root -children 2>/dev/null | grep -c '^ *0x')" = 0 ] || shown=$((shown + 1))
    running || break
    sleep 0.05
  done
  wait_exit 5
  for i in $(seq 20); do
    [ "$(xwininfo -root -children 2>/dev/null | grep -c '^ *0x')" = 0 ] || shown=$((shown + 1))
    sleep 0.05
  done
  local left="" p
  for p in $pids; do kill -0 "$p" 2>/dev/null && left="$left $p"; done
  echo "    the old lock: exit $RC, samples of the new server with a window: $shown, left:${left:- none}"
  kill $xp
  wait $xp 2>/dev/null
  export DISPLAY=$MAIN_DISPLAY
  rm -rf "$LDIR"
  LDIR=
  [ "$shown" = 0 ] || fail "a window showed on the new server" || return 1
  [ "$RC" = 2 ] || fail "the old lock: exit $RC, not 2" || return 1
  said "X server" || fail "nothing on stderr about the X server" || return 1
  [ -z "$left" ] || fail "processes left:$left"
}
