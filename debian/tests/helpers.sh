# What the tests share: a program in a pane of a private tmux server (80x25), the screen it
# shows, and waits on a deadline.
work="${AUTOPKGTEST_TMP:-$(mktemp -d)}"
socket="kestro-autopkgtest-$$"
status_file="$work/status"

in_tmux() { tmux -L "$socket" "$@"; }
# run_in_tmux DIR COMMAND-LINE: starts the command line in DIR; its exit status goes to $status_file.
run_in_tmux() {
  rm -f "$status_file"
  in_tmux -f /dev/null new-session -d -x 80 -y 25 -c "$1" "$2; echo \$? > '$status_file'"
}
screen() { in_tmux capture-pane -p 2>/dev/null || true; }
keys() { in_tmux send-keys "$@"; }
# wait_for TEXT: until the screen shows TEXT, for 30 s at most.
wait_for() {
  tries=0
  until screen | grep -qF -- "$1"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "not on the screen after 30 s: $1" >&2
      screen >&2
      exit 1
    fi
    sleep 0.1
  done
}
# wait_for_exit STATUS: until the program has ended, and with that status.
wait_for_exit() {
  tries=0
  until [ -s "$status_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ]; then
      echo "the program has not ended after 30 s" >&2
      screen >&2
      exit 1
    fi
    sleep 0.1
  done
  [ "$(cat "$status_file")" = "$1" ] || { echo "the program ended with status $(cat "$status_file"), not $1" >&2; exit 1; }
}
stop_tmux() { in_tmux kill-server 2>/dev/null || true; }
