#!/usr/bin/env bash
# The local rehearsal: installs what is missing, builds, starts two local chains (a Sepolia
# and a Sova stand-in) with the test contracts and the stand-in points service, writes a
# settings file and two funded development keys into demo/, and opens the menu there.
# Everything it started is stopped when the program ends, Ctrl+C or not.
#   ./scripts/demo.sh            BUILD_DIR=... picks another build folder (default: build);
#                                BUILD_TYPE=... and CMAKE_ARGS=... as for ./scripts/test.sh
# The folder is configured as ./scripts/test.sh configures it (tests on, the same build type),
# whatever its cache held, so the two scripts share one build and neither finds targets missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/setup.sh

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(./scripts/build_jobs.sh)}
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DTARNWICK_TESTS=ON -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  ${CMAKE_ARGS:-} >/dev/null
# Only what the rehearsal runs; ./scripts/test.sh builds the rest.
cmake --build "$build" --target tarnwick points_standin devnet_contracts
build=$(cd "$build" && pwd)

work=$root/demo
logs=$work/logs
mkdir -p "$work/config" "$logs"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each service gets a session of its own, so the Ctrl+C that the program takes (it ends a
# check-in loop and returns to the menu) does not reach the chains behind it.
start() {
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 </dev/null &
  pids+=($!)
}

# Waits for `pattern` in `log` and prints the last port number of the matching line.
port_from() {
  local log=$1 pattern=$2 line
  for _ in $(seq 300); do
    if line=$(grep -m1 -E "$pattern" "$log" 2>/dev/null); then
      grep -oE '[0-9]+' <<<"$line" | tail -n1
      return 0
    fi
    sleep 0.1
  done
  echo "demo: no '$pattern' in $log:" >&2
  tail -n 20 "$log" >&2
  return 1
}

anvil=devnet/node_modules/.bin/anvil
mnemonic="test test test test test test test test test test test junk"
start "$logs/sepolia.log" "$anvil" --host 127.0.0.1 --port 0 --chain-id 11155111 --mnemonic "$mnemonic"
start "$logs/sova.log" "$anvil" --host 127.0.0.1 --port 0 --chain-id 120893 --mnemonic "$mnemonic"
start "$logs/points.log" "$build/devnet/points_standin" --port 0
sepolia_rpc="http://127.0.0.1:$(port_from "$logs/sepolia.log" '^Listening on ')"
sova_rpc="http://127.0.0.1:$(port_from "$logs/sova.log" '^Listening on ')"
api_base="http://127.0.0.1:$(port_from "$logs/points.log" '^PORT [0-9]+')"

contracts=$build/devnet/contracts.json
deployed_json() { node devnet/deploy.js "$1" "$contracts" "$2" | tail -n1; }
sepolia_contracts=$(deployed_json "$sepolia_rpc" '{"portal":{}}')
sova_contracts=$(deployed_json "$sova_rpc" '{"wbtc":{"decimals":8},"vault":{"token":"wbtc","accepted":7}}')

# The settings document, written with node so that every value is quoted as JSON wants.
SEPOLIA_RPC=$sepolia_rpc SOVA_RPC=$sova_rpc API_BASE=$api_base \
  SEPOLIA_CONTRACTS=$sepolia_contracts SOVA_CONTRACTS=$sova_contracts node -e '
const e = process.env;
const sepolia = JSON.parse(e.SEPOLIA_CONTRACTS), sova = JSON.parse(e.SOVA_CONTRACTS);
const config = {
  api_base: e.API_BASE,
  networks: {
    sepolia: { rpc: e.SEPOLIA_RPC, bridge: sepolia.portal },
    sova: { rpc: e.SOVA_RPC, wbtc: sova.wbtc, deposit: sova.vault },
  },
  runtime: {
    request_timeout_s: 30,
    delay_between_txs_ms: { min: 500, max: 1500 },
    delay_between_wallets_ms: { min: 1000, max: 2000 },
    delay_info_ms: 500,
    delay_checkin_ms: 500,
    auto_run_interval_hours: 0.01,
    min_deposit_wbtc: 0.0001,
    ip_echo_url: e.API_BASE + "/health?format=json",
  },
  files: { accounts: "accounts.txt", proxy: "proxy.txt" },
};
process.stdout.write(JSON.stringify(config, null, 2) + "\n");
' >"$work/config/config.json"

# anvil's development accounts 1 and 2 (public test keys, 10000 ETH each on both chains).
umask 077
printf '%s\n' \
  0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d \
  0x5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a >"$work/accounts.txt"
chmod 600 "$work/accounts.txt"

echo "demo: Sepolia $sepolia_rpc, Sova $sova_rpc, points service $api_base; logs in demo/logs"
cd "$work"
# The program takes Ctrl+C itself; the script only goes on to stop the services afterwards.
trap ':' INT
status=0
"$build/tarnwick" || status=$?
exit "$status"
