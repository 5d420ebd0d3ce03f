#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage in a scratch copy of the tree
# and lints them; as root, also installs them, develops the samples with the
# installed programs, builds a program against libzuvaimg-dev, imports the Python
# module, purges them and checks that nothing they installed is left.
#
# Usage: tools/check_debian.sh [BUILD]   (BUILD: a build folder of the tree, whose
# bin/zuvaimg the installed programs must agree with; build/ci by default).
# KEEP_SCRATCH=1 keeps the scratch folder with the packages and the logs.
#
# The package build runs without its tests (nocheck): the tree's whole test
# suite has already passed in BUILD, and the packaged programs, built with
# Debian's flags, are held here to that build's bytes on the samples, with and
# without the AVX2 kernels. dpkg-buildpackage without nocheck runs the whole
# suite, as a Debian build does.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build/ci}")
reference=$build/bin/zuvaimg
if [ ! -x "$reference" ]; then
  echo "check_debian: no $reference; build the tree first (cmake --workflow --preset test)" >&2
  exit 2
fi

say() { echo "check_debian: [${SECONDS}s] $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}

mapfile -t packages < <(sed -n 's/^Package: *//p' "$root/debian/control")
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(zuvaimg VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "${version%-*}" == "$project_version" ] ||
  fail "debian/changelog is at $version, the project at $project_version: add a changelog entry (dch -v $project_version)"
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zuvaimg-debian.XXXXXX")
installed=()
cleanup() {
  if [ ${#installed[@]} -gt 0 ]; then
    say "purging after a failure: ${installed[*]}"
    dpkg --purge "${installed[@]}" >/dev/null || true
  fi
  if [ -n "${KEEP_SCRATCH:-}" ]; then say "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

# The scratch copy: what git tracks or would track, or the whole tree without
# its build folders when it is no git checkout.
source_copy=$scratch/zuvaimg-$version
mkdir "$source_copy"
in_git=0
git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=1
if [ $in_git -eq 1 ]; then
  tree_before=$(git -C "$root" status --porcelain --ignored)
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -e "$root/$f" ] || [ -L "$root/$f" ]; then printf '%s\0' "$f"; fi
    done |
    tar -C "$root" --null -T - -cf - | tar -C "$source_copy" -xf -
else
  tar -C "$root" --exclude=./build --exclude='./obj-*' -cf - . | tar -C "$source_copy" -xf -
fi

say "building ${packages[*]} $version ($jobs jobs)"
if ! (cd "$source_copy" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b -Pnocheck) \
  >"$scratch/build.log" 2>&1; then
  tail -n 60 "$scratch/build.log" >&2
  fail "dpkg-buildpackage"
fi
debs=()
for p in "${packages[@]}"; do
  deb=$scratch/${p}_${version}_${arch}.deb
  [ -f "$deb" ] || fail "no $deb"
  debs+=("$deb")
done

# Each package's documentation folder holds the README and NEWS beside its copyright.
for i in "${!packages[@]}"; do
  listing=$(dpkg-deb -c "${debs[$i]}")
  for doc in README.md NEWS copyright; do
    grep -Eq "\./usr/share/doc/${packages[$i]}/$doc(\.gz)?\$" <<<"$listing" ||
      fail "${packages[$i]} has no /usr/share/doc/${packages[$i]}/$doc"
  done
done

say "lintian"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$scratch/zuvaimg_${version}_${arch}.changes" ||
  fail "lintian reports errors or warnings"

if [ "$(id -u)" -ne 0 ]; then
  say "not root: the packages are built and lint clean; installing, running and purging them is skipped"
  exit 0
fi

for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ]; then
    fail "$p is already on this machine ($status); purge it first: dpkg --purge ${packages[*]}"
  fi
done

say "installing"
installed=("${packages[@]}")
dpkg -i "${debs[@]}" >"$scratch/install.log" 2>&1 || {
  cat "$scratch/install.log" >&2
  fail "dpkg -i"
}
in_loader_cache() { ldconfig -p | grep -c "libzuvaimg\.so\.1 " >/dev/null; }
in_loader_cache || fail "libzuvaimg.so.1 is not in the loader's cache after installing"

say "developing the samples with the installed programs"
for scalar in 0 1; do
  ZUVA_FORCE_SCALAR=$scalar cmake -DEXE=/usr/bin/zuvaimg -DBATCH=/usr/bin/zuvaimg-batch -DWORK="$scratch/samples$scalar" \
    -DREFERENCE="$reference" -DSAMPLES="$root/samples" -P "$root/tests/install/run_samples.cmake" ||
    fail "the installed programs' pictures (ZUVA_FORCE_SCALAR=$scalar)"
done
exits_1() {
  local status=0
  "$@" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status, not 1: $*"
}
exits_1 /usr/bin/zuvaimg "$scratch/photo.bmp" "$root/samples/photo_vga.raw" 0 0 0 1
exits_1 "$reference" "$scratch/photo.expected.bmp" "$root/samples/photo_vga.raw" 0 0 0 1
cmp -s "$scratch/photo.bmp" "$scratch/photo.expected.bmp" || fail "photo_vga.bmp differs from the build tree's"

say "building a program against libzuvaimg-dev"
generator="Unix Makefiles"
command -v ninja >/dev/null && generator=Ninja
for mode in find_package pkg-config; do
  cmake -DMODE=$mode -DSTAGE=/usr -DLIBDIR="lib/$multiarch" -DPRIVATE_LIBDIR="lib/$multiarch/zuvaimg" \
    -DSOURCE="$root/tests/consumer" -DBINARY="$scratch/consumer_$mode" -DGENERATOR="$generator" -DCXX=c++ \
    -DSAMPLES="$root/samples" -DREFERENCE="$reference" -P "$root/tests/install/consumer.cmake" \
    >"$scratch/consumer_$mode.log" 2>&1 || {
    cat "$scratch/consumer_$mode.log" >&2
    fail "a program built with $mode against the installed library"
  }
done

if [[ " ${packages[*]} " == *" python3-zuvaimg "* ]]; then
  say "developing the samples with the installed Python module"
  exits_1 "$reference" "$scratch/library.expected.bmp" "$root/samples/chart_library.raw" 125952 1 0 0
  # -I: neither the working folder nor the user's site folder, only the system's.
  (cd "$scratch" && /usr/bin/python3 -I - "$version" "$root/samples" <<'EOF'
import sys
import zuvaimg

version, samples = sys.argv[1:]
assert zuvaimg.__file__.startswith("/usr/lib/python3/dist-packages/"), zuvaimg.__file__
assert zuvaimg.__version__ == version, zuvaimg.__version__
for raw, expected in (("photo_vga.raw", "photo.expected.bmp"), ("chart_library.raw", "library.expected.bmp")):
    got = zuvaimg.encode_bmp(zuvaimg.develop_file(f"{samples}/{raw}"))
    if got != open(expected, "rb").read():
        sys.exit(f"{raw}: the module's picture differs from the build tree's zuvaimg")
EOF
  ) || fail "the installed Python module"
fi

say "purging"
for p in "${packages[@]}"; do
  dpkg -L "$p" >"$scratch/files.$p"
done
dpkg --purge "${packages[@]}" >"$scratch/purge.log" 2>&1 || {
  cat "$scratch/purge.log" >&2
  fail "dpkg --purge"
}
installed=()
left=()
while IFS= read -r path; do
  [ "$path" != /. ] || continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder others' packages share, like /usr/bin, stays.
  if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done < <(cat "$scratch"/files.*)
[ ${#left[@]} -eq 0 ] || fail "left behind after purging: ${left[*]}"
for p in "${packages[@]}"; do
  if dpkg-query -W "$p" >/dev/null 2>&1; then fail "dpkg still knows $p after purging"; fi
  if compgen -G "/var/lib/dpkg/info/$p.*" >/dev/null || compgen -G "/var/lib/dpkg/info/$p:*" >/dev/null; then
    fail "dpkg's files of $p left after purging"
  fi
done
if in_loader_cache; then fail "libzuvaimg.so.1 still in the loader's cache after purging"; fi

if [ $in_git -eq 1 ]; then
  [ "$(git -C "$root" status --porcelain --ignored)" == "$tree_before" ] || fail "the source tree changed"
fi
say "ok: built, lint clean, installed, developed the samples as $build does, purged without a trace"
