#!/usr/bin/env bash
# End-to-end tests: the real program on a virtual X display (Xvfb), driven with real X input
# (xdotool, through XTest) and watched through the root window's pixels (tests/e2e/zubx.c).
#
#   tests/e2e/run.sh BUILD_DIR [TEST...]
#
# BUILD_DIR holds a built `zub`; nothing of the project is built here (only the small helper).
# When run as root, missing tools are installed with apt-get. Each test prints PASS or FAIL; the
# exit code is the number of failures (0: all passed). ZUB_E2E_KEEP=1 keeps the work folder.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [TEST...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
SRC=$(cd "$(dirname "$0")/../.." && pwd)
ZUB=$BUILD/zub
if [ ! -x "$ZUB" ]; then
  echo "e2e: no program at $ZUB (build it first)" >&2
  exit 2
fi

# The caller's session stays out of the tests: run from a Wayland desktop, its WAYLAND_DISPLAY would
# take /c and /s to that compositor instead of the displays started here, and a desktop's scale or
# a backend chosen for daily use would change what every test sees. The Wayland tests give the
# program an environment of their own (wayland.sh).
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_SESSION_TYPE XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP SWAYSOCK \
  ZUB_BACKEND ZUB_SCALE GDK_SCALE XSCREENSAVER_WINDOW

. "$SRC/tests/e2e/lib.sh"

# --- Tools -----------------------------------------------------------------------------------
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v cc >/dev/null || missing+=(gcc)
[ -e /usr/include/X11/Xlib.h ] || missing+=(libx11-dev)
[ -e /usr/include/X11/extensions/XShm.h ] || missing+=(libxext-dev) # zubx reads the screen through shared memory
command -v identify >/dev/null || missing+=(imagemagick)
command -v openbox >/dev/null || missing+=(openbox) # an EWMH window manager for the wm_ tests
command -v Xephyr >/dev/null || missing+=(xserver-xephyr) # two Xinerama heads side by side
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "e2e: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi
for t in Xvfb xdotool cc; do
  if ! command -v $t >/dev/null; then
    echo "e2e: $t is missing (run as root to install it)" >&2
    exit 2
  fi
done

WORK=$(mktemp -d /tmp/zub-e2e.XXXXXX)
ZUBX=$WORK/zubx
if ! build_zubx; then
  echo "e2e: cannot build the helper" >&2
  exit 2
fi

# --- The display -----------------------------------------------------------------------------

start_xvfb 90 || exit 2
MAIN_XVFB=$XVFB_PID
MAIN_DISPLAY=$XVFB_DISPLAY
export DISPLAY=$MAIN_DISPLAY
# A second display with a window manager, for the wm_ tests.
WM_DISPLAY=
WM_PIDS=()
if command -v openbox >/dev/null && start_xvfb 120; then
  WM_PIDS+=("$XVFB_PID")
  WM_DISPLAY=$XVFB_DISPLAY
  DISPLAY=$WM_DISPLAY openbox_up "$WORK/openbox.log"
  WM_PIDS+=($OPENBOX_PID)
fi
trap cleanup EXIT

# --- The areas -----------------------------------------------------------------------------------
# Every other *.sh here is an area (saver, config, ...): its tests, and `ALL+=(...)` naming them in
# their order. The areas load in sorted order, so a new area is just a new file.
ALL=()
for area in "$SRC"/tests/e2e/*.sh; do
  case ${area##*/} in
  lib.sh | run.sh) ;;
  *) . "$area" ;;
  esac
done

# --- Run -----------------------------------------------------------------------------------------

if [ $# -gt 0 ]; then
  SELECTED=()
  for a in "$@"; do
    a=test_${a#test_}
    if declare -F "$a" >/dev/null; then
      SELECTED+=("$a")
      continue
    fi
    # An area's name: its tests, which all start with it.
    before=${#SELECTED[@]}
    for t in "${ALL[@]}"; do [[ $t == "${a}_"* ]] && SELECTED+=("$t"); done
    [ ${#SELECTED[@]} -gt "$before" ] || SELECTED+=("$a")
  done
else
  SELECTED=("${ALL[@]}")
fi

echo "e2e: $ZUB on $DISPLAY (640 x 480), work folder $WORK"
for t in "${SELECTED[@]}"; do run_test "$t"; done
echo "e2e: ${#PASSED[@]} passed, ${#FAILED[@]} failed${SKIPPED[0]+, ${#SKIPPED[@]} skipped}"
exit ${#FAILED[@]}
