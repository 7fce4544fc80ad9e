# Shared by the terminal-session scripts that drive the prompt under tmux:
# a server on a socket of the script's own, the screen (with the lines
# above it when history=N is set before this is sourced), waiting for a
# text, and the count of interruption messages.
# Source it after setting sock; the caller owns the EXIT trap.
t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -t q -p ${history:+-S "-$history"} 2>/dev/null; }
fail() { echo "FAIL: $1"; screen | tail -40; exit 1; }
waitFor() {  # waits until the screen shows the text, at most 10 s
    for _ in $(seq 100); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done
    fail "timed out waiting for: $1"
}
interruptions() { screen | grep -cF "interrupted: the computation has been abandoned"; }
