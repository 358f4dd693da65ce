#!/usr/bin/env bash
# Installs the interop peer's packages, exactly as package-lock.json pins them, into DIR (the
# build tree) beside a copy of peer.mjs. Exit code 77 (the test is skipped) without node or npm.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$1"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node and npm are not installed: the interop test is skipped" >&2
  exit 77
fi
mkdir -p "$dir"
cp "$here/package.json" "$here/package-lock.json" "$here/peer.mjs" "$here/agent_peer.mjs" "$dir/"
if [ -d "$dir/node_modules" ] && cmp -s "$here/package-lock.json" "$dir/node_modules/.package-lock.json.installed"; then
  exit 0
fi
cd "$dir"
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.package-lock.json.installed
