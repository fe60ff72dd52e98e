#!/usr/bin/env bash
# The long run: the program (offscreen) on a setup of many areas for a while,
# stepping, replying, copying and deleting, while another process writes into
# the same bases. Not part of test.sh.
#   scripts/soak.sh [SECONDS] [AREAS]     (defaults 600 and 500)
# Exit code 0 when no message was lost and memory stayed flat.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ruxo-soak fenrix32 ruxo >/dev/null
QT_QPA_PLATFORM=offscreen exec build/bin/ruxo-soak "${1:-600}" "${2:-500}"
