#!/usr/bin/env bash
# Checks that an installation works from a build tree that built only what ./demo.sh runs:
# `cmake --install` must build the rest and install everything, not stop half-way.
# Builds in KESTRO_INSTALL_CHECK_DIR (default build-install), installs as `cmake --install
# build --prefix /usr/local` does, staged under a temporary DESTDIR (the configuration and
# the systemd units go outside the prefix), checks that the files a user looks for are there
# and that the installed programs run from there; the staging folder is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRO_INSTALL_CHECK_DIR:-$root/build-install}"
stage="$(mktemp -d /tmp/kestro-install.XXXXXX)"
trap 'rm -rf "$stage"' EXIT
prefix=/usr/local
unit_dir="$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || echo "$prefix/lib/systemd/system")"

# The same configuration and targets as ./demo.sh.
rm -rf "$build"
KESTRO_BUILD_DIR="$build" KESTRO_TARGETS="kestro kestro-agent readme kestro_help_text" \
  "$root/scripts/build.sh" >/dev/null
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >/dev/null

missing=0
expect() {
  if [ ! -e "$stage/$1" ]; then
    echo "check-install: $1 was not installed" >&2
    missing=1
  fi
}
# The commands users type, and the console with the viewer it runs as `readme` beside it.
for program in kestro kestro-readme kestro-agent kestro-watch kestro-web; do expect "$prefix/bin/$program"; done
for program in kestro readme; do expect "$prefix/lib/kestro/$program"; done
[ ! -e "$stage$prefix/bin/readme" ] || { echo "check-install: bin/readme is installed: a name that clashes" >&2; missing=1; }
expect "$prefix/share/kestro/kestro.txt"
expect "$prefix/share/kestro/examples/kstmenu1.men"
if command -v nasm >/dev/null; then expect "$prefix/share/kestro/dos/KAGENT.COM"; fi
if command -v scdoc >/dev/null; then
  for page in man1/kestro.1 man1/kestro-readme.1 man1/kestro-watch.1 man1/kestro-web.1 man8/kestro-agent.8; do
    expect "$prefix/share/man/$page"
  done
fi
for program in kestro kestro-readme kestro-agent kestro-watch kestro-web; do
  expect "$prefix/share/bash-completion/completions/$program"
done
expect "$prefix/lib/kestro/kestro-sessions.so"
expect "$unit_dir/kestro-agent@.service"
expect "$unit_dir/kestro-agent.service"
expect "$unit_dir/kestro-agent-key@.service"
expect "$unit_dir/kestro-web.service"
expect /etc/kestro/agent.conf
expect /etc/kestro/web.conf
[ "$missing" -eq 0 ] || exit 1

# The units read the configuration where it is installed and run their programs where they are.
for unit in kestro-agent.service kestro-agent@.service kestro-web.service; do
  grep -q '^EnvironmentFile=-\?/etc/kestro/' "$stage$unit_dir/$unit" ||
    { echo "check-install: $unit does not read /etc/kestro" >&2; exit 1; }
  grep -q "^ExecStart=.*$prefix/bin/kestro-" "$stage$unit_dir/$unit" ||
    { echo "check-install: $unit does not run its program from $prefix/bin" >&2; exit 1; }
done
grep -q "^ExecStart=$prefix/bin/kestro-agent " "$stage$unit_dir/kestro-agent-key@.service" ||
  { echo "check-install: kestro-agent-key@.service does not run $prefix/bin/kestro-agent" >&2; exit 1; }

# The installed programs run from there and name themselves; bin/kestro leads to the console
# in its own directory, which it puts first on its commands' PATH.
help="$("$stage$prefix/bin/kestro-agent" --help)"
grep -q "Usage: kestro-agent" <<<"$help" || { echo "check-install: kestro-agent --help" >&2; exit 1; }
[ "$("$stage$prefix/bin/kestro-readme" --version)" = "kestro-readme $(sed -nE 's/^project\(kestro VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")" ] ||
  { # The installed console finds its session module: an identity that is missing is refused as such.
refusal="$(KESTRO_IDENTITY="$stage/no-identity" "$stage$prefix/bin/kestro" </dev/null 2>&1 >/dev/null || true)"
grep -q "no-identity: cannot open it" <<<"$refusal" || { echo "check-install: kestro with KESTRO_IDENTITY: $refusal" >&2; exit 1; }
echo "check-install: kestro-readme --version" >&2; exit 1; }
[ "$(readlink -f "$stage$prefix/bin/kestro")" = "$stage$prefix/lib/kestro/kestro" ] ||
  { echo "check-install: bin/kestro does not lead to lib/kestro/kestro" >&2; exit 1; }
echo "check-install: $(wc -l < "$build/install_manifest.txt") files installed from a partial build into $prefix (staged)"
