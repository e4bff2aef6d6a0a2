#!/usr/bin/env bash
# Builds Zub with warnings as errors and runs every test: plainly, under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the fuzz targets briefly, and
# the end-to-end tests under Xvfb.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
bash "$top/tools/deps.sh"
export WINDIR=$(mktemp -d)   # tests never touch the user's settings
coverage=$(mktemp)          # each fuzz target's coverage, shown at the end
finish() {
  if [[ -s "$coverage" ]]; then
    echo "== fuzz coverage (points the fuzzer reached in the code it tests)"
    cat "$coverage"
  fi
  rm -rf "$WINDIR" "$coverage"
}
trap finish EXIT

echo "== the floors (docs/ARCHITECTURE.md)"
python3 "$top/tools/check_floors.py" "$top"

echo "== build and unit tests"
cmake -S "$top" -B "$top/build" -DZUB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build-asan" -DZUB_WERROR=ON -DZUB_SANITIZE=ON -DZUB_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$top/build-asan" -j"$jobs"
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")

echo "== the tests that run on threads, under ThreadSanitizer"
# A script's steps take turns with the program on threads of their own, and input may arrive from
# another thread while the headless backend waits: these tests drive both. Only they are built.
tsan_tests="user_startup_test user_harness_test dialogs_modal_test"
cmake -S "$top" -B "$top/build-tsan" -DZUB_WERROR=ON -DZUB_TSAN=ON -DZUB_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build-tsan" -j"$jobs" --target $tsan_tests
(cd "$top/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j"$jobs" -R "^(${tsan_tests// /|})\$")

echo "== fuzz targets, briefly"
# The libraries the targets run are instrumented too (coverage and sanitizers). A smaller ASan
# quarantine keeps freed memory from counting against the RSS limit as a false out-of-memory.
# The targets also carry clang's source coverage, so that the corpus a run ends with can be measured
# against the files each target is about (its branches taken, as llvm-cov counts them).
cover="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DZUB_FUZZ=ON -DZUB_TESTS=OFF -DZUB_BENCH=OFF \
  -DZUB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS=$cover" "-DCMAKE_CXX_FLAGS=$cover" \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$top/build-fuzz" -j"$jobs"
for fuzzer in "$top"/build-fuzz/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  case $name in # the code each target tests
  profile) files="platform/kernel/profile.cpp platform/kernel/profile_read.cpp" ;;
  helpfile) files="platform/user/dialogs/help_file.cpp" ;;
  dib) files="sprite/dib.cpp platform/gdi/dib.cpp" ;;
  bitmaps) files="platform/gdi/dib.cpp platform/gdi/blit.cpp platform/gdi/raster_op.cpp" ;;
  x11keys) files="platform/backend/x11/x11_keys.cpp" ;;
  x11values) files="platform/backend/x11/x11_values.cpp" ;;
  *) files="" ;;
  esac
  corpus="$top/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  LLVM_PROFILE_FILE=/dev/null ASAN_OPTIONS=quarantine_size_mb=32 "$fuzzer" -max_total_time=20 -rss_limit_mb=256 \
    -malloc_limit_mb=64 -print_final_stats=1 -artifact_prefix="$top/build-fuzz/$name-" "$work" 2>"$work.log" ||
    { tail -40 "$work.log"; exit 1; }
  cov=$(grep -o 'DONE *cov: [0-9]*' "$work.log" | grep -o '[0-9]*$' || echo "?")
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work.log")
  edges=$(grep -o '([0-9]* inline 8-bit counters)' "$work.log" | grep -o '[0-9]*' | head -1 || true)
  echo "$name: fuzzed 20 s, no findings"
  # A target with a twin that counts (<target>_edges, see CMakeLists.txt) is measured on it: the
  # corpus the run ended with, on the edges of the code the target is about and no sanitizer's.
  counter=$fuzzer own=""
  if [[ -x ${fuzzer}_edges ]]; then
    counter=${fuzzer}_edges own=" (its code's own, no sanitizer's)"
    LLVM_PROFILE_FILE=/dev/null "$counter" -runs=0 "$work" 2>"$work.count" || { tail -40 "$work.count"; exit 1; }
    cov=$(grep -o 'DONE *cov: [0-9]*' "$work.count" | grep -o '[0-9]*$' || echo "?")
    edges=$(grep -o '([0-9]* inline 8-bit counters)' "$work.count" | grep -o '[0-9]*' | head -1 || true)
  fi
  printf '%-10s cov: %s of %s edges in %s runs%s\n' "$name" "$cov" "${edges:-?}" "${runs:-?}" "$own" >>"$coverage"
  if [[ -n $files ]]; then
    LLVM_PROFILE_FILE="$work.profraw" ASAN_OPTIONS=quarantine_size_mb=32 "$counter" -runs=0 "$work" >/dev/null 2>&1
    llvm-profdata merge -o "$work.profdata" "$work.profraw"
    (cd "$top" && llvm-cov report "$counter" -instr-profile="$work.profdata" --show-branch-summary $files) |
      awk -v top="$top/" '/\.cpp / { sub(top, "", $1)
        printf "           %-24s branches %d of %d (%s), lines %s\n", $1, $11 - $12, $11, $13, $10 }' \
        >>"$coverage"
  fi
  rm -rf "$work" "$work.log" "$work.count" "$work.profraw" "$work.profdata"
done

if [[ -x "$top/tests/e2e/run.sh" ]]; then
  echo "== end-to-end tests on a real X server (Xvfb)"
  bash "$top/tests/e2e/run.sh" "$top/build"
fi

echo "== the Windows build (mingw-w64), run under Wine on Xvfb"
# zub.scr and kesabout.dll from the same saver sources, and the zip; then the saver's modes, its
# password and settings under Wine, and the bird's frames against the headless screen's.
cmake -S "$top" -B "$top/build-win" -DZUB_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/windows/toolchain-mingw64.cmake" >/dev/null
cmake --build "$top/build-win" -j"$jobs" --target all zip
bash "$top/tests/wine/run.sh" "$top/build-win" "$top/build"
# The 32-bit one is built (warnings as errors) but not run: Wine would need the i386 architecture.
cmake -S "$top" -B "$top/build-win32" -DZUB_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/windows/toolchain-mingw32.cmake" >/dev/null
cmake --build "$top/build-win32" -j"$jobs" --target all zip

echo "== the installed program and the Debian package"
bash "$top/tests/install/run.sh" "$top/build"
