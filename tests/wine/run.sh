#!/usr/bin/env bash
# Zub's Windows build under Wine, on a virtual X display (Xvfb): Windows as the second platform the
# saver's code runs on, driven with real X input (xdotool) and watched through the screen's pixels
# (tests/e2e/zubx.c) and through Windows' own calls (saverhost.exe).
#
#   tests/wine/run.sh BUILD_WIN BUILD [TEST...]
#
# BUILD_WIN holds the cross-built zub.scr, kesabout.dll, framecheck.exe and saverhost.exe; BUILD
# the Linux build (its zub and frames_test: our platform, to hold Wine's results against). Wine
# runs in a fresh prefix in the work folder. Each test prints PASS or FAIL; the exit code is the
# number of failures. ZUB_E2E_KEEP=1 keeps the work folder.
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_WIN BUILD [TEST...]" >&2
  exit 2
fi
WINBUILD=$(cd "$1" && pwd) || exit 2
BUILD=$(cd "$2" && pwd) || exit 2
shift 2
SRC=$(cd "$(dirname "$0")/../.." && pwd)
ZUB=$BUILD/zub
for f in "$WINBUILD/zub.scr" "$WINBUILD/kesabout.dll" "$WINBUILD/saverhost.exe" "$WINBUILD/framecheck.exe" "$ZUB"; do
  [ -e "$f" ] || { echo "wine: no $f (build it first)" >&2; exit 2; }
done
for t in wine wineboot wineserver Xvfb xdotool cc; do
  command -v $t >/dev/null || { echo "wine: $t is missing" >&2; exit 2; }
done

. "$SRC/tests/e2e/lib.sh"

WORK=$(mktemp -d /tmp/zub-wine.XXXXXX)
ZUBX=$WORK/zubx
build_zubx || {
  echo "wine: cannot build the helper" >&2
  exit 2
}

start_xvfb 90 || exit 2
MAIN_XVFB=$XVFB_PID
MAIN_DISPLAY=$XVFB_DISPLAY
export DISPLAY=$MAIN_DISPLAY
SCREEN_PIDS=()
WM_PIDS=()

# --- Wine ------------------------------------------------------------------------------------
# A prefix of our own; no Mono or Gecko installers; no log. Without a window manager Wine would
# wait about 2 s at each window's close for one: Managed=N tells it there is none.
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_cleanup() {
  wineserver -k 2>/dev/null
  cleanup
}
trap wine_cleanup EXIT
echo "wine: making a fresh prefix"
wineboot -i >"$WORK/wineboot.txt" 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
# The saver and its library in a folder of their own, as a user would keep them.
SAVERS=$WORK/savers
mkdir -p "$SAVERS"
cp "$WINBUILD/zub.scr" "$WINBUILD/kesabout.dll" "$WINBUILD/saverhost.exe" "$WINBUILD/framecheck.exe" "$SAVERS/"
APPDATA_DIR=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming
SETTINGS=$APPDATA_DIR/Zub/control.ini
[ -d "$APPDATA_DIR" ] || { echo "wine: no $APPDATA_DIR in the prefix" >&2; exit 2; }

winpath() { echo "Z:${1//\//\\}"; }

# The settings zub.scr starts with ($1, printf form; none: no file).
win_settings() {
  rm -rf "$APPDATA_DIR/Zub"
  mkdir -p "$WORK/$T"
  if [ $# -gt 0 ]; then
    mkdir -p "$APPDATA_DIR/Zub"
    printf '%b' "$1" >"$SETTINGS"
  fi
}

start_scr() { # start_scr ARGS...: zub.scr under Wine in the background, ZPID its pid
  (cd "$SAVERS" && exec wine zub.scr "$@" >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}

# wait_focus ID: waits (10 s) until the X focus is on window ID or inside it, so that keys typed
# next reach it.
wait_focus() {
  local i f
  for i in $(seq 200); do
    f=$(xdotool getwindowfocus 2>/dev/null)
    [ "$f" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# wait_gone TITLE: waits (10 s) until no window is titled TITLE.
wait_gone() {
  local i
  for i in $(seq 200); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.05
  done
  return 1
}

# wait_value FILE SECTION KEY: waits (10 s) for the key to be stored; prints its value.
wait_value() {
  local i v
  for i in $(seq 200); do
    v=$(ini_value "$1" "$2" "$3")
    if [ -n "$v" ]; then
      echo "$v"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# count_windows TITLE: how many windows are titled TITLE.
count_windows() { xdotool search --name "^$1\$" 2>/dev/null | wc -l; }

# wait_count TITLE N: waits (10 s) until N windows are titled TITLE.
wait_count() {
  local i
  for i in $(seq 200); do
    [ "$(count_windows "$1")" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# type_into ID TEXT: TEXT typed into window ID once it has the focus.
type_into() {
  wait_focus "$1" || { WHY="window $1 never took the focus"; return 1; }
  xdotool type --delay 40 "$2"
}

# Sets a password through the settings dialog and prints it as stored: "linux" (our zub in a
# fresh Windows folder) or "wine" (zub.scr). Leaves the dialog with Cancel.
set_password() { # set_password linux|wine PASSWORD
  local which=$1 pw=$2 file id
  if [ "$which" = linux ]; then
    local windir=$WORK/$T/windir-$RANDOM
    mkdir -p "$windir"
    printf '[Screen Saver.Zub]\r\nPWProtected=1\r\n' >"$windir/control.ini"
    file=$windir/control.ini
    (cd "$WORK/$T" && WINDIR=$windir exec "$ZUB" /c >"$WORK/$T/linux-out.txt" 2>"$WORK/$T/linux-err.txt") &
  else
    win_settings '[Screen Saver.Zub]\r\nPWProtected=1\r\n'
    file=$SETTINGS
    start_scr /c
  fi
  local pid=$!
  ZPID=$pid
  id=$(find_window Zub 20) || { WHY="$which: no settings dialog"; return 1; }
  wait_focus "$id" || { WHY="$which: the settings dialog never took the focus"; return 1; }
  xdotool key alt+s
  id=$(find_window 'Change Password' 10) || { WHY="$which: no Change Password dialog"; return 1; }
  type_into "$id" "$pw" || return 1
  xdotool key Tab
  xdotool type --delay 40 "$pw"
  xdotool key Return
  wait_value "$file" ScreenSaver Password || { WHY="$which: no password stored"; return 1; }
  wait_gone 'Change Password'
  id=$(find_window Zub 10) && wait_focus "$id"
  xdotool key Escape
  wait_exit 15
  [ "$RC" = 1 ] || { WHY="$which: the settings dialog ended with $RC"; return 1; }
}

# --- The tests -------------------------------------------------------------------------------
ALL=()
for area in "$SRC"/tests/wine/*.sh; do
  case ${area##*/} in
  run.sh) ;;
  *) . "$area" ;;
  esac
done

if [ $# -gt 0 ]; then
  SELECTED=()
  for a in "$@"; do
    a=test_${a#test_}
    before=${#SELECTED[@]}
    for t in "${ALL[@]}"; do [[ $t == "$a" || $t == "${a}_"* ]] && SELECTED+=("$t"); done
    [ ${#SELECTED[@]} -gt "$before" ] || SELECTED+=("$a")
  done
else
  SELECTED=("${ALL[@]}")
fi

echo "wine: $SAVERS/zub.scr on $DISPLAY (640 x 480), $(wine --version 2>/dev/null), work folder $WORK"
for t in "${SELECTED[@]}"; do run_test "$t"; done
echo "wine: ${#PASSED[@]} passed, ${#FAILED[@]} failed${SKIPPED[0]+, ${#SKIPPED[@]} skipped}"
exit ${#FAILED[@]}
