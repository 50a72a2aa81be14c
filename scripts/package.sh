#!/usr/bin/env bash
# Builds the Debian package a site installs, from a fresh clone: installs the packages the
# build needs, configures a build folder of its own (build-package; PACKAGE_BUILD_DIR
# overrides it) without tests or benchmarks, builds, packages and runs lintian.
#
#   scripts/package.sh
#   sudo apt install ./build-package/kylmgrassistant_*.deb
#
# The package is built with optimisation and debug information (the configuration every
# test runs against; -O3 trips a false -Wrestrict of GCC 12 under -Werror), hardened as
# Debian builds its packages; CPack strips the binaries it packs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD=${PACKAGE_BUILD_DIR:-build-package}
# Debian's hardening for a program that parses what servers send: checked buffer functions
# and a read-only relocation table resolved at load.
hardening_ld="-Wl,-z,relro,-z,now"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKYL_BUILD_TESTS=OFF \
  -DKYL_BUILD_BENCH=OFF -DKYL_BUILD_FUZZ=OFF -DKYL_SANITIZE=OFF \
  -DCMAKE_C_FLAGS=-D_FORTIFY_SOURCE=2 -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 \
  "-DCMAKE_EXE_LINKER_FLAGS=$hardening_ld" "-DCMAKE_SHARED_LINKER_FLAGS=$hardening_ld" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$hardening_ld" "-DCMAKE_STRIP=$PWD/packaging/strip-for-package"
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/kylmgrassistant_*.deb
cmake --build "$BUILD" --target package
DEB=$(ls "$BUILD"/kylmgrassistant_*.deb)
lintian_status=0
lintian --fail-on error "$DEB" >"$BUILD/lintian.txt" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$BUILD/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || { echo "package: lintian reports errors in $DEB" >&2; exit 1; }
echo "package: $DEB ($(du -k "$DEB" | cut -f1) KiB)"
