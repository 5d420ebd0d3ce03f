#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building, testing and
# packaging need and that this machine lacks; does nothing when all are there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev pkg-config python3 mandoc dpkg-dev file binutils gzip
          build-essential debhelper lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
