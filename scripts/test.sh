#!/usr/bin/env bash
# Fresh machine: install packages, build everything, run every test with CTest, then build
# the Debian package and check it unpacked (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" "$@" || status=$?
# The Debian package from this build, unpacked into a scratch root and run from there
# (TEST_PACKAGE=0 skips it).
if [ "${TEST_PACKAGE:-1}" = 0 ]; then exit "$status"; fi
rm -f "$BUILD"/kylmgrassistant_*.deb
if cmake --build "$BUILD" --target package >"$BUILD/package.log" 2>&1; then
  scripts/check-package.sh "$BUILD" || status=$?
else
  tail -n 30 "$BUILD/package.log" >&2
  echo "test: the package did not build" >&2
  status=1
fi
exit "$status"
