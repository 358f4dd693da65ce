#!/usr/bin/env bash
# Builds the Debian packages the Debian way (dpkg-buildpackage -us -uc -b) from a clean copy of
# the tree, runs lintian on them, installs them with apt, checks the installed programs, manual
# pages and systemd units, enables an agent instance as the README does, and purges them again,
# leaving the machine as it was.
# Installing needs root (without it, the packages are built and checked by lintian only). The packages and logs stay in KESTRO_DEB_DIR (default
# build-deb). Prints what it could not check and why.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${KESTRO_DEB_DIR:-$root/build-deb}"
version="$(sed -n '1s/^kestro (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
project_version="$(sed -nE 's/^project\(kestro VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")"
packages=(kestro kestro-agent kestro-dos)

fail() { echo "check-packages: $*" >&2; exit 1; }
skipped() { echo "check-packages: SKIPPED: $*"; }
[ "$version" = "$project_version" ] ||
  fail "debian/changelog is at $version, the project at $project_version: add a changelog entry"

bash "$root/scripts/check-readme-install.sh" "$root" >/dev/null ||
  fail "$(bash "$root/scripts/check-readme-install.sh" "$root")"

# A clean tree: the files git knows (and new ones it does not ignore), nothing built.
rm -rf "$out"
src="$out/kestro-$version"
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$src"

echo "check-packages: dpkg-buildpackage -us -uc -b (log in $out/build.log)"
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
     >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  fail "the package build failed"
fi
changes="$out/kestro_${version}_$(dpkg --print-architecture).changes"
for package in "${packages[@]}"; do
  ls "$out/${package}_${version}_"*.deb >/dev/null || fail "no $package package was built"
done

echo "check-packages: lintian"
lintian --fail-on error,warning --pedantic --display-info "$changes" | tee "$out/lintian.log" ||
  fail "lintian reports errors or warnings (above)"

# Install, with apt as a user would; whatever this adds is purged at the end.
if [ "$(id -u)" -ne 0 ]; then
  skipped "installing the packages: that needs root"
  exit 0
fi
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    skipped "installing the packages: $package is installed on this machine already, and stays as it is"
    exit 0
  fi
done
debs=("$out/kestro_${version}_"*.deb "$out/kestro-agent_${version}_"*.deb "$out/kestro-dos_${version}_all.deb")
# What installing adds, as apt plans it: these (and only these, whatever else the machine
# does meanwhile) are purged at the end.
mapfile -t added < <(cd "$out" && apt-get -s -o Debug::NoLocking=1 install --no-install-recommends "${debs[@]}" 2>/dev/null |
  sed -n 's/^Inst \([^ ]*\) .*/\1/p')
[ ${#added[@]} -ge ${#packages[@]} ] || fail "apt plans to install only: ${added[*]}"
purge() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y -qq "${added[@]}" >"$out/purge.log" 2>&1 ||
    { cat "$out/purge.log" >&2; return 1; }
  rm -f "$old_instance"
}
trap purge EXIT
# An instance enabled under the name 1.0.0 gave it (kestro-agent@tty3), as upgrading from it
# finds: installing moves it to the name it has now.
old_instance=/etc/systemd/system/multi-user.target.wants/kestro-agent@tty3.service
mkdir -p "${old_instance%/*}"
ln -s /lib/systemd/system/kestro-agent@.service "$old_instance"
(cd "$out" && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends \
   "${debs[@]}") >"$out/install.log" 2>&1 || { cat "$out/install.log" >&2; fail "apt could not install the packages"; }
echo "check-packages: installed ${packages[*]}"
[ ! -e "$old_instance" ] && [ -L "${old_instance%/*}/kestro-agent@3.service" ] ||
  fail "installing did not move the enabled kestro-agent@tty3 to kestro-agent@3"
echo "check-packages: the enabled kestro-agent@tty3 (1.0.0's name) is kestro-agent@3 after installing"

# The programs, from where the packages put them.
help="$(/usr/bin/kestro-agent --help)"
grep -q "^Usage: kestro-agent" <<<"$help" || fail "the installed kestro-agent --help: $help"
echo "check-packages: the installed kestro-agent --help prints its usage"
for program in kestro kestro-readme; do
  [ "$(/usr/bin/$program --version)" = "$program $project_version" ] || fail "the installed $program --version"
done
for file in /usr/share/kestro/kestro.txt /usr/share/kestro/examples/kstmenu1.men /usr/share/kestro/dos/KAGENT.COM \
            /usr/lib/kestro/kestro /usr/lib/kestro/readme /usr/bin/kestro-watch \
            /usr/share/bash-completion/completions/kestro-agent /etc/kestro/agent.conf; do
  [ -f "$file" ] || fail "$file is not installed"
done
# The console's viewer is its own, beside it, not a command of the system's.
[ ! -e /usr/bin/readme ] || fail "/usr/bin/readme is installed: a generic name that clashes"
[ "$(readlink -f /usr/bin/kestro)" = /usr/lib/kestro/kestro ] || fail "/usr/bin/kestro does not lead to /usr/lib/kestro/kestro"
# The agent serves the screen the service's configuration names, and stops cleanly on SIGTERM.
# shellcheck disable=SC1091
. /etc/kestro/agent.conf
# shellcheck disable=SC2086
/usr/bin/kestro-agent --port 0 $KESTRO_AGENT_ARGS >"$out/agent.log" 2>&1 &
agent=$!
for _ in $(seq 50); do grep -q '^\[00000000\]' "$out/agent.log" && break; sleep 0.1; done
grep -q '^\[00000000\]' "$out/agent.log" || { kill "$agent"; cat "$out/agent.log" >&2; fail "the agent of agent.conf did not start"; }
kill -TERM "$agent"
wait "$agent" || fail "kestro-agent did not end with status 0 on SIGTERM"

# Every manual page formats without a warning.
mapfile -t pages < <(dpkg -L "${packages[@]}" | grep -E '^/usr/share/man/man[0-9]/.*\.gz$')
[ ${#pages[@]} -ge 3 ] || fail "only ${#pages[@]} manual pages are installed"
for page in "${pages[@]}"; do
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
  text="$(MANWIDTH=80 man -l "$page" 2>/dev/null)"
  grep -q "^NAME" <<<"$text" || fail "man -l $page shows no NAME section"
done
echo "check-packages: man -l formats ${#pages[@]} pages: ${pages[*]##*/}"

# The units verify offline (systemd-analyze needs no running systemd), as a template instance too.
units=(/lib/systemd/system/kestro-agent.service)
instance_dir="$(mktemp -d)"
cp /lib/systemd/system/kestro-agent@.service "$instance_dir/kestro-agent@2.service"
cp /lib/systemd/system/kestro-agent-key@.service "$instance_dir/kestro-agent-key@kestro-agent-tty2.service"
units+=("$instance_dir/kestro-agent@2.service" "$instance_dir/kestro-agent-key@kestro-agent-tty2.service")
verify="$(systemd-analyze verify "${units[@]}" 2>&1)" || { rm -rf "$instance_dir"; fail "systemd-analyze verify: $verify"; }
rm -rf "$instance_dir"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "check-packages: systemd-analyze verify: kestro-agent.service, kestro-agent@2.service, kestro-agent-key@kestro-agent-tty2.service"
if find /etc/systemd/system -path '*.wants/kestro-agent*' ! -name kestro-agent@3.service | grep -q .; then
  fail "a kestro-agent unit was enabled by installing"
fi
if [ "$(systemctl is-system-running 2>/dev/null || true)" = running ] || [ "$(systemctl is-system-running 2>/dev/null || true)" = degraded ]; then
  systemctl start kestro-agent.service
  systemctl is-active --quiet kestro-agent.service || fail "kestro-agent.service did not start"
  systemctl stop kestro-agent.service
  [ "$(systemctl show -p Result --value kestro-agent.service)" = success ] || fail "kestro-agent.service did not stop cleanly"
  echo "check-packages: kestro-agent.service started and stopped under systemd"
else
  skipped "starting the services: systemd is not running on this machine (a container)"
fi

# The README's step for the second virtual console (enabling works without a running systemd;
# --now is left out), which the purge must undo.
echo 'KESTRO_AGENT_OPTIONS="--address 0.0.0.0 --allow 192.168.1.5"' >/etc/kestro/tty2.conf
systemctl enable kestro-agent@2 >/dev/null 2>&1 || fail "systemctl enable kestro-agent@2 failed"
links() { find /etc/systemd/system -lname '*/kestro-agent*' 2>/dev/null; }
[ -L /etc/systemd/system/multi-user.target.wants/kestro-agent@2.service ] || fail "systemctl enable kestro-agent@2 made no link"

# Purge, and the machine is as it was: no file, setting or enablement of the packages is left.
trap - EXIT
purge || fail "apt could not purge ${added[*]}"
for package in "${added[@]}"; do
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || fail "$package is still installed"
done
[ ! -e /etc/kestro ] || fail "/etc/kestro is left after the purge: $(ls -A /etc/kestro | tr '\n' ' ')"
[ -z "$(links)" ] || fail "the purge left the enablement links $(links | tr '\n' ' ')"
echo "check-packages: purged ${added[*]} (with kestro-agent@2 and @3 enabled and tty2.conf); the machine is as it was"
