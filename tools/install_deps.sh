#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building, testing and
# packaging need and that this machine lacks; does nothing when all are there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev pkg-config python3 mandoc dpkg-dev file binutils gzip
          libmpfr-dev   # the maths tests' high-precision evaluation
          bindfs fuse3  # the file system without unnamed files, for the writer's tests
          nettle-dev      # zuvaimg-batch's SHA-256, for --manifest
          zlib1g-dev  # inflates the library's PNG streams in the tests
          libdeflate-dev  # the PNG benchmark's comparison rows (bench/png_settings.cpp)
          libtiff-dev libimage-exiftool-perl libraw-bin  # readers of the DNG masters, for their tests
)
# The Python module: Python's headers, pybind11, the wheel builders, and what its tests use.
packages+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pil python3-pytest python3-venv
           python3-build python3-setuptools python3-wheel
           python3-flake8 python3-mypy)  # the Python linter; the type check of the stubs
# The Debian packages: dpkg-buildpackage's own needs, chrpath, debhelper with its Python helper, lintian.
packages+=(build-essential chrpath debhelper dh-python lintian)
# The WebAssembly build and its browser test (the `web` workflow). A machine that
# cannot have them still builds and tests the rest, and the web workflow skips.
# npm may come with a nodejs that is not Debian's, so it is looked for as a command.
web_packages=(emscripten nodejs chromium chromium-driver python3-selenium python3-pil)
command -v npm >/dev/null || web_packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
web_missing=()
for p in "${web_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || web_missing+=("$p")
done
# The JavaScript linter, pinned by package-lock.json, from the npm registry (no install scripts).
lint() {
  local root
  root=$(cd "$(dirname "$0")/.." && pwd)
  # node_modules/.installed-lock: the lock file it was installed from.
  if command -v npm >/dev/null && ! cmp -s "$root/package-lock.json" "$root/node_modules/.installed-lock"; then
    (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund --silent &&
      cp package-lock.json node_modules/.installed-lock) || echo "could not install the JavaScript linter" >&2
  fi
}
# The cross builds (the aarch64 and s390x workflows). A machine that cannot have
# them builds and tests the rest, and CI skips those two workflows.
"$(dirname "$0")/install_cross.sh" ||
  echo "*** could not set up the cross builds: the aarch64 and s390x workflows will be skipped ***" >&2
if [ ${#missing[@]} -eq 0 ] && [ ${#web_missing[@]} -eq 0 ]; then lint; exit 0; fi
echo "installing: ${missing[*]} ${web_missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo apt-get update -qq
if [ ${#missing[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#web_missing[@]} -ne 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${web_missing[@]}" ||
    echo "could not install ${web_missing[*]}: the web workflow will be skipped" >&2
fi
lint
