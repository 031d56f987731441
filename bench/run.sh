#!/usr/bin/env bash
# The benchmarks: builds the program in Release (build-bench), the C floor, the start-up floor
# (hello.cc with tarnwick's shared libraries) and the spawn timer, starts the
# stand-in points service on a free loopback port, and runs the cases P1 to P9 and P6B; every case that
# needs a chain starts a fresh anvil for each peer and each round itself. Prints the figures
# beside their goals and, with every case run, writes bench/RESULTS.md.
# Everything started here is stopped on the way out.
#
# Usage: bench/run.sh [--record] [P1 P2 P3 P4 P5 P6 P6B P7 P8 P9]   (no names: all cases, and
#        RESULTS.md is written; --record with names: those cases replace their own rows and
#        samples in it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

[ -d "$root/devnet/node_modules" ] || "$root/scripts/setup.sh"
# The Python floors need python3 (its standard library only), which a fresh system may lack.
if ! command -v python3 >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: python3"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq python3
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" --target tarnwick points_standin devnet_contracts
cc -O2 -Wall -Wextra -o "$build/floor_c" "$root/bench/floor.c"
cc -O2 -Wall -Wextra -o "$build/spawn_time" "$root/bench/spawn_time.c"
# The start-up floor: hello.cc linked with every shared library tarnwick names (and no other),
# each kept even though hello uses none of them, in tarnwick's order: the loader looks symbols up
# library by library in that order, and a sorted list (libc first) made every lookup of a
# libstdc++ symbol walk six libraries instead of three, so the floor came out slower than the
# program it bounds.
needed() { readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'; }
libs=()
for lib in $(needed "$build/tarnwick"); do libs+=("-l:$lib"); done
c++ -O2 -o "$build/hello_same_libs" "$root/bench/hello.cc" -Wl,--no-as-needed "${libs[@]}"
if [ "$(needed "$build/tarnwick")" != "$(needed "$build/hello_same_libs")" ]; then
  echo "hello_same_libs does not need the same libraries as tarnwick" >&2
  exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_standin() {
  local i
  "$build/devnet/points_standin" --host 127.0.0.1 --port 0 >"$scratch/standin.out" 2>&1 &
  pids+=("$!")
  for i in $(seq 200); do
    if grep -q '^PORT ' "$scratch/standin.out"; then
      STANDIN_URL="http://127.0.0.1:$(awk '/^PORT /{print $2; exit}' "$scratch/standin.out")"
      return 0
    fi
    sleep 0.05
  done
  echo "points_standin did not start: $(cat "$scratch/standin.out")" >&2
  return 1
}

start_standin
echo "stand-in $STANDIN_URL"

export BENCH_BINARY="$build/tarnwick"
export BENCH_FLOOR_C="$build/floor_c"
export BENCH_SPAWN_TIME="$build/spawn_time"
export BENCH_HELLO="$build/hello_same_libs"
export BENCH_CAST="$root/devnet/node_modules/.bin/cast"
export BENCH_CONTRACTS="$build/devnet/contracts.json"
export BENCH_STANDIN="$STANDIN_URL"
export BENCH_RESULTS="$root/bench/RESULTS.md"
# The program's working folders go under the scratch folder, which goes at the end. In the
# background so that a TERM to this script stops the bench (and the programs it runs) too.
TMPDIR="$scratch" node "$root/bench/bench.js" "$@" &
pids+=("$!")
wait "$!"
