#!/usr/bin/env bash
# Installs what a job needs: Debian packages (only those missing, without recommended extras)
# and the pinned npm packages of devnet/.
#   ./scripts/setup.sh                  building, and the local rehearsal (./scripts/demo.sh)
#   ./scripts/setup.sh --tests          also the test peers (./scripts/test.sh)
#   ./scripts/setup.sh --tests --fuzz   also the fuzz toolchain and clang-format (FULL=1
#                                       ./scripts/test.sh, CI)
#   ./scripts/setup.sh lintian ...      also these Debian packages (the package check uses this)
#   ./scripts/setup.sh --no-npm ...     Debian packages only: no node, no devnet/node_modules
#                                       (the package check, which runs no local chain)
# tinyproxy and stunnel4, test peers, come from Debian as services; they are left disabled and
# stopped, with or without systemd running, since the tests start their own copies on free ports.
set -euo pipefail
cd "$(dirname "$0")/.."

# Build: compiler, generator, the libraries' headers (OpenSSL's for the key files and the TLS
# relay of the HTTPS tests), and GoogleTest, GoogleMock and
# cpp-httplib, which the build folder's test targets and the stand-in points service need
# (the rehearsal builds in the same folder as the tests). node runs the local chains. dpkg-dev
# and file: cpack's dpkg-shlibdeps finds the package's dependencies with them.
packages=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libsecp256k1-dev libcrypto++-dev libboost-dev libfmt-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev ca-certificates dpkg-dev file)
extra=()
tests="" fuzz="" npm=1
for arg in "$@"; do
  case $arg in
    --tests) tests=1 ;;
    --fuzz) fuzz=1 ;;
    --no-npm) npm="" ;;
    *) extra+=("$arg") ;;
  esac
done
# Test peers: tinyproxy (HTTP proxy), microsocks (SOCKS5 proxy), stunnel4 (TLS in front of a
# tinyproxy: an HTTPS proxy), openssl (a TLS server for the HTTPS cases), systemd-analyze and
# man (the example units are verified, their manual page reference too), zsh (its
# completion script is loaded), python3 (the benchmark's plain client floor) with python3-yaml
# (the Kubernetes example is read back), ccache (the quick-start test builds a copy of the tree).
[ -z "$tests" ] || packages+=(tinyproxy microsocks stunnel4 openssl systemd man-db zsh python3 python3-yaml ccache)
[ -z "$fuzz" ] || packages+=(clang libclang-rt-14-dev clang-format)
packages+=("${extra[@]}")
# npm only when devnet/node_modules is missing or older than its lock file.
npm_ci=""
if [ -n "$npm" ]; then
  if [ ! -x devnet/node_modules/.bin/anvil ] || [ devnet/package-lock.json -nt devnet/node_modules/.package-lock.json ]; then
    npm_ci=1
  fi
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  [ -z "$npm_ci" ] || command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  # Without systemd (a container, a chroot) the maintainer scripts would start the services through
  # invoke-rc.d; a policy-rc.d that refuses every start keeps them stopped during this install.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    own_policy=1
  fi
  # sudo drops most of the environment, so the setting goes through env on its far side.
  echo "installing: ${missing[*]}"
  status=0
  {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
      "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
  } || status=$?
  [ -z "$own_policy" ] || "${as_root[@]}" rm -f "$policy"
  ((status == 0)) || exit "$status"
  # stunnel4 enables stunnel.target, which would start a tunnel for each /etc/stunnel/*.conf (the
  # package ships none); it is disabled all the same, so that a later file starts nothing.
  # Without systemd running (a container, a chroot) the policy above only kept them from
  # starting now: the maintainer scripts still enabled them, and a root booted later would run
  # tinyproxy on 127.0.0.1:8888. systemctl disables a unit offline as well (tinyproxy's SysV
  # links too, through systemd-sysv-install), and an upgrade then keeps it disabled.
  for unit in tinyproxy:tinyproxy.service stunnel4:stunnel.target; do
    package=${unit%%:*} name=${unit#*:}
    [[ " ${missing[*]} " == *" $package "* ]] || continue
    if [ -d /run/systemd/system ]; then
      "${as_root[@]}" systemctl disable --now "$name"
    elif command -v systemctl >/dev/null; then
      "${as_root[@]}" systemctl disable "$name"
    else
      "${as_root[@]}" update-rc.d "$package" disable
    fi
  done
fi

if [ -n "$npm_ci" ]; then
  (cd devnet && npm ci --no-audit --no-fund --loglevel=error)
fi
