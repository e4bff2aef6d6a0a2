#!/usr/bin/env bash
# How often the running saver calls the C library's allocator in its steady ticks: `zub /s` on an
# Xvfb of its own (depth 24) over a painted desktop, with bench/x11/allocs.c loaded into it, counted
# from AFTER seconds after its start for SECONDS; printed as allocations a tick (at 18.2 ticks a
# second). With -v the calls are listed by where they come from (the program's own functions,
# or the library they are made in).
#
#   bench/x11/allocs.sh [-v] [-a AFTER] [-t SECONDS] BUILD_DIR [SIZE[@SCALE]...]   (default 1920x1080)
#
# One run (`bench/x11/allocs.sh -a 20 -t 15 build 640x480 1920x1080 3840x2160 3840x2160@2 3840x2160@3`):
#   640 x 480: 0.57 a tick; 1920 x 1080: 0.57; 3840 x 2160: 0.50; 4K at scale 2: 0.27; at scale 3: 0.44
# nearly all of them Xlib's, for the replies of the round trips the saver makes (a read of the
# desktop's pixels where the bird enters a part of it not kept, a wait for the server before shared
# memory is written again); of the program's own, band memory now and then (-v says which).
set -u

VERBOSE=0 AFTER=8 SECS=10
while getopts va:t: o; do
  case $o in
  v) VERBOSE=1 ;;
  a) AFTER=$OPTARG ;;
  t) SECS=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  echo "usage: $0 [-v] [-a AFTER] [-t SECONDS] BUILD_DIR [SIZE[@SCALE]...]" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd) || exit 2
shift
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(1920x1080)
SRC=$(cd "$(dirname "$0")/../.." && pwd)
[ -x "$BUILD/zub" ] || { echo "allocs: no program at $BUILD/zub" >&2; exit 2; }
for t in Xvfb xdotool xrdb cc; do
  command -v "$t" >/dev/null || { echo "allocs: $t is missing" >&2; exit 2; }
done
. "$SRC/tests/display.sh" # free_display, wait_display

WORK=$(mktemp -d /tmp/zub-allocs.XXXXXX)
SERVER='' ZPID=''
stop() {
  [ -n "$ZPID" ] && kill "$ZPID" 2>/dev/null && wait "$ZPID" 2>/dev/null
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  SERVER='' ZPID=''
}
trap 'stop; rm -rf "$WORK"' EXIT
cc -std=c11 -D_DEFAULT_SOURCE -O2 "$SRC/tests/e2e/zubx.c" -o "$WORK/zubx" -lXext -lX11 &&
  cc -O2 -shared -fPIC "$SRC/bench/x11/allocs.c" -o "$WORK/allocs.so" -lpthread || exit 2
mkdir -p "$WORK/windir"
printf '[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n' >"$WORK/windir/control.ini"

# where FILE: the counted calls by the first of the program's own functions on their way (else the
# library), most first.
where() {
  python3 - "$BUILD/zub" "$1" <<'EOF'
import collections, re, subprocess, sys
exe, blocks = sys.argv[1], open(sys.argv[2]).read().split('-- alloc\n')[1:]
stacks, offsets = [], set()
for block in blocks:
    frames = []
    for line in block.splitlines():
        m = re.search(r'/zub\(([^+)]*)\+(0x[0-9a-f]+)\)', line)
        if m:
            frames.append(('zub', m.group(1), m.group(2)))
            if not m.group(1): offsets.add(m.group(2))
        else:
            lib = re.match(r'.*/([^/(]+)\(', line)
            frames.append(('lib', lib.group(1) if lib else '?', ''))
    stacks.append(frames)
offsets = sorted(offsets)
names = subprocess.run(['addr2line', '-f', '-C', '-e', exe] + ['%#x' % (int(o, 16) - 1) for o in offsets],
                       capture_output=True, text=True).stdout.splitlines()
name = {o: names[2 * i] for i, o in enumerate(offsets) if 2 * i < len(names)}
def fn(frame):
    kind, sym, off = frame
    if kind == 'lib': return frame[1]
    n = subprocess.run(['c++filt', sym], capture_output=True, text=True).stdout.strip() if sym else name.get(off, '?')
    return re.sub(r'\(.*', '', n)
counts = collections.Counter()
for frames in stacks:
    said = [fn(f) for f in frames]
    said = [n for n in said if not re.match(r'(std::|operator new|__gnu|allocs\.so|libstdc\+\+|plat::PieceAllocator)', n)]
    lib = said[0] if said and said[0].endswith(tuple('0123456789')) or (said and '.so' in said[0]) else None
    own = [n for n in said if '.so' not in n]
    counts[(lib + ' from ' if lib else '') + (own[0] if own else '?')] += 1
for place, n in counts.most_common(12):
    print('    %5d  %s' % (n, place))
EOF
}

for spec in "${SIZES[@]}"; do
  size=${spec%@*} scale=1
  [ "$spec" != "$size" ] && scale=${spec#*@}
  n=$(free_display 150)
  Xvfb :$n -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  SERVER=$!
  export DISPLAY=:$n
  wait_display "$DISPLAY" || { echo "allocs: no server on $DISPLAY" >&2; exit 1; }
  xrdb -merge <<<"Xft.dpi: $((96 * scale))"
  "$WORK/zubx" paint "$WORK/root.ppm" || exit 1
  xdotool mousemove 100 100
  trace=()
  [ "$VERBOSE" = 1 ] && trace=(ALLOCS_TRACE=1)
  env WINDIR="$WORK/windir" ALLOCS_AFTER_MS=$((AFTER * 1000)) ALLOCS_FOR_MS=$((SECS * 1000)) "${trace[@]}" \
    LD_PRELOAD="$WORK/allocs.so" "$BUILD/zub" /s >/dev/null 2>"$WORK/err" &
  ZPID=$!
  line=''
  for _ in $(seq $(((AFTER + SECS) * 10 + 100))); do # its figure, once it has counted
    line=$(grep -m1 '^allocs: ' "$WORK/err") && break
    kill -0 "$ZPID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$line" ] || { echo "allocs: no figure from zub at $spec" >&2; exit 1; }
  read -r _ calls _ ms _ <<<"$line"
  label="${size/x/ x }"
  [ "$scale" != 1 ] && label="$label at scale $scale"
  awk -v l="$label" -v c="$calls" -v ms="$ms" 'BEGIN { printf "%s: %d allocations in %.1f s: %.2f a tick\n", l, c, ms / 1000, c / (ms / 1000 * 18.2) }'
  [ "$VERBOSE" = 1 ] && where "$WORK/err"
  stop
done
