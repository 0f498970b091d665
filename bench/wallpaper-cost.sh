#!/usr/bin/env bash
# What the wallpaper costs while it runs: palomire /s on a private Xvfb of 1024 x 768 (Mesa's
# llvmpipe), for 10 s in each of these states:
#   uncovered   nothing over it, the default frame rate cap
#   covered     a full-screen window over it (xmessage at 0,0, 1024 x 768; no window manager)
#   returned    the window gone again: how long until the next frame
#   blanked     the screen saver active (xset s activate)
#   fps 8       --fps 8, uncovered
#   fps 30      --fps 30, uncovered: the wallpaper's default on a hardware renderer
#   no cap      --fps 0, uncovered: what every frame costs when nothing holds the loop
# CPU is the time all the process's threads ran (/proc/<pid>/task/*/schedstat, nanoseconds;
# /proc/<pid>/stat counts in 10 ms ticks, too coarse for a sleeping process) over the 10 s, in %
# of one core.
# Frames a second come from Mesa's HUD (GALLIUM_HUD=fps, dumped to a file every 0.25 s or at
# the first swap after): the mean of the lines written meanwhile. The HUD writes only at swaps,
# so a state that draws nothing writes no line and shows 0.
#
#   bench/wallpaper-cost.sh [build/bin]     (not run by make test; needs Xvfb, xmessage, xset)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
seconds=${SECONDS_PER_STATE:-10}
if [ -z "${PALOMIRE_COST_INNER:-}" ]; then
  [ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "no palomire and pack0.pak in $bin" >&2; exit 1; }
  PALOMIRE_COST_INNER=1 PALOMIRE_XVFB_SCREEN=1024x768x24 exec "$here/scripts/with-xvfb" "$0" "$bin"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/palomire" "$bin/pack0.pak" "$work/"
# A settings record (so the program runs rather than asking), the music off: the figures are
# the picture's, not the decoder's.
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/palomire.dat"
printf 'g_mute 1\r\n' > "$work/Palomire.ini"
# Nanoseconds on a CPU, all threads of the process (threads that have ended are not counted:
# the program's threads live as long as it does).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }

# Starts palomire /s with the given options; sets pid and hud (the HUD's dump file).
start() {
  rm -rf "$work/hud"; mkdir -p "$work/hud"
  (cd "$work" && GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=0.25 GALLIUM_HUD_DUMP_DIR="$work/hud" \
     exec ./palomire /s "$@" >"$work/run.txt" 2>&1) &
  pid=$!
  hud="$work/hud/fps"
  for _ in $(seq 1 100); do grep -q "Frame rate\|Scene init" "$work/Palomire.html" 2>/dev/null && break; sleep 0.1; done
  sleep 3 # past the first frames and texture uploads
}
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }

# Measures one state for $seconds: prints the CPU % and the frames a second.
measure() {
  local name=$1 lines0 ns0 ns1 lines1 fps
  lines0=$(wc -l <"$hud" 2>/dev/null || echo 0)
  ns0=$(cpu_ns "$pid")
  sleep "$seconds"
  ns1=$(cpu_ns "$pid")
  lines1=$(wc -l <"$hud" 2>/dev/null || echo 0)
  fps=$(tail -n +"$((lines0 + 1))" "$hud" 2>/dev/null | head -n "$((lines1 - lines0))" |
        awk '{sum += $1; n++} END {printf "%.1f", n ? sum / n : 0}')
  printf '%-10s  CPU %7.2f %% of one core   %5s frames a second\n' "$name" \
    "$(echo "$ns0 $ns1 $seconds" | awk '{print ($2 - $1) / 1e7 / $3}')" "$fps"
}

start
echo "palomire /s at 1024 x 768, $(grep -o 'Renderer: [^<]*' "$work/Palomire.html" | head -1)"
grep -o 'Frame rate: [^<]*' "$work/Palomire.html" | head -1
measure uncovered
xmessage -geometry 1024x768+0+0 -center "covering the wallpaper" 2>/dev/null &
cover=$!
sleep 1
measure covered
lines=$(wc -l <"$hud")
kill "$cover"; wait "$cover" 2>/dev/null
t0=$(date +%s.%N)
for _ in $(seq 1 100); do [ "$(wc -l <"$hud")" -gt "$lines" ] && break; sleep 0.05; done
t1=$(date +%s.%N)
# The HUD writes a line at the end of its first 0.25 s period with a frame, so the frame itself
# came up to 0.25 s before the line did.
printf '%-10s  frames again after %.2f s (HUD period 0.25 s included)\n' returned "$(echo "$t0 $t1" | awk '{print $2 - $1}')"
sleep 1
xset s activate
sleep 1
measure blanked
xset s reset
stop

start --fps 8
measure "fps 8"
stop
start --fps 30
measure "fps 30"
stop
start --fps 0
measure "no cap"
stop
