#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need.
# Does nothing when they are all present.
set -euo pipefail
# python3 runs the layer check; clang (with its sanitizer runtimes in
# libclang-rt-dev) builds the ThreadSanitizer and fuzzing runs; binutils
# (readelf, nm) inspects the library in its tests; llvm gives the sanitizer
# reports their symbols; dpkg-dev (dpkg-shlibdeps) lets CPack work out the
# Debian package's dependencies in the install test; the JAM tests run
# crashmail (tossing) and jamnntpd (serving a base over NNTP) as they are.
PACKAGES=(build-essential binutils cmake ninja-build pkg-config python3 dpkg-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          qt6-base-dev libgl-dev fonts-dejavu-core
          clang libclang-rt-dev llvm
          regina-rexx libregina3-dev
          crashmail jamnntpd poppler-utils)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
