#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the rehearsal need: Debian packages
# (only those missing, without recommended extras) and the pinned npm packages of devnet/.
#   ./scripts/setup.sh                  everything the build and the tests use
#   ./scripts/setup.sh lintian ...      also these Debian packages (the package check uses this)
set -euo pipefail
cd "$(dirname "$0")/.."

# Build: compiler, generator, and the libraries' headers (OpenSSL's for the key files). Tests:
# GoogleTest and GoogleMock (the component tests include gmock), cpp-httplib, tinyproxy and
# microsocks (real HTTP and SOCKS5 proxies), openssl (a TLS server for the HTTPS cases, and the
# test CA's certificates) and libssl-dev (also the TLS relay of the HTTPS runs), node for the local
# chains and the stand-in services. Fuzzing: clang and its runtime. Benchmarks: python3 for the
# plain client floor.
packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev nlohmann-json3-dev
  libsecp256k1-dev libcrypto++-dev libboost-dev libfmt-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev tinyproxy microsocks openssl ca-certificates clang libclang-rt-14-dev python3 "$@")
# npm only when devnet/node_modules is missing or older than its lock file.
npm_ci=""
if [ ! -x devnet/node_modules/.bin/anvil ] || [ devnet/package-lock.json -nt devnet/node_modules/.package-lock.json ]; then
  npm_ci=1
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs)
[ -z "$npm_ci" ] || command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  # sudo drops most of the environment, so the setting goes through env on its far side.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  [ "$(id -u)" -eq 0 ] || as_root=(sudo "${as_root[@]}")
  echo "installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -n "$npm_ci" ]; then
  (cd devnet && npm ci --no-audit --no-fund --loglevel=error)
fi
