#!/usr/bin/env bash
# Checks that an installation works from a build tree that built only what ./demo.sh runs:
# `cmake --install` must build the rest and install everything, not stop half-way.
# Builds in KESTRO_INSTALL_CHECK_DIR (default build-install), installs into a temporary prefix
# and checks that the files a user looks for are there; the prefix is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_INSTALL_CHECK_DIR:-$root/build-install}"
prefix="$(mktemp -d /tmp/kestro-install.XXXXXX)"
trap 'rm -rf "$prefix"' EXIT

# The same configuration and targets as ./demo.sh.
rm -rf "$build"
KESTRO_BUILD_DIR="$build" KESTRO_TARGETS="kestro kestro-agent readme kestro_help_text" \
  "$root/scripts/build.sh" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null

missing=0
expect() {
  if [ ! -e "$prefix/$1" ]; then
    echo "check-install: $1 was not installed" >&2
    missing=1
  fi
}
for program in kestro kestro-agent readme; do expect "bin/$program"; done
expect share/kestro/kestro.txt
expect share/kestro/examples/kstmenu1.men
if command -v nasm >/dev/null; then expect share/kestro/dos/KAGENT.COM; fi
if command -v scdoc >/dev/null; then
  for page in man1/kestro.1 man1/readme.1 man8/kestro-agent.8; do expect "share/man/$page"; done
fi
for program in kestro readme kestro-agent; do expect "share/bash-completion/completions/$program"; done
expect lib/kestro/kestro-sessions.so
expect lib/systemd/system/kestro-agent@.service
expect etc/kestro/agent.conf
[ "$missing" -eq 0 ] || exit 1

# The installed programs run from there and name themselves.
help="$("$prefix/bin/kestro-agent" --help)"
grep -q "Usage: kestro-agent" <<<"$help" || { echo "check-install: kestro-agent --help" >&2; exit 1; }
# The installed console finds its session module: an identity that is missing is refused as such.
refusal="$(KESTRO_IDENTITY="$prefix/no-identity" "$prefix/bin/kestro" </dev/null 2>&1 >/dev/null || true)"
grep -q "no-identity: cannot open it" <<<"$refusal" || { echo "check-install: kestro with KESTRO_IDENTITY: $refusal" >&2; exit 1; }
echo "check-install: $(wc -l < "$build/install_manifest.txt") files installed from a partial build into a fresh prefix"
