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
  wl_helper || return 1
}

# The test's own client (tests/e2e/zubwl.c), built once per run with the protocols' code.
ZUBWL=
wl_helper() {
  [ -n "$ZUBWL" ] && [ -x "$ZUBWL" ] && return 0
  local gen=$WORK/zubwl-gen x b p=/usr/share/wayland-protocols
  mkdir -p "$gen"
  for x in "$SRC/platform/backend/wayland/protocols/wlr-screencopy-unstable-v1.xml" \
    "$SRC/tests/e2e/protocols/wlr-virtual-pointer-unstable-v1.xml" "$p/stable/xdg-shell/xdg-shell.xml"; do
    b=$(basename "$x" .xml)
    wayland-scanner client-header "$x" "$gen/$b-client-protocol.h" &&
      wayland-scanner private-code "$x" "$gen/$b-protocol.c" || { fail "wayland-scanner failed on $b"; return 1; }
  done
  cc -std=c11 -D_GNU_SOURCE -O2 -Wall -I"$gen" "$SRC/tests/e2e/zubwl.c" "$SRC/tests/e2e/zubpic.c" "$gen"/*.c -o "$WORK/zubwl-bin" \
    -lwayland-client 2>"$WORK/zubwl-cc.txt" || { fail "cannot build zubwl: $(head -3 "$WORK/zubwl-cc.txt")"; return 1; }
  # Where the session's user can run it.
  chmod 711 "$WORK"
  ZUBWL=$WORK/zubwl-bin
}

# The virtual pointer, one for the whole test (a pointer that comes and goes is no pointer the
# saver can follow): wl_pointer_start, then wl_pointer "move DX DY" | "abs X Y W H" | "click B",
# each returning once the compositor has it.
WL_PFD=
wl_pointer_start() {
  rm -f "$WL_HOME/pointer.in"
  mkfifo -m 666 "$WL_HOME/pointer.in"
  (wl_client "$ZUBWL" pointer <"$WL_HOME/pointer.in" >"$WORK/$T/pointer.txt" 2>&1) &
  exec {WL_PFD}>"$WL_HOME/pointer.in"
  wl_wait_lines "$WORK/$T/pointer.txt" ready 1 5 || { fail "the virtual pointer did not start"; return 1; }
}
wl_pointer() {
  local n
  n=$(grep -c '^ok$' "$WORK/$T/pointer.txt")
  echo "$*" >&$WL_PFD
  wl_wait_lines "$WORK/$T/pointer.txt" ok $((n + 1)) 5 || fail "the pointer did not take: $*"
}
wl_pointer_stop() {
  [ -n "$WL_PFD" ] && exec {WL_PFD}>&-
  WL_PFD=
}
# wl_until SECONDS COMMAND...: until COMMAND succeeds, tried every 0.05 s (every WL_EVERY s when
# set) for SECONDS. A COMMAND that returns 3 gave up (and said why): so does the wait, with 3.
wl_until() {
  # (Names of its own: COMMAND sees its caller's variables. The waits COMMAND runs poll as usual.)
  local wl_u_every=${WL_EVERY:-0.05} WL_EVERY= wl_u_i wl_u_rc
  local wl_u_n
  wl_u_n=$(awk -v s="$1" -v e="$wl_u_every" 'BEGIN { print int(s / e + 0.5) }')
  shift
  for wl_u_i in $(seq "$wl_u_n"); do
    "$@"
    wl_u_rc=$?
    [ $wl_u_rc = 0 ] && return 0
    [ $wl_u_rc = 3 ] && return 3
    sleep "$wl_u_every"
  done
  return 1
}
# wl_wait_lines FILE WORD COUNT SECONDS: until FILE holds COUNT lines that are WORD.
wl_wait_lines() { wl_until "$4" wl_has_lines "$1" "$2" "$3"; }
wl_has_lines() { [ "$(grep -c "^$2\$" "$1" 2>/dev/null)" -ge "$3" ]; }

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
    # The cursor shows only while it moves: the pictures compared hold none.
    echo "seat * hide_cursor 100"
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
  wl_pointer_stop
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
wl_wait_pixel() { wl_until "$4" wl_pixel_is "$1" "$2" "$3"; }
wl_pixel_is() { [ "$(wl_pixel "$1" "$2")" = "$3" ]; }
# wl_wait_not_pixel X Y RRGGBB SECONDS: until that pixel shows another colour.
wl_wait_not_pixel() { wl_until "$4" wl_pixel_not "$1" "$2" "$3"; }
wl_pixel_not() {
  local p
  p=$(wl_pixel "$1" "$2")
  [ -n "$p" ] && [ "$p" != "$3" ]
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
exec_wl() { exec_as_wl "$ZUB" "$@"; }
exec_as_wl() {
  local run=()
  [ "$(id -u)" = 0 ] && run=(setpriv --reuid="$WL_UID" --regid="$(id -g "$WL_UID")" --clear-groups)
  exec "${run[@]}" env -i HOME="$WL_HOME" PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR="$WL_RT" \
    WINDIR="$WL_HOME/windir" LANG=C.UTF-8 "${WL_ENV[@]}" "$@"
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
  wl_refuses_case "another X server and the compositor" DISPLAY="$MAIN_DISPLAY" WAYLAND_DISPLAY=wayland-1 \
    ZUB_BACKEND=x11 || return 1
  # Unprotected it runs as a saver there: the X11 saver window covers the output.
  wl_settings "$SAVER_OFF"
  start_zub_wl DISPLAY="$WL_XDISPLAY" -- /s
  wl_wait_not_pixel 320 240 "$WL_BG" 10 || fail "unprotected on Xwayland, the saver never covered the screen" || return 1
  running || fail "unprotected on Xwayland, the saver ended: $(head -2 "$WORK/$T/err.txt")" || return 1
  grep -q "cannot keep keys" "$WORK/$T/err.txt" && { fail "unprotected, it still warned of the lock"; return 1; }
  stop_zub
}
test_wayland_protected_refuses_under_xwayland() { wl_run wl_case_refuses_on_xwayland; }

# --- The saver on the Wayland backend ------------------------------------------------------------

# wl_shot OUTPUT FILE: that output as the compositor shows it.
wl_shot() { wl_client "$ZUBWL" shot "$1" - >"$2" 2>>"$WORK/$T/zubwl.txt"; }
# wl_walk REF SECONDS SCALE OUTPUT: the bird walks over REF there (frames fit).
wl_walk() {
  local walk ok
  walk=$(wl_client "$ZUBWL" walk "$1" "$2" "$SRC/resources" "$3" "$4" 2>"$WORK/$T/walk.err")
  ok=$?
  echo "    walk: $walk"
  [ $ok = 0 ] || fail "the bird does not walk over the desktop ($(head -3 "$WORK/$T/walk.err" | tr '\n' ' '))"
}
# wl_wait_shot OUTPUT REF SECONDS: until that output shows REF again.
wl_wait_shot() { WL_EVERY=0.1 wl_until "$3" wl_shows "$1" "$2"; }
wl_shows() { wl_shot "$1" "$WORK/$T/now.ppm" && cmp -s "$WORK/$T/now.ppm" "$2"; }
# wl_paint: a window full of a pattern on the output in focus, as the desktop's picture.
wl_paint() {
  (wl_client "$ZUBWL" paint 600 >"$WORK/$T/paint.txt" 2>&1) &
  wl_wait_lines "$WORK/$T/paint.txt" shown 1 10 || { fail "the pattern's window did not show"; return 1; }
}
# wl_saver_up: the saver started (no password) and drawing: its first frame differs from REF.
wl_start_saver() { # wl_start_saver OUTPUT REF ENV...
  local out=$1 ref=$2 rc
  shift 2
  start_zub_wl WAYLAND_DISPLAY=wayland-1 "$@" -- /s
  WL_EVERY=0.1 wl_until 10 wl_saver_drew "$out" "$ref"
  rc=$?
  [ $rc = 0 ] && return 0
  [ $rc = 3 ] || fail "the saver never drew"
}
wl_saver_drew() { # wl_saver_drew OUTPUT REF: gives up once the saver ended
  wl_shot "$1" "$WORK/$T/now.ppm" && ! cmp -s "$WORK/$T/now.ppm" "$2" && return 0
  running || { fail "the saver ended: $(head -3 "$WORK/$T/err.txt" | tr '\n' ' ')"; return 3; }
  return 1
}

# The bird walks over the desktop's picture from wlr-screencopy (a window's pattern), a key ends
# it with 0, and the desktop shows again.
wl_case_walks() {
  start_sway "$1" || return 1
  wl_settings "$SAVER_OFF"
  wl_paint || return 1
  wl_shot 0 "$WORK/$T/ref.ppm" || { fail "cannot take the output's picture"; return 1; }
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  wl_walk "$WORK/$T/ref.ppm" 4 1 0 || return 1
  grep -q "cannot keep keys" "$WORK/$T/err.txt" && { fail "it warned of an X11 lock"; return 1; }
  wl_client wtype -s 100 x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC" || return 1
  wl_wait_shot 0 "$WORK/$T/ref.ppm" 5 || fail "the desktop is not back after the saver"
}
test_wayland_walks_over_the_screencopied_desktop() { wl_run wl_case_walks 800x600; }

# With Clear Screen First the covers are black (one pixel stretched) and the bird walks over black.
wl_case_clear() {
  start_sway 1024x768 || return 1
  wl_settings "$SAVER_CLEAR"
  { printf 'P6\n1024 768\n255\n'; head -c $((1024 * 768 * 3)) /dev/zero; } >"$WORK/$T/black.ppm"
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  wl_walk "$WORK/$T/black.ppm" 3 1 0 || return 1
  wl_client wtype -s 100 x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}
test_wayland_clear_screen_is_black() { wl_run wl_case_clear; }

# What ends it, and what does not: a key, a click, a move of more than 3 pixels from where the
# pointer rested; moves that add up to 3 keep it.
wl_case_ends() { # wl_case_ends WHAT
  start_sway 640x480 || return 1
  wl_settings "$SAVER_OFF"
  wl_pointer_start || return 1
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  # Moves that add up to 3 pixels from where the pointer rested keep it (the compositor tells
  # the saver that place at the first of them).
  wl_pointer "move 1 0" || return 1
  wl_pointer "move 1 1" || return 1
  wl_wait_frames 3 || return 1
  running || fail "a move of 3 pixels ended it" || return 1
  case $1 in
  key) wl_client wtype -s 100 a ;;
  click) wl_pointer "click 1" ;;
  move) wl_pointer "move 0 1" ;;
  esac
  wait_exit 5
  [ "$RC" = 0 ] || fail "$1: exit $RC"
}
# wl_wait_frames N [OUTPUT]: the bird moves N times on that output (0 unless told): the saver is
# still at work.
wl_wait_frames() {
  local i n=0 out=${2:-0}
  wl_shot "$out" "$WORK/$T/f0.ppm"
  for i in $(seq 100); do
    wl_shot "$out" "$WORK/$T/f1.ppm"
    if ! cmp -s "$WORK/$T/f0.ppm" "$WORK/$T/f1.ppm"; then
      n=$((n + 1))
      mv "$WORK/$T/f1.ppm" "$WORK/$T/f0.ppm"
      [ $n -ge "$1" ] && return 0
    fi
    sleep 0.02
  done
  fail "the bird stopped"
}
test_wayland_a_key_ends_it() { wl_run wl_case_ends key; }
test_wayland_a_click_ends_it() { wl_run wl_case_ends click; }
test_wayland_a_move_of_4_pixels_ends_it() { wl_run wl_case_ends move; }

# A second output at scale 2: the bird on the output in focus (the second) in 2 x 2 blocks over its
# desktop, the first covered too (a window opened meanwhile shows on neither).
wl_case_two_outputs() {
  start_sway 640x480 || return 1
  wl_settings "$SAVER_OFF"
  wl_client swaymsg create_output >/dev/null || { fail "swaymsg create_output failed"; return 1; }
  wl_client swaymsg output HEADLESS-2 resolution 1280x960 position 640 0 scale 2 >/dev/null
  wl_pointer_start || return 1
  # Over the second output: the compositor's focus goes there.
  wl_pointer "abs 960 240 1280 480" || return 1
  local i
  for i in $(seq 50); do
    wl_client swaymsg -t get_outputs 2>/dev/null | tr -d ' \n' | grep -q '"name":"HEADLESS-2".*"focused":true\|"focused":true[^}]*"name":"HEADLESS-2"' && break
    sleep 0.1
  done
  wl_wait_pixel 960 240 "$WL_BG" 5 || { fail "the cursor did not hide"; return 1; }
  wl_shot 0 "$WORK/$T/ref0.ppm" && wl_shot 1 "$WORK/$T/ref1.ppm" || return 1
  wl_start_saver 1 "$WORK/$T/ref1.ppm" || return 1
  wl_walk "$WORK/$T/ref1.ppm" 3 2 1 || return 1
  (wl_client "$ZUBWL" keylog 30 >"$WORK/$T/keylog.txt" 2>&1) &
  wl_wait_lines "$WORK/$T/keylog.txt" ready 1 5
  wl_wait_frames 2 1 || return 1
  wl_shot 0 "$WORK/$T/now0.ppm"
  cmp -s "$WORK/$T/now0.ppm" "$WORK/$T/ref0.ppm" || fail "the first output shows something new under the saver" || return 1
  wl_walk "$WORK/$T/ref1.ppm" 1 2 1 || return 1
  wl_client wtype -s 100 x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}
test_wayland_second_output_at_scale_2() { wl_run wl_case_two_outputs; }

# --- The lock: the guardian holds the input inhibitor ---------------------------------------------

# zub_pids: the program's processes, as the session's user.
zub_pids() { pgrep -u "$WL_UID" -f "^$ZUB /s\$" 2>/dev/null; }

# With protection on: a native window that had the focus gets no key while the saver runs, a wrong
# password keeps it, SIGKILL of the drawing process keeps the screen covered (a window opened then
# does not show) and the next key asks again, and the right password ends it with 0, no process left.
wl_case_lock() {
  local i
  need_encoded || { fail "no encoded password"; return 1; }
  start_sway 640x480 || return 1
  wl_settings "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$ENCODED\r\n"
  (wl_client "$ZUBWL" keylog 120 >"$WORK/$T/keylog.txt" 2>&1) &
  # (The seat has a keyboard only while wtype's virtual one is there: the focus comes with it.)
  wl_wait_lines "$WORK/$T/keylog.txt" ready 1 5 || { fail "the native window never showed"; return 1; }
  wl_client wtype -s 100 k
  wl_wait_lines "$WORK/$T/keylog.txt" "keys 1" 1 5 || { fail "the native window does not get keys at all"; return 1; }
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  local guardian
  guardian=$(zub_pids | head -1)
  [ "$(zub_pids | wc -l)" = 2 ] || fail "no guardian beside the drawing process ($(zub_pids | wc -l) processes)" || return 1
  # A wrong password: the dialog comes up, takes it, and the saver stays.
  wl_client wtype -s 100 x
  sleep_until_dialog || return 1
  wl_client wtype -s 100 wrong
  wl_wait_changed 0 "$WORK/$T/ref.ppm" 5 || return 1 # the stars
  wl_shot 0 "$WORK/$T/typed.ppm"
  wl_client wtype -s 100 -k Return
  # The incorrect-password box comes over it; its OK takes both away, and the saver stays.
  wl_wait_changed_from 0 "$WORK/$T/typed.ppm" 5 || fail "nothing came of the wrong password" || return 1
  wl_client wtype -s 100 -k Return
  for i in $(seq 100); do [ "$(wl_pixel 320 250)" != ffffff ] && break; sleep 0.05; done
  [ "$(wl_pixel 320 250)" != ffffff ] || fail "the dialogs stay after the incorrect-password box" || return 1
  running || fail "a wrong password ended it" || return 1
  # The drawing process killed: the screen stays covered, a window opened now does not show.
  local child
  child=$(pgrep -P "$guardian" -u "$WL_UID" | head -1)
  [ -n "$child" ] || fail "no drawing process under the guardian" || return 1
  kill -KILL "$child"
  wl_wait_lines_re "$WORK/$T/err.txt" "the screen stays locked" 5 || fail "no word of the restart on stderr" || return 1
  (wl_client "$ZUBWL" paint 60 >"$WORK/$T/paint.txt" 2>&1) &
  wl_wait_lines "$WORK/$T/paint.txt" shown 1 3
  wl_shot 0 "$WORK/$T/now.ppm"
  cmp -s "$WORK/$T/now.ppm" "$WORK/$T/ref.ppm" ||
    fail "the screen is not the guardian's cover after the kill ($(cmp -l "$WORK/$T/now.ppm" "$WORK/$T/ref.ppm" | wc -l) bytes differ)" || return 1
  # Started again: a key asks for the password again.
  wl_wait_procs 2 10 || fail "the drawing process did not start again" || return 1
  wl_wait_frames 2 || return 1
  wl_client wtype -s 100 x
  sleep_until_dialog || return 1
  wl_client wtype -s 100 secret
  wl_client wtype -s 100 -k Return
  wait_exit 10
  [ "$RC" = 0 ] || fail "the right password: exit $RC" || return 1
  wl_wait_procs 0 5 || fail "processes left: $(zub_pids | tr '\n' ' ')" || return 1
  # Not one key reached the native window beside it, but the one typed before.
  [ "$(grep -c '^keys' "$WORK/$T/keylog.txt")" = 1 ] || fail "the native window got keys: $(grep '^keys' "$WORK/$T/keylog.txt" | tail -1)"
}
# The dialog shows in the middle of the output: its white client area.
sleep_until_dialog() {
  wl_wait_pixel 320 250 ffffff 5 || fail "no password dialog"
}
# wl_wait_changed_from OUTPUT PICTURE SECONDS: until the output shows something else.
wl_wait_changed_from() { WL_EVERY=0.1 wl_until "$3" wl_shows_other "$1" "$2"; }
wl_shows_other() { wl_shot "$1" "$WORK/$T/ch.ppm" && ! cmp -s "$WORK/$T/ch.ppm" "$2"; }
wl_wait_changed() { wl_wait_changed_from "$@"; }
# wl_wait_lines_re FILE REGEX SECONDS
wl_wait_lines_re() { wl_until "$3" grep -q "$2" "$1" 2>/dev/null; }
# wl_wait_procs N SECONDS: until N of the program's processes run.
wl_wait_procs() { wl_until "$2" wl_procs_are "$1"; }
wl_procs_are() { [ "$(zub_pids | wc -l)" = "$1" ]; }
test_wayland_lock_holds_keys_and_survives_its_drawing_process() { wl_run wl_case_lock; }

# Under Clear Screen First no pixel of the desktop shows: beside the unprotected saver (at this
# size one pixel stretched over the output left its last column uncovered), nor on the guardian's
# covers, which show alone once the drawing process is killed.
wl_case_lock_clear() {
  start_sway 800x600 || return 1
  local guardian child desk
  wl_settings "$SAVER_CLEAR"
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  wl_wait_frames 2 || return 1
  desk=$(wl_desktop_pixels "$WORK/$T/f0.ppm")
  [ "$desk" = 0 ] || fail "$desk pixels of the desktop show beside the saver under Clear" || return 1
  wl_client wtype -s 100 x
  wait_exit 5
  [ "$RC" = 0 ] || fail "a key: exit $RC" || return 1
  wl_wait_shot 0 "$WORK/$T/ref.ppm" 5 || fail "the desktop is not back after the saver" || return 1
  wl_settings "[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n"
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  wl_wait_procs 2 5 || fail "no guardian beside the drawing process ($(zub_pids | wc -l) processes)" || return 1
  guardian=$(zub_pids | head -1)
  child=$(pgrep -P "$guardian" -u "$WL_UID" | head -1)
  [ -n "$child" ] || fail "no drawing process under the guardian" || return 1
  kill -KILL "$child"
  wl_wait_lines_re "$WORK/$T/err.txt" "the screen stays locked" 5 || fail "no word of the restart on stderr" || return 1
  wl_shot 0 "$WORK/$T/cover.ppm" || return 1
  desk=$(wl_desktop_pixels "$WORK/$T/cover.ppm")
  [ "$desk" = 0 ] || fail "$desk pixels of the desktop show on the guardian's cover under Clear" || return 1
  [ "$(wl_pixel 400 300)" = 000000 ] || fail "the guardian's cover is $(wl_pixel 400 300), not black" || return 1
  running || fail "the guardian ended: $(tail -2 "$WORK/$T/err.txt" | tr '\n' ' ')"
}
test_wayland_lock_under_clear_is_black() { wl_run wl_case_lock_clear; }
# wl_desktop_pixels PPM: how many of its pixels have the desktop's colour.
wl_desktop_pixels() {
  tail -c +$(($(head -3 "$1" | wc -c) + 1)) "$1" | od -An -v -tx1 -w3 | tr -d ' ' | grep -c "^$WL_BG\$"
}

# wl_start_forged VARIABLE SOCKET: the saver on that Wayland socket, VARIABLE naming a socket of
# its own (whose other end is the program itself, not a parent), until it says it ignores it.
wl_start_forged() {
  (cd "$WL_HOME" && WL_ENV=(WAYLAND_DISPLAY="$2") && exec_as_wl python3 -c 'import os, socket, sys
a, b = socket.socketpair()
os.set_inheritable(b.fileno(), True)
os.environ[sys.argv[1]] = str(b.fileno())
os.execv(sys.argv[2], sys.argv[2:])' "$1" "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
  wl_wait_lines_re "$WORK/$T/err.txt" "$1=.*ignored" 5 ||
    fail "nothing said of the forged link: $(head -2 "$WORK/$T/err.txt" | tr '\n' ' ')"
}

# A guardian's link named by whoever started the program (here a socket of its own, whose other end
# is the program itself, not a parent) is no guardian: it says so, and the program guards itself.
wl_case_forged_link() {
  start_sway 640x480 || return 1
  wl_settings "$WL_PROTECTED"
  wl_start_forged ZUB_WL_GUARD_FD wayland-1 || return 1
  wl_wait_procs 2 10 || fail "a guardian and its drawing process do not both run ($(zub_pids | wc -l))" || return 1
  # Locked: a key asks for the password.
  wl_wait_frames 2 || return 1
  wl_client wtype -s 100 x
  sleep_until_dialog || return 1
  stop_zub
}
test_wayland_a_forged_guardian_link_is_ignored() { wl_run wl_case_forged_link; }

# An output added while locked: the drawing process starts again on both (the guardian still holds
# the screen: the end of the old one is no end of the saver's own), and the password ends it.
wl_case_lock_new_output() {
  need_encoded || { fail "no encoded password"; return 1; }
  start_sway 640x480 || return 1
  wl_settings "[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$ENCODED\r\n"
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  wl_start_saver 0 "$WORK/$T/ref.ppm" || return 1
  wl_wait_procs 2 5 || fail "no guardian beside the drawing process" || return 1
  wl_client swaymsg create_output >/dev/null || { fail "swaymsg create_output failed"; return 1; }
  wl_wait_lines_re "$WORK/$T/err.txt" "the outputs changed" 5 || fail "the new output went unnoticed" || return 1
  wl_wait_lines_re "$WORK/$T/err.txt" "the screen stays locked" 5 || fail "the guardian did not hold on" || return 1
  running || fail "the guardian ended" || return 1
  wl_wait_procs 2 10 || fail "the drawing process did not start again" || return 1
  # The bird on whichever output has the focus now (the new one is 1920 x 1080, right of the first).
  wl_wait_frames 2 0 2>/dev/null || { WHY=; wl_wait_frames 2 1; } || return 1
  wl_client wtype -s 100 x
  local i
  for i in $(seq 100); do
    [ "$(wl_pixel 320 250)" = ffffff ] || [ "$(wl_pixel 1600 550)" = ffffff ] && break
    sleep 0.05
  done
  [ "$i" -lt 100 ] || fail "no password dialog on either output" || return 1
  wl_client wtype -s 100 secret
  wl_client wtype -s 100 -k Return
  wait_exit 10
  [ "$RC" = 0 ] || fail "the right password: exit $RC" || return 1
  wl_wait_procs 0 5 || fail "processes left"
}
test_wayland_lock_outlives_a_new_output() { wl_run wl_case_lock_new_output; }

# ZUB_BACKEND=x11 opens the configuration dialog on X11 on a Wayland session, through Xwayland,
# and Escape closes it with 1 (wayland_dialog.sh: the dialog as the compositor's own windows).
wl_case_config() {
  command -v xdotool >/dev/null || { skip "xdotool is missing"; return 0; }
  start_sway 640x480 || return 1
  wl_settings "$SAVER_OFF"
  start_zub_wl WAYLAND_DISPLAY=wayland-1 DISPLAY="$WL_XDISPLAY" ZUB_BACKEND=x11 -- /c
  local i id=
  for i in $(seq 100); do
    id=$(wl_x11 xdotool search --name '^Zub$' 2>/dev/null | head -1)
    [ -n "$id" ] && break
    running || break
    sleep 0.05
  done
  [ -n "$id" ] || fail "no dialog on Xwayland: $(head -2 "$WORK/$T/err.txt" | tr '\n' ' ')" || return 1
  wl_x11 xdotool windowactivate --sync "$id" key Escape >/dev/null 2>&1 || wl_x11 xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "the dialog: exit $RC"
}
test_wayland_configuration_dialog_on_xwayland() { wl_run wl_case_config; }
# wl_x11 CMD...: an X client of the session's Xwayland, as its user.
wl_x11() {
  local saved=("${WL_ENV[@]}")
  WL_ENV=(DISPLAY="$WL_XDISPLAY")
  wl_as "$@"
  local rc=$?
  WL_ENV=("${saved[@]}")
  return $rc
}

# --- Started when idle ----------------------------------------------------------------------------

# swayidle -w timeout 2 'zub /s': the saver comes after two idle seconds, the bird walks, a key
# ends it, and it comes again at the next idle time.
wl_case_swayidle() {
  command -v swayidle >/dev/null || { skip "swayidle is not installed (tools/packages.txt installs it)"; return 0; }
  start_sway 640x480 || return 1
  wl_settings "$SAVER_OFF"
  wl_shot 0 "$WORK/$T/ref.ppm" || return 1
  local idle round i
  (cd "$WL_HOME" && WL_ENV=(WAYLAND_DISPLAY=wayland-1) &&
    exec_as_wl swayidle -w timeout 2 "$ZUB /s" >"$WORK/$T/swayidle.txt" 2>&1) &
  idle=$!
  for round in 1 2; do
    for i in $(seq 200); do
      [ -n "$(zub_pids)" ] && break
      sleep 0.05
    done
    [ -n "$(zub_pids)" ] || { fail "round $round: swayidle did not start the saver"; kill "$idle"; return 1; }
    wl_walk "$WORK/$T/ref.ppm" 2 1 0 || { kill "$idle"; return 1; }
    wl_client wtype -s 100 x
    wl_wait_procs 0 5 || { fail "round $round: a key did not end the saver"; kill "$idle"; return 1; }
  done
  kill "$idle"
  wait "$idle" 2>/dev/null
  return 0
}
test_wayland_swayidle_starts_it() { wl_run wl_case_swayidle; }

ALL+=(test_wayland_protected_refuses_under_xwayland test_wayland_walks_over_the_screencopied_desktop
  test_wayland_clear_screen_is_black
  test_wayland_a_key_ends_it test_wayland_a_click_ends_it test_wayland_a_move_of_4_pixels_ends_it
  test_wayland_second_output_at_scale_2 test_wayland_lock_holds_keys_and_survives_its_drawing_process
  test_wayland_lock_under_clear_is_black
  test_wayland_lock_outlives_a_new_output
  test_wayland_a_forged_guardian_link_is_ignored
  test_wayland_configuration_dialog_on_xwayland test_wayland_swayidle_starts_it)
