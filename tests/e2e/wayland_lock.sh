# The lock on compositors the Debian packages do not give: the session lock (ext-session-lock-v1),
# and layer shell without an input inhibitor. The compositor is the test's own
# (tests/e2e/zubwc.c): the globals it offers are chosen per test, it takes keys, pointer moves and
# "dump" commands on a pipe, says what its clients did on its log, and its dumps are what the
# output shows. The session's user and folders are wayland.sh's (wl_prepare).

WSL_BIN=
WSL_FD=
WSL_LOG=
WSL_DESKTOP='3a6ea5 6ea53a' # the compositor's desktop pattern
WSL_LOCKED=cc0000           # what it shows on a locked output without a lock surface
WSL_SOCK=
WSL_STARTS=0

# The compositor, built once per run with the protocols' server code.
wsl_build() {
  [ -n "$WSL_BIN" ] && [ -x "$WSL_BIN" ] && return 0
  pkg-config --exists wayland-server xkbcommon || { skip "no libwayland-server or xkbcommon to build the compositor"; return 2; }
  local gen=$WORK/zubwc-gen x b p=/usr/share/wayland-protocols
  mkdir -p "$gen"
  for x in "$SRC/platform/backend/wayland/protocols/wlr-screencopy-unstable-v1.xml" \
    "$SRC/platform/backend/wayland/protocols/wlr-layer-shell-unstable-v1.xml" \
    "$p/staging/ext-session-lock/ext-session-lock-v1.xml" "$p/stable/xdg-shell/xdg-shell.xml"; do
    b=$(basename "$x" .xml)
    wayland-scanner server-header "$x" "$gen/$b-server-protocol.h" &&
      wayland-scanner private-code "$x" "$gen/$b-protocol.c" || { fail "wayland-scanner failed on $b"; return 1; }
  done
  # shellcheck disable=SC2046
  cc -std=c11 -D_GNU_SOURCE -O2 -Wall -I"$gen" "$SRC/tests/e2e/zubwc.c" "$gen"/*.c -o "$WORK/zubwc-bin" \
    $(pkg-config --cflags --libs wayland-server xkbcommon) 2>"$WORK/zubwc-cc.txt" ||
    { fail "cannot build zubwc: $(head -3 "$WORK/zubwc-cc.txt")"; return 1; }
  chmod 711 "$WORK"
  WSL_BIN=$WORK/zubwc-bin
}

# wsl_start ARGS...: the compositor as the session's user on a socket of its own (WSL_SOCK), up
# once it says so.
wsl_start() {
  WSL_STARTS=$((WSL_STARTS + 1))
  WSL_SOCK=zubwc-$WSL_STARTS
  WSL_LOG=$WORK/$T/zubwc.log
  rm -f "$WL_HOME/zubwc.in"
  mkfifo -m 666 "$WL_HOME/zubwc.in"
  (wl_as "$WSL_BIN" --socket "$WSL_SOCK" "$@" <"$WL_HOME/zubwc.in" >"$WSL_LOG" 2>&1) &
  exec {WSL_FD}>"$WL_HOME/zubwc.in"
  wl_wait_lines "$WSL_LOG" ready 1 10 || { fail "the compositor did not start: $(head -3 "$WSL_LOG")"; return 1; }
}
wsl_stop() {
  [ -n "$WSL_FD" ] && { echo quit >&$WSL_FD; exec {WSL_FD}>&-; }
  WSL_FD=
}
wsl_cmd() { echo "$*" >&$WSL_FD; }
# wsl_count LINE: how many times the compositor logged it.
wsl_count() { grep -c "^$1\$" "$WSL_LOG" 2>/dev/null; }
# wsl_dump N FILE: output N as it shows.
wsl_dump() {
  local n
  n=$(wsl_count "dumped $1")
  wsl_cmd dump "$1" "$WL_HOME/dump.ppm"
  wl_wait_lines "$WSL_LOG" "dumped $1" $((n + 1)) 5 || { fail "the compositor did not dump output $1"; return 1; }
  cp "$WL_HOME/dump.ppm" "$2"
}
# wsl_colours FILE: "COUNT rrggbb" lines, the most frequent colour first.
wsl_colours() { tail -c +"$(($(head -3 "$1" | wc -c) + 1))" "$1" | od -An -v -tx1 -w3 | tr -d ' ' | sort | uniq -c | sort -rn; }
# wsl_pixel FILE X Y: rrggbb
wsl_pixel() {
  local w
  w=$(sed -n 2p "$1" | cut -d' ' -f1)
  od -An -tx1 -j $(($(head -3 "$1" | wc -c) + ($3 * w + $2) * 3)) -N3 "$1" | tr -d ' \n'
}
# wsl_share FILE COLOURS...: how many of FILE's pixels have one of the colours, in per mille.
wsl_share() {
  local f=$1 all
  shift
  all=$(wsl_colours "$f" | awk '{ s += $1 } END { print s }')
  wsl_colours "$f" | awk -v all="$all" -v want=" $* " 'index(want, " " $2 " ") { s += $1 } END { print int(s * 1000 / all) }'
}
# wsl_base FILE BASE...: the lock surface shows: BASE's colours almost everywhere (the bird may be
# there too), none of the locked session's own colour.
wsl_base() {
  local f=$1 share
  shift
  share=$(wsl_share "$f" "$@")
  [ "$share" -ge 900 ] || { fail "the cover is not $* (${share}‰ of it: $(wsl_colours "$f" | head -3 | tr '\n' ' '))"; return 1; }
  [ "$(wsl_share "$f" $WSL_LOCKED)" = 0 ] || fail "the locked session's own colour shows beside the lock surface"
}
# wsl_wait_bird N SECONDS BASE...: until output N shows the bird over BASE (in $WORK/$T/bird.ppm).
wsl_wait_bird() {
  local n=$1 s=$2 share=1000
  shift 2
  WL_EVERY=0.2 wl_until "$s" wsl_bird_shows "$n" "$@"
  [ $? = 3 ] && return 1
  [ "$share" -lt 1000 ] || { fail "no bird over $*"; return 1; }
  wsl_base "$WORK/$T/bird.ppm" "$@"
}
wsl_bird_shows() { # wsl_bird_shows N BASE...: share (wsl_wait_bird's) below all of it
  wsl_dump "$1" "$WORK/$T/bird.ppm" || return 3
  share=$(wsl_share "$WORK/$T/bird.ppm" "${@:2}")
  [ "$share" -lt 1000 ]
}
# wsl_wait_pixel N X Y RRGGBB SECONDS: until output N shows that colour there.
wsl_wait_pixel() { WL_EVERY=0.1 wl_until "$5" wsl_pixel_is "$1" "$2" "$3" "$4"; }
wsl_pixel_is() {
  wsl_dump "$1" "$WORK/$T/px.ppm" || return 3
  [ "$(wsl_pixel "$WORK/$T/px.ppm" "$2" "$3")" = "$4" ]
}
# wsl_wait_moved N FILE SECONDS: until output N shows something else than FILE.
wsl_wait_moved() { WL_EVERY=0.1 wl_until "$3" wsl_moved "$1" "$2"; }
wsl_moved() {
  wsl_dump "$1" "$WORK/$T/mv.ppm" || return 3
  ! cmp -s "$WORK/$T/mv.ppm" "$2"
}
wsl_zub() { start_zub_wl WAYLAND_DISPLAY="$WSL_SOCK" -- /s; }
# wsl_run CASE: wl_run's, with the compositor built first and stopped after.
wsl_run() { wl_run wsl_built "$@"; }
wsl_built() {
  local rc=0
  wsl_build
  case $? in
  0) "$@" || rc=1 ;;
  2) ;;
  *) rc=1 ;;
  esac
  stop_zub
  wsl_stop
  return $rc
}
wsl_password() {
  need_encoded || { fail "no encoded password"; return 1; }
  wl_settings "[Screen Saver.Zub]\r\nClear=$1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$ENCODED\r\n"
}
# wsl_unlock N X Y [click]: a key (or a click) brings the password dialog (its white client area
# at X,Y of output N), the right password ends the saver: the compositor saw the unlock, the
# program ended with 0 and left no process.
wsl_unlock() {
  if [ "${4:-}" = click ]; then
    wsl_cmd motion 100 100
    wsl_cmd button 272
  else
    wsl_cmd type x
  fi
  wsl_wait_pixel "$1" "$2" "$3" ffffff 5 || fail "no password dialog" || return 1
  wsl_cmd type secret
  wsl_cmd key 28
  wl_wait_lines "$WSL_LOG" unlocked 1 10 || fail "the right password did not unlock the session" || return 1
  wait_exit 10
  [ "$RC" = 0 ] || fail "the right password: exit $RC" || return 1
  wl_wait_procs 0 5 || fail "processes left: $(zub_pids | tr '\n' ' ')"
}

# --- The session lock ----------------------------------------------------------------------------

# The session locked at once over the desktop's picture; a key asks for the password, a wrong one
# keeps the lock; an output that comes is covered (black); SIGKILL of the drawing process leaves the
# session locked and the keeper starts it again (over black now: the screen showed the locked
# session); the right password unlocks it, exit 0, no process left.
wsl_case_lock() {
  wsl_password 0 || return 1
  wsl_start --lock --layer --screencopy --output 640x480 || return 1
  wsl_zub
  wl_wait_lines "$WSL_LOG" locked 1 10 || fail "the session was not locked: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wsl_dump 0 "$WORK/$T/first.ppm" || return 1
  wsl_base "$WORK/$T/first.ppm" $WSL_DESKTOP || return 1
  wl_wait_lines "$WSL_LOG" "lock-desktop 0" 1 1 || fail "the compositor did not see the desktop's picture" || return 1
  wsl_wait_bird 0 5 $WSL_DESKTOP || return 1
  wsl_wait_moved 0 "$WORK/$T/bird.ppm" 5 || fail "the bird does not walk" || return 1
  [ "$(zub_pids | wc -l)" = 2 ] || fail "no keeper beside the drawing process ($(zub_pids | wc -l) processes)" || return 1
  # A second copy meanwhile ends with 0 and says why, asking for no lock of its own.
  (cd "$WL_HOME" && WL_ENV=(WAYLAND_DISPLAY="$WSL_SOCK") && exec_wl /s >"$WORK/$T/out2.txt" 2>"$WORK/$T/err2.txt") &
  local second=$! i rc
  for i in $(seq 100); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
  kill -0 $second 2>/dev/null && { kill $second; fail "a second copy did not end"; return 1; }
  wait $second
  rc=$?
  [ $rc = 0 ] || fail "a second copy: exit $rc ($(head -1 "$WORK/$T/err2.txt"))" || return 1
  grep -q "another copy of Zub is running" "$WORK/$T/err2.txt" || fail "a second copy said nothing" || return 1
  [ "$(wsl_count lock)" = 1 ] || fail "a second copy asked for a lock" || return 1
  # An output that comes later gets a lock surface of its own, black.
  wsl_cmd output 640x480@2
  wl_wait_lines "$WSL_LOG" "lock-shown 1" 1 5 || fail "the new output got no lock surface" || return 1
  wsl_dump 1 "$WORK/$T/second.ppm" || return 1
  [ "$(wsl_share "$WORK/$T/second.ppm" 000000)" = 1000 ] || fail "the new output is not black: $(wsl_colours "$WORK/$T/second.ppm" | head -2 | tr '\n' ' ')" || return 1
  # And when it goes, its lock surface goes with it, the saver going on.
  wsl_cmd remove 1
  wl_wait_lines "$WSL_LOG" "lock-surface-gone 1" 1 5 || fail "the lock surface of a removed output stays" || return 1
  wsl_wait_moved 0 "$WORK/$T/first.ppm" 5 || fail "the bird stopped" || return 1
  running || fail "a removed output ended it" || return 1
  # A wrong password: the dialog takes it, the incorrect-password box comes, its OK takes both away.
  wsl_cmd type x
  wsl_wait_pixel 0 320 250 ffffff 5 || fail "no password dialog" || return 1
  wsl_dump 0 "$WORK/$T/dialog.ppm"
  wsl_cmd type wrong
  wsl_wait_moved 0 "$WORK/$T/dialog.ppm" 5 || fail "the dialog took no key" || return 1
  wsl_dump 0 "$WORK/$T/typed.ppm"
  wsl_cmd key 28
  wsl_wait_moved 0 "$WORK/$T/typed.ppm" 5 || fail "nothing came of the wrong password" || return 1
  wsl_cmd key 28
  for i in $(seq 50); do
    wsl_dump 0 "$WORK/$T/after.ppm" && [ "$(wsl_pixel "$WORK/$T/after.ppm" 320 250)" != ffffff ] && break
    sleep 0.1
  done
  [ "$(wsl_pixel "$WORK/$T/after.ppm" 320 250)" != ffffff ] || fail "the dialogs stay after the incorrect-password box" || return 1
  running || fail "a wrong password ended it" || return 1
  [ "$(wsl_count unlocked)" = 0 ] || fail "a wrong password unlocked the session" || return 1
  # The drawing process killed: the session stays locked, the keeper starts it again.
  local keeper child
  keeper=$(zub_pids | head -1)
  child=$(pgrep -P "$keeper" -u "$WL_UID" | head -1)
  [ -n "$child" ] || fail "no drawing process under the keeper" || return 1
  kill -KILL "$child"
  wl_wait_lines "$WSL_LOG" lock-abandoned 1 5 || fail "the compositor did not see the lock's client go" || return 1
  wl_wait_lines_re "$WORK/$T/err.txt" "the session stays locked" 5 || fail "no word of the restart on stderr" || return 1
  wl_wait_lines "$WSL_LOG" locked 2 10 || fail "the drawing process did not lock again: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wsl_wait_bird 0 5 000000 || return 1
  [ "$(wsl_count "lock-desktop 0")" = 1 ] || fail "the desktop showed $(wsl_count "lock-desktop 0") times, not once before the kill" || return 1
  wsl_unlock 0 320 250 || return 1
  # Layer shell was there too: the session lock was preferred, no layer surface showed.
  grep -q "^layer-shown" "$WSL_LOG" && fail "a layer surface showed beside the session lock"
  return 0
}
test_wayland_session_lock_holds_until_the_password() { wsl_run wsl_case_lock; }

# A compositor that lets no client take over a lock whose client died: the session stays locked,
# and the keeper goes on trying (a pause that grows), unlocking nothing.
wsl_case_no_takeover() {
  wl_settings "$WL_PROTECTED"
  wsl_start --no-takeover --output 640x480 || return 1
  wsl_zub
  wl_wait_lines "$WSL_LOG" locked 1 10 || fail "the session was not locked: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  local keeper child
  keeper=$(zub_pids | head -1)
  child=$(pgrep -P "$keeper" -u "$WL_UID" | head -1)
  [ -n "$child" ] || fail "no drawing process under the keeper" || return 1
  kill -KILL "$child"
  wl_wait_lines "$WSL_LOG" refused 2 10 || fail "the keeper did not try twice to lock again" || return 1
  wl_wait_lines_re "$WORK/$T/err.txt" "exit 1); the session stays locked, starting it again in 0.50 s" 5 ||
    fail "no word of the second try on stderr: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  running || fail "the keeper gave up: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  [ "$(wsl_count unlocked)" = 0 ] || fail "the session was unlocked" || return 1
  wsl_dump 0 "$WORK/$T/locked.ppm" || return 1
  [ "$(wsl_share "$WORK/$T/locked.ppm" $WSL_LOCKED)" = 1000 ] || fail "the locked session does not show"
}
test_wayland_session_lock_kept_where_no_client_may_take_it_over() { wsl_run wsl_case_no_takeover; }

# A lock keeper's link named by whoever started the program (a socket of its own) is none: it says
# so, and the program keeps its own lock (a keeper and a drawing process, the session locked).
wsl_case_forged() {
  wl_settings "$WL_PROTECTED"
  wsl_start --lock --output 640x480 || return 1
  wl_start_forged ZUB_WL_LOCK_FD "$WSL_SOCK" || return 1
  wl_wait_lines "$WSL_LOG" locked 1 10 || fail "the session was not locked: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wl_wait_procs 2 5 || fail "not a keeper and its drawing process ($(zub_pids | wc -l))" || return 1
}
test_wayland_session_lock_a_forged_link_is_ignored() { wsl_run wsl_case_forged; }

# Under Clear Screen First the lock surfaces are black from the first picture on (the desktop
# never shows), here at scale 2. SIGKILL of both processes: the compositor keeps the session
# locked (no unlock); a new run takes the lock over, and a click asks for its password, which opens
# the session.
wsl_case_killed() {
  wsl_password 1 || return 1
  wsl_start --lock --screencopy --output 1280x960@2 || return 1
  wsl_zub
  wl_wait_lines "$WSL_LOG" locked 1 10 || fail "the session was not locked: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wsl_dump 0 "$WORK/$T/first.ppm" || return 1
  [ "$(wsl_share "$WORK/$T/first.ppm" $WSL_DESKTOP)" = 0 ] || fail "the desktop shows under Clear" || return 1
  [ "$(wsl_count "lock-desktop 0")" = 0 ] || fail "the desktop's picture showed on the lock surface under Clear" || return 1
  wsl_base "$WORK/$T/first.ppm" 000000 || return 1
  wsl_wait_bird 0 5 000000 || return 1
  local pids
  pids=$(zub_pids | tr '\n' ' ')
  [ "$(echo $pids | wc -w)" = 2 ] || fail "not a keeper and a drawing process: $pids" || return 1
  # shellcheck disable=SC2086
  kill -KILL $pids
  wl_wait_lines "$WSL_LOG" lock-abandoned 1 5 || fail "the compositor did not see the lock's client go" || return 1
  wait_exit 5
  [ "$(wsl_count unlocked)" = 0 ] || fail "the session was unlocked by the kill" || return 1
  wsl_dump 0 "$WORK/$T/dead.ppm" || return 1
  [ "$(wsl_share "$WORK/$T/dead.ppm" $WSL_LOCKED)" = 1000 ] || fail "the locked session's colour does not show after the kill" || return 1
  wsl_zub
  wl_wait_lines "$WSL_LOG" locked 2 10 || fail "a new run did not take the lock over: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  [ "$(wsl_count "lock-desktop 0")" = 0 ] || fail "the desktop's picture showed on the lock surface under Clear" || return 1
  wsl_unlock 0 640 500 click
}
test_wayland_session_lock_stays_locked_when_killed() { wsl_run wsl_case_killed; }

# The compositor ends a lock it granted (finished, as for a way of its own to unlock): the saver
# gives the lock back, ends and leaves no process.
wsl_case_finished() {
  wl_settings "$WL_PROTECTED"
  wsl_start --lock --output 800x600 || return 1
  wsl_zub
  wl_wait_lines "$WSL_LOG" locked 1 10 || fail "the session was not locked: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wsl_wait_bird 0 5 000000 || return 1 # (no screencopy: black)
  wsl_cmd finish
  wl_wait_lines "$WSL_LOG" unlocked 1 5 || fail "the saver did not give the lock back" || return 1
  wait_exit 10
  [ "$RC" = 0 ] || fail "exit $RC after the compositor ended the lock" || return 1
  wl_wait_procs 0 5 || fail "processes left: $(zub_pids | tr '\n' ' ')" || return 1
  grep -q "the compositor ended the session lock" "$WORK/$T/err.txt" || fail "not said on stderr"
}
test_wayland_session_lock_ended_by_the_compositor() { wsl_run wsl_case_finished; }

# The compositor refuses the lock (finished), or offers layer shell but no input inhibitor: exit 1
# with a line on stderr, and nothing covered.
wsl_case_refused() {
  local what
  for what in refused no-inhibitor; do
    wl_settings "$WL_PROTECTED"
    case $what in
    refused) wsl_start --refuse-lock --layer --screencopy --output 800x600 || return 1 ;;
    no-inhibitor) wsl_start --layer --screencopy --output 800x600 || return 1 ;;
    esac
    wsl_zub
    wait_exit 10
    [ "$RC" = 1 ] || fail "$what: exit $RC, not 1" || return 1
    case $what in
    refused) grep -q "the compositor refused to lock the session" "$WORK/$T/err.txt" ;;
    no-inhibitor) grep -q "offers neither a session lock .* nor an input inhibitor" "$WORK/$T/err.txt" ;;
    esac || fail "$what: not said on stderr: $(head -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
    grep -q "^layer-shown\|^lock-shown" "$WSL_LOG" && { fail "$what: something showed: $(grep shown "$WSL_LOG" | head -1)"; return 1; }
    wsl_dump 0 "$WORK/$T/$what.ppm" || return 1
    [ "$(wsl_share "$WORK/$T/$what.ppm" $WSL_DESKTOP)" = 1000 ] || fail "$what: the desktop does not show" || return 1
    wsl_stop
    mv "$WSL_LOG" "$WORK/$T/zubwc-$what.log"
  done
}
test_wayland_session_lock_refusals_cover_nothing() { wsl_run wsl_case_refused; }

ALL+=(test_wayland_session_lock_holds_until_the_password test_wayland_session_lock_stays_locked_when_killed
  test_wayland_session_lock_kept_where_no_client_may_take_it_over
  test_wayland_session_lock_a_forged_link_is_ignored test_wayland_session_lock_ended_by_the_compositor
  test_wayland_session_lock_refusals_cover_nothing)
