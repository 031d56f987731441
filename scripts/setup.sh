#!/usr/bin/env bash
# Installs what the build, the tests and the rehearsal need: Debian packages (only those
# missing) and the pinned npm packages of devnet/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev nlohmann-json3-dev libsecp256k1-dev
  libcrypto++-dev libboost-dev libfmt-dev libgtest-dev libcpp-httplib-dev tinyproxy openssl ca-certificates
  clang libclang-rt-14-dev)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

if [ ! -x devnet/node_modules/.bin/anvil ] || [ devnet/package-lock.json -nt devnet/node_modules/.package-lock.json ]; then
  (cd devnet && npm ci --no-audit --no-fund --loglevel=error)
fi
