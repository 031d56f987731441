#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./scripts/test.sh              the whole suite
#   ./scripts/test.sh -L unit      further arguments go to ctest (first stage only); with just
#                                  these two, only the unit test programs are built
#   FULL=1 ./scripts/test.sh       also the format check, the fuzz targets and the whole suite
#                                  under ASan+UBSan but the quick-start test, which builds a
#                                  plain copy of the tree to try the scripts and so has nothing
#                                  for the sanitizers to see (CI always runs these)
# The build folder is configured with the options the tests need every time, whatever its
# cache held before (a folder configured without tests would leave old test binaries to run).
#   BUILD_DIR=... (default build), BUILD_TYPE=... (default RelWithDebInfo), CMAKE_ARGS=...
#   CMAKE_BUILD_PARALLEL_LEVEL=N, CTEST_PARALLEL_LEVEL=N: compile jobs, tests at once
set -euo pipefail
cd "$(dirname "$0")/.."
full=${FULL:-}
[ -n "${CI:-}" ] && full=1
if [ -n "$full" ]; then ./scripts/setup.sh --tests --fuzz; else ./scripts/setup.sh --tests; fi

jobs=$(./scripts/build_jobs.sh)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
# ctest's own variable, as ctest reads it, sets how many tests run at once on a shared machine.
jobs=${CTEST_PARALLEL_LEVEL:-$jobs}
werror=OFF
[ -n "${CI:-}" ] && werror=ON

stage() { printf '\n=== %s ===\n' "$*"; }

# ccache, where installed, makes the second and later builds cheap; nothing depends on it. The
# sloppiness lets it cache files compiled with a precompiled header.
launcher=
if command -v ccache >/dev/null; then
  launcher=ccache
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  # Without the folder in the hash, another copy of the tree (a worktree, the quick-start test's
  # throwaway copy) hits the same entries; its debug information may then name that folder.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

if [ -n "$full" ]; then
  stage "format (clang-format, the repository's .clang-format)"
  # Every C and C++ file the repository holds, as clang-format would write it.
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files '*.cc' '*.h' '*.c')
  else
    mapfile -t sources < <(find src tests devnet fuzz bench -name '*.cc' -o -name '*.h' -o -name '*.c')
  fi
  clang-format --dry-run --Werror "${sources[@]}"
  echo "${#sources[@]} files formatted as .clang-format says"
fi

stage "build and test"
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DTARNWICK_TESTS=ON -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DTARNWICK_WERROR=$werror -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher ${CMAKE_ARGS:-} >/dev/null
# The unit tests alone need none of the peers' programs nor the other tests' (and build on a
# machine without them); anything else builds everything.
targets=()
[ "$*" = "-L unit" ] && targets=(--target unit_tests)
cmake --build "$build" "${targets[@]}"
# A folder that holds no tests (a wrong configuration) must not pass as green.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" "$@"

if [ -n "$full" ]; then
  stage "fuzz targets (libFuzzer, ASan+UBSan), ${FUZZ_SECONDS:-30} s each"
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
    -DTARNWICK_WERROR=$werror -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher \
    -DTARNWICK_FUZZ_SECONDS="${FUZZ_SECONDS:-30}" >/dev/null
  cmake --build build-fuzz --target fuzz_targets
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz

  stage "whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DTARNWICK_SANITIZE=ON -DTARNWICK_TESTS=ON -DTARNWICK_WERROR=$werror \
    -DCMAKE_CXX_COMPILER_LAUNCHER=$launcher >/dev/null
  cmake --build build-asan
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^script_quick_start_test$'
fi
