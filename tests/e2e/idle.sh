# Started when idle: the X server's idle timer (`xset s`), xss-lock and the installed program, as the
# README and the man page tell a user to set it up.
#
# xss-lock asks systemd-logind for its session and aborts when it has none (as on a machine or a
# container without systemd), so the test gives it one: a private bus as its system bus, with
# python3-dbusmock's logind on it.

# The program installed into a temporary prefix, once for the area: IDLE_TOP is that prefix.
IDLE_TOP=
idle_install() {
  [ -n "$IDLE_TOP" ] && return 0
  local root=$WORK/idle-install
  DESTDIR=$root cmake --install "$BUILD" --prefix /opt/zub-idle >"$WORK/idle-install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -3 "$WORK/idle-install.log")" || return 1
  [ -x "$root/opt/zub-idle/bin/zub" ] || fail "no bin/zub in the installed tree" || return 1
  IDLE_TOP=$root/opt/zub-idle
}

IDLE_PIDS=()
IDLE_XSS=
idle_teardown() {
  local c
  if [ -n "$IDLE_XSS" ]; then
    for c in $(pgrep -P "$IDLE_XSS"); do kill "$c" 2>/dev/null; done
  fi
  local i
  for ((i = ${#IDLE_PIDS[@]} - 1; i >= 0; i--)); do kill "${IDLE_PIDS[i]}" 2>/dev/null; done
  for i in "${IDLE_PIDS[@]}"; do wait "$i" 2>/dev/null; done
  IDLE_PIDS=()
  IDLE_XSS=
  xset s off 2>/dev/null # the other tests share this display
  xsetroot -cursor_name X_cursor 2>/dev/null
}

# A private bus with a stand-in logind that knows one session, c1; exports DBUS_SYSTEM_BUS_ADDRESS.
idle_logind() {
  local bus=$WORK/$T/bus
  dbus-daemon --session --nofork --address="unix:path=$bus" >"$WORK/$T/dbus.txt" 2>&1 &
  IDLE_PIDS+=($!)
  for _ in $(seq 50); do [ -S "$bus" ] && break; sleep 0.1; done
  [ -S "$bus" ] || fail "dbus-daemon did not start: $(head -2 "$WORK/$T/dbus.txt")" || return 1
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus
  /usr/bin/python3 -m dbusmock --system --template logind >"$WORK/$T/logind.txt" 2>&1 &
  IDLE_PIDS+=($!)
  local up=no
  for _ in $(seq 100); do
    if gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
         --method org.freedesktop.DBus.Mock.AddSession c1 seat0 "$(id -u)" "$(id -un)" true >/dev/null 2>&1; then
      up=yes
      break
    fi
    sleep 0.1
  done
  [ $up = yes ] || fail "the stand-in logind did not start: $(head -2 "$WORK/$T/logind.txt")"
}

# The locker xss-lock runs, once it runs: prints its pid.
idle_locker() { # idle_locker SECONDS
  local c
  for _ in $(seq $(($1 * 10))); do
    c=$(pgrep -P "$IDLE_XSS" | head -1)
    [ -n "$c" ] && { echo "$c"; return 0; }
    sleep 0.1
  done
  return 1
}

idle_gone() { # idle_gone PID SECONDS
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

idle_xss_lock_case() {
  local t
  for t in xss-lock dbus-daemon gdbus cmake; do
    command -v $t >/dev/null || fail "$t is missing (tools/packages.txt installs it)" || return 1
  done
  /usr/bin/python3 -c 'import dbusmock' 2>/dev/null ||
    fail "python3-dbusmock is missing (tools/packages.txt installs it)" || return 1
  idle_install || return 1
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  idle_logind || return 1
  # The pointer rests away from the middle, as a person leaves it. Xvfb draws the pointer itself
  # and, once any grab has changed it (every saver run before this one does), leaves its shape
  # behind on the screen when the screen saver turns on and xss-lock's saver window takes over
  # the pointer: the screen itself (a GetImage) shows it before the program starts. A blank root
  # pointer leaves nothing behind, so the screen is the painted picture the walk compares with.
  printf '#define blank_width 8\n#define blank_height 1\n#define blank_x_hot 0\n#define blank_y_hot 0\nstatic unsigned char blank_bits[] = {\n  0x00 };\n' >"$WORK/$T/blank.xbm"
  xsetroot -cursor "$WORK/$T/blank.xbm" "$WORK/$T/blank.xbm" || fail "xsetroot cannot blank the pointer" || return 1
  xdotool mousemove 57 401
  xset s 2 0
  local start=$SECONDS
  (cd "$WORK/$T" && exec xss-lock --session=c1 -- "$IDLE_TOP/bin/zub" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  IDLE_XSS=$!
  IDLE_PIDS+=("$IDLE_XSS")

  local saver
  saver=$(idle_locker 10) || fail "xss-lock started nothing within 10 s of a 2 s idle time" || return 1
  echo "    started after about $((SECONDS - start)) s idle"
  local exe
  exe=$(readlink "/proc/$saver/exe")
  [ "$exe" = "$IDLE_TOP/libexec/zub/zub" ] || fail "xss-lock runs $exe, not the installed program" || return 1
  wait_for saver_shown
  local walk
  walk=$("$ZUBX" walk "$WORK/root.ppm" 3 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))" || return 1
  kill -0 "$saver" 2>/dev/null || fail "the saver ended by itself" || return 1

  xdotool key x
  idle_gone "$saver" 5 || fail "a key did not end the saver" || return 1
  WAIT_S=5 wait_for "$ZUBX" diff "$WORK/root.ppm" >/dev/null
  "$ZUBX" diff "$WORK/root.ppm" >/dev/null ||
    fail "the desktop is not back after the saver: $("$ZUBX" diff "$WORK/root.ppm")" || return 1
  kill -0 "$IDLE_XSS" 2>/dev/null || fail "xss-lock ended with the saver" || return 1

  # Idle again: it comes back, and a click ends it this time.
  local again
  again=$(idle_locker 10) || fail "the saver did not come back at the next idle time" || return 1
  WAIT_S=5 wait_for changed_from "$WORK/root.ppm"
  if "$ZUBX" diff "$WORK/root.ppm" >/dev/null; then
    fail "the saver came back but the screen did not change"
    return 1
  fi
  xdotool click 1
  idle_gone "$again" 5 || fail "a click did not end the second saver"
}

test_idle_xss_lock_starts_the_installed_saver() {
  local rc=0
  idle_xss_lock_case || rc=1
  idle_teardown
  return $rc
}

ALL+=(
  test_idle_xss_lock_starts_the_installed_saver
)
