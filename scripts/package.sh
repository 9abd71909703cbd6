#!/usr/bin/env bash
# Builds the Debian package in build-pkg/ and shows what it holds.
#   scripts/package.sh
# Install the result with: sudo apt install ./build-pkg/myhoravel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package
# Debian's hardening flags (stack protector, fortified functions, read-only relocations), as for any package.
cmake -S . -B build-pkg -G Ninja -DMYH_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build build-pkg --target myhoravel -j2
(cd build-pkg && cpack -G DEB)

deb=$(ls -t build-pkg/myhoravel_*.deb | head -n1)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "Built $deb"
