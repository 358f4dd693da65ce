#!/usr/bin/env bash
# Installs what is missing, builds Kestro, starts the demo network of remote agents on loopback
# and runs the console in the example menu tree. The agents stop when the console ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${KESTRO_BUILD_DIR:-$root/build}"

# The quick start's own test runs the demo on programs it has built (KESTRO_DEMO_BUILT) in a
# folder of its own (KESTRO_DEMO_DIR).
if [ -z "${KESTRO_DEMO_BUILT:-}" ]; then
  "$root/scripts/install-deps.sh"
  KESTRO_BUILD_DIR="$build" KESTRO_TARGETS="kestro kestro-sessions kestro-agent kestro-watch readme kestro_help_text" "$root/scripts/build.sh"
fi

# A fresh copy of the example tree to run in, so that what its commands write stays out of the sources.
work="${KESTRO_DEMO_DIR:-$build/demo}"
rm -rf "$work"
cp -r "$root/examples" "$work"

agents=()
stop_agents() {
  for pid in "${agents[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_agents EXIT

# Starts an agent and waits until it has printed its address: a console whose stations time out
# because an agent never started (its port taken by another demo, say) tells the user nothing.
start_agent() {  # port, then the agent's source options
  local port="$1"; shift
  local log="$work/agent-$port.log"
  "$build/bin/kestro-agent" --port "$port" "$@" >"$log" 2>&1 &
  local pid=$!
  agents+=("$pid")
  for _ in $(seq 100); do
    grep -q '^\[' "$log" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      if grep -q "Address already in use" "$log"; then
        echo "demo.sh: UDP port $port on 127.0.0.1 is already in use (another demo running?); stop it and try again" >&2
      else
        echo "demo.sh: the agent for port $port could not start: $(tail -n 1 "$log")" >&2
      fi
      exit 1
    fi
    sleep 0.05
  done
  echo "demo.sh: the agent for port $port did not start within 5 seconds (its log: $log)" >&2
  exit 1
}
start_agent 34793 --demo               # live 80x25 colour text screen
start_agent 34794 --demo --mode 1      # 40x25 colour text
start_agent 34795 --demo --mode 7      # monochrome text
start_agent 34796 --demo --mode 12     # a 640x480 picture
start_agent 34797 --demo --mode 13     # a mode the console cannot show

# A lab of more demo stations, for kestro-watch's overview ("Watch every station"): more tiles
# than a screen holds. Its menu goes into the copy of the tree only.
lab_modes=(3 3 1 7 12 3 3 1 3 7 3 12 3 3 1 3 3 7 3 12 3 3 1 3)
lab="$work/lab.men"
: >"$lab"
for i in "${!lab_modes[@]}"; do
  port=$((34820 + i))
  start_agent "$port" --demo --mode "${lab_modes[$i]}"
  printf 'Lab PC %02d{[00000000] [7F000001%04X]}\n' "$((i + 1))" "$port" >>"$lab"
done
printf 'Demo lab (%d more stations){m lab.men}\n' "${#lab_modes[@]}" >>"$work/stations.men"

# Two shell stations that can be controlled from the overview (Ctrl+] in a station's full view,
# m and Ctrl+] to type into both, R to reboot): each takes secure sessions with a key pair of
# its own, from this demo's console identity only. The identity and the stations' keys stay in
# the demo's folder, never in the user's own ~/.config.
export KESTRO_IDENTITY="$work/identity" KESTRO_KNOWN_STATIONS="$work/known_stations"
"$build/bin/kestro-watch" --new-identity >"$work/identity.log"
cp "$work/identity.pub" "$work/consoles"
for i in 1 2; do
  port=$((34797 + i))
  start_agent "$port" --station-key "$work/shell-$i.key" --authorised-consoles "$work/consoles" --control \
    --reboot-command "echo \"\$(date): reboot asked\" >> '$work/shell-$i-reboots.log'" \
    -- env PS1="shell-$i\$ " HOME="$work" "$BASH" --norc -i
  printf 'Shell station %d (Ctrl+] to type){[00000000] [7F000001%04X]}\n' "$i" "$port" >>"$work/stations.men"
done

cd "$work"
status=0
"$build/bin/kestro" || status=$?
exit "$status"
