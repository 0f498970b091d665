#!/usr/bin/env bash
# What a frame of palomire /s costs at several screen sizes, and the straight line through it:
# core-ms a frame = fixed + k x megapixels, by least squares over the medians, with R². The
# fixed part is what a frame costs whatever its size (the models' step, the draw calls, the
# driver's set-up of each, the swap); k is what each million pixels adds.
#
#   bench/fit-sizes.sh [FOLDER ...] [PROGRAM]    (default build/bin; palomire and pack0.pak in
#                                                 each FOLDER)
#
# A PROGRAM (an executable file, such as build/bench/minimal_gl) is fitted the same way, run as
# `PROGRAM $PROGRAM_ARGS` (default "--fragments 2.37", the wallpaper's fragments a pixel) at the
# rasteriser threads the first folder's palomire was seen to start at that size in that round.
#
# Each run is bench/peers.sh's (a private Xvfb, CPU of all the process's threads from schedstat,
# frames from Mesa's HUD, WARMUP then SECONDS_PER_RUN seconds); sizes and folders alternate
# within each round. The line is fitted to the program's own CPU and again to it with the X
# server's. Not part of make test; measure on cores kept free (`taskset -c 11-14 ...`).
#   SIZES ("640x480 1024x768 1280x1024 1920x1080 2560x1440 3840x2160")
#   ROUNDS (3), SECONDS_PER_RUN (10), WARMUP (4)
#   THREADS (unset: palomire's own rasteriser threads, 1 up to a million pixels and 2 above;
#            a number: LP_NUM_THREADS for every size)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=("$here/build/bin")
sizes=(${SIZES:-640x480 1024x768 1280x1024 1920x1080 2560x1440 3840x2160})
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-10}
warmup=${WARMUP:-4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in "${!folders[@]}"; do
  f=${folders[$i]}
  [ -f "$f" ] && [ -x "$f" ] && continue
  [ -x "$f/palomire" ] && [ -f "$f/pack0.pak" ] || { echo "fit-sizes: no palomire and pack0.pak in $f" >&2; exit 1; }
  mkdir -p "$work/p$i"
  cp "$f/palomire" "$f/pack0.pak" "$work/p$i/"
  head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/p$i/palomire.dat"
done
env=(env -u LP_NUM_THREADS)
[ -n "${THREADS:-}" ] && env+=(LP_NUM_THREADS="$THREADS")

echo "fit-sizes: on CPUs $(taskset -pc $$ | sed 's/.*: //'), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%H:%M) UTC; $rounds rounds of $warmup + $seconds s a run"
printf '%-5s %-7s %-10s %3s %8s %8s %7s\n' round folder size thr frames/s ms/frame "X ms/f"
results="$work/results"
: > "$results"
for round in $(seq 1 "$rounds"); do
  for size in "${sizes[@]}"; do
    seen=""
    for i in "${!folders[@]}"; do
      dir="$work/p$i"
      if [ -f "${folders[$i]}" ]; then
        [ -n "$seen" ] || { echo "fit-sizes: a program needs a palomire folder before it" >&2; exit 1; }
        # shellcheck disable=SC2086
        line=$(env LP_NUM_THREADS="$seen" PEERS_INNER=1 PALOMIRE_XVFB_SCREEN="${size}x24" "$here/scripts/with-xvfb" \
                 "$here/bench/peers.sh" "$work" "$warmup" "$seconds" 1 "${folders[$i]}" ${PROGRAM_ARGS:---fragments 2.37})
      else
        rm -f "$dir/Palomire.ini" "$dir/Palomire.html"
        line=$("${env[@]}" PEERS_INNER=1 PALOMIRE_XVFB_SCREEN="${size}x24" "$here/scripts/with-xvfb" \
                 "$here/bench/peers.sh" "$dir" "$warmup" "$seconds" 1 ./palomire /s)
        [ -n "$seen" ] || seen=${line%% *}
      fi
      [ -n "$line" ] || { echo "fit-sizes: no figures at $size" >&2; continue; }
      # threads cpu% x% frames/s ms/frame x-ms/frame hwm
      echo "$line" | awk -v r="$round" -v f="$i" -v s="$size" '{printf "%-5s %-7s %-10s %3d %8.2f %8.2f %7.2f\n", r, f, s, $1, $4, $5, $6}'
      echo "$i $size $line" >> "$results"
    done
  done
done

echo
for i in "${!folders[@]}"; do
  echo "folder $i: ${folders[$i]}"
  awk -v want="$i" '$1 == want {
      split($2, wh, "x"); mp = wh[1] * wh[2] / 1e6
      n[mp]++; own[mp, n[mp]] = $7; both[mp, n[mp]] = $7 + $8; thr[mp] = $3 }
    function median(arr, m, k,   a, x, y, t) {
      for (x = 1; x <= k; x++) a[x] = arr[m, x]
      for (x = 1; x <= k; x++) for (y = x + 1; y <= k; y++) if (a[y] < a[x]) { t = a[x]; a[x] = a[y]; a[y] = t }
      return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2 }
    function fit(ys, label,   sx, sy, sxx, sxy, c, m, b, a, ss, sr, mean, x, p) {
      c = 0; sx = sy = sxx = sxy = 0
      for (m in n) { x = m + 0; c++; sx += x; sy += ys[m]; sxx += x * x; sxy += x * ys[m] }
      if (c < 2 || c * sxx - sx * sx == 0) { print "  too few sizes for a line"; return }
      b = (c * sxy - sx * sy) / (c * sxx - sx * sx); a = (sy - b * sx) / c
      mean = sy / c; ss = sr = 0
      for (m in n) { x = m + 0; p = a + b * x; ss += (ys[m] - mean) ^ 2; sr += (ys[m] - p) ^ 2 }
      printf "  %-28s core-ms a frame = %.2f + %.2f x megapixels, R² %.4f (%d sizes)\n", label, a, b, (ss > 0 ? 1 - sr / ss : 1), c }
    END {
      for (m in n) { mo[m] = median(own, m, n[m]); mb[m] = median(both, m, n[m]) }
      printf "  %10s %3s %9s %12s\n", "megapixels", "thr", "ms/frame", "with X ms/f"
      # In order of size (a few entries: a plain sort will do).
      k = 0; for (m in n) keys[++k] = m + 0
      for (x = 1; x <= k; x++) for (y = x + 1; y <= k; y++) if (keys[y] < keys[x]) { t = keys[x]; keys[x] = keys[y]; keys[y] = t }
      for (x = 1; x <= k; x++) { m = keys[x]; printf "  %10.3f %3d %9.2f %12.2f\n", m, thr[m], mo[m], mb[m] }
      fit(mo, "the program:"); fit(mb, "the program and X server:") }' "$results"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end, $(date -u +%H:%M) UTC"
