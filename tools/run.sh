#!/usr/bin/env bash
# Builds Zub and runs it. Arguments go to the program (default "/s": the saver). Without an X
# display the saver runs on the headless screen and records what it shows into zub-saver.gif.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target zub kesabout
if (($# == 0)); then set -- /s; fi
exec "$top/build/zub" "$@"
