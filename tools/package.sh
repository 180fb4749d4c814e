#!/usr/bin/env bash
# Builds Gainbird's Debian package the way Debian builds its own: in a build folder of its own that holds the
# programs only (no tests, no benchmarks), compiled and linked with the hardening flags of dpkg-buildflags
# (fortified functions, stack protector, relro, bindnow, PIE), stripped as dh_strip does. Leaves
# gainbird_VERSION_ARCH.deb in the build folder and prints its path.
#
#   bash tools/package.sh [BUILD_DIR]        (default build/package)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/package}")
cd "$root"

# hardening=+all adds bindnow to Debian's defaults; -ffile-prefix-map keeps the source folder out of the binaries.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAINBIRD_TESTS=OFF -DGAINBIRD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DCMAKE_STRIP="$root/packaging/debian/strip.sh" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)"
rm -f "$build"/gainbird_*.deb
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
ls "$build"/gainbird_*.deb
