#!/usr/bin/env bash
# Fuzzes every parser that meets the network or a file, each for a bounded time: builds the
# libFuzzer targets with clang++, AddressSanitizer and UndefinedBehaviorSanitizer, and runs each
# from its seed corpus. Exits non-zero on a crash, a leak or a hang.
#   scripts/fuzz.sh                  every target, each for its time below
#   scripts/fuzz.sh request_fuzz     only the targets named
# FUZZ_SECONDS sets every target's time; KESTRO_FUZZ_BUILD_DIR the build directory (default
# build-fuzz).
#
# What a run finds stays in the build directory, so that a failure can be replayed:
#   BUILD/fuzz/TARGET/corpus     the inputs the runs found interesting (kept from run to run)
#   BUILD/fuzz/TARGET/artifacts  crash-*, leak-*, timeout-* inputs; replay one with
#                                BUILD/bin/TARGET BUILD/fuzz/TARGET/artifacts/FILE
# A crash found is fixed and its input kept in the target's seed corpus.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_FUZZ_BUILD_DIR:-$root/build-fuzz}"

# target, seed corpus, seconds, longest input
table=(
  "menu_loader_fuzz menus/fuzz/corpus 60 16384"
  "request_fuzz agent/fuzz/corpus/request 25 1500"
  "reply_fuzz station/fuzz/corpus/reply 25 1500"
  "screen_file_fuzz agent/fuzz/corpus/screen_file 25 65536"
  "psf_font_fuzz watch/pictures/fuzz/corpus/psf_font 25 40000"
  "key_files_fuzz auth/fuzz/corpus/key_files 20 8192"
)

wanted=("$@")
chosen=()
for row in "${table[@]}"; do
  read -r target _ <<<"$row"
  if [ ${#wanted[@]} -eq 0 ] || printf '%s\n' "${wanted[@]}" | grep -qx "$target"; then chosen+=("$row"); fi
done
if [ ${#chosen[@]} -eq 0 ]; then
  echo "fuzz: no such target: ${wanted[*]}" >&2
  exit 2
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DKESTRO_FUZZ=ON -DKESTRO_SANITIZE=ON \
  -DKESTRO_TESTS=OFF -DKESTRO_BENCH=OFF >/dev/null
targets=()
for row in "${chosen[@]}"; do read -r target _ <<<"$row"; targets+=("$target"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

failed=0
for row in "${chosen[@]}"; do
  read -r target seeds seconds longest <<<"$row"
  seconds="${FUZZ_SECONDS:-$seconds}"
  corpus="$build/fuzz/$target/corpus"
  artifacts="$build/fuzz/$target/artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds} s"
  status=0
  (
    # libFuzzer writes some crash-* files in the current directory before -artifact_prefix
    # applies (fork mode, -minimize_crash): keep those in the artifact folder too.
    cd "$artifacts"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/bin/$target" -max_total_time="$seconds" -max_len="$longest" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/$seeds"
  ) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target failed (exit $status); its inputs are kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
    failed=1
  fi
done
exit "$failed"
