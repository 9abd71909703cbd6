#!/usr/bin/env bash
# Installs what is missing, builds MyHoravel and starts it from the build folder, its files beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMYH_BUILD_TESTS=OFF
cmake --build build --target myhoravel
exec build/myhoravel "$@"
