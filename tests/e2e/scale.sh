# A high-density screen: 3840 x 2160 with Xft.dpi 192 in the server's resources (scale 2), on a
# display of its own. The saver and its dialogs are the same in platform pixels, shown twice as large.

SCALE_DISPLAY= SCALE_W=3840 SCALE_H=2160
scale_display() { # starts the 4K display once; sets SCALE_DISPLAY
  [ -n "$SCALE_DISPLAY" ] && return 0
  start_xvfb 140 ${SCALE_W}x$SCALE_H || return 1
  WM_PIDS+=("$XVFB_PID")
  SCALE_DISPLAY=$XVFB_DISPLAY
  echo 'Xft.dpi: 192' | DISPLAY=$SCALE_DISPLAY xrdb -merge || return 1
}

# The box of what differs from the painted root, "W H", when it lies clear of the screen's edges:
# a bird crossing one shows only a part of itself.
changed_size() {
  "$ZUBX" diff "$WORK/root.ppm" | sed -n 's/^differ [0-9]* pixels in \([0-9]*\),\([0-9]*\)-\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk -v w=$SCALE_W -v h=$SCALE_H '$1 > 0 && $2 > 0 && $3 < w - 1 && $4 < h - 1 {print $3 - $1, $4 - $2}'
}

# The bird's box in device pixels while the saver runs with the environment given ("" or ZUB_SCALE=N).
bird_size() {
  painted_root || return 1
  fresh_windir "$SAVER_OFF"
  env $1 "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt" &
  ZPID=$!
  wait_for saver_shown
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    BIRD=$(changed_size)
    [ -n "$BIRD" ] && break
    sleep 0.3
  done
  xdotool key x
  wait_exit 5
}

# The configuration window's width in device pixels.
config_width() {
  fresh_windir
  env $1 "$ZUB" /c >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt" &
  ZPID=$!
  local id
  id=$(find_window Zub) || { stop_zub; return 1; }
  WIDTH=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  xdotool key Escape
  wait_exit 5
}

test_scale_dpi_192_doubles_the_bird_and_the_configuration_window() {
  scale_display || { fail "no 4K display"; return 1; }
  local DISPLAY=$SCALE_DISPLAY
  bird_size "" || return 1
  local two=$BIRD
  bird_size ZUB_SCALE=1 || return 1
  local one=$BIRD
  echo "    bird box at Xft.dpi 192: $two; with ZUB_SCALE=1: $one"
  read -r w2 h2 <<<"$two"
  read -r w1 h1 <<<"$one"
  [ -n "$w2" ] && [ -n "$w1" ] || fail "no bird seen" || return 1
  [ "$w1" -le 64 ] && [ "$h1" -le 64 ] || fail "the 1x bird is larger than 64 x 64: $one" || return 1
  [ "$w2" -gt 64 ] && [ "$w2" -le 128 ] && [ "$h2" -gt 64 ] && [ "$h2" -le 128 ] ||
    fail "the 2x bird's box is not twice the 1x one: $two" || return 1
  config_width "" || fail "no configuration window at 2x" || return 1
  local cw2=$WIDTH
  config_width ZUB_SCALE=1 || fail "no configuration window at 1x" || return 1
  local cw1=$WIDTH
  echo "    configuration window: ${cw2} wide at 2x, ${cw1} at 1x"
  [ -n "$cw1" ] && [ "$cw2" = $((2 * cw1)) ] || fail "not twice as wide: $cw2 and $cw1"
}

# At scale 2 the saver's 3-pixel rule is in platform pixels: 6 device pixels keep it, 8 end it.
test_scale_pointer_moves_count_in_platform_pixels() {
  scale_display || { fail "no 4K display"; return 1; }
  local DISPLAY=$SCALE_DISPLAY
  # At the centre, where the platform starts the cursor (the pointer's start elsewhere is another
  # matter than the scale).
  xdotool mousemove 1921 1081
  fresh_windir "$SAVER_OFF"
  start_zub /s
  wait_for saver_shown || fail "the saver did not show" || return 1
  xdotool mousemove_relative 6 0
  sleep 0.8 # nothing is to happen: time for it not to
  running || fail "a move of 6 device pixels (3 platform pixels) ended the saver" || return 1
  xdotool mousemove_relative -- -6 0
  xdotool mousemove_relative 8 0
  wait_exit 3
  [ "$RC" = 0 ] || fail "a move of 8 device pixels: $RC (the saver should end with 0)"
}

# ZUB_SCALE that is not a whole number from 1 to 8 is refused: the saver and the dialog exit 1.
test_scale_bad_zub_scale_is_refused() {
  fresh_windir "$SAVER_OFF"
  local rc
  ZUB_SCALE=1.5 "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt"
  rc=$?
  [ "$rc" = 1 ] || fail "/s with ZUB_SCALE=1.5: exit $rc" || return 1
  grep -q 'ZUB_SCALE' "$WORK/$T/err.txt" || fail "no message: $(cat "$WORK/$T/err.txt")" || return 1
  ZUB_SCALE=0 "$ZUB" /c >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt"
  rc=$?
  [ "$rc" = 1 ] || fail "/c with ZUB_SCALE=0: exit $rc" || return 1
  grep -q 'ZUB_SCALE' "$WORK/$T/err.txt" || fail "no message for /c"
}

# blocks_walk SCALE [VAR=VALUE...]: the saver at SCALE on $DISPLAY; every frame sampled must be
# the desktop's own device pixels with one bird of SCALE x SCALE blocks on them (walkat's steps and
# pace, which a busy machine's late samples upset, are not this test's business).
# WALK_CORNERS=1: every block's top-left device pixel of the desktop has one of the bird's colours
# (a drawn pixel of that colour is still the bird's); WALK_CLEAR=1: with Clear on, over black.
blocks_walk() {
  local scale=$1
  shift
  local ref=$WORK/root.ppm ini=$SAVER_OFF
  if [ "${WALK_CORNERS:-0}" = 1 ]; then
    "$ZUBX" paint "$WORK/root.ppm" "$scale" || { fail "cannot paint the root window"; return 1; }
  else
    painted_root || return 1
  fi
  [ "${WALK_CLEAR:-0}" = 1 ] && ref=black ini=$SAVER_CLEAR
  fresh_windir "$ini"
  xdotool mousemove 3 3
  (exec env ZUB_SCALE="$scale" "$@" "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
  wait_for saver_shown
  [ "${WALK_CLEAR:-0}" = 1 ] && wait_for black_but_bird "$scale"
  local walk fits unfit outside
  walk=$("$ZUBX" walkat "$scale" "$ref" "${WALK_SECS:-6}" "$SRC/resources" 2>"$WORK/$T/walk.err")
  echo "    scale $scale, ${*:-shared memory} (depth $(xdpyinfo | awk '/depth of root/ {print $5}')): $walk"
  xdotool key x
  wait_exit 5
  fits=$(sed -n 's/.* fits=\([0-9]*\) .*/\1/p' <<<"$walk")
  unfit=$(sed -n 's/.* unfit=\([0-9]*\) .*/\1/p' <<<"$walk")
  outside=$(sed -n 's/.* outside=\([0-9]*\).*/\1/p' <<<"$walk")
  [ "${fits:-0}" -ge 50 ] && [ "$unfit" = 0 ] && [ "$outside" = 0 ] ||
    fail "${*:-shared memory}: not one bird of blocks over the desktop in every frame ($(grep -v jumped "$WORK/$T/walk.err" | head -3 | tr '\n' ' '))" ||
    return 1
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}

# A small screen, where the bird is cut at the right and bottom edges often, of an odd size (device
# columns and rows beyond the last whole block, which stay the desktop), through shared memory and
# without it, at depths 16 and 30 (each band its own picture in the server's format, of 5 or 6 bits
# a channel, or 10), and at scales 3 and 5. Each of the saver's frames is one picture: a sample never sees
# half of one.
test_scale_bird_in_blocks_over_the_desktops_own_pixels() {
  on_screen 321x241x24 - blocks_walk 2 || return 1
  on_screen 321x241x24 - blocks_walk 2 ZUB_NO_SHM=1 || return 1
  on_screen 321x241x16 - blocks_walk 2 || return 1
  on_screen 321x241x30 - blocks_walk 2 || return 1
  on_screen 484x365x24 - blocks_walk 3 || return 1
  WALK_SECS=16 on_screen 803x605x24 - blocks_walk 5 # (a slower sampler there: more time for its frames)
}

# A drawn pixel is the bird's whatever its colour: over a desktop whose every block starts with one
# of the bird's colours, and with Clear on over black (the desktop it hides never shows inside the
# bird), at scales 2 and 3.
test_scale_bird_pixels_never_show_the_desktop() {
  WALK_CORNERS=1 on_screen 640x480x24 - blocks_walk 2 || return 1
  WALK_CORNERS=1 on_screen 642x480x24 - blocks_walk 3 || return 1
  WALK_CORNERS=1 WALK_CLEAR=1 on_screen 640x480x24 - blocks_walk 2 || return 1
  WALK_CORNERS=1 WALK_CLEAR=1 on_screen 642x480x24 - blocks_walk 3
}

# Where the bird crosses the left and right edges, one band of rows holds its pixels at both ends:
# at scale 2 on a screen 2100 device pixels wide such a frame is larger than the shared memory
# takes in one picture, and wider than the desktop's tiles serve at once: it goes in pieces. Watched until the bird has come round,
# over the desktop and over black: each sampled frame is still one bird of blocks.
wrap_walk() {
  local clear=$1 tries walk wraps=0
  if [ "$clear" = 1 ]; then fresh_windir "$SAVER_CLEAR"; else painted_root || return 1; fresh_windir "$SAVER_OFF"; fi
  xdotool mousemove 3 3
  (exec env ZUB_SCALE=2 "$ZUB" /s >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
  local ref=$WORK/root.ppm
  [ "$clear" = 1 ] && ref=black
  for ((tries = 0; tries < 20 && wraps == 0; ++tries)); do
    walk=$("$ZUBX" walkat 2 "$ref" 6 "$SRC/resources" 2>"$WORK/$T/walk.err")
    echo "    clear=$clear: $walk"
    grep -q ' unfit=0 ' <<<"$walk" && grep -q ' outside=0' <<<"$walk" ||
      { stop_zub; fail "clear=$clear: a frame that is not one bird of blocks ($(grep -v jumped "$WORK/$T/walk.err" | head -3 | tr '\n' ' '))"; return 1; }
    wraps=$(sed -n 's/.* wraps=\([0-9]*\) .*/\1/p' <<<"$walk")
  done
  xdotool key x
  wait_exit 5
  [ "${wraps:-0}" -ge 1 ] || fail "clear=$clear: the bird never came round in $tries walks" || return 1
  [ "$RC" = 0 ] || fail "a key: exit $RC"
}

test_scale_a_frame_across_both_edges_arrives_whole() {
  on_screen 2100x241x24 - wrap_walk 0 || return 1
  on_screen 2100x241x24 - wrap_walk 1
}

# At scale 1 each frame reaches the screen whole, from a small screen to 4K: no sample shows a
# frame cut at a band of rows (a cut one came in one sample of fifty or so, so they watch longer).
test_scale_frames_arrive_whole_at_scale_1() {
  WALK_SECS=15 on_screen 640x480x24 - blocks_walk 1 || return 1
  WALK_SECS=15 on_screen 1920x1080x24 - blocks_walk 1 || return 1
  WALK_SECS=15 on_screen 3840x2160x24 - blocks_walk 1
}

# At scale 2 on a small screen the configuration window, placed for 640 x 480 platform pixels, is
# moved onto the screen whole, and so is the About box over it: every button within reach.
on_800x600() { # on_800x600 WINDOW NAME: prints where it is; whether it lies wholly on the screen
  local x y w h
  read -r x y w h <<<"$("$ZUBX" winpos "$1")"
  echo "    $2 at $x $y $w $h (x y w h) on 800 x 600"
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 800 ] && [ $((y + h)) -le 600 ]
}

small_screen_dialogs() {
  fresh_windir
  ZUB_SCALE=2 "$ZUB" /c >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt" &
  ZPID=$!
  local id about ok=0
  id=$(find_window Zub) || { stop_zub; fail "no configuration window"; return 1; }
  on_800x600 "$id" "configuration window" || ok=1
  xdotool key Tab Tab Tab space # Clear, Password Protected, Cancel, About (Set Password is off)
  about=$(find_window "About Zub") || { stop_zub; fail "no About box"; return 1; }
  on_800x600 "$about" "About box" || ok=$((ok + 2))
  xdotool key Return
  wait_for no_window "About Zub" && wait_for has_focus "$id"
  xdotool key Escape
  wait_exit 5
  [ "$RC" = 1 ] || fail "exit $RC" || return 1
  [ $ok = 0 ] || fail "past the screen's edge (1: the configuration window, 2: the About box): $ok"
}

test_scale_small_screen_keeps_the_dialogs_on_it() { on_screen 800x600x24 - small_screen_dialogs; }

ALL+=(
  test_scale_bird_in_blocks_over_the_desktops_own_pixels
  test_scale_bird_pixels_never_show_the_desktop
  test_scale_a_frame_across_both_edges_arrives_whole
  test_scale_frames_arrive_whole_at_scale_1
  test_scale_dpi_192_doubles_the_bird_and_the_configuration_window
  test_scale_pointer_moves_count_in_platform_pixels
  test_scale_bad_zub_scale_is_refused
  test_scale_small_screen_keeps_the_dialogs_on_it
)
