#!/usr/bin/env bash
# After the README's package recipe, and with the shared build folder configured for a package
# (no tests, Release), both quick-start commands still do their job: ./scripts/demo.sh opens
# the menu on the local chains, ./scripts/test.sh runs the unit tests, and a test made to fail
# makes ./scripts/test.sh fail. Works on a copy of the tree in a throwaway folder; ccache, where
# installed, keeps the builds cheap after the first time.
#   quick_start_test.sh SOURCE_DIR BUILD_TYPE WERROR   the last two as the calling build has them,
#                                                     so that its ccache entries serve the copy
set -euo pipefail
source_dir=$1 build_type=$2 werror=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-quick-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tarnwick

# The tree without its build folders and rehearsal, as a clone has it (the source may be a copy
# without .git), with devnet/node_modules linked in (mtimes kept, so set-up sees it as current
# and never runs npm).
mkdir -p "$tree"
(cd "$source_dir" && tar --exclude='./build*' --exclude=./demo --exclude=./.git --exclude=./.cache \
  --exclude=./devnet/node_modules -cf - .) | tar -C "$tree" -xpf -
[ -d "$source_dir/devnet/node_modules" ] && ln -s "$source_dir/devnet/node_modules" "$tree/devnet/node_modules"
cd "$tree"

# The inner runs are the plain quick start, never CI's full one.
unset FULL CI
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
if command -v ccache >/dev/null; then
  # The folder's name is new every time: paths are taken relative to it, and debug information
  # may name another folder than the one compiled in (nobody debugs these builds).
  export CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1 CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi
failures=0
check() {  # description, status that must be 0
  if [ "$2" -eq 0 ]; then echo "ok   $1 (${SECONDS} s)"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# The shared folder as the earlier recipe left it: configured for a package.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null

# The README's recipe: the commands of its package block, all but the install.
recipe=$(awk '/^## 软件包/ { section = 1 } section && /^```sh/ { block = 1; next }
              block && /^```/ { exit } block' README.md | grep -v 'apt-get install' | sed 's/ *#.*$//')
[ -n "$recipe" ] || { echo "FAIL no package recipe in README.md"; exit 1; }
echo "--- the README's package recipe:"
printf '%s\n' "$recipe"
status=0
bash -euo pipefail -c "$recipe" >"$work/recipe.log" 2>&1 || status=$?
check "the package recipe makes a .deb" "$((status + $(ls build*/tarnwick_*.deb >/dev/null 2>&1; echo $?)))"
check "the package recipe leaves the build folder alone" \
  "$(grep -q '^TARNWICK_TESTS:BOOL=OFF$' build/CMakeCache.txt; echo $?)"

status=0
# Both scripts get the calling build's options, so that the second finds the folder as the first
# left it and compiles nothing again.
cmake_args=-DTARNWICK_WERROR=$werror
printf '5\n' | BUILD_TYPE=$build_type CMAKE_ARGS=$cmake_args ./scripts/demo.sh >"$work/demo.log" 2>&1 || status=$?
check "./scripts/demo.sh opens the menu and ends with status 0 (status $status)" "$status"
check "./scripts/demo.sh shows the menu" "$(grep -q '请选择功能' "$work/demo.log"; echo $?)"
[ "$status" -eq 0 ] || tail -n 30 "$work/demo.log"

status=0
BUILD_TYPE=$build_type CMAKE_ARGS=$cmake_args ./scripts/test.sh -L unit >"$work/test.log" 2>&1 || status=$?
check "./scripts/test.sh -L unit passes (status $status)" "$status"
[ "$status" -eq 0 ] || tail -n 30 "$work/test.log"

# A unit test made to fail: the next run must build it and say so.
victim=$(ls tests/unit/*_test.cc | head -n1)
printf '\nTEST(QuickStartBreak, Fails) { FAIL() << "made to fail"; }\n' >>"$victim"
status=0
BUILD_TYPE=$build_type CMAKE_ARGS=$cmake_args ./scripts/test.sh -L unit >"$work/broken.log" 2>&1 || status=$?
check "./scripts/test.sh fails when a test fails (status $status)" "$((status == 0))"
check "./scripts/test.sh names the failing test" "$(grep -q 'QuickStartBreak.Fails' "$work/broken.log"; echo $?)"

((failures == 0))
