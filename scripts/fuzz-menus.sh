#!/usr/bin/env bash
# Fuzzes menu loading for a bounded time: builds the libFuzzer target with clang++,
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs it from the seed menus in
# menus/fuzz/corpus. FUZZ_SECONDS sets the time (default 60); KESTRO_FUZZ_BUILD_DIR the build
# directory (default build-fuzz). Exits non-zero on a crash, a leak or a hang.
#
# What the run finds stays in the build directory, so that a failure can be replayed:
#   BUILD/fuzz/corpus      the inputs the run found interesting (kept from run to run)
#   BUILD/fuzz/artifacts   crash-*, leak-*, timeout-* inputs; replay one with
#                          BUILD/bin/menu_loader_fuzz BUILD/fuzz/artifacts/FILE
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKESTRO_FUZZ=ON -DKESTRO_SANITIZE=ON \
  -DKESTRO_TESTS=OFF -DKESTRO_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target menu_loader_fuzz

corpus="$build/fuzz/corpus"
artifacts="$build/fuzz/artifacts"
mkdir -p "$corpus" "$artifacts"
status=0
(
  # libFuzzer writes its own crash-* files in the current directory before -artifact_prefix
  # applies to some of them (fork mode, -minimize_crash): keep those in the artifact folder too.
  cd "$artifacts"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bin/menu_loader_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/menus/fuzz/corpus"
) || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz-menus: the fuzzer failed (exit $status); its inputs are kept in $artifacts:" >&2
  ls -l "$artifacts" >&2
fi
exit "$status"
