#!/usr/bin/env bash
# Fuzzes menu loading for a bounded time (FUZZ_SECONDS, default 60): scripts/fuzz.sh for its one
# target, menu_loader_fuzz, which says where the inputs it finds are kept.
set -euo pipefail
exec bash "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fuzz.sh" menu_loader_fuzz
