#!/usr/bin/env bash
# Sets up the cross builds of the aarch64 and s390x presets: Debian's cross
# compilers and qemu-user, the kernel's handlers that run the targets' programs
# under it, and each target's libraries unpacked from Debian's packages into
# /opt/zuvaimg-cross/<triplet>. Leaves /opt/zuvaimg-cross/ready when all is there.
set -euo pipefail
root=/opt/zuvaimg-cross
# Debian architecture, GNU triplet, qemu's name.
targets=(arm64:aarch64-linux-gnu:aarch64 s390x:s390x-linux-gnu:s390x)
# What the programs and the tests link, and what those need at run time.
libs=(libc6 libgcc-s1 libstdc++6 zlib1g zlib1g-dev libpng16-16 libpng-dev libdeflate0 libdeflate-dev
      libmpfr6 libmpfr-dev libgmp10 libgmp-dev libnettle8 libhogweed6 nettle-dev)
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
$sudo rm -f "$root/ready"

packages=(qemu-user-static binfmt-support)
for t in "${targets[@]}"; do
  IFS=: read -r _ triplet _ <<<"$t"
  packages+=("g++-$triplet")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}" >&2
  $sudo apt-get update -qq
  updated=1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A test starts the programs it checks as the kernel would; the kernel hands a
# target's program to qemu, which finds the target's root in QEMU_LD_PREFIX.
[ -e /proc/sys/fs/binfmt_misc/register ] || $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
for t in "${targets[@]}"; do
  IFS=: read -r _ _ qemu <<<"$t"
  grep -qx enabled "/proc/sys/fs/binfmt_misc/qemu-$qemu" 2>/dev/null || $sudo update-binfmts --enable "qemu-$qemu"
done

# The targets' libraries, unpacked rather than installed: installed through
# multiarch they would have to be the very versions of the machine's own.
for t in "${targets[@]}"; do
  IFS=: read -r arch triplet _ <<<"$t"
  dir=$root/$triplet
  [ "$(cat "$dir/.packages" 2>/dev/null)" = "${libs[*]}" ] && continue
  echo "unpacking the $arch libraries into $dir" >&2
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
    updated=
  fi
  if [ -z "$updated" ]; then
    $sudo apt-get update -qq
    updated=1
  fi
  work=$(mktemp -d)
  chmod a+rwx "$work"  # apt-get download writes as its own user
  (cd "$work" && apt-get download -qq "${libs[@]/%/:$arch}")
  $sudo rm -rf "$dir.new"
  $sudo mkdir -p "$dir.new"
  for deb in "$work"/*.deb; do $sudo dpkg-deb -x "$deb" "$dir.new"; done
  rm -rf "$work"
  # Links to absolute paths (libz.so) are made to point into the root.
  find "$dir.new" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    $sudo ln -sfn "$dir$(readlink "$link")" "$link"
  done
  echo "${libs[*]}" | $sudo tee "$dir.new/.packages" >/dev/null
  $sudo rm -rf "$dir"
  $sudo mv "$dir.new" "$dir"
done
$sudo touch "$root/ready"
