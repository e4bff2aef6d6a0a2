# Zub on a Wayland session: headless sway (wlroots), run as an ordinary user (sway refuses root; as
# root the test makes the user), with its Xwayland for the X11 side. Pixels come from grim, keys
# from wtype, the pointer from zubwl (tests/e2e/zubwl.c, a client of the test's own).

WL_USER=zubwayland
WL_UID=
WL_HOME=
WL_RT=
WL_SWAY=
WL_XDISPLAY=
WL_BG=3a6ea5 # the desktop's colour (swaybg)

# Makes the user (as root), a home and a runtime folder for the session. Returns 2 (with SKIP_WHY)
# when this machine cannot run it at all.
wl_prepare() {
  local t
  for t in sway grim wtype swaymsg; do
    command -v $t >/dev/null || { skip "$t is not installed (tools/packages.txt installs it)"; return 2; }
  done
  if [ "$(id -u)" = 0 ]; then
    if ! id "$WL_USER" >/dev/null 2>&1; then
      command -v useradd >/dev/null || { skip "running as root, no user $WL_USER and no useradd to make one"; return 2; }
      useradd -m "$WL_USER" 2>"$WORK/$T/useradd.txt" ||
        { skip "running as root and cannot make the user $WL_USER: $(head -1 "$WORK/$T/useradd.txt")"; return 2; }
    fi
    WL_UID=$(id -u "$WL_USER")
    # Xwayland makes its socket folder when there is none, as the user and not open to others.
    [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
  else
    WL_UID=$(id -u)
  fi
  WL_HOME=$(mktemp -d /tmp/zub-wl.XXXXXX)
  chmod 755 "$WL_HOME"
  WL_RT=$WL_HOME/run
  mkdir -p "$WL_RT" "$WL_HOME/windir"
  chmod 700 "$WL_RT"
  chown -R "$WL_UID" "$WL_HOME"
  wl_as test -x "$ZUB" || { skip "the user $WL_USER cannot run $ZUB (a folder above it is not open to everyone)"; return 2; }
}

# wl_as CMD...: as the session's user, in its environment (WL_ENV adds to it).
WL_ENV=()
wl_as() {
  local run=()
  [ "$(id -u)" = 0 ] && run=(setpriv --reuid="$WL_UID" --regid="$(id -g "$WL_UID")" --clear-groups)
  "${run[@]}" env -i HOME="$WL_HOME" PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$WL_RT" \
    WINDIR="$WL_HOME/windir" LANG=C.UTF-8 "${WL_ENV[@]}" "$@"
}
# wl_client CMD...: a client of the session (WAYLAND_DISPLAY and SWAYSOCK set).
wl_client() {
  local sock
  sock=$(ls "$WL_RT"/sway-ipc.*.sock 2>/dev/null | head -1)
  WL_ENV+=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$sock")
  wl_as "$@"
  local rc=$?
  WL_ENV=("${WL_ENV[@]:0:${#WL_ENV[@]}-2}")
  return $rc
}

# start_sway WxH [CONFIG LINE...]: the session on one headless output of that size, the desktop
# one colour, its Xwayland's display in WL_XDISPLAY.
start_sway() {
  local size=$1 line
  shift
  {
    echo "output HEADLESS-1 resolution $size position 0 0"
    echo "output * bg #$WL_BG solid_color"
    echo "default_border none"
    echo "seat * hide_cursor 0"
    echo "exec sh -c 'echo \"\$DISPLAY\" >$WL_HOME/xdisplay'"
    for line in "$@"; do echo "$line"; done
  } >"$WL_HOME/sway.conf"
  rm -f "$WL_HOME/xdisplay"
  chown "$WL_UID" "$WL_HOME/sway.conf"
  local run=()
  [ "$(id -u)" = 0 ] && run=(setpriv --reuid="$WL_UID" --regid="$(id -g "$WL_UID")" --clear-groups)
  # A session of its own (setsid): sway, swaybg and Xwayland end together.
  (cd "$WL_HOME" && exec setsid "${run[@]}" env -i HOME="$WL_HOME" PATH=/usr/local/bin:/usr/bin:/bin \
    XDG_RUNTIME_DIR="$WL_RT" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$WL_HOME/sway.conf" >"$WORK/$T/sway.log" 2>&1) &
  WL_SWAY=$!
  local i
  for i in $(seq 200); do
    [ -S "$WL_RT/wayland-1" ] && ls "$WL_RT"/sway-ipc.*.sock >/dev/null 2>&1 && [ -s "$WL_HOME/xdisplay" ] && break
    kill -0 $WL_SWAY 2>/dev/null || { fail "sway did not start: $(tail -3 "$WORK/$T/sway.log" | tr '\n' ' ')"; return 1; }
    sleep 0.05
  done
  WL_XDISPLAY=$(cat "$WL_HOME/xdisplay" 2>/dev/null)
  [ -n "$WL_XDISPLAY" ] || { fail "sway gave no Xwayland display"; return 1; }
  # Up once the desktop's colour shows.
  wl_wait_pixel 10 10 "$WL_BG" 10 || { fail "the desktop never showed its colour (pixel $(wl_pixel 10 10))"; return 1; }
}

stop_sway() {
  if [ -n "$WL_SWAY" ]; then
    kill -TERM -- -"$WL_SWAY" 2>/dev/null
    wait "$WL_SWAY" 2>/dev/null
  fi
  WL_SWAY=
}

wl_finish() {
  stop_zub
  stop_sway
  [ -n "$WL_HOME" ] && rm -rf "$WL_HOME"
  WL_HOME=
}

# wl_pixel X Y: the pixel at X,Y of the compositor's layout, as rrggbb.
wl_pixel() {
  wl_client grim -t ppm -g "$1,$2 1x1" - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' \n'
}
# wl_wait_pixel X Y RRGGBB SECONDS: until that pixel shows that colour.
wl_wait_pixel() {
  local i
  for i in $(seq $(($4 * 20))); do
    [ "$(wl_pixel "$1" "$2")" = "$3" ] && return 0
    sleep 0.05
  done
  return 1
}
# wl_wait_not_pixel X Y RRGGBB SECONDS: until that pixel shows another colour.
wl_wait_not_pixel() {
  local i p
  for i in $(seq $(($4 * 20))); do
    p=$(wl_pixel "$1" "$2")
    [ -n "$p" ] && [ "$p" != "$3" ] && return 0
    sleep 0.05
  done
  return 1
}

# start_zub_wl ENV... -- ARGS...: the program as the session's user with the environment given.
start_zub_wl() {
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    envs+=("$1")
    shift
  done
  shift
  (cd "$WL_HOME" && WL_ENV=("${envs[@]}") && exec_wl "$@" >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}
exec_wl() {
  local run=()
  [ "$(id -u)" = 0 ] && run=(setpriv --reuid="$WL_UID" --regid="$(id -g "$WL_UID")" --clear-groups)
  exec "${run[@]}" env -i HOME="$WL_HOME" PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$WL_RT" \
    WINDIR="$WL_HOME/windir" LANG=C.UTF-8 "${WL_ENV[@]}" "$ZUB" "$@"
}

wl_settings() { # wl_settings CONTROL.INI
  printf '%b' "$1" >"$WL_HOME/windir/control.ini"
  chown "$WL_UID" "$WL_HOME/windir/control.ini"
}

# wl_run CASE: the case in a fresh session folder; everything it started ends whatever it found.
wl_run() {
  local rc=0
  wl_prepare
  case $? in
  0) ;;
  2) return 0 ;;
  *) return 1 ;;
  esac
  "$@" || rc=1
  wl_finish
  return $rc
}

WL_PROTECTED='[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n'

# --- No false lock ------------------------------------------------------------------------------

# With protection on, an X11 lock on a Wayland session would take no keys from Wayland programs:
# the saver says so and ends with 1, covering nothing. Each way the session shows: the X server is
# Xwayland (WAYLAND_DISPLAY unset, or set with ZUB_BACKEND=x11), or the X server is another but
# WAYLAND_DISPLAY names the running compositor.
wl_refuses_case() { # wl_refuses_case WHAT ENV...
  local what=$1
  shift
  start_zub_wl "$@" -- /s
  wait_exit 10
  [ "$RC" = 1 ] || fail "$what: exit $RC, not 1" || return 1
  grep -q "an X11 lock cannot keep keys from Wayland programs" "$WORK/$T/err.txt" ||
    fail "$what: nothing said on stderr: $(head -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  [ "$(wl_pixel 320 240)" = "$WL_BG" ] || fail "$what: the screen shows $(wl_pixel 320 240), not the desktop" || return 1
}
wl_case_refuses_on_xwayland() {
  start_sway 640x480 || return 1
  wl_settings "$WL_PROTECTED"
  local sock
  sock=$(ls "$WL_RT"/sway-ipc.*.sock | head -1)
  wl_refuses_case "Xwayland" DISPLAY="$WL_XDISPLAY" || return 1
  wl_refuses_case "Xwayland with ZUB_BACKEND=x11" DISPLAY="$WL_XDISPLAY" WAYLAND_DISPLAY=wayland-1 ZUB_BACKEND=x11 ||
    return 1
  wl_refuses_case "another X server and the compositor" DISPLAY="$MAIN_DISPLAY" WAYLAND_DISPLAY=wayland-1 || return 1
  # Unprotected it runs as a saver there: the X11 saver window covers the output.
  wl_settings "$SAVER_OFF"
  start_zub_wl DISPLAY="$WL_XDISPLAY" -- /s
  wl_wait_not_pixel 320 240 "$WL_BG" 10 || fail "unprotected on Xwayland, the saver never covered the screen" || return 1
  running || fail "unprotected on Xwayland, the saver ended: $(head -2 "$WORK/$T/err.txt")" || return 1
  grep -q "cannot keep keys" "$WORK/$T/err.txt" && { fail "unprotected, it still warned of the lock"; return 1; }
  stop_zub
}
test_wayland_protected_refuses_under_xwayland() { wl_run wl_case_refuses_on_xwayland; }

ALL+=(test_wayland_protected_refuses_under_xwayland)
