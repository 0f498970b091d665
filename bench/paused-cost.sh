#!/usr/bin/env bash
# What the wallpaper costs while paused by `palomire --pause`, against the same run drawing:
# palomire /s on a private Xvfb of 1024 x 768 (Mesa's llvmpipe), with the music on into a sink
# that keeps time (PALOMIRE_AUDIO_SINK="fakesink sync=true", as a sound card would), measured over
# SECONDS_PER_STATE (default 30) seconds after 5 s of settling, RUNS (default 2) times. Then
# `--resume`, and the time until the first frame after it (the -fps figure's next line).
# CPU is the time all the process's threads ran (/proc/<pid>/task/*/schedstat), in % of one
# core; the load average is printed beside each figure.
#
#   bench/paused-cost.sh [build/bin]     (not run by make test; needs Xvfb)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
seconds=${SECONDS_PER_STATE:-30}
runs=${RUNS:-2}
if [ -z "${PALOMIRE_COST_INNER:-}" ]; then
  [ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "no palomire and pack0.pak in $bin" >&2; exit 1; }
  PALOMIRE_COST_INNER=1 PALOMIRE_XVFB_SCREEN=1024x768x24 exec "$here/scripts/with-xvfb" "$0" "$bin"
fi

work=$(mktemp -d)
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$work" "$runtime"' EXIT
cp "$bin/palomire" "$bin/pack0.pak" "$work/"
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }
share() { echo "$1 $2 $seconds" | awk '{printf "%6.3f", ($2 - $1) / 1e7 / $3}'; }
figures() { grep -c "frames a second" "$work/out.txt" 2>/dev/null || true; }

for _ in $(seq 1 "$runs"); do
  rm -f "$work/Palomire.html" "$work/Palomire.ini" "$work/palomire.dat"
  (cd "$work" && PALOMIRE_AUDIO_SINK="fakesink sync=true" exec ./palomire /s -fps >"$work/out.txt" 2>&1) &
  pid=$!
  for _ in $(seq 1 150); do [ "$(figures)" -ge 1 ] && break; sleep 0.1; done
  sleep 5
  ns0=$(cpu_ns "$pid"); sleep "$seconds"; ns1=$(cpu_ns "$pid")
  "$work/palomire" --pause >/dev/null
  sleep 5
  ns2=$(cpu_ns "$pid"); sleep "$seconds"; ns3=$(cpu_ns "$pid")
  n=$(figures)
  t0=$(date +%s%N)
  "$work/palomire" --resume >/dev/null
  while [ "$(figures)" -le "$n" ]; do sleep 0.01; done
  back=$(( ($(date +%s%N) - t0) / 1000000 ))
  printf 'drawing CPU %s %% of one core   paused CPU %s %%   first frame %d ms after --resume   load %s\n' \
    "$(share "$ns0" "$ns1")" "$(share "$ns2" "$ns3")" "$back" "$(cut -d' ' -f1 /proc/loadavg)"
  "$work/palomire" --quit >/dev/null
  wait "$pid" 2>/dev/null
done
