#!/usr/bin/env bash
# Builds the Debian package in build-pkg/ and shows what it holds.
#   scripts/package.sh
# Install the result with: sudo apt install ./build-pkg/myhoravel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests  # dpkg-dev for dpkg-shlibdeps
cmake -S . -B build-pkg -G Ninja -DMYH_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build build-pkg --target myhoravel -j2
(cd build-pkg && cpack -G DEB)

deb=$(ls -t build-pkg/myhoravel_*.deb | head -n1)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "Built $deb"
