#!/usr/bin/env bash
# Builds the Debian packages the way Debian's build machines do (as sbuild and pbuilder do): in
# a clean Debian 12 root made with debootstrap, holding build-essential and nothing else until
# apt installs the build dependencies that debian/control names for that build. Each of
# dpkg-buildpackage -B (architecture-dependent packages), -A (architecture-independent) and -b
# (both) runs in a fresh copy of the root with only the dependencies it asks for, from the source
# package made from this tree (which must hold no build tree: it is checked). Then the
# autopkgtest of debian/tests runs on the packages of the -b build, in another fresh copy.
#
# Everything stays in KESTRO_CLEAN_ROOT_DIR (default build-clean-root/): the root as a tarball
# (made again when it is a week old, or made for another mirror), the downloaded packages
# (shared by the builds), the logs, and the packages built (debs/). Needs root, debootstrap and a
# reachable Debian mirror (KESTRO_DEBIAN_MIRROR, default this machine's); without them it says
# why it skipped and exits 0.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${KESTRO_CLEAN_ROOT_DIR:-$root/build-clean-root}"
suite=bookworm
jobs="$(nproc)"

fail() { echo "check-clean-build: $*" >&2; exit 1; }
skipped() { echo "check-clean-build: SKIPPED: $*"; exit 0; }
say() { echo "check-clean-build: $*"; }

host_mirror() {  # the first mirror this machine's apt takes bookworm from
  sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | grep -v security | head -n 1
}
mirror="${KESTRO_DEBIAN_MIRROR:-$(host_mirror)}"
mirror="${mirror:-http://deb.debian.org/debian}"

[ "$(id -u)" -eq 0 ] || skipped "a clean root needs root (debootstrap, chroot, mounts)"
command -v debootstrap >/dev/null || skipped "debootstrap is not installed"
command -v unshare >/dev/null || skipped "unshare is not installed"
wget -q -T 20 -t 2 -O /dev/null "$mirror/dists/$suite/Release" ||
  skipped "the Debian mirror $mirror cannot be reached"
unshare --mount true 2>/dev/null || skipped "this machine does not allow a private mount namespace (unshare --mount)"

version="$(sed -n '1s/^kestro (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
mkdir -p "$out/apt-archives/partial" "$out/logs"
started=$SECONDS

# Runs a command in the root ROOT with /proc, /dev and the shared package cache mounted; the
# mounts belong to a private mount namespace and go when the command ends.
in_root() {  # in_root ROOT COMMAND...
  local r="$1"; shift
  unshare --mount --propagation private -- /bin/sh -c '
    r="$1" cache="$2"; shift 2
    mount -t proc proc "$r/proc" && mount --bind /dev "$r/dev" &&
      mount --bind "$cache" "$r/var/cache/apt/archives" && exec chroot "$r" "$@"' \
    sh "$r" "$out/apt-archives" "$@"
}

# The base root: debootstrap's buildd variant (build-essential and apt), this machine's apt
# sources, and an unprivileged user to build as.
tarball="$out/$suite-base.tar"
stamp="$out/$suite-base.mirror"
if [ ! -f "$tarball" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$mirror" ] ||
   [ -n "$(find "$tarball" -mtime +6)" ]; then
  say "debootstrap --variant=buildd $suite from $mirror (log in $out/logs/debootstrap.log)"
  base="$out/base"
  rm -rf "$base" "$tarball"
  debootstrap --variant=buildd --cache-dir="$out/apt-archives" "$suite" "$base" "$mirror" \
    >"$out/logs/debootstrap.log" 2>&1 || { tail -n 20 "$out/logs/debootstrap.log" >&2; fail "debootstrap failed"; }
  if [ -f /etc/apt/sources.list.d/debian.sources ] && [ -z "${KESTRO_DEBIAN_MIRROR:-}" ]; then
    cp /etc/apt/sources.list.d/debian.sources "$base/etc/apt/sources.list.d/"
    rm -f "$base/etc/apt/sources.list"
  fi
  chroot "$base" useradd --create-home builder
  chroot "$base" apt-get clean
  tar --numeric-owner -C "$base" -cf "$tarball" .
  rm -rf "$base"
  echo "$mirror" >"$stamp"
fi

# The source package, made from this tree as it is (build trees and all): what an upload carries.
src="$out/source"
rm -rf "$src" && mkdir -p "$src"
(cd "$src" && dpkg-source --build "$root") >"$out/logs/source.log" 2>&1 ||
  { cat "$out/logs/source.log" >&2; fail "dpkg-source --build failed"; }
source_tar="$src/kestro_${version}.tar.xz"
built_trees="$(tar -tJf "$source_tar" | { grep -E '^[^/]+/(build|build-[^/]*|obj-[^/]*)/' || true; } |
  cut -d/ -f2 | sort -u | tr '\n' ' ')"
[ -z "$built_trees" ] || fail "the source package carries build trees: $built_trees"
say "source package: $(du -k "$source_tar" | cut -f1) KB, no build tree in it"

# A fresh root with the source unpacked in /build, owned by the build user.
fresh_root() {  # fresh_root NAME: prints the root's path
  local r="$out/root-$1"
  rm -rf "$r" && mkdir -p "$r"
  tar --numeric-owner -C "$r" -xf "$tarball"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  mkdir -p "$r/build" && cp "$src"/kestro_"$version".* "$r/build/"
  in_root "$r" sh -c "cd /build && dpkg-source --no-check -x kestro_$version.dsc kestro-$version >/dev/null && chown -R builder: /build"
  echo "$r"
}

build() {  # build FLAG APT-BUILD-DEP-OPTION
  local flag="$1" deps="$2" r log="$out/logs/build$1.log"
  r="$(fresh_root "build$flag")"
  if ! { in_root "$r" apt-get update -qq &&
         in_root "$r" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq --no-install-recommends $deps \
           "/build/kestro-$version" &&
         in_root "$r" runuser -u builder -- sh -c \
           "cd /build/kestro-$version && DEB_BUILD_OPTIONS='nocheck parallel=$jobs' dpkg-buildpackage -us -uc $flag"
       } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "dpkg-buildpackage $flag failed in the clean root (log in $log)"
  fi
  say "dpkg-buildpackage $flag in a clean root: $(cd "$r/build" && ls -- *.deb | grep -v dbgsym | tr '\n' ' ')"
}

build -B --arch-only
build -A --indep-only
build -b ""
rm -rf "$out/debs" && mkdir -p "$out/debs"
cp "$out/root-build-b/build/"*.deb "$out/debs/"
rm -rf "$out/root-build-B" "$out/root-build-A"

# The autopkgtest, in a fresh copy of the root (autopkgtest's chroot runner, with /proc and
# /dev mounted in a private mount namespace): apt installs the packages and the tests'
# dependencies there, and the tests run the installed programs.
say "autopkgtest on the packages of the -b build (log in $out/logs/autopkgtest.log)"
test_root="$out/root-autopkgtest"
rm -rf "$test_root" && mkdir -p "$test_root"
tar --numeric-owner -C "$test_root" -xf "$tarball"
cp /etc/resolv.conf "$test_root/etc/resolv.conf"
if ! unshare --mount --propagation private -- /bin/sh -c '
       r="$1" cache="$2"; shift 2
       mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" &&
         mount --bind "$cache" "$r/var/cache/apt/archives" && exec "$@"' \
       sh "$test_root" "$out/apt-archives" \
       autopkgtest --setup-commands="apt-get update -qq" "$out/debs/"*.deb "$src/kestro_$version.dsc" \
         -- chroot "$test_root" >"$out/logs/autopkgtest.log" 2>&1; then
  tail -n 40 "$out/logs/autopkgtest.log" >&2
  fail "the autopkgtest failed (log in $out/logs/autopkgtest.log)"
fi
sed -n '/@@@@ summary$/,/^autopkgtest/p' "$out/logs/autopkgtest.log" | grep -v '^autopkgtest' | sed 's/^/  /'
rm -rf "$out/root-build-b" "$test_root"
say "done in $((SECONDS - started)) s"
