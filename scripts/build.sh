#!/usr/bin/env bash
# Configures and builds Kestro into a build directory (default: build/). Arguments go to CMake's
# configure step; KESTRO_TARGETS, when set, names the targets to build (default: all).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" "$@" >/dev/null
targets=()
for target in ${KESTRO_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
