#!/usr/bin/env bash
# Builds the Debian package from the build tree given, unpacks it into a
# scratch root (no root rights needed) and checks, running the programs from
# there as a user would:
#   - the files land in their places (programs, libraries, data, launcher,
#     icon, manual pages) and the package declares its dependencies;
#   - the installed editor finds its library, language file and help pages
#     under the scratch root, not in the build tree;
#   - it starts offscreen on a demo point and answers on its control socket.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
CPACK=${2:-cpack}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ruxo-install-XXXXXX")
EDITOR_PID=
cleanup() {
  if [ -n "$EDITOR_PID" ]; then kill -TERM "$EDITOR_PID" 2>/dev/null || true; wait "$EDITOR_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$CPACK" --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; fail "cpack did not build the package"; }
DEB=$(find "$WORK/pkg" -maxdepth 1 -name 'ruxo_*.deb' | head -n1)
[ -n "$DEB" ] || fail "no .deb in $WORK/pkg"

# The package's control data.
INFO=$(dpkg-deb -f "$DEB" Package Depends Architecture)
echo "$INFO"
grep -q '^Package: ruxo$' <<<"$INFO" || fail "package name"
grep -q '^Depends:.*libqt6widgets6' <<<"$INFO" || fail "Qt Widgets missing from Depends"
grep -q '^Depends:.*libc6' <<<"$INFO" || fail "libc6 missing from Depends"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
for f in usr/bin/ruxo usr/bin/ruxo-pipe usr/bin/ruxo-prf usr/bin/ruxo-demo usr/bin/fenrix-check \
         usr/lib/ruxo/libfenrix32.so usr/lib/ruxo/libruxotlbr.so usr/share/ruxo/ruxo.lng usr/share/ruxo/help/index.html \
         usr/share/ruxo/rexx/greeting.rex usr/share/applications/ruxo.desktop \
         usr/share/icons/hicolor/scalable/apps/ruxo.svg usr/share/man/man1/ruxo.1.gz \
         usr/share/man/man1/ruxo-pipe.1.gz usr/share/man/man1/ruxo-prf.1.gz; do
  [ -e "$ROOT/$f" ] || fail "$f not installed"
done
# The launcher starts the installed program under its icon's name.
grep -q '^Exec=ruxo$' "$ROOT/usr/share/applications/ruxo.desktop" || fail "desktop Exec"
grep -q '^Icon=ruxo$' "$ROOT/usr/share/applications/ruxo.desktop" || fail "desktop Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ROOT/usr/share/applications/ruxo.desktop"
fi
# The manual pages are readable roff with their name section.
for m in ruxo ruxo-pipe ruxo-prf; do
  gzip -dc "$ROOT/usr/share/man/man1/$m.1.gz" | grep -q '^\.SH NAME' || fail "$m.1 is no manual page"
done

# Where the installed editor finds its files: all under the scratch root.
export QT_QPA_PLATFORM=offscreen
PATHS=$("$ROOT/usr/bin/ruxo" --paths) || { echo "$PATHS" >&2; fail "ruxo --paths reports a missing file"; }
echo "$PATHS"
grep -qx "library:  $ROOT/usr/bin/../lib/ruxo/libfenrix32.so" <<<"$PATHS" || fail "library not found in lib/ruxo"
grep -qx "language: $ROOT/usr/bin/../share/ruxo/ruxo.lng (2.6)" <<<"$PATHS" || fail "language file not found in share/ruxo"
grep -qx "help:     $ROOT/usr/bin/../share/ruxo/help/" <<<"$PATHS" || fail "help pages not found in share/ruxo"
grep -qx "toolbar:  $ROOT/usr/bin/../lib/ruxo/libruxotlbr.so" <<<"$PATHS" || fail "toolbar library not found in lib/ruxo"
"$ROOT/usr/bin/ruxo" --version | grep -qx 'Ruxo/32 2.6' || fail "--version"

# A real start: the installed demo writer, then the editor offscreen in the
# demo directory; once it has loaded its areas it answers on its socket.
"$ROOT/usr/bin/ruxo-demo" "$WORK/demo" >/dev/null || fail "installed ruxo-demo"
mkdir -m 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"
(cd "$WORK/demo" && exec "$ROOT/usr/bin/ruxo") >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
for _ in $(seq 1 600); do
  if "$ROOT/usr/bin/ruxo-pipe" "R *" 2>/dev/null; then
    echo "installed editor is up and took a command"
    exit 0
  fi
  kill -0 "$EDITOR_PID" 2>/dev/null || { cat "$WORK/editor.log" >&2; fail "installed editor ended early"; }
  sleep 0.1
done
cat "$WORK/editor.log" >&2
fail "installed editor did not answer within 60 s"
