#!/usr/bin/env bash
# Builds the Debian package build/package/ondivar_<version>_<arch>.deb: installs what is
# missing, makes a release build (with debug information, stripped in the package)
# without tests or benchmarks, using Debian's hardening flags, and runs cpack.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

build=build/package
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDIVAR_TESTS=OFF -DONDIVAR_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/ondivar_*.deb
(cd "$build" && cpack -G DEB)

deb=$(ls "$build"/ondivar_*.deb)
echo "Package: $deb"
echo "Install it with: sudo apt install ./$deb"
