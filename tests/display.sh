# The X displays the test suites start for themselves (tests/e2e, tests/install): sourced, it sets
# nothing but these functions. Other helpers run their own servers on this machine, so a number is
# taken only when neither its socket nor its lock file is there.

# free_display FIRST: the first display number from FIRST to 199 that no server holds.
free_display() {
  local n
  for n in $(seq "$1" 199); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      echo $n
      return
    fi
  done
}

# wait_display :N: waits up to 10 s for the server on :N to take a client; 1 if it never does.
wait_display() {
  local n=${1#:}
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X$n ] && DISPLAY=$1 xdotool getmouselocation >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# find_window TITLE [SECONDS]: on $DISPLAY, waits (5 s unless told) for a window titled exactly
# TITLE and prints its id.
find_window() {
  local i id
  for i in $(seq $((${2:-5} * 20))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.05
  done
  return 1
}
