# Saver mode's start with control.ini in every state a file can be in, and with a small stack: a
# file that is there but cannot be read as text stops the saver before it covers anything (exit 1:
# whether to lock is not known); a missing, empty or readable one starts it. As an ordinary user
# (nobody), whom a file's mode binds. Uses settings.sh's user helpers.

# Like start_zub_as_user, with the stack limited to $1 kB ("-": as it is).
start_zub_with_stack() {
  local stack=$1
  shift
  (cd "$UDIR" && { [ "$stack" = - ] || ulimit -s "$stack"; } &&
    exec "${AS_USER[@]}" env HOME="$UDIR" WINDIR="$WINDIR" "$ZUB" "$@" >"$WORK/$T/out.txt" 2>"$WORK/$T/err.txt") &
  ZPID=$!
}

CAPTION_NAVY="000080 000084" # the password box's caption (as read back at depth 24 and 16)

# Ends what a row that went wrong left running: the drawing process, then the guardian.
stop_startup_row() {
  local p
  for p in $(pgrep -P "$ZPID" 2>/dev/null); do kill "$p" 2>/dev/null; done
  stop_zub
  finish_user
}

# Copies of the program the user still runs (a guardian's drawing process is started as the same path).
zub_left() { pgrep -u $USER_ID -f -- "$ZUB" | wc -l; }

# startup_row NAME STACK EXPECT MAKE: control.ini made by MAKE (a command run in $WINDIR, as root,
# then given to the user; $ON and $OFF hold texts), the saver started with STACK; EXPECT is
# "refused" (exit 1 at once with a line naming the file, the desktop never covered), or "off" /
# "on" (the bird walks over black, or over the desktop for a file without Clear=1; a key, or with
# "on" the password, ends it with 0). Sets ROW to a line for the table.
startup_row() {
  local name=$1 stack=$2 expect=$3 make=$4 rc watch left walk reference=black
  user_windir
  (cd "$WINDIR" && eval "$make") || { ROW="$name: cannot make the file"; return 1; }
  chown -h $USER_ID:$USER_ID "$WINDIR"/* 2>/dev/null
  if [ "$expect" = refused ]; then
    # The screen sampled for 1.5 s from before the start: every sample shows the desktop.
    "$ZUBX" watch "$WORK/root.ppm" 1500 >"$WORK/$T/watch.txt" 2>"$WORK/$T/watch.err" &
    local watcher=$! i
    for i in $(seq 100); do # its first sample is in
      grep -qs watching "$WORK/$T/watch.err" && break
      sleep 0.05
    done
    start_zub_with_stack "$stack" /s
    wait_exit 10
    rc=$RC
    left=$(zub_left)
    [ "$left" = 0 ] || stop_startup_row
    wait $watcher
    watch=$(cat "$WORK/$T/watch.txt")
    ROW="$name: exit $rc, screen: $watch, left: $left"
    finish_user
    [ "$rc" = 1 ] || { ROW="$ROW (expected exit 1)"; return 1; }
    grep -q "cannot read the settings file .*not starting" "$WORK/$T/err.txt" ||
      { ROW="$ROW (no line on stderr)"; return 1; }
    local samples desktop
    read -r _ samples _ desktop _ <<<"$watch"
    [ "${samples:-0}" -gt 0 ] && [ "$samples" = "$desktop" ] || { ROW="$ROW (the desktop was covered)"; return 1; }
    [ "$left" = 0 ] || { ROW="$ROW (copies left running)"; return 1; }
    return 0
  fi
  grep -qs 'Clear=1' "$WINDIR/control.ini" || reference=$WORK/root.ppm
  start_zub_with_stack "$stack" /s
  walk=$("$ZUBX" walk "$reference" 2 "$SRC/resources" 2>"$WORK/$T/walk.err")
  local walked=$?
  if [ "$expect" = on ]; then
    xdotool key Shift_L
    local i asked=
    for i in $(seq 100); do # the password box's caption shows
      [ "$("$ZUBX" count $CAPTION_NAVY)" -ge 1000 ] && { asked=yes; break; }
      sleep 0.1
    done
    [ -n "$asked" ] || { ROW="$name: no password box"; stop_startup_row; return 1; }
    xdotool type --delay 30 secret
    xdotool key Return
  else
    xdotool key x
  fi
  wait_exit 10
  rc=$RC
  left=$(zub_left)
  [ "$left" = 0 ] || stop_startup_row
  ROW="$name: exit $rc, screen: $([ $walked = 0 ] && echo "the bird walked" || echo "no walk: $(head -1 "$WORK/$T/walk.err")"), left: $left"
  finish_user
  [ $walked = 0 ] && [ "$rc" = 0 ] && [ "$left" = 0 ]
}

test_startup_file_states_and_small_stacks() {
  painted_root || return 1
  need_encoded || fail "no encoded password (setting one failed: $WHY)" || return 1
  ON="[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=$ENCODED\r\n"
  OFF='[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n'
  local on="printf '%b' \"\$ON\"" off="printf '%b' \"\$OFF\"" big=$((64 * 1024 * 1024 + 1))
  # name | stack (kB) | expected | how control.ini is made
  local rows=(
    "missing|-|off|true"
    "empty|-|off|: >control.ini"
    "readable-off|-|off|$off >control.ini"
    "readable-on|-|on|$on >control.ini"
    "nul-byte|-|refused|{ $on; printf '\\0\\r\\n'; } >control.ini"
    "zero-filled|-|refused|head -c 4096 /dev/zero >control.ini"
    "utf-16|-|refused|$on | iconv -f ascii -t utf-16 >control.ini"
    "binary|-|refused|head -c 2048 /bin/true >control.ini"
    "64MB-and-1|-|refused|{ $on; yes ';' | head -c $big; } | head -c $big >control.ini"
    "mode-000|-|refused|$on >control.ini && chmod 000 control.ini"
    "folder|-|refused|mkdir control.ini"
    "fifo|-|refused|mkfifo control.ini"
    "link-loop|-|refused|ln -s control.ini control.ini"
    "stack-72k-off|72|off|$off >control.ini"
    "stack-72k-on|72|on|$on >control.ini"
    "stack-32k-on|32|on|$on >control.ini"
    "stack-72k-unreadable|72|refused|$on >control.ini && chmod 000 control.ini"
  )
  local row name stack expect make bad=()
  for row in "${rows[@]}"; do
    IFS='|' read -r name stack expect make <<<"$row"
    startup_row "$name" "$stack" "$expect" "$make" || bad+=("$name")
    echo "    $ROW"
  done
  [ ${#bad[@]} = 0 ] || fail "rows that went wrong: ${bad[*]}"
}

ALL+=(test_startup_file_states_and_small_stacks)
