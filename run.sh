#!/usr/bin/env bash
# Builds Ruxo/32 if needed and starts it in the current directory. With no
# setup here (no RUXO.INI), it starts on the bundled demo point instead.
set -euo pipefail
SRC="$(cd "$(dirname "$0")" && pwd)"
"$SRC/scripts/install-deps.sh"
cmake -S "$SRC" -B "$SRC/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$SRC/build" -j"$(nproc)"
if [ ! -f RUXO.INI ] && [ ! -f ruxo.ini ]; then
  DEMO="${XDG_DATA_HOME:-$HOME/.local/share}/ruxo/demo"
  "$SRC/build/bin/ruxo-demo" "$DEMO"
  cd "$DEMO"
fi
exec "$SRC/build/bin/ruxo" "$@"
