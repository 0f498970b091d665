# What the whole-program test scripts share: their verdicts, waiting for what they check, the
# processes a test started as its user, and what a process has cost. Sourced, not run.

# This folder, for the helpers the scripts copy to where their test user can read them.
system_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

wait_for() { # seconds, command...: true once the command succeeds
  local tries=$(($1 * 10)); shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The processes below one the test started (a background as_user: a subshell, runuser, then
# the program), nearest first.
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Ends a program started through as_user: runuser passes no signal on, so the program goes first.
stop() {
  local p
  for p in $(descendants "$1" | tac) "$1"; do kill "$p" 2>/dev/null; done
  wait "$1" 2>/dev/null
}

# CPU time a process has used so far, all its threads, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }
