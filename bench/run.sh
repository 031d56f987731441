#!/usr/bin/env bash
# The benchmarks: builds the program in Release, starts its local peers (two anvil chains with
# chain id 11155111, one mining at once and one every second, and the stand-in points service)
# on free loopback ports, runs the cases P1 to P5, prints medians and ratios side by side and
# writes bench/RESULTS.md. Everything started here is stopped on the way out.
#
# Usage: bench/run.sh [P1 P2 P3 P4 P5]   (no names: all cases, and RESULTS.md is written)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
bin="$root/devnet/node_modules/.bin"

[ -d "$root/devnet/node_modules" ] || "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target tarnwick points_standin devnet_contracts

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

free_port() {
  node -e 'const s = require("net").createServer(); s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'
}

# start_anvil NAME [ANVIL_ARGS...]: sets ${NAME}_URL. A port found free can be taken before
# anvil binds it; then anvil ends at once and another port is tried.
start_anvil() {
  local name=$1 attempt port pid i
  shift
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    "$bin/anvil" --host 127.0.0.1 --port "$port" --chain-id 11155111 --silent "$@" >"$scratch/$name.log" 2>&1 &
    pid=$!
    for i in $(seq 200); do
      if curl -sf -m 1 -H 'content-type: application/json' \
        --data '{"jsonrpc":"2.0","id":1,"method":"eth_chainId","params":[]}' "http://127.0.0.1:$port" >/dev/null; then
        pids+=("$pid")
        printf -v "${name}_URL" 'http://127.0.0.1:%s' "$port"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "anvil ($name) did not start: $(tail -5 "$scratch/$name.log")" >&2
  return 1
}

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

deploy_portal() {
  node "$root/devnet/deploy.js" "$1" "$build/devnet/contracts.json" '{"portal":{}}' |
    node -e 'let t = ""; process.stdin.on("data", (c) => (t += c)).on("end", () => console.log(JSON.parse(t).portal));'
}

start_anvil AUTOMINE
start_anvil BLOCKTIME --block-time 1
start_standin
echo "peers: anvil $AUTOMINE_URL (automine), anvil $BLOCKTIME_URL (1 s blocks), stand-in $STANDIN_URL"

export BENCH_BINARY="$build/tarnwick"
export BENCH_CAST="$bin/cast"
export BENCH_RPC="$AUTOMINE_URL"
export BENCH_PORTAL
BENCH_PORTAL=$(deploy_portal "$AUTOMINE_URL")
export BENCH_BLOCK_RPC="$BLOCKTIME_URL"
export BENCH_BLOCK_PORTAL
BENCH_BLOCK_PORTAL=$(deploy_portal "$BLOCKTIME_URL")
export BENCH_STANDIN="$STANDIN_URL"
export BENCH_RESULTS="$root/bench/RESULTS.md"
# The program's working folders go under the scratch folder, which goes at the end. In the
# background so that a TERM to this script stops the bench (and the programs it runs) too.
TMPDIR="$scratch" node "$root/bench/bench.js" "$@" &
pids+=("$!")
wait "$!"
