#!/usr/bin/env bash
# Runs every test: the full build (library, logic, Qt windows), then the
# library and the logic again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a short bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
JOBS=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 600

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRUXO_SANITIZE=ON \
      -DRUXO_GUI=OFF -DRUXO_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900

if [ -f fenrix/fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRUXO_FUZZ=ON -DRUXO_GUI=OFF -DRUXO_LOGIC=OFF -DRUXO_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$JOBS"
  ctest --test-dir build-fuzz --output-on-failure -L fuzz --timeout 300
fi
echo "All tests passed."
