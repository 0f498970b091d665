#!/usr/bin/env bash
# How long a run takes from SIGTERM to its exit (the configuration saved, the log ended, the
# display put back): at most 0.5 s in every run mode, however long the frame loop sleeps between
# frames, and with a FIFO in the place of the music, the configuration or the settings record.
# Runs a copy of the built program in a private folder under a private Xvfb.
#   bench/signal-exit.sh [build folder]      (default: build)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
if [ -z "${PALOMIRE_SIGNAL_BENCH_INNER:-}" ]; then
  PALOMIRE_SIGNAL_BENCH_INNER=1 exec "$here/scripts/with-xvfb" "$0" "$build"
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$build/bin/palomire" "$build/bin/pack0.pak" "$folder/"
limit_ms=500
worst=0
# Each mode as it is, then with a FIFO in the place of the music, the configuration or the
# settings record (a FIFO is refused, never waited on, so the run ends as fast).
for run in /s /r /p /s:music /r:music /r:ini /s:dat /r:dat; do
  mode=${run%%:*}
  fifo=${run#"$mode"}; fifo=${fifo#:}
  rounds=3; [ -n "$fifo" ] && rounds=1
  for round in $(seq "$rounds"); do
    # Each kind of run has a log of its own.
    log="$folder/Palomire.html"
    [ "$mode" = /r ] && log="$folder/Palomire-screensaver.html"
    [ "$mode" = /p ] && log="$folder/Palomire-preview.html"
    rm -f "$folder/Palomire.ini" "$folder/palomire.dat" "$folder/song.mp3" "$log"
    printf 'v_fullscreen 0\r\nv_resolutin 640x480\r\ng_screensaver_exist_on 9\r\ng_play_original_soundtrack %s\r\ng_user_soundtrack_path %s\r\n' \
      "$([ "$fifo" = music ] && echo 0 || echo 1)" "$folder/song.mp3" >"$folder/Palomire.ini"
    case $fifo in
      music) mkfifo "$folder/song.mp3" ;;
      ini) rm -f "$folder/Palomire.ini"; mkfifo "$folder/Palomire.ini" ;;
      dat) mkfifo "$folder/palomire.dat" ;;
    esac
    "$folder/palomire" "$mode" >/dev/null 2>&1 &
    pid=$!
    # Well into the frame loop: the renderer is up and a few seconds of frames have passed.
    for _ in $(seq 100); do
      grep -q "Initializing renderer" "$log" 2>/dev/null && break
      sleep 0.1
    done
    sleep 2
    start=$(date +%s%N)
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$run round $round: exit status $status after $ms ms"
    [ "$status" -eq 0 ] || { echo "signal-exit: $run ended with status $status" >&2; exit 1; }
    [ "$ms" -gt "$worst" ] && worst=$ms
  done
done
echo "slowest: $worst ms (limit $limit_ms ms)"
[ "$worst" -le "$limit_ms" ]
