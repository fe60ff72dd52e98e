#!/usr/bin/env bash
# Runs every test, with every compiler warning an error:
#   1. the layer check (the directories include one another one way only);
#   2. the full build (library, logic, Qt windows, benchmarks) and its tests;
#   3. the whole suite again, widget tests included, under AddressSanitizer
#      and UndefinedBehaviorSanitizer;
#   4. the library and the logic tests under ThreadSanitizer, built with
#      clang so that -Wthread-safety checks the lock annotations;
#   5. a short bounded fuzzing run.
# Any sanitizer report fails its test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
JOBS=${JOBS:-$(nproc)}  # parallel builds and tests; all cores unless told

python3 scripts/check-layers.py

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRUXO_WERROR=ON >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUXO_SANITIZE=ON \
      -DRUXO_BENCH=OFF -DRUXO_WERROR=ON >/dev/null
cmake --build build-asan -j"$JOBS"
QT_QPA_PLATFORM=offscreen \
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900

CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRUXO_TSAN=ON -DRUXO_GUI=OFF -DRUXO_BENCH=OFF -DRUXO_WERROR=ON >/dev/null
cmake --build build-tsan -j"$JOBS"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$JOBS" --timeout 900

if [ -f fenrix/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRUXO_FUZZ=ON -DRUXO_GUI=OFF -DRUXO_LOGIC=OFF -DRUXO_BENCH=OFF -DRUXO_WERROR=ON >/dev/null
  cmake --build build-fuzz -j"$JOBS"
  ctest --test-dir build-fuzz --output-on-failure -L fuzz -j"$JOBS" --timeout 300
fi
echo "All tests passed."
