#!/usr/bin/env bash
# The wallpaper beside other programs that draw with OpenGL all day: palomire /s and
# xscreensaver's glplanet and atlantis (GL hacks, -root), each on a private Xvfb (Mesa's
# llvmpipe) at 1024 x 768 and at 1920 x 1080, one after the other and alternating, so that
# every program meets the same load on a shared machine. For each run, after a few seconds of
# start-up:
#   CPU        the time all the process's threads ran (/proc/<pid>/task/*/schedstat), in % of
#              one core, over the measured seconds
#   frames/s   from Mesa's HUD (GALLIUM_HUD=fps, dumped every 0.25 s)
#   CPU/frame  CPU time per frame drawn, in core-milliseconds
#   RSS        resident memory at the end (VmRSS), MiB
# Then the median of each program and size over the rounds, and the load average.
#
#   bench/peers.sh [build/bin]
#
# Not part of make test. The hacks come from bench/install-deps (xscreensaver-gl-extra).
# ROUNDS (default 3) and SECONDS_PER_RUN (default 10) change the length. Palomire plays its
# music as a wallpaper does (silently without a sound device); its rows are the default cap
# (15 frames a second on a software renderer), no cap (--fps 0) and no cap at half scale.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)

# ---- one run, inside its own Xvfb -------------------------------------------------------------
if [ "${PEERS_INNER:-}" = 1 ]; then
  work=$1; seconds=$2; shift 2
  cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }
  rm -rf "$work/hud"; mkdir -p "$work/hud"
  (cd "$work" && GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=0.25 GALLIUM_HUD_DUMP_DIR="$work/hud" exec "$@" \
     >"$work/run.txt" 2>&1) &
  pid=$!
  sleep 4 # past start-up, texture uploads and the first frames
  hud="$work/hud/fps"
  lines0=$(wc -l <"$hud" 2>/dev/null || echo 0)
  ns0=$(cpu_ns "$pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  ns1=$(cpu_ns "$pid")
  t1=$(date +%s.%N)
  lines1=$(wc -l <"$hud" 2>/dev/null || echo 0)
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status 2>/dev/null)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  fps=$(tail -n +"$((lines0 + 1))" "$hud" 2>/dev/null | head -n "$((lines1 - lines0))" |
        awk '{sum += $1; n++} END {printf "%.2f", n ? sum / n : 0}')
  echo "$ns0 $ns1 $t0 $t1 $fps ${rss:-0}" | awk '{
    cpu = ($2 - $1) / 1e9; wall = $4 - $3; frames = $5 * wall;
    printf "%.1f %.2f %.1f %.1f\n", 100 * cpu / wall, $5, (frames > 0 ? 1000 * cpu / frames : 0), $6 / 1024 }'
  exit 0
fi

# ---- the rounds ------------------------------------------------------------------------------
bin=${1:-$here/build/bin}
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-10}
hacks=/usr/libexec/xscreensaver
[ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "peers: no palomire and pack0.pak in $bin" >&2; exit 1; }
for hack in glplanet atlantis; do
  [ -x "$hacks/$hack" ] || { echo "peers: no $hacks/$hack (bench/install-deps installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/palomire" "$bin/pack0.pak" "$work/"
# A settings record, so that /s runs instead of asking; the configuration as a first run makes it.
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/palomire.dat"

programs=("palomire /s" "palomire /s --fps 0" "palomire /s --fps 0 --scale 0.5" "glplanet -root" "atlantis -root")
command_of() {
  case "$1" in
    palomire*) echo "./palomire ${1#palomire }" ;;
    *) echo "$hacks/$1" ;;
  esac
}

echo "peers: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; $rounds rounds of ${seconds} s a run"
results="$work/results"
: > "$results"
printf '%-5s %-9s %-34s %8s %8s %10s %8s\n' round size program "CPU %" "frames/s" "CPU/frame" "RSS MiB"
for round in $(seq 1 "$rounds"); do
  for size in 1024x768 1920x1080; do
    for program in "${programs[@]}"; do
      rm -f "$work/Palomire.ini" "$work/Palomire.html" "$work/Palomire-hack.html"
      # shellcheck disable=SC2046
      line=$(PEERS_INNER=1 PALOMIRE_XVFB_SCREEN="${size}x24" "$here/scripts/with-xvfb" "$0" "$work" "$seconds" \
               $(command_of "$program"))
      printf '%-5s %-9s %-34s %8s %8s %10s %8s\n' "$round" "$size" "$program" $line
      echo "$size|$program|$line" >> "$results"
    done
  done
done

echo
echo "medians over $rounds rounds (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end):"
printf '%-9s %-34s %8s %8s %10s %8s\n' size program "CPU %" "frames/s" "CPU/frame" "RSS MiB"
for size in 1024x768 1920x1080; do
  for program in "${programs[@]}"; do
    grep -F "$size|$program|" "$results" | cut -d'|' -f3 | awk -v size="$size" -v program="$program" '
      { for (i = 1; i <= 4; i++) v[i, NR] = $i } END {
        line = sprintf("%-9s %-34s", size, program)
        for (i = 1; i <= 4; i++) {
          n = 0; for (k = 1; k <= NR; k++) a[++n] = v[i, k]
          for (x = 1; x <= n; x++) for (y = x + 1; y <= n; y++) if (a[y] < a[x]) { t = a[x]; a[x] = a[y]; a[y] = t }
          m = n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
          line = line sprintf(i == 3 ? " %10.1f" : " %8.1f", m)
        }
        print line }'
  done
done
