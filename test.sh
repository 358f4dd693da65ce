#!/usr/bin/env bash
# Installs what is missing, builds Kestro and runs every test: the suite, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, a short bounded fuzzing run of each parser, and an
# installation from a partial build (what ./demo.sh leaves), and the Debian packages built,
# checked by lintian, installed, tried and purged again, then built again in a clean Debian 12
# root (where the machine allows one) and tested there as installed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc)"
ctest_jobs=$(( jobs > 8 ? 8 : jobs ))

bash "$root/scripts/install-deps.sh"

echo "== build and test"
KESTRO_BUILD_DIR="$root/build" bash "$root/scripts/build.sh" -DKESTRO_TESTS=ON -DKESTRO_BENCH=ON -DKESTRO_SANITIZE=OFF
ctest --test-dir "$root/build" --output-on-failure -j"$ctest_jobs"

echo "== build and test with sanitizers"
KESTRO_BUILD_DIR="$root/build-asan" bash "$root/scripts/build.sh" -DKESTRO_TESTS=ON -DKESTRO_SANITIZE=ON -DKESTRO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$ctest_jobs"

# Always run, through bash: a lost run bit must not turn into a silent skip.
echo "== fuzz every parser that meets the network or a file (the menu loader included)"
bash "$root/scripts/fuzz.sh"

echo "== install from the build ./demo.sh makes"
bash "$root/scripts/check-install.sh"

echo "== Debian packages: build, lintian, install, check, purge"
bash "$root/scripts/check-packages.sh"

echo "== Debian packages: -B, -A and -b in a clean Debian 12 root, and their autopkgtest"
bash "$root/scripts/check-clean-build.sh"

echo "== all tests passed"
