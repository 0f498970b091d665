#!/usr/bin/env bash
# What the wallpaper costs while a full-screen window covers it, with the music on and with it
# off: palomire /s on a private Xvfb of 1024 x 768 (Mesa's llvmpipe), covered by xmessage at
# 0,0 (no window manager), measured over SECONDS_PER_STATE (default 30) seconds after 5 s of
# settling, RUNS (default 2) times each. Without a sound server and a sound card, as on a
# build machine, the music has nowhere to play: the log says whether it was decoded.
# CPU is the time all the process's threads ran (/proc/<pid>/task/*/schedstat, nanoseconds),
# in % of one core; the load average is printed beside each figure, since a busy machine
# wakes a sleeping process late and often.
#
#   bench/covered-cost.sh [build/bin]     (not run by make test; needs Xvfb and xmessage)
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
trap 'rm -rf "$work"' EXIT
cp "$bin/palomire" "$bin/pack0.pak" "$work/"
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }

xmessage -geometry 1024x768+0+0 -center "covering the wallpaper" 2>/dev/null &
cover=$!
sleep 1

# One run: music "on" (the original soundtrack) or "off" (muted in the record and the ini).
run() {
  local music=$1 pid ns0 ns1
  rm -f "$work/Palomire.html" "$work/Palomire.ini" "$work/palomire.dat"
  if [ "$music" = on ]; then
    head -c 264 /dev/zero > "$work/palomire.dat"
    printf 'g_mute 0\r\n' > "$work/Palomire.ini"
  else
    head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/palomire.dat"
    printf 'g_mute 1\r\n' > "$work/Palomire.ini"
  fi
  (cd "$work" && exec ./palomire /s >"$work/run.txt" 2>&1) &
  pid=$!
  for _ in $(seq 1 150); do grep -q "Frame rate" "$work/Palomire.html" 2>/dev/null && break; sleep 0.1; done
  sleep 5
  ns0=$(cpu_ns "$pid")
  sleep "$seconds"
  ns1=$(cpu_ns "$pid")
  printf 'covered, music %-3s  CPU %6.3f %% of one core   load %s   %s\n' "$music" \
    "$(echo "$ns0 $ns1 $seconds" | awk '{print ($2 - $1) / 1e7 / $3}')" "$(cut -d' ' -f1 /proc/loadavg)" \
    "$(grep -o -E 'No sound[^<]*|[^>]*not decoded[^<]*' "$work/Palomire.html" | tr '\n' ' ')"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

for _ in $(seq 1 "$runs"); do
  run off
  run on
done
kill "$cover" 2>/dev/null
