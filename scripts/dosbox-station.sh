#!/usr/bin/env bash
# dosbox-station.sh: runs a command beside a DOS workstation that runs Kestro's DOS agent.
#
# Inside a private network namespace (nothing leaves the machine) it starts two headless
# DOSBox instances: #1 is the IPXNET server, #2 joins it, mounts a scratch directory as C:,
# loads KAGENT.COM (answering the stations of 127.x.x.x, as all of these are) and runs the
# given DOS commands (default: dir).  When KAGENT has printed
# its node address, COMMAND runs in the same namespace with:
#
#   IPX_SERVER=127.0.0.1:PORT        the IPXNET server, for Kestro's IPX driver
#   KESTRO_DOS_NODE=7F000001xxxx     the DOS workstation's node (12 hex digits)
#   KESTRO_DOS_ADDRESS="[00000000] [7F000001xxxx]"   the same, as a menu item names it
#   KESTRO_DOS_DIR=DIR               the directory mounted as C: (a test can put files there,
#                                    and read what DOS commands wrote)
#   KESTRO_DOS_LOGS=DIR              where the emulators' output goes
#   KESTRO_DOS_DISPLAY=:N            with --keyboard: the X display the station's window is
#                                    on (xdotool key --window ... types at the PC's keyboard)
#   KESTRO_DOS_WINDOW=ID             with --keyboard: that window
#
# Without root, unshare or dosbox, COMMAND runs with KESTRO_DOS_SKIP set to the reason and
# nothing else: a test then reports itself skipped.  The script ends with COMMAND's status
# and stops both emulators.
#
# Usage: dosbox-station.sh [--programs DIR] [--port N] [--dos "DOS COMMAND"]... [--keep]
#                          [--default-speed] [--keyboard] -- COMMAND [ARGS...]
#   --programs DIR   where KAGENT.COM, GFXTEST.COM and KWAIT.COM are; every .COM there is
#                    copied to C: (default: $KESTRO_DOS_PROGRAMS, else
#                    build/share/kestro/dos of this tree)
#   --port N         IPXNET server's UDP port (default 21300)
#   --dos CMD        a DOS command for the station after KAGENT, in order; repeatable
#                    (they run from a batch file, STATION.BAT).
#                    "KWAIT NAME" holds the session until KESTRO_DOS_DIR/NAME exists, so a
#                    test moves it on by creating that file.  Ending with "dir" leaves the
#                    listing and the C:\> prompt on the screen.
#   --keep           keep the scratch directory (its path is printed)
#   --default-speed  run the emulators at DOSBox's own default speed rather than the tests'
#                    fixed one (for benchmarks that time the DOS side)
#   --keyboard       give the station a window on an X display of its own (Xvfb), so that a
#                    test can press keys at the PC's own keyboard (xdotool); skipped without
#                    Xvfb or xdotool
#
# Example, a text view and then the mode 12h picture:
#   dosbox-station.sh --dos dir --dos "KWAIT GFX.GO" --dos GFXTEST -- my-test
# where my-test watches the DOS prompt, then creates $KESTRO_DOS_DIR/GFX.GO.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
programs="${KESTRO_DOS_PROGRAMS:-$here/../build/share/kestro/dos}"
port=21300
keep=0
default_speed=0
keyboard=0
dos_commands=()
args=("$@")

while [ $# -gt 0 ]; do
  case "$1" in
    --programs) programs="$2"; shift 2 ;;
    --port) port="$2"; shift 2 ;;
    --dos) dos_commands+=("$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    --default-speed) default_speed=1; shift ;;
    --keyboard) keyboard=1; shift ;;
    --) shift; break ;;
    *) echo "dosbox-station: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: dosbox-station.sh [options] -- COMMAND [ARGS...]" >&2
  exit 2
fi
[ ${#dos_commands[@]} -gt 0 ] || dos_commands=(dir)

# Into a namespace of our own, once.
if [ -z "${KESTRO_STATION_NETNS:-}" ]; then
  command -v dosbox >/dev/null || KESTRO_DOS_SKIP="dosbox is not installed" exec "$@"
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! unshare -n true 2>/dev/null; then
    KESTRO_DOS_SKIP="cannot make a network namespace (needs root and unshare)" exec "$@"
  fi
  if [ "$keyboard" -eq 1 ] && { ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; }; then
    KESTRO_DOS_SKIP="--keyboard needs Xvfb and xdotool" exec "$@"
  fi
  KESTRO_STATION_NETNS=1 exec unshare -n -- "$0" "${args[@]}"
fi
ip link set lo up

for program in KAGENT.COM GFXTEST.COM KWAIT.COM; do
  if [ ! -f "$programs/$program" ]; then
    echo "dosbox-station: $programs/$program is missing (build the dosagent folder)" >&2
    exit 1
  fi
done

work="$(mktemp -d /tmp/kestro-dos.XXXXXX)"
mkdir -p "$work/home" "$work/c" "$work/logs"
cp "$programs"/*.COM "$work/c/"
# The one DOSBox configuration of the tests, and the autoexec section this script's runs add to.
{
  if [ "$default_speed" -eq 1 ]; then
    grep -v '^cycles=' "$(dirname "${BASH_SOURCE[0]}")/../tests/support/dosbox.conf"
  else
    cat "$(dirname "${BASH_SOURCE[0]}")/../tests/support/dosbox.conf"
  fi
  echo "[autoexec]"
} > "$work/dosbox.conf"

pids=()
command_pid=""
cleanup() {
  local pid
  [ -z "$command_pid" ] || kill "$command_pid" 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$keep" -eq 1 ]; then echo "dosbox-station: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

display=""  # with --keyboard, the station's emulator draws its window there
emulator() {  # emulator LOGNAME DOS-COMMAND...
  local log="$1"; shift
  local dosargs=() c video=dummy
  for c in "$@"; do dosargs+=(-c "$c"); done
  [ -z "$display" ] || video=x11
  DISPLAY="$display" SDL_VIDEODRIVER="$video" SDL_AUDIODRIVER=dummy HOME="$work/home" \
    dosbox -conf "$work/dosbox.conf" "${dosargs[@]}" >"$work/logs/$log.log" 2>&1 &
  pids+=($!)
}

# An Xvfb for the station's window, on a display number that no other X server on the machine
# holds. Left to choose (-displayfd), an Xvfb inside a network namespace takes :0 every time
# and no lock (the abstract socket it tries first is the namespace's own), so the stations of
# tests run side by side share the files named after the display (/tmp/.X11-unix/X0, the
# keymap compiled into /var/lib/xkb/server-0.xkm) and now and then break each other's server.
# A number given takes the machine-wide lock /tmp/.XN-lock, or the server ends at once and the
# next number is tried. -noreset: an X server that resets when its last client goes (each
# xdotool below) drops a client connecting meanwhile, as the emulator may.
start_display() {
  local first=$((100 + RANDOM % 800)) n pid deadline=$((SECONDS + 30))
  for ((n = first; n < first + 50 && SECONDS < deadline; n++)); do
    Xvfb ":$n" -noreset -screen 0 800x600x24 -nolisten tcp >"$work/logs/xvfb.log" 2>&1 &
    pid=$!
    until x_server_ready "$n" "$pid" || ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; do
      sleep 0.05
    done
    if x_server_ready "$n" "$pid"; then
      pids+=("$pid")
      display=":$n"
      return
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  fail "no X display for the station's window"
}

x_server_ready() {  # x_server_ready N PID: the lock of :N is PID's and its server answers
  [ "$(tr -dc '0-9' < "/tmp/.X$1-lock" 2>/dev/null)" = "$2" ] &&
    DISPLAY=":$1" xdotool getdisplaygeometry >/dev/null 2>&1
}

fail() {
  echo "dosbox-station: $1" >&2
  local log
  for log in "$work"/logs/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}

udp_port_bound() {  # the server's port in /proc/net/udp, local address column
  local hex
  hex="$(printf '%04X' "$1")"
  grep -q ":$hex " /proc/net/udp
}

wait_until() {  # wait_until SECONDS DESCRIPTION COMMAND...: polls every 0.1 s
  local deadline=$((SECONDS + $1)) what="$2"; shift 2
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null || fail "an emulator ended while waiting for $what"
    done
    sleep 0.1
  done
}

emulator server "ipxnet startserver $port"
wait_until 20 "the IPXNET server on UDP port $port" udp_port_bound "$port"

# The station's commands go in a batch file: DOSBox takes no more than 12 -c commands.
{
  printf '%s\r\n' "KAGENT.COM > NODE.TXT" "type NODE.TXT" "${dos_commands[@]}"
} > "$work/c/STATION.BAT"
[ "$keyboard" -eq 0 ] || start_display
emulator station "ipxnet connect 127.0.0.1 $port" "mount c $work/c" "c:" "call STATION.BAT"
window=""
station_window() { window="$(DISPLAY="$display" xdotool search --name DOSBox 2>/dev/null | head -n 1)"; [ -n "$window" ]; }
if [ -n "$display" ]; then
  wait_until 20 "the station's window" station_window
  DISPLAY="$display" xdotool windowfocus --sync "$window"
fi

address_printed() {  # the whole line, CR and all: the file is written as KAGENT prints
  grep -aqE "\[[0-9A-F]{8}\] \[[0-9A-F]{12}\]$(printf "\r")" "$work/c/NODE.TXT" 2>/dev/null
}
wait_until 30 "KAGENT to print its node address" address_printed
address="$(grep -aoE '\[[0-9A-F]{8}\] \[[0-9A-F]{12}\]' "$work/c/NODE.TXT" | head -n 1)"
node="${address:12:12}"
echo "dosbox-station: DOS workstation $address through IPXNET server 127.0.0.1:$port" >&2

# In the background, so that a TERM (a test runner's time-out) stops the emulators at once.
IPX_SERVER="127.0.0.1:$port" KESTRO_DOS_NODE="$node" KESTRO_DOS_ADDRESS="$address" \
  KESTRO_DOS_DIR="$work/c" KESTRO_DOS_LOGS="$work/logs" KESTRO_DOS_DISPLAY="$display" KESTRO_DOS_WINDOW="$window" \
  "$@" 0<&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
