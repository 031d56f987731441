#!/usr/bin/env bash
# Builds the .deb, checks it with lintian, installs it on a fresh minimal Debian 12 (bookworm)
# root made with debootstrap, and runs the installed program there: choice 5 with the example
# settings must say goodbye and end with status 0, the banner must name the installed guide, a
# folder without settings must end with status 1, and both manual pages must read whole.
#   ./scripts/package_check.sh          build, check, remove the root folder
#   FRESH=1 ./scripts/package_check.sh  instead, a new user's first day: copy this working tree
#                                       into the fresh root as a clone brings it and run
#                                       ./scripts/test.sh there as an ordinary user with sudo,
#                                       timing set-up, build and tests; then check that the
#                                       set-up left no service of its own enabled
#   KEEP=1 ./scripts/package_check.sh   leave the root folder (build-pkg/bookworm-root) behind
#   ROOT=/some/dir ...                  put the root folder elsewhere (it is wiped first)
# The bookworm base is cached as build-pkg/debootstrap-bookworm-minbase.tgz, so a second run
# downloads only what the package pulls in. Delete that file to fetch a new base.
# Nothing but Debian's repositories is reached, except that in FRESH mode the root's set-up runs
# `npm ci` against the npm registry, as it does after a clone. COPY_NODE_MODULES=1 copies this
# tree's devnet/node_modules in instead (where the registry cannot be reached).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

stage() { printf '\n=== %s ===\n' "$*"; }
fail() { printf 'package_check: %s\n' "$*" >&2; exit 1; }

build=$repo/build-pkg
deb_name=tarnwick_2.0-1_amd64.deb
root=$(realpath -m "${ROOT:-$build/bookworm-root}")
[ "$root" != / ] || fail "ROOT must not be /"
tarball=$build/debootstrap-bookworm-minbase.tgz

# Every mount point at or below $1, deepest first (octal escapes in /proc/mounts decoded).
mounts_under() {
  awk -v dir="$1" '{ p = $2; gsub(/\\040/, " ", p)
                     if (p == dir || index(p, dir "/") == 1) print length(p) "\t" p }' /proc/mounts |
    sort -rn | cut -f2-
}

# Unmounts whatever is mounted inside the root, then removes it; never follows a mount out of it.
remove_root() {
  local dir=$1 point
  [ -e "$dir" ] || return 0
  while IFS= read -r point; do
    [ -n "$point" ] && { $sudo umount "$point" 2>/dev/null || $sudo umount -l "$point" || true; }
  done < <(mounts_under "$dir")
  [ -z "$(mounts_under "$dir")" ] || fail "still mounted below $dir; not removing it"
  $sudo rm -rf --one-file-system "$dir"
}

cleanup() {
  local status=$?
  local point
  while IFS= read -r point; do
    [ -n "$point" ] && { $sudo umount "$point" 2>/dev/null || $sudo umount -l "$point" || true; }
  done < <(mounts_under "$root")
  [ -n "${tarball_work:-}" ] && remove_root "$tarball_work"
  if [ "${KEEP:-}" = 1 ]; then
    [ -e "$root" ] && echo "root folder kept: $root"
  else
    remove_root "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fresh=${FRESH:-}
stage "tools"
if [ -n "$fresh" ]; then
  command -v debootstrap >/dev/null || ./scripts/setup.sh --no-npm debootstrap
else
  ./scripts/setup.sh --no-npm debootstrap lintian
fi

if [ -z "$fresh" ]; then
  stage "build the package"
  cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF >/dev/null
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(./scripts/build_jobs.sh)} cmake --build build-pkg
  (cd build-pkg && cpack)
  [ -f "$build/$deb_name" ] || fail "cpack made no $build/$deb_name"

  stage "lintian"
  # Errors fail the check; warnings and notes are shown.
  lintian --display-level '>=info' --fail-on error "$build/$deb_name" ||
    fail "lintian found errors in $deb_name"
fi

stage "debootstrap"

# The host's active apt sources: the one-line list and the deb822 files (apt ignores other names).
host_sources=()
[ -s /etc/apt/sources.list ] && host_sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && host_sources+=("$file")
done
((${#host_sources[@]})) || fail "no apt sources on this machine"

# URIs of enabled "deb" entries of one sources file, with the suites each one serves.
source_entries() {
  case $1 in
    *.sources)
      awk 'function flush() { if (deb && enabled) for (i = 1; i <= nu; i++) print uri[i] "\t" suites
                              deb = 0; enabled = 1; nu = 0; suites = "" }
           BEGIN { enabled = 1 }
           /^[[:space:]]*#/ { next }
           /^[[:space:]]*$/ { flush(); next }
           /^[[:space:]]/ { if (key == "uris:") for (i = 1; i <= NF; i++) uri[++nu] = $i
                            if (key == "suites:") suites = suites " " $0
                            next }
           { key = tolower($1) }
           tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
           tolower($1) == "enabled:" { enabled = (tolower($2) != "no") }
           tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uri[++nu] = $i }
           tolower($1) == "suites:" { $1 = ""; suites = $0 }
           END { flush() }' "$1" ;;
    *)
      awk '$1 == "deb" { line = $0; sub(/\[[^]]*\]/, "", line); split(line, f)
                         print f[2] "\t " f[3] }' "$1" ;;
  esac
}

# The mirror debootstrap uses: the host's first source that serves the plain bookworm suite.
mirror=""
for file in "${host_sources[@]}"; do
  mirror=$(source_entries "$file" | awk -F'\t' '(" " $2 " ") ~ / bookworm / { print $1; exit }')
  [ -n "$mirror" ] && break
done
[ -n "$mirror" ] || fail "no source for bookworm in ${host_sources[*]}"
echo "mirror: $mirror (from $file)"

# Only Debian's own repositories go into the root: the network reaches nothing else, and a
# third-party source without its key would make apt-get update fail there.
root_sources=()
for file in "${host_sources[@]}"; do
  foreign=$(source_entries "$file" | cut -f1 |
    awk -v mirror="$mirror" '{ host = $0; sub(/^[a-z+]+:\/\//, "", host); sub(/\/.*/, "", host)
                               m = mirror; sub(/^[a-z+]+:\/\//, "", m); sub(/\/.*/, "", m)
                               if (host != m && host !~ /(^|\.)debian\.org$/) print $0 }')
  if [ -n "$foreign" ]; then
    echo "not copied into the root (not a Debian repository): $file"
  elif [ -n "$(source_entries "$file")" ]; then
    root_sources+=("$file")
  fi
done

remove_root "$root"
mkdir -p "$build"
if [ ! -s "$tarball" ]; then
  echo "fetching the bookworm minbase packages once into $tarball"
  tarball_work=$(mktemp -d "$build/debootstrap-work.XXXXXX")
  $sudo debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$tarball_work" "$mirror" ||
    fail "debootstrap could not fetch bookworm from $mirror"
  mv "$tarball.part" "$tarball"
  remove_root "$tarball_work"
  tarball_work=""
fi
$sudo debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" ||
  fail "debootstrap could not build the root from $tarball"

stage "apt sources in the root"
$sudo rm -f "$root/etc/apt/sources.list"
$sudo rm -f "$root"/etc/apt/sources.list.d/*
for file in "${root_sources[@]}"; do
  $sudo cp "$file" "$root$file"
  # A source signed by a key file the base does not carry gets the host's copy of it.
  while IFS= read -r key; do
    if [ -f "$key" ] && [ ! -e "$root$key" ]; then
      $sudo mkdir -p "$root$(dirname "$key")"
      $sudo cp "$key" "$root$key"
    fi
  done < <(grep -ohE '(Signed-By:|signed-by=)[[:space:]]*/[^] ,]+' "$file" | sed -E 's/^[^/]*//')
done
echo "apt sources in the root: ${root_sources[*]}"
$sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
if ! mountpoint -q "$root/proc"; then
  $sudo mount -t proc proc "$root/proc" || echo "could not mount /proc in the root; going on without"
fi
# apt keeps its terminal log through a pseudo-terminal; without one it says so in an error line.
if [ -d /dev/pts ] && ! mountpoint -q "$root/dev/pts"; then
  $sudo mkdir -p "$root/dev/pts"
  $sudo mount --bind /dev/pts "$root/dev/pts" || echo "could not mount /dev/pts in the root; going on without"
fi

in_root() {
  $sudo chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}

# A new user's first day: sudo (as on a desktop install), an account of their own, this
# working tree copied in as a clone would bring it, then ./scripts/test.sh, which installs what
# it needs, builds and runs the whole suite. CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL
# pass through.
fresh_machine_test() {
  local user=newuser home=/home/newuser started setup_s test_s status=0
  stage "fresh machine: sudo and a user account"
  started=$SECONDS
  in_root apt-get install -y --no-install-recommends sudo
  in_root useradd --create-home --shell /bin/bash "$user"
  printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$user" | $sudo tee "$root/etc/sudoers.d/$user" >/dev/null
  $sudo chmod 0440 "$root/etc/sudoers.d/$user"
  # Devices for the pseudo-terminals of the e2e tests; /dev/shm for the tmpfs cases.
  if [ -d /dev/shm ] && ! mountpoint -q "$root/dev/shm"; then
    $sudo mkdir -p "$root/dev/shm"
    $sudo mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" || echo "no /dev/shm in the root"
  fi

  stage "fresh machine: copy the working tree"
  local files
  files=$(mktemp)
  git ls-files -co --exclude-standard -z >"$files"
  if [ "${COPY_NODE_MODULES:-}" = 1 ]; then
    [ -d devnet/node_modules ] || fail "COPY_NODE_MODULES=1, but there is no devnet/node_modules here"
    find devnet/node_modules -print0 >>"$files"
    echo "devnet/node_modules copied in: the root's set-up runs no npm ci"
  else
    echo "devnet/node_modules not copied: the root's set-up runs npm ci, as after a clone"
  fi
  $sudo mkdir -p "$root$home/tarnwick"
  tar --null --no-recursion -T "$files" -cf - | $sudo tar -C "$root$home/tarnwick" -xpf -
  rm -f "$files"
  in_root chown -R "$user:$user" "$home/tarnwick"
  # Behind a proxy that intercepts TLS, npm trusts the proxy's CA only when told of it, as the
  # README says: this machine's NODE_EXTRA_CA_CERTS file goes into the root, named the same way.
  local node_ca=()
  if [ -z "${COPY_NODE_MODULES:-}" ] && [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
    $sudo mkdir -p "$root/etc/ssl"
    $sudo cp "$NODE_EXTRA_CA_CERTS" "$root/etc/ssl/node-extra-ca.pem"
    node_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/node-extra-ca.pem)
    echo "npm in the root trusts this machine's NODE_EXTRA_CA_CERTS ($NODE_EXTRA_CA_CERTS)"
  fi
  setup_s=$((SECONDS - started))
  # shellcheck disable=SC2016  # the format is dpkg-query's, not the shell's
  local before
  before=$(in_root dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')

  stage "fresh machine: ./scripts/test.sh as $user"
  started=$SECONDS
  local log=$build/fresh-test.log stages=$build/fresh-test.stages
  : >"$log"
  rm -f "$stages"
  # Each line of the output is shown and kept, and the second at which the build and the tests
  # began is noted.
  $sudo chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} "${node_ca[@]}" \
    /usr/bin/setpriv --reuid="$(in_root id -u "$user")" --regid="$(in_root id -g "$user")" --init-groups \
    /usr/bin/env HOME="$home" USER="$user" \
    /bin/bash -c "cd $home/tarnwick && ./scripts/test.sh" 2>&1 |
    while IFS= read -r line; do
      printf '%s\n' "$line"
      printf '%s\n' "$line" >>"$log"
      case $line in
        "=== build and test ===") echo "build $SECONDS" >>"$stages" ;;
        "Test project "*) echo "tests $SECONDS" >>"$stages" ;;
      esac
    done || status=${PIPESTATUS[0]}
  test_s=$((SECONDS - started))
  # shellcheck disable=SC2016  # the format is dpkg-query's, not the shell's
  local after
  after=$(in_root dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed')
  local build_at tests_at
  build_at=$(awk '$1 == "build" { print $2; exit }' "$stages" 2>/dev/null || true)
  tests_at=$(awk '$1 == "tests" { print $2; exit }' "$stages" 2>/dev/null || true)
  rm -f "$stages"
  echo "packages in the root: $before before ./scripts/test.sh, $after after ($((after - before)) installed by it)"
  echo "fresh machine: sudo and the copy ${setup_s} s; ./scripts/test.sh ${test_s} s; exit status $status"
  if [ -n "$build_at" ] && [ -n "$tests_at" ]; then
    echo "  of which: set-up (Debian packages, npm ci) $((build_at - started)) s," \
      "build $((tests_at - build_at)) s, tests $((started + test_s - tests_at)) s"
  fi
  # The slow quick-start test's share, the count, and the tests that did not run (the cases that
  # mount a tmpfs need root).
  grep -E 'Test +#[0-9]+: script_quick_start_test ' "$log" | sed -E 's/^ *[0-9]+\/[0-9]+ +/  /; s/ \.{3,} */ /' || true
  grep -E '^[0-9]+% tests passed' "$log" | sed 's/^/  /' || true
  sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' "$log" | grep -E '^[[:space:]]' | sed 's/^[[:space:]]*/  not run: /' || true
  echo "full output: $log"
  ((status == 0)) || fail "./scripts/test.sh failed on the fresh root (status $status)"

  stage "fresh machine: no test peer left enabled"
  # The set-up keeps tinyproxy and stunnel from starting during the install; a root booted
  # later must not start them either: no systemd link, no SysV start link.
  local enabled
  enabled=$(cd "$root" && find etc/systemd/system etc/rc?.d \( -name 'tinyproxy*' -o -name 'stunnel*' \
    -o -name 'S??tinyproxy' -o -name 'S??stunnel4' \) 2>/dev/null | sort)
  if [ -n "$enabled" ]; then
    printf '%s\n' "$enabled"
    fail "the set-up left test peers enabled in the root (above)"
  fi
  echo "ok   neither tinyproxy nor stunnel is enabled (no systemd link, no SysV start link)"
  echo
  echo "fresh-machine check passed: ./scripts/test.sh is green on a fresh bookworm"
  exit 0
}
in_root apt-get update

if [ -n "$fresh" ]; then
  fresh_machine_test  # ends the script
fi

stage "install $deb_name in the root"
$sudo cp "$build/$deb_name" "$root/tmp/$deb_name"
in_root apt-get install -y "/tmp/$deb_name"
# shellcheck disable=SC2016  # the format is dpkg-query's, not the shell's
in_root dpkg-query -W -f='${Package} ${Version}\n' tarnwick libcurl4 libfmt9
# The dependencies come from dpkg-shlibdeps: the C library and the C++ runtime among them.
depends=$(dpkg-deb -f "$build/$deb_name" Depends)
echo "Depends: $depends"
for package in libc6 libstdc++6 libcurl4; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "the package does not depend on $package"
done

stage "libraries of the installed program"
if in_root ldd /usr/bin/tarnwick | grep 'not found'; then
  fail "the installed program misses a library"
fi
# libcurl is found by its name, whether the program links it or opens it at the first request.
in_root ldconfig -p | grep -F 'libcurl.so.4 ' || fail "libcurl.so.4 is not installed in the root"

stage "run the installed program"
failures=0
check() {  # description, condition status
  if [ "$2" -eq 0 ]; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
# Whether file $1 ends with the bytes $2.
ends_with() {
  local size
  size=$(printf '%s' "$2" | wc -c)
  [ "$(tail -c "$size" "$1" | od -An -tx1)" = "$(printf '%s' "$2" | od -An -tx1)" ]
}
# 0 when the command given succeeds, 1 otherwise: a condition's result for check.
holds() { if "$@"; then echo 0; else echo 1; fi; }
for file in /usr/share/man/man1/tarnwick.1.gz /usr/share/doc/tarnwick/copyright \
  /usr/share/man/zh_CN/man1/tarnwick.1.gz \
  /usr/share/doc/tarnwick/changelog.Debian.gz /usr/share/doc/tarnwick/README.md \
  /usr/share/doc/tarnwick/config.example.json /usr/share/doc/tarnwick/examples/tarnwick-checkin.service \
  /usr/share/doc/tarnwick/examples/tarnwick-checkin.timer /usr/share/doc/tarnwick/examples/logrotate \
  /usr/share/doc/tarnwick/examples/tarnwick@.service /usr/share/doc/tarnwick/examples/tarnwick@.timer \
  /usr/share/doc/tarnwick/examples/tarnwick-shards.yaml \
  /usr/share/bash-completion/completions/tarnwick /usr/share/zsh/vendor-completions/_tarnwick; do
  check "$file is installed" "$(holds in_root test -s "$file")"
done
out=$(mktemp)
in_root sh -c 'rm -rf /root/run && mkdir -p /root/run/config &&
               cp /usr/share/doc/tarnwick/config.example.json /root/run/config/config.json'

status=0
in_root sh -c 'cd /root/run && printf "5\n" | tarnwick' >"$out" || status=$?
printf "%s\n" "--- printf '5\\n' | tarnwick (example settings), exit status $status:"
cat "$out"
echo "--- last bytes:"
tail -c 48 "$out" | od -An -c
check "choice 5 ends with status 0" "$(holds [ "$status" -eq 0 ])"
check "the banner names the installed guide" "$(holds grep -qF ' /usr/share/doc/tarnwick/README.md ' "$out")"
check "choice 5 output ends with 再见！👋, a reset sequence and a line end" \
  "$(holds ends_with "$out" $'再见！👋\e[0m\n')"

status=0
in_root sh -c 'rm -rf /root/empty && mkdir /root/empty && cd /root/empty && printf "" | tarnwick' \
  >"$out" || status=$?
echo "--- printf '' | tarnwick (no settings), exit status $status:"
cat "$out"
check "no settings ends with status 1" "$(holds [ "$status" -eq 1 ])"
check "no settings writes the missing-settings line" \
  "$(holds ends_with "$out" $'缺少配置文件 config/config.json，请先创建并填写必需字段。\e[0m\n')"
check "no settings writes nothing else" "$(holds [ "$(wc -l <"$out")" -eq 1 ])"

status=0
in_root sh -c 'cd /root/empty && tarnwick check' >"$out" || status=$?
echo "--- tarnwick check (no settings), exit status $status:"
cat "$out"
check "a command without settings ends with status 1" "$(holds [ "$status" -eq 1 ])"
check "a command without settings names the path, -C and the installed example" \
  "$(holds grep -qF '查找的是 /root/empty/config/config.json；用 -C DIR 可在另一个目录中运行。示例配置: /usr/share/doc/tarnwick/config.example.json' "$out")"

stage "the manual pages"
in_root apt-get install -y --no-install-recommends man-db >/dev/null
# English in any locale, the C locale of env -i included: the page is ASCII.
in_root env -i PATH=/usr/bin:/bin MANWIDTH=80 man tarnwick >"$out" 2>&1 || true
sed -n 1,12p "$out"
check "man tarnwick reads in the C locale" "$(holds grep -Eq 'tarnwick +- +work +many +EVM +wallets' "$out")"
# The summary line's sense, which a page quoting the Chinese text lost in this locale.
check "the English page keeps its summary line" "$(holds grep -Eq '"done: n succeeded, +m failed"' "$out")"
in_root env MANWIDTH=80 man -L zh_CN -E UTF-8 tarnwick >"$out" 2>&1 || true
sed -n 1,12p "$out"
check "the Chinese page is under zh_CN" "$(holds grep -q '让一批 EVM 钱包参与 Sova 测试网积分活动' "$out")"
check "the Chinese page formats without a warning" \
  "$(holds [ -z "$(in_root env MANWIDTH=80 man --warnings -L zh_CN -E UTF-8 tarnwick 2>&1 >/dev/null)" ])"
# A package user has no source tree: neither page nor the installed guide may send them to one
# (its example file, its build folder, a program run from there) or to an editor the system may
# not have. Lines are joined first, so a phrase broken across two is still found.
source_words='源码|源代码|构建目录|build folder|source tree|/path/to|build/tarnwick|config/config\.example\.json|EDITOR|nano'
for doc in /usr/share/man/man1/tarnwick.1.gz /usr/share/man/zh_CN/man1/tarnwick.1.gz /usr/share/doc/tarnwick/README.md; do
  found=$(in_root sh -c "case $doc in *.gz) zcat $doc ;; *) cat $doc ;; esac" | tr '\n' ' ' |
    grep -oE ".{0,30}($source_words).{0,30}" || true)
  [ -z "$found" ] || printf '%s\n' "$found"
  check "$doc names no source tree and no particular editor" "$(holds [ -z "$found" ])"
done

# Choice 4 makes one wallet and checks it in. Every request goes through libcurl, and nothing
# listens on port 1: the line for a refused connection, a kind only libcurl's result gives,
# shows that the library loaded and ran.
in_root sh -c 'rm -rf /root/curl && mkdir -p /root/curl/config &&
               sed "s#\"api_base\": *\"[^\"]*\"#\"api_base\": \"http://localhost:1/api\"#" \
                 /usr/share/doc/tarnwick/config.example.json >/root/curl/config/config.json'
status=0
in_root sh -c 'cd /root/curl && printf "4\n1\nn\n" | tarnwick' >"$out" || status=$?
printf '%s\n' "--- printf '4\\n1\\nn\\n' | tarnwick (points service on a closed port), exit status $status:"
sed -n '/正在创建/,$p' "$out"
check "the check-in of a new wallet ends with status 0" "$(holds [ "$status" -eq 0 ])"
check "the check-in reaches libcurl (a refused connection, no load failure)" \
  "$(holds grep -q "打卡失败: 无法连接 localhost:1" "$out")"
rm -f "$out"

((failures == 0)) || fail "$failures check(s) failed"
echo
echo "package check passed: $deb_name installs and runs on a fresh bookworm"
