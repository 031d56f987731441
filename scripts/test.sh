#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./scripts/test.sh            all tests
#   ./scripts/test.sh -L unit    any further arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

build=${BUILD_DIR:-build}
werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B "$build" -G Ninja -DTARNWICK_WERROR=$werror ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
jobs=$(nproc)
((jobs > 8)) && jobs=8
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
