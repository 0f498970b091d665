#!/usr/bin/env bash
# What a frame of the wallpaper costs on Wayland beside X11, at the same size and cap: palomire /s
# at 1280 x 720 (Mesa's llvmpipe), --fps CAP (default 15), nothing over it, on a private Xvfb
# and on a headless sway (pixman renderer, one output of 1280 x 720), RUNS (default 2) times each
# for SECONDS_PER_RUN (default 15) after 5 s of settling. MODE (default /s) runs another mode.
# Printed per run: the CPU of all the process's threads in % of one core, the frames a second
# (Mesa's HUD, not drawn), and their quotient, core-ms a frame, which holds on a busy machine
# where the CPU figure alone does not; then the Wayland to X11 ratio of the mean core-ms. The
# compositor's and the X server's own work is not counted on either side.
#
#   bench/wayland-cost.sh [build/bin]     (not run by make test; needs Xvfb, sway, and root to make
#                                          the user sway runs as, or a user that is not root)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
cap=${CAP:-15}
seconds=${SECONDS_PER_RUN:-15}
runs=${RUNS:-2}
mode=${MODE:-/s}
[ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "no palomire and pack0.pak in $bin" >&2; exit 1; }
command -v sway >/dev/null && command -v Xvfb >/dev/null || { echo "needs sway and Xvfb" >&2; exit 1; }

work=$(mktemp -d /tmp/palomire-wayland-cost-XXXXXX)
chmod 755 "$work"
user=$(id -un)
made_user=""
if [ "$(id -u)" -eq 0 ]; then
  user="palcost$$"
  useradd -M -d "$work" -s /bin/sh "$user" || exit 1
  made_user=$user
fi
sway_pid=""
cleanup() {
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  [ -n "$made_user" ] && { pkill -u "$made_user" 2>/dev/null; sleep 0.5; userdel -f "$made_user" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/runtime" "$work/hud"
cp "$bin/palomire" "$bin/pack0.pak" "$work/program/"
# A settings record (the program runs rather than asking), the music off: the picture's cost.
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } >"$work/program/palomire.dat"
printf 'g_mute 1\r\n' >"$work/program/Palomire.ini"
printf '# the defaults only\n' >"$work/sway.config"
chown -R "$user" "$work"
chmod 700 "$work/runtime"

as_user() {
  if [ "$(id -un)" = "$user" ]; then env "$@"; else runuser -u "$user" -- env "$@"; fi
}
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'; }
program_of() { # the newest palomire of the user
  pgrep -n -u "$user" -x palomire
}

# One run under the given environment; prints "cpu% fps core-ms".
measure() {
  local pid ns0 ns1 lines0 lines1 fps
  rm -f "$work/hud/fps" "$work/program/Palomire.html"
  as_user -i HOME="$work" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" "$@" \
    GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 GALLIUM_HUD_DUMP_DIR="$work/hud" \
    sh -c "cd '$work/program' && exec ./palomire $mode --fps $cap" >"$work/run.txt" 2>&1 &
  for _ in $(seq 1 200); do grep -qs "Frame rate" "$work/program/Palomire.html" && break; sleep 0.1; done
  sleep 5
  pid=$(program_of)
  [ -n "$pid" ] || { echo "no palomire: $(tail -3 "$work/run.txt")" >&2; return; }
  lines0=$(cat "$work/hud/fps" 2>/dev/null | wc -l)
  ns0=$(cpu_ns "$pid")
  sleep "$seconds"
  ns1=$(cpu_ns "$pid")
  lines1=$(cat "$work/hud/fps" 2>/dev/null | wc -l)
  fps=$(tail -n +"$((lines0 + 1))" "$work/hud/fps" | head -n "$((lines1 - lines0))" |
        awk '{sum += $1; n++} END {printf "%.2f", n ? sum / n : 0}')
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  awk -v a="$ns0" -v b="$ns1" -v s="$seconds" -v f="$fps" \
    'BEGIN {cpu = (b - a) / 1e7 / s; printf "%.1f %.2f %.2f\n", cpu, f, (f > 0 ? cpu * 10 / f : 0)}'
}

# ---- X11: a private Xvfb of 1280 x 720 ----
fifo=$work/displayfd
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x720x24 +extension GLX +extension RANDR -nolisten tcp -noreset 3>"$fifo" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 display <"$fifo" || { echo "Xvfb did not start" >&2; exit 1; }
x11=()
for _ in $(seq 1 "$runs"); do x11+=("$(measure DISPLAY=":$display")"); done
renderer_line=$(grep -o 'Renderer draws[^<]*\|Renderer keeps the picture[^<]*' "$work/program/Palomire.html" | head -1)
kill "$xvfb"; wait "$xvfb" 2>/dev/null

# ---- Wayland: a headless sway with one output of 1280 x 720 ----
as_user -i HOME="$work" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" >"$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 1 100); do ls "$work/runtime" | grep -q '^wayland-[0-9]*$' && break; sleep 0.1; done
socket=$(ls "$work/runtime" | grep '^wayland-[0-9]*$' | head -n 1)
[ -n "$socket" ] || { echo "sway did not start: $(tail -3 "$work/sway.log")" >&2; exit 1; }
wayland=()
for _ in $(seq 1 "$runs"); do wayland+=("$(measure WAYLAND_DISPLAY="$socket")"); done
wayland_line=$(grep -o 'Renderer draws[^<]*\|Renderer keeps the picture[^<]*' "$work/program/Palomire.html" | head -1)

echo "palomire $mode at 1280 x 720, --fps $cap, $seconds s a run; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %8s %8s %14s   %s\n' "" "CPU %" "fps" "core-ms/frame" "renderer"
for r in "${x11[@]}"; do read -r c f m <<<"$r"; printf '%-8s %8s %8s %14s   %s\n' X11 "$c" "$f" "$m" "$renderer_line"; done
for r in "${wayland[@]}"; do read -r c f m <<<"$r"; printf '%-8s %8s %8s %14s   %s\n' Wayland "$c" "$f" "$m" "$wayland_line"; done
printf '%s\n' "${x11[@]}" | awk '{s += $3; n++} END {printf "%.3f\n", s / n}' >"$work/x"
printf '%s\n' "${wayland[@]}" | awk '{s += $3; n++} END {printf "%.3f\n", s / n}' >"$work/w"
awk -v x="$(cat "$work/x")" -v w="$(cat "$work/w")" \
  'BEGIN {printf "mean core-ms a frame: X11 %.2f, Wayland %.2f: Wayland / X11 = %.2f\n", x, w, (x > 0 ? w / x : 0)}'
