#!/usr/bin/env bash
# The installed program: `cmake --install` into a temporary prefix (with DESTDIR), its layout, the
# man page and the xscreensaver description, the installed program run from another folder (on the
# headless screen, and on Xvfb where its About box must come from the library beside it), then the
# .deb: built with cpack, installed with apt-get, run as /usr/bin/zub, removed without a trace.
#
#   tests/install/run.sh BUILD_DIR
#
# The .deb part needs root and apt-get; without them it says so and is skipped. It is skipped too
# when a package named zub is installed already (not this test's to remove). Each check prints PASS
# or FAIL; the exit code is the number of failures. ZUB_INSTALL_KEEP=1 keeps the work folder.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
SRC=$(cd "$(dirname "$0")/../.." && pwd)
. "$SRC/tests/display.sh" # free_display, wait_display, find_window
[ -x "$BUILD/zub" ] || { echo "install: no program at $BUILD/zub (build it first)" >&2; exit 2; }

WORK=$(mktemp -d /tmp/zub-install.XXXXXX)
XVFB_PID=
ZPID=
DEB_INSTALLED=0
cleanup() {
  [ -n "$ZPID" ] && kill "$ZPID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  if [ "$DEB_INSTALLED" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zub >/dev/null 2>&1
  fi
  wait 2>/dev/null
  if [ "${ZUB_INSTALL_KEEP:-0}" = 1 ]; then echo "install: work folder $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "PASS $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL $1: $2"; }
check() { # check NAME WHY-IF-NOT COMMAND...
  local name=$1 why=$2
  shift 2
  if "$@"; then pass "$name"; else fail "$name" "$why"; fi
}

# --- Installing into a temporary prefix ---------------------------------------------------------
ROOT=$WORK/root
PREFIX=/opt/zub-install-test
TOP=$ROOT$PREFIX
if ! DESTDIR=$ROOT cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1; then
  cat "$WORK/install.log"
  echo "install: cmake --install failed" >&2
  exit 1
fi

# Everything installed, and nothing else.
expected="bin/zub
libexec/zub/control.hlp
libexec/zub/kesabout.dll
libexec/zub/zub
share/applications/zub-settings.desktop
share/doc/zub/changelog.gz
share/doc/zub/copyright
share/icons/hicolor/32x32/apps/zub.png
share/man/man6/zub.6.gz
share/xscreensaver/config/zub.xml"
got=$(cd "$TOP" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
check layout_is_one_folder_and_a_link "installed: $(echo $got)" [ "$got" = "$expected" ]
extra=$(find "$ROOT" -mindepth 1 \( -type f -o -type l \) | grep -v "^$TOP/")
check nothing_outside_the_prefix "also installed: $extra" [ -z "$extra" ]
check bin_zub_is_a_relative_link "bin/zub -> $(readlink "$TOP/bin/zub")" \
  [ "$(readlink "$TOP/bin/zub")" = ../libexec/zub/zub ]
check program_is_executable "libexec/zub/zub is not executable" [ -x "$TOP/libexec/zub/zub" ]

# The man page renders without a single warning, in both formatters.
man_page=$WORK/zub.6
gzip -dc "$TOP/share/man/man6/zub.6.gz" >"$man_page" 2>/dev/null
check man_page_is_gzipped "share/man/man6/zub.6.gz is not the gzipped man page" cmp -s "$man_page" "$SRC/share/man/man6/zub.6"
check changelog_names_this_version "changelog.gz: $(gzip -dc "$TOP/share/doc/zub/changelog.gz" 2>&1 | head -1)" \
  grep -q "^zub ($("$BUILD/zub" --version | cut -d' ' -f2))" <(gzip -dc "$TOP/share/doc/zub/changelog.gz" 2>/dev/null)
if command -v mandoc >/dev/null; then
  out=$(mandoc -T lint -W all "$man_page" 2>&1)
  check man_page_mandoc_lint "$out" [ -z "$out" ]
else
  fail man_page_mandoc_lint "mandoc is not installed"
fi
if command -v groff >/dev/null; then
  out=$(groff -ww -man -Tutf8 "$man_page" 2>&1 >/dev/null)
  check man_page_groff_warnings "$out" [ -z "$out" ]
  # Every environment variable the program reads is described.
  missing=
  for v in $(grep -rhoE 'getenv\("[A-Z0-9_]+"\)|EnvFlag\("[A-Z0-9_]+"\)' "$SRC/platform" "$SRC/shell" "$SRC/config" \
               "$SRC/lifecycle" "$SRC/password" "$SRC/about" 2>/dev/null | grep -oE '"[A-Z0-9_]+"' | tr -d '"' | sort -u); do
    grep -qw -- "$v" "$man_page" || missing="$missing $v"
  done
  check man_page_names_every_environment_variable "not described:$missing" [ -z "$missing" ]
else
  fail man_page_groff_warnings "groff is not installed"
fi
# The menu entry for the settings: valid, and it runs the configuration dialog with the icon beside it.
desktop_file=$TOP/share/applications/zub-settings.desktop
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop_file" 2>&1)
  check desktop_entry_is_valid "$out" [ -z "$out" ]
else
  fail desktop_entry_is_valid "desktop-file-validate is not installed"
fi
check desktop_entry_opens_the_settings "Exec: $(grep '^Exec=' "$desktop_file")" grep -qx 'Exec=zub /c' "$desktop_file"
check desktop_entry_icon_is_installed "Icon: $(grep '^Icon=' "$desktop_file"); zub.png: $(file -b "$TOP/share/icons/hicolor/32x32/apps/zub.png")" \
  grep -q 'PNG image data, 32 x 32' <(grep -qx 'Icon=zub' "$desktop_file" && file -b "$TOP/share/icons/hicolor/32x32/apps/zub.png")
if command -v xmllint >/dev/null; then
  check xscreensaver_description_is_well_formed "xmllint refuses it" \
    xmllint --noout "$TOP/share/xscreensaver/config/zub.xml"
fi

# --- Running the installed program ----------------------------------------------------------------
# Headless: no display, from a folder of its own; the recording lands in that folder.
run_headless() { # run_headless NAME PROGRAM
  local name=$1 program=$2 dir=$WORK/$1
  # A runtime folder of its own: a saver on the headless screen elsewhere on the machine (another
  # test) would otherwise count as "another copy runs".
  mkdir -p "$dir/windir" "$dir/run"
  chmod 700 "$dir/run"
  (cd "$dir" && env -u DISPLAY WINDIR="$dir/windir" XDG_RUNTIME_DIR="$dir/run" ZUB_RECORD_SECONDS=1 \
     timeout 20 "$program" /s \
     >"$dir/out.txt" 2>"$dir/err.txt")
  local rc=$?
  local gif=$dir/zub-saver.gif frames=0
  [ -s "$gif" ] && frames=$(identify "$gif" 2>/dev/null | wc -l)
  if [ $rc = 0 ] && [ "$(head -c 6 "$gif" 2>/dev/null)" = GIF89a ] && [ "$frames" -ge 10 ]; then
    pass "$name"
    echo "    $frames frames in 1 s"
  else
    fail "$name" "exit $rc, $frames frames in $gif; stderr: $(tr '\n' ' ' <"$dir/err.txt" | head -c 600)"
  fi
}
run_headless installed_program_records_without_a_display "$TOP/bin/zub"

# On Xvfb: the configuration dialog's About button opens the About box, from the library in the
# installed folder (the dynamic loader says which file it opened), and greys out in a copy of the
# installed folder without the library.
n=$(free_display 160)
Xvfb :$n -screen 0 800x600x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
DISPLAY_FOR_TEST=:$n
wait_display $DISPLAY_FOR_TEST

window() { # window TITLE SECONDS: the id of a window titled exactly TITLE
  DISPLAY=$DISPLAY_FOR_TEST find_window "$@"
}
wait_gone() { # wait_gone PID SECONDS
  local i
  for i in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# about_box NAME PROGRAM FOLDER WANT(yes|no)
about_box() {
  local name=$1 program=$2 folder=$3 want=$4 dir=$WORK/$1
  mkdir -p "$dir/windir"
  (cd "$dir" && exec env DISPLAY=$DISPLAY_FOR_TEST WINDIR="$dir/windir" LD_DEBUG=files \
     LD_DEBUG_OUTPUT="$dir/ld" "$program" /c >"$dir/out.txt" 2>"$dir/err.txt") &
  ZPID=$!
  local w
  if ! w=$(window Zub 10); then
    fail "$name" "no configuration window; stderr: $(head -3 "$dir/err.txt")"
    kill "$ZPID" 2>/dev/null
    ZPID=
    return
  fi
  sleep 0.5 # named before it is mapped and painted
  # The About... button sits at 78 % across and 57 % down the dialog.
  local x y ww hh
  read -r x y ww hh < <(DISPLAY=$DISPLAY_FOR_TEST xdotool getwindowgeometry --shell "$w" |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
  DISPLAY=$DISPLAY_FOR_TEST xdotool mousemove $((x + ww * 78 / 100)) $((y + hh * 57 / 100)) click 1
  local about=no
  local a
  if a=$(window "About Zub" 3); then
    about=yes
    DISPLAY=$DISPLAY_FOR_TEST xdotool key Return
    for _ in $(seq 30); do
      DISPLAY=$DISPLAY_FOR_TEST xdotool search --name '^About Zub$' >/dev/null 2>&1 || break
      sleep 0.1
    done
  fi
  local loaded
  loaded=$(grep -h 'file=.*kesabout.dll .*dynamically loaded' "$dir"/ld.* 2>/dev/null | sed 's/.*file=\([^ ]*\) .*/\1/' | sort -u)
  # Cancel, 78 % across and 38 % down.
  DISPLAY=$DISPLAY_FOR_TEST xdotool mousemove $((x + ww * 78 / 100)) $((y + hh * 38 / 100)) click 1
  local rc=timeout
  if wait_gone "$ZPID" 5; then wait "$ZPID"; rc=$?; else kill "$ZPID" 2>/dev/null; fi
  ZPID=
  if [ "$want" = yes ]; then
    if [ $about = yes ] && [ "$loaded" = "$folder/kesabout.dll" ] && [ "$rc" = 1 ]; then
      pass "$name"
      echo "    loaded $loaded"
    else
      fail "$name" "About box: $about, library loaded: ${loaded:-none} (wanted $folder/kesabout.dll), exit $rc"
    fi
  else
    if [ $about = no ] && [ -z "$loaded" ] && [ "$rc" = 1 ]; then
      pass "$name"
    else
      fail "$name" "About box: $about, library loaded: ${loaded:-none} (wanted none), exit $rc"
    fi
  fi
}

# help_window NAME PROGRAM WANT(yes|no): F1 in the change-password dialog opens help, from the
# control.hlp beside the program (the Windows directory, also searched, is empty here).
help_window() {
  local name=$1 program=$2 want=$3 dir=$WORK/$1
  mkdir -p "$dir/windir"
  printf '[Screen Saver.Zub]\r\nPWProtected=1\r\n' >"$dir/windir/control.ini"
  (cd "$dir" && exec env DISPLAY=$DISPLAY_FOR_TEST WINDIR="$dir/windir" "$program" /c \
     >"$dir/out.txt" 2>"$dir/err.txt") &
  ZPID=$!
  local w x y ww hh
  if ! w=$(window Zub 10); then
    fail "$name" "no configuration window; stderr: $(head -3 "$dir/err.txt")"
  else
    sleep 0.5 # named before it is mapped and painted
    read -r x y ww hh < <(DISPLAY=$DISPLAY_FOR_TEST xdotool getwindowgeometry --shell "$w" |
      awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
    # Set Password..., 77 % across and 80 % down.
    DISPLAY=$DISPLAY_FOR_TEST xdotool mousemove $((x + ww * 77 / 100)) $((y + hh * 80 / 100)) click 1
    if ! window "Change Password" 5 >/dev/null; then
      fail "$name" "Set Password... did not open the change-password dialog"
    else
      sleep 0.5
      DISPLAY=$DISPLAY_FOR_TEST xdotool key F1
      local help=no
      window Help 3 >/dev/null && help=yes
      if [ $help = "$want" ]; then pass "$name"; else fail "$name" "help window: $help, wanted $want"; fi
    fi
  fi
  kill "$ZPID" 2>/dev/null
  wait "$ZPID" 2>/dev/null
  ZPID=
}

# dialog_label_ink NAME PROGRAM [HIDE]: the configuration dialog's picture (with the folder HIDE
# hidden behind an empty one, in a mount namespace of its own) into $WORK/NAME.png; prints how many
# dark pixels the label "Clear Screen First" has (11 % to 45 % across, 28 % to 36 % down).
dialog_label_ink() {
  local dir=$WORK/$1
  mkdir -p "$dir/windir" "$dir/empty"
  if [ -n "${3:-}" ]; then
    (cd "$dir" && exec unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$dir/empty" "$3" \
       env DISPLAY=$DISPLAY_FOR_TEST WINDIR="$dir/windir" "$2" /c >"$dir/out.txt" 2>"$dir/err.txt") &
  else
    (cd "$dir" && exec env DISPLAY=$DISPLAY_FOR_TEST WINDIR="$dir/windir" "$2" /c >"$dir/out.txt" 2>"$dir/err.txt") &
  fi
  ZPID=$!
  local w
  if w=$(window Zub 10); then
    sleep 0.5 # named before it is mapped and painted
    DISPLAY=$DISPLAY_FOR_TEST import -window "$w" "$dir.png" 2>/dev/null
    local label
    label=$(identify -format '%[fx:int(w*0.34)]x%[fx:int(h*0.08)]+%[fx:int(w*0.11)]+%[fx:int(h*0.28)]' "$dir.png" 2>/dev/null)
    [ -n "$label" ] && convert "$dir.png" -crop "$label" +repage -colorspace gray -threshold 50% \
      -format '%[fx:int((1-mean)*w*h)]' info: 2>/dev/null
  fi
  kill "$ZPID" 2>/dev/null
  wait "$ZPID" 2>/dev/null
  ZPID=
}
# Without the X bitmap fonts (the package only recommends them) every text is drawn with DejaVu:
# the label is there (more ink than the focus dots around it), in another face than with them.
fonts_fallback() { # fonts_fallback NAME PROGRAM
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
    echo "SKIP $1: hiding the fonts needs root (a mount namespace)"
    return
  fi
  local with without
  with=$(dialog_label_ink "$1-with" "$2")
  without=$(dialog_label_ink "$1-without" "$2" /usr/share/fonts/X11/100dpi)
  echo "    the label's ink: $with pixels with the X fonts, $without without them"
  if [ "${without:-0}" -gt 150 ] && [ "${with:-0}" -gt 150 ] && ! cmp -s "$WORK/$1-with.png" "$WORK/$1-without.png"; then
    pass "$1"
  else
    fail "$1" "label ink with the X fonts: ${with:-none}, without: ${without:-none}; stderr: $(head -2 "$WORK/$1-without/err.txt")"
  fi
}

if [ -e /tmp/.X11-unix/X$n ]; then
  about_box installed_about_box_comes_from_the_installed_folder "$TOP/bin/zub" "$TOP/libexec/zub" yes
  help_window installed_help_comes_from_the_installed_folder "$TOP/bin/zub" yes
  # A copy without the library and the help file: About greys out and F1 shows nothing; neither is
  # taken from the build folder.
  cp -a "$ROOT" "$WORK/bare"
  rm "$WORK/bare$PREFIX/libexec/zub/kesabout.dll" "$WORK/bare$PREFIX/libexec/zub/control.hlp"
  about_box installed_copy_without_the_library_has_no_about_box "$WORK/bare$PREFIX/bin/zub" \
    "$WORK/bare$PREFIX/libexec/zub" no
  help_window installed_copy_without_the_help_file_has_no_help "$WORK/bare$PREFIX/bin/zub" no
  fonts_fallback installed_program_draws_without_the_x_fonts "$TOP/bin/zub"
else
  fail installed_about_box_comes_from_the_installed_folder "Xvfb did not start: $(head -3 "$WORK/xvfb.log")"
fi

# --- The Debian package -----------------------------------------------------------------------------
deb_checks() {
  if ! (cd "$WORK" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/deb" >"$WORK/cpack.log" 2>&1); then
    fail deb_builds "$(tail -5 "$WORK/cpack.log")"
    return
  fi
  local deb
  deb=$(ls "$WORK"/deb/zub_*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { fail deb_builds "no zub_*.deb in $WORK/deb"; return; }
  pass deb_builds
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "    $(basename "$deb"): Depends: $depends"
  missing=
  for p in libc6 libx11-6 libxext6 libfreetype6 libgif7 fonts-dejavu-core; do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || missing="$missing $p"
  done
  check deb_depends_on_what_it_uses "Depends lacks:$missing" [ -z "$missing" ]
  # X font packages may only be recommended: without the classic faces it draws with DejaVu.
  local recommends fonts=no
  recommends=$(dpkg-deb -f "$deb" Recommends)
  [ "$recommends" = xfonts-100dpi ] && ! grep -q xfonts <<<"$depends" && fonts=yes
  check deb_recommends_the_x_fonts "Depends: $depends; Recommends: $recommends" [ $fonts = yes ]
  # Debian's own checks, at every level: no error, no warning, nothing else either.
  if command -v lintian >/dev/null; then
    lintian -I -E --pedantic "$deb" >"$WORK/lintian.txt" 2>&1
    local tags
    tags=$(grep -E '^[EWIPX]: ' "$WORK/lintian.txt")
    check deb_passes_lintian "$(tr '\n' ' ' <<<"$tags")" [ -z "$tags" ]
  else
    fail deb_passes_lintian "lintian is not installed"
  fi
  # Installed-Size as dpkg counts it: each file's KiB rounded up, 1 for each folder and link.
  local size counted
  size=$(dpkg-deb -f "$deb" Installed-Size)
  counted=$(dpkg-deb -c "$deb" | awk '$6 != "./" { if ($1 ~ /^-/) k += int(($3 + 1023) / 1024); else k += 1 } END { print k }')
  echo "    Installed-Size: $size KiB; the files: $counted KiB"
  check deb_installed_size_is_its_files "Installed-Size $size, the files $counted KiB" [ "$size" = "$counted" ]
  local maintainer
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  check deb_has_a_real_maintainer "Maintainer: $maintainer" \
    grep -qE '^[^<>]+ <[^@<>]+@[^@<>]+\.[a-z]+>$' <<<"$maintainer"

  if ! (cd "$(dirname "$deb")" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" \
          >"$WORK/apt-install.log" 2>&1); then
    fail deb_installs_with_apt_get "$(tail -5 "$WORK/apt-install.log")"
    return
  fi
  DEB_INSTALLED=1
  pass deb_installs_with_apt_get
  dpkg -L zub | sort >"$WORK/deb-files.txt"
  local ok=no
  [ -x /usr/libexec/zub/zub ] && [ "$(readlink /usr/bin/zub)" = ../libexec/zub/zub ] &&
    [ -f /usr/libexec/zub/kesabout.dll ] && [ -f /usr/libexec/zub/control.hlp ] &&
    [ -f /usr/share/man/man6/zub.6.gz ] && [ -f /usr/share/xscreensaver/config/zub.xml ] &&
    [ -f /usr/share/doc/zub/copyright ] && [ -f /usr/share/doc/zub/changelog.gz ] && ok=yes
  check deb_puts_the_program_in_usr_libexec_zub "$(tr '\n' ' ' <"$WORK/deb-files.txt")" [ $ok = yes ]
  run_headless deb_program_runs_from_any_folder /usr/bin/zub
  if [ -e /tmp/.X11-unix/X$n ]; then
    about_box deb_about_box_comes_from_usr_libexec_zub /usr/bin/zub /usr/libexec/zub yes
  fi

  if ! DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zub >"$WORK/apt-remove.log" 2>&1; then
    fail deb_removes "$(tail -5 "$WORK/apt-remove.log")"
    return
  fi
  DEB_INSTALLED=0
  # Every file and link is gone; a folder left behind belongs to another package.
  local left=
  while read -r f; do
    [ -n "$f" ] && [ "$f" != /. ] || continue # the archive's root, as dpkg-deb lists it
    if [ -L "$f" ] || [ -f "$f" ]; then
      left="$left $f"
    elif [ -d "$f" ] && ! dpkg -S "$f" >/dev/null 2>&1; then
      left="$left $f/"
    fi
  done <"$WORK/deb-files.txt"
  local status
  status=$(dpkg-query -W -f='${Status}' zub 2>/dev/null)
  ok=no
  [ -z "$left" ] && [ ! -e /usr/libexec/zub ] && [ ! -e /usr/bin/zub ] &&
    { [ -z "$status" ] || [ "${status##* }" = not-installed ]; } && ok=yes
  check deb_removes_without_a_trace "left: ${left:-nothing}; status: ${status:-unknown}" [ $ok = yes ]
}

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "SKIP deb: installing a package needs root and apt-get"
elif dpkg-query -W -f='${Status}' zub 2>/dev/null | grep -q ' installed$'; then
  echo "SKIP deb: a package named zub is installed already; this test does not replace it"
else
  deb_checks
fi

echo "install: $PASSED passed, $FAILED failed"
exit $FAILED
