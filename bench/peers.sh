#!/usr/bin/env bash
# The wallpaper beside other programs that draw all day, like for like: palomire /s, the GL hacks
# glplanet, atlantis, crackberg and flurry (-root), an mpv video wallpaper (--vo=x11 into the root
# window, looping a video made here with ffmpeg) and bench/minimal_gl, the floor: one full-screen
# textured layer and 300 blended quads at 15 frames a second (and once shading as many fragments
# a pixel as the wallpaper, FRAGMENTS). Each run has a private Xvfb (Mesa's llvmpipe) of its own;
# the programs alternate, round after round, so that all meet the same load on a shared machine.
#
# Threads. llvmpipe starts a rasteriser thread for every core unless LP_NUM_THREADS says
# otherwise; palomire sets its own count (1 at up to a million pixels with its frame cap, else
# 2). Every peer runs twice: "same", at the count palomire was seen to start at that size
# (the llvmpipe-N threads of its process, counted in its first run), and "own", at its default.
# For mpv the count is its decoder's (--vd-lavc-threads), as it draws without OpenGL.
#
# For each run, after WARMUP seconds of start-up (default 4), over SECONDS_PER_RUN (default 10):
#   thr        rasteriser threads the process had (llvmpipe-N; mpv: the decoder threads asked,
#              0 for its default)
#   CPU %      the time all the process's threads ran (/proc/<pid>/task/*/schedstat), in % of
#              one core
#   X %        the same for the Xvfb process: what the program makes the X server do
#   frames/s   from Mesa's HUD (GALLIUM_HUD=fps, dumped every 0.25 s); mpv: the frames it showed
#              (estimated frame number less drops, from a script of its own)
#   ms/frame   the program's CPU a frame drawn, core-milliseconds; X ms/f the X server's;
#              both/f the two together
#   HWM MiB    the process's peak resident memory (VmHWM), at the end of the run: for palomire
#              the peak of its start
# Then the medians over the rounds, and the ratios: palomire /s (each folder given) over each
# other program at the same size, by the program's own core-ms a frame and by both together.
#
#   bench/peers.sh [FOLDER ...]      (default build/bin)
#
# Each FOLDER holds palomire and pack0.pak; with two or more (a tree before a change and after)
# every palomire row runs for each, alternating. bench/minimal_gl is taken from MINIMAL, else from
# the first FOLDER/../bench/minimal_gl there is. Not part of make test; bench/install-deps
# installs the hacks and mpv. Measure on cores kept free: `taskset -c 11-14 bench/peers.sh ...`
# (the X servers start inside and keep the affinity).
#   ROUNDS (3), SECONDS_PER_RUN (10), WARMUP (4)    the length
#   SIZES ("1024x768 1920x1080")                    the screens
#   PEERS ("minimal glplanet atlantis crackberg flurry mpv")   which peers (empty: none)
#   MONITORS (1: also palomire /s at 3072 x 768 on one monitor and on two RandR monitors of
#             1536 x 768, xrandr --setmonitor; 0: not)
#   SCALE (1: also palomire /s --scale 0.5; 0: not)
#   FRAGMENTS (2.37: minimal_gl --fragments, which llvmpipe counts as 2.45 shaded a pixel at
#             1024 x 768, the wallpaper's; its partly covered 2 x 2 blocks add the difference)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)

# ---- one run, inside its own Xvfb -------------------------------------------------------------
# PEERS_INNER=1 bench/peers.sh WORK WARMUP SECONDS MONITORS COMMAND...  prints one line:
#   threads cpu% x% frames/s ms/frame x-ms/frame hwm-MiB
if [ "${PEERS_INNER:-}" = 1 ]; then
  work=$1; warmup=$2; seconds=$3; monitors=$4; shift 4
  cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }
  # with-xvfb started the server and then this script, both its children.
  xpid=$(pgrep -P "$PPID" -x Xvfb | head -1)
  if [ "$monitors" = 2 ]; then
    width=$(xwininfo -root | awk '/Width:/ {print $2}')
    half=$((width / 2))
    xrandr --setmonitor left "$half/270x768/203+0+0" screen >/dev/null || exit 3
    xrandr --setmonitor right "$half/270x768/203+$half+0" none >/dev/null || exit 3
  fi
  # The root window's id where the command asks for it (mpv's --wid).
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  args=(); for a in "$@"; do args+=("${a//@ROOT@/$root}"); done
  set -- "${args[@]}"
  rm -rf "$work/hud" "$work/mpv-frames"; mkdir -p "$work/hud"
  (cd "$work" && GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=0.25 GALLIUM_HUD_DUMP_DIR="$work/hud" exec "$@" \
     >"$work/run.txt" 2>&1) &
  pid=$!
  sleep "$warmup" # past start-up, texture uploads and the first frames
  # Frames shown so far: Mesa's HUD lines (each the rate over its 0.25 s), or mpv's own count.
  hud="$work/hud/fps"
  mpv_frames() { tail -n 1 "$work/mpv-frames" 2>/dev/null | awk '{print $2}'; }
  lines0=$(wc -l 2>/dev/null <"$hud" || echo 0); shown0=$(mpv_frames)
  ns0=$(cpu_ns "$pid"); xns0=$(cpu_ns "$xpid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  ns1=$(cpu_ns "$pid"); xns1=$(cpu_ns "$xpid")
  t1=$(date +%s.%N)
  lines1=$(wc -l 2>/dev/null <"$hud" || echo 0); shown1=$(mpv_frames)
  threads=$(cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -c '^llvmpipe-')
  [ -n "${PEERS_THREADS_SHOWN:-}" ] && threads=$PEERS_THREADS_SHOWN
  hwm=$(awk '/^VmHWM/ {print $2}' /proc/"$pid"/status 2>/dev/null)
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -n "$shown0" ] && [ -n "$shown1" ]; then
    fps=$(echo "$shown0 $shown1 $t0 $t1" | awk '{printf "%.2f", ($2 - $1) / ($4 - $3)}')
  else
    fps=$(tail -n +"$((lines0 + 1))" "$hud" 2>/dev/null | head -n "$((lines1 - lines0))" |
          awk '{sum += $1; n++} END {printf "%.2f", n ? sum / n : 0}')
  fi
  echo "$threads $ns0 $ns1 $xns0 $xns1 $t0 $t1 $fps ${hwm:-0}" | awk '{
    cpu = ($3 - $2) / 1e9; xcpu = ($5 - $4) / 1e9; wall = $7 - $6; frames = $8 * wall
    printf "%d %.1f %.1f %.2f %.2f %.2f %.1f\n", $1, 100 * cpu / wall, 100 * xcpu / wall, $8,
      (frames > 0 ? 1000 * cpu / frames : 0), (frames > 0 ? 1000 * xcpu / frames : 0), $9 / 1024 }'
  exit 0
fi

# ---- the rounds ------------------------------------------------------------------------------
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$here/build/bin")
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-10}
warmup=${WARMUP:-4}
sizes=(${SIZES:-1024x768 1920x1080})
peers=(${PEERS-minimal glplanet atlantis crackberg flurry mpv})
fragments=${FRAGMENTS:-2.37}
hacks=/usr/libexec/xscreensaver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
labels=()
for i in "${!folders[@]}"; do
  f=${folders[$i]}
  [ -x "$f/palomire" ] && [ -f "$f/pack0.pak" ] || { echo "peers: no palomire and pack0.pak in $f" >&2; exit 1; }
  mkdir -p "$work/p$i"
  cp "$f/palomire" "$f/pack0.pak" "$work/p$i/"
  # A settings record, so that /s runs instead of asking; the configuration as a first run makes.
  head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/p$i/palomire.dat"
  # The label of a folder: its tree's name (the folder two above bin), else its number.
  label=$(basename "$(dirname "$(dirname "$(cd "$f" && pwd)")")")
  [ -n "$label" ] || label=$i
  [ ${#folders[@]} -gt 1 ] || label=""
  labels+=("$label")
done
minimal=${MINIMAL:-}
if [ -z "$minimal" ]; then
  for f in "${folders[@]}"; do
    [ -x "$f/../bench/minimal_gl" ] && { minimal=$(cd "$f/../bench" && pwd)/minimal_gl; break; }
  done
fi
for p in "${peers[@]}"; do
  case "$p" in
    minimal) [ -x "$minimal" ] || { echo "peers: no bench/minimal_gl (build it, or set MINIMAL)" >&2; exit 1; } ;;
    mpv) command -v mpv >/dev/null && command -v ffmpeg >/dev/null ||
           { echo "peers: mpv or ffmpeg missing (bench/install-deps)" >&2; exit 1; } ;;
    *) [ -x "$hacks/$p" ] || { echo "peers: no $hacks/$p (bench/install-deps installs it)" >&2; exit 1; } ;;
  esac
done

# mpv's frames: a script of its own writes the frames shown so far (the estimated frame number
# less the frames dropped, carried over each loop of the file) four times a second.
cat > "$work/frames.lua" <<'EOF'
local out = os.getenv("PEERS_MPV_FRAMES")
local base, last = 0, 0
mp.add_periodic_timer(0.25, function()
  local n = mp.get_property_number("estimated-frame-number")
  if not n then return end
  if n < last then base = base + last end
  last = n
  local dropped = (mp.get_property_number("frame-drop-count") or 0) +
                  (mp.get_property_number("decoder-frame-drop-count") or 0)
  local f = io.open(out, "a")
  f:write(string.format("%.3f %d\n", mp.get_time(), base + n - dropped))
  f:close()
end)
EOF
# The videos: 40 s of ffmpeg's moving test picture with a little grain at 15 frames a second,
# H.264 (about 4.7 Mbit/s at 1920 x 1080, as a downloaded wallpaper video has), one a size.
if printf '%s\n' "${peers[@]}" | grep -qx mpv; then
  for size in "${sizes[@]}"; do
    ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=15,noise=alls=3:allf=t" -t 40 \
      -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -y "$work/video-$size.mp4" ||
      { echo "peers: ffmpeg could not make the video" >&2; exit 1; }
    rate=$(ffprobe -v error -show_entries format=bit_rate -of default=nw=1:nk=1 "$work/video-$size.mp4" 2>/dev/null)
    echo "peers: the video at $size, H.264, ${rate:-?} bit/s"
  done
fi

# Rows: "name|folder index or -|threads: palomire, same or own|monitors|screen|command".
rows_for() {
  local size=$1 i p
  for i in "${!folders[@]}"; do
    local tag=${labels[$i]:+ (${labels[$i]})}
    echo "palomire /s$tag|$i|palomire|1|$size|./palomire /s"
    [ "${SCALE:-1}" = 1 ] && echo "palomire /s --scale 0.5$tag|$i|palomire|1|$size|./palomire /s --scale 0.5"
  done
  for p in "${peers[@]}"; do
    for t in same own; do
      case "$p" in
        minimal)
          echo "minimal $t|-|$t|1|$size|$minimal"
          [ "$t" = same ] && echo "minimal $fragments frag. $t|-|$t|1|$size|$minimal --fragments $fragments" ;;
        mpv) echo "mpv --vo=x11 $t|-|$t|1|$size|mpv" ;;
        *) echo "$p -root $t|-|$t|1|$size|$hacks/$p -root" ;;
      esac
    done
  done
}
rows_monitors() {
  local i
  [ "${MONITORS:-1}" = 1 ] || return 0
  for i in "${!folders[@]}"; do
    local tag=${labels[$i]:+ (${labels[$i]})}
    echo "palomire /s one monitor$tag|$i|palomire|1|3072x768|./palomire /s"
    echo "palomire /s two monitors$tag|$i|palomire|2|3072x768|./palomire /s"
  done
}

declare -A same_threads
run_row() {
  local round=$1 row=$2 name index policy monitors size command dir threads line
  IFS='|' read -r name index policy monitors size command <<<"$row"
  dir=$work; [ "$index" = - ] || dir="$work/p$index"
  rm -f "$dir/Palomire.ini" "$dir/Palomire.html" "$dir/Palomire-hack.html" "$work/mpv-frames"
  local env=(env -u LP_NUM_THREADS)
  threads=${same_threads[$size]:-}
  if [ "$policy" = same ]; then
    [ -n "$threads" ] || { echo "peers: no thread count of palomire at $size yet" >&2; return; }
    env+=(LP_NUM_THREADS="$threads")
  fi
  if [ "$command" = mpv ]; then
    local decode=(); [ "$policy" = same ] && decode=(--vd-lavc-threads="$threads")
    command="mpv --no-config --really-quiet --no-audio --vo=x11 --hwdec=no --loop-file=inf ${decode[*]}"
    command+=" --script=$work/frames.lua --wid=@ROOT@ $work/video-$size.mp4"
    env+=(PEERS_MPV_FRAMES="$work/mpv-frames")
    [ "$policy" = same ] && env+=(PEERS_THREADS_SHOWN="$threads") || env+=(PEERS_THREADS_SHOWN=0)
  fi
  # shellcheck disable=SC2086
  line=$("${env[@]}" PEERS_INNER=1 PALOMIRE_XVFB_SCREEN="${size}x24" "$here/scripts/with-xvfb" \
           "$0" "$dir" "$warmup" "$seconds" "$monitors" $command)
  [ -n "$line" ] || { echo "peers: $name at $size gave no figures" >&2; return; }
  if [ "$policy" = palomire ] && [ -z "${same_threads[$size]:-}" ] && [ "$monitors" = 1 ]; then
    same_threads[$size]=${line%% *}
  fi
  printf '%-5s %-9s %-36s %3s %7s %6s %8s %8s %7s %7s %7s\n' "$round" "$size" "$name" $line \
    "$(echo "$line" | awk '{printf "%.2f", $5 + $6}')"
  echo "$size|$name|$line" >> "$results"
}

echo "peers: $(nproc) cores, on CPUs $(taskset -pc $$ | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start, $(date -u +%H:%M) UTC; $rounds rounds of ${warmup} + ${seconds} s a run"
results="$work/results"
: > "$results"
head='%-5s %-9s %-36s %3s %7s %6s %8s %8s %7s %7s %7s\n'
# shellcheck disable=SC2059
printf "$head" round size program thr "CPU %" "X %" frames/s ms/frame "X ms/f" "HWM MiB" "both/f"
for round in $(seq 1 "$rounds"); do
  for size in "${sizes[@]}"; do
    while IFS= read -r row; do run_row "$round" "$row"; done < <(rows_for "$size")
  done
  while IFS= read -r row; do run_row "$round" "$row"; done < <(rows_monitors)
  echo "peers: round $round done at $(date -u +%H:%M) UTC, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done

echo
echo "medians over $rounds rounds (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u +%H:%M) UTC):"
# shellcheck disable=SC2059
printf '%-9s %-36s %3s %7s %6s %8s %8s %7s %7s %7s\n' size program thr "CPU %" "X %" frames/s ms/frame "X ms/f" "HWM MiB" "both/f"
medians="$work/medians"
: > "$medians"
cut -d'|' -f1,2 "$results" | awk '!seen[$0]++' | while IFS='|' read -r size name; do
  grep -F "$size|$name|" "$results" | cut -d'|' -f3 | awk -v size="$size" -v name="$name" '
    function median(i,   n, x, y, t, a) {
      n = 0; for (k = 1; k <= NR; k++) a[++n] = v[i, k]
      for (x = 1; x <= n; x++) for (y = x + 1; y <= n; y++) if (a[y] < a[x]) { t = a[x]; a[x] = a[y]; a[y] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    { for (i = 1; i <= 7; i++) v[i, NR] = $i; v[8, NR] = $5 + $6 }
    END {
      printf "%-9s %-36s %3d %7.1f %6.1f %8.2f %8.2f %7.2f %7.1f %7.2f\n", size, name,
        median(1), median(2), median(3), median(4), median(5), median(6), median(7), median(8) > "/dev/stderr"
      printf "%s|%s|%.3f|%.3f\n", size, name, median(5), median(8) }' 2>&1 >>"$medians"
done

echo
echo "ratios of the medians, core-ms a frame: palomire /s over each (its own; with the X server's):"
for size in "${sizes[@]}" 3072x768; do
  grep -F "$size|palomire /s" "$medians" | grep -v -e "--scale" -e "monitor" | while IFS='|' read -r _ us ours oursboth; do
    grep -F "$size|" "$medians" | grep -v -F "|palomire" | while IFS='|' read -r _ them theirs theirsboth; do
      echo "$ours $theirs $oursboth $theirsboth" | awk -v size="$size" -v a="$us" -v b="$them" '
        { printf "%-9s %-26s / %-30s %6.2f %6.2f\n", size, a, b, ($2 > 0 ? $1 / $2 : 0), ($4 > 0 ? $3 / $4 : 0) }'
    done
  done
  # The wallpaper's own rows against each other: half scale over full, two monitors over one.
  for i in "${!folders[@]}"; do
    tag=${labels[$i]:+ (${labels[$i]})}
    for pair in "palomire /s --scale 0.5$tag|palomire /s$tag" "palomire /s two monitors$tag|palomire /s one monitor$tag"; do
      a=$(grep -F "$size|${pair%%|*}|" "$medians" | cut -d'|' -f3,4)
      b=$(grep -F "$size|${pair##*|}|" "$medians" | cut -d'|' -f3,4)
      [ -n "$a" ] && [ -n "$b" ] || continue
      echo "$a|$b" | awk -F'|' -v size="$size" -v a="${pair%%|*}" -v b="${pair##*|}" '
        { printf "%-9s %-26s / %-30s %6.2f %6.2f\n", size, a, b, ($3 > 0 ? $1 / $3 : 0), ($4 > 0 ? $2 / $4 : 0) }'
    done
  done
done
