#!/usr/bin/env bash
# docs/xscreensaver.png from the real xscreensaver-settings dialog: Zub selected, its description
# read from share/xscreensaver/config/zub.xml, its preview drawing in the pane.
#
#   sudo bash tools/shots/xscreensaver-settings.sh BUILD_DIR [OUT.png]
#
# Runs as root (xscreensaver itself runs as the ordinary user ZUB_E2E_USER, default zubtest, as in
# the e2e tests): zub.xml joins the system's descriptions only inside a mount namespace of this
# script's own, so nothing outside it changes.
set -u
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OUT.png]" >&2; exit 2; }
BUILD=$(cd "$1" && pwd) || exit 2
SRC=$(cd "$(dirname "$0")/../.." && pwd)
OUT=${2:-$SRC/docs/xscreensaver.png}
USER_=${ZUB_E2E_USER:-zubtest}
[ "$(id -u)" = 0 ] || { echo "$0: run as root (a mount namespace, and the daemon as $USER_)" >&2; exit 2; }
id "$USER_" >/dev/null 2>&1 || { echo "$0: no user $USER_" >&2; exit 2; }
if [ -z "${ZUB_SHOT_INSIDE:-}" ]; then
  ZUB_SHOT_INSIDE=1 exec unshare -m "$0" "$@"
fi
. "$SRC/tests/display.sh"
WORK=$(mktemp -d /tmp/zub-xss-shot.XXXXXX)
chmod 755 "$WORK"
mkdir -p "$WORK/config" "$WORK/bin" "$WORK/home/windir" "$WORK/home/.config/gtk-3.0"
cp /usr/share/xscreensaver/config/* "$WORK/config/" && cp "$SRC/share/xscreensaver/config/zub.xml" "$WORK/config/"
mount --bind "$WORK/config" /usr/share/xscreensaver/config || exit 1
ln -s "$BUILD/zub" "$WORK/bin/zub"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/home/windir/control.ini"
printf '[Settings]\ngtk-enable-animations=0\ngtk-cursor-blink=0\n' >"$WORK/home/.config/gtk-3.0/settings.ini"
# As the README says: Zub in the programs list, and the one saver.
cat >"$WORK/home/.xscreensaver" <<X
timeout: 1:00:00
lock: False
fade: False
splash: False
dpmsEnabled: False
cycle: 0
mode: one
selected: 0
programs: "Zub" zub /s \n
X
chown -R "$USER_" "$WORK/home"
n=$(free_display 170)
Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XP=$!
trap 'kill $XP 2>/dev/null; rm -rf "$WORK"' EXIT
wait_display :$n || exit 1
export DISPLAY=:$n
xhost "+si:localuser:$USER_" >/dev/null
as_user() {
  runuser -u "$USER_" -- env HOME="$WORK/home" DISPLAY="$DISPLAY" PATH="$WORK/bin:/usr/bin:/bin" \
    WINDIR="$WORK/home/windir" GTK_OVERLAY_SCROLLING=0 "$@"
}
as_user xscreensaver -no-splash >"$WORK/daemon.log" 2>&1 &
D=$!
for _ in $(seq 100); do as_user xscreensaver-command -time >/dev/null 2>&1 && break; sleep 0.1; done
as_user xscreensaver-settings >"$WORK/settings.log" 2>&1 &
S=$!
pane=
for _ in $(seq 150); do
  pane=$(xdotool search --name '^XScreenSaver Settings Preview$' 2>/dev/null | head -1)
  [ -n "$pane" ] && break
  sleep 0.1
done
[ -n "$pane" ] || { echo "$0: no preview pane" >&2; kill $S $D; exit 1; }
for _ in $(seq 100); do pgrep -u "$USER_" -f '^zub /s --window-id' >/dev/null && break; sleep 0.1; done
sleep 4 # the dialog settles (its list scrolls to the selected hack) and the bird walks in
dialog=$(xdotool search --pid "$S" --onlyvisible --name 'XScreenSaver' 2>/dev/null | while read -r id; do
  xwininfo -id "$id" | awk -v id="$id" '/Width:/ {w=$2} /Height:/ {h=$2} END {print w * h, id}'
done | sort -n | tail -1 | cut -d' ' -f2)
geometry=$(xwininfo -id "$dialog" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h "+" x "+" y}')
import -window root "$WORK/root.png" && convert "$WORK/root.png" -crop "$geometry" +repage "$OUT"
echo "$OUT: $geometry"
kill $S
sleep 0.5
kill $D
