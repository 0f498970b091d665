#!/usr/bin/env bash
# The wallpaper asleep under what hides it on real desktops whose windows have 32 bits: it draws
# no frame while nothing of it can be seen, and draws again once something can. Run under
# scripts/with-xvfb (its own X server); the first argument is the build's program folder, the
# second the part:
#   awesome   awesome (its frames and its bar have 32 bits, nothing composites), a maximised xterm
#   xfce      a whole xfce4-session (xfwm4 composites; the panel has 32 bits), a maximised xterm
#   plasma    plasmashell's desktop window (32 bits, its own picture, opaque) under openbox and
#             picom, Plasma's own picture chosen: asleep at once, and one line on standard error
#             and in the log that says how to choose Palomire's wallpaper plugin instead
#   icewm     icewm, a maximised xterm: on a screen of 1024 x 772 (as CMake runs it) its frame
#             ends at row 743 and the task bar begins at 746, a strip of 3 pixels between
# Frames are counted by Mesa's HUD (a line each quarter second in which the wallpaper swapped):
# asleep means no new line for 3 s. COVERED_CPU_SECONDS=n also prints what the covered wallpaper
# costs over n seconds (bench/covered-desktops.sh); the test itself does not time anything.
# Exit 77 (skipped) without the desktop's programs.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
part=${2:?awesome, xfce, plasma or icewm}
case $part in
  awesome) needed="awesome" ;;
  xfce) needed="xfce4-session xfwm4 xfce4-panel xfdesktop" ;;
  plasma) needed="plasmashell openbox picom" ;;
  icewm) needed="icewm" ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
for tool in $needed xterm xprop xwininfo dbus-launch python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps test)"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no DISPLAY (run under scripts/with-xvfb)"; exit 1; }

home=$(mktemp -d /tmp/palomire-covered-XXXXXX)
pids=()
bus=""
cleanup() {
  if [ -n "${COVERED_TEST_KEEP:-}" ]; then
    mkdir -p "$COVERED_TEST_KEEP"
    cp "$home"/*.log "$home/program/Palomire.html" "$COVERED_TEST_KEEP"/ 2>/dev/null
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  # What the session bus started (xfconfd, plasma's services) goes with it.
  if [ -n "$bus" ]; then
    for p in $(descendants "$bus" | tac); do kill "$p" 2>/dev/null; done
    kill "$bus" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/program" "$home/config/autostart" "$home/runtime" "$home/hud"
chmod 700 "$home/runtime"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$home/program/"
# A settings record (so the program runs rather than asking), the music off.
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } >"$home/program/palomire.dat"
printf 'g_mute 1\r\n' >"$home/program/Palomire.ini"
log="$home/program/Palomire.html"
# The desktop's own settings from the system, but nothing else that a session would start on
# its own (the system's autostart entries: network applets, indexers).
mkdir -p "$home/xdg"
for d in xfce4 awesome openbox menus; do [ -d "/etc/xdg/$d" ] && cp -r "/etc/xdg/$d" "$home/xdg/"; done
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CONFIG_DIRS="$home/xdg" XDG_RUNTIME_DIR="$home/runtime"
export XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data"
eval "$(dbus-launch --sh-syntax)"
bus=${DBUS_SESSION_BUS_PID:-}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { fail "no session bus"; exit 1; }

start() { # name command...: in the background, its output in name.log
  local name=$1; shift
  "$@" >"$home/$name.log" 2>&1 &
  pids+=($!)
  last=$!
}
manager_name() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*') || return 1
  xprop -id "$check" _NET_WM_NAME 2>/dev/null | cut -d'"' -f2
}
named() { case "$(manager_name)" in "$1"*) return 0 ;; esac; return 1; }
# Sends a client message about a window to the root, as a pager does: window type values...
cp "$system_tests/x11_message.py" "$home/message.py"
chmod 644 "$home/message.py"
maximise() { python3 "$home/message.py" "$1" _NET_WM_STATE 1 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT 1; }
maximised() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q MAXIMIZED_VERT; }
# The frames the wallpaper swapped, as lines of the HUD's dump.
hud_lines() { wc -l <"$home/hud/fps" 2>/dev/null || echo 0; }
drawing() { local a; a=$(hud_lines); sleep 1; [ "$(hud_lines)" -gt "$a" ]; }
asleep() { local a; a=$(hud_lines); sleep 3; [ "$(hud_lines)" -eq "$a" ]; }
tries() { # n command...: true once the command succeeds, at most n tries (each takes its own time)
  local n=$1; shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; done
  return 1
}

# ---- The desktop ----
case $part in
  awesome)
    start awesome awesome
    wait_for 20 named awesome || { fail "awesome did not start: $(tail -3 "$home/awesome.log")"; exit 1; } ;;
  icewm)
    start icewm icewm
    wait_for 20 named IceWM || { fail "icewm did not start: $(tail -3 "$home/icewm.log")"; exit 1; } ;;
  xfce)
    start session xfce4-session
    panel() { xwininfo -root -tree | grep -q '"xfce4-panel"'; }
    wait_for 60 named Xfwm4 && wait_for 60 panel ||
      { fail "xfce4-session did not bring up xfwm4 and the panel: $(tail -3 "$home/session.log")"; exit 1; } ;;
  plasma)
    start openbox openbox
    wait_for 20 named Openbox || { fail "openbox did not start"; exit 1; }
    start picom picom --backend xrender
    start plasma env QT_QPA_PLATFORM=xcb plasmashell
    plasma_desktop() { xwininfo -root -tree | grep -q '"Desktop @'; }
    wait_for 90 plasma_desktop || { fail "plasmashell showed no desktop window: $(tail -3 "$home/plasma.log")"; exit 1; } ;;
esac
pass "the desktop runs ($part)"

# ---- The wallpaper ----
(cd "$home/program" && GALLIUM_HUD=fps GALLIUM_HUD_PERIOD=0.25 GALLIUM_HUD_DUMP_DIR="$home/hud" \
   exec ./palomire /s >"$home/wallpaper.log" 2>&1) &
wallpaper=$!
pids+=($wallpaper)
wait_for 60 grep -qs "Frame rate" "$log" || { fail "the wallpaper did not start: $(tail -3 "$home/wallpaper.log")"; exit 1; }

measure_cpu() { # what
  [ -n "${COVERED_CPU_SECONDS:-}" ] || return 0
  local pid ns0 ns1
  pid=$(pgrep -P "$wallpaper" -x palomire || echo "$wallpaper")
  sleep 2
  ns0=$(cpu_ns "$pid"); sleep "$COVERED_CPU_SECONDS"; ns1=$(cpu_ns "$pid")
  echo "cpu: $1: $(awk -v a="$ns0" -v b="$ns1" -v s="$COVERED_CPU_SECONDS" 'BEGIN {printf "%.3f", (b - a) / s / 1e7}') % of one core, load $(cut -d' ' -f1 /proc/loadavg)"
}

if [ "$part" = plasma ]; then
  # Its desktop window covers the screen with a picture of its own and publishes none: the
  # wallpaper cannot show through it, says so once, and sleeps below it.
  tries 8 asleep && pass "asleep under plasmashell's desktop window" || fail "the wallpaper draws under plasmashell's opaque desktop window"
  # Plasma's own wallpaper shows: the line says how to choose Palomire's plugin instead.
  line="Plasma draws the desktop's wallpaper itself"
  wait_for 10 grep -qF "$line" "$home/wallpaper.log" && wait_for 10 grep -qF "$line" "$log" && sleep 2 &&
    [ "$(grep -cF "$line" "$home/wallpaper.log")" -eq 1 ] && [ "$(grep -oF "$line" "$log" | wc -l)" -eq 1 ] &&
    ! grep -q "Showing the icons of plasmashell" "$log" && pass "said once, on standard error and in the log" ||
    fail "standard error: $(cat "$home/wallpaper.log"); log: $(grep -o "desktop window[^<]*" "$log")"
  measure_cpu "under plasmashell's desktop window"
else
  tries 15 drawing && pass "the meadow is drawn on the bare desktop" || fail "no frames on the bare desktop"
  start xterm xterm -geometry 80x24+100+100
  xterm_pid=$last
  xterm_window() { xwininfo -root -tree | grep '"xterm" "XTerm"' | grep -o '0x[0-9a-f]*' | head -n 1 | grep .; }
  wait_for 20 xterm_window >/dev/null || { fail "no xterm"; exit 1; }
  xterm=$(xterm_window)
  wait_for 10 sh -c "xwininfo -id $xterm | grep -q IsViewable"
  tries 10 drawing && pass "drawing beside a small xterm" || fail "no frames beside a small xterm"
  maximise "$xterm"
  wait_for 10 maximised "$xterm" || fail "the xterm was not maximised"
  tries 8 asleep && pass "asleep under the maximised xterm" ||
    fail "the wallpaper draws under a maximised xterm ($(xwininfo -id "$xterm" | grep -E 'geometry'))"
  measure_cpu "under a maximised xterm on $part"
  # (awesome keeps a window maximised when asked through _NET_WM_STATE to stop: it is closed.)
  stop "$xterm_pid"
  tries 15 drawing && pass "drawing again once the xterm is closed" || fail "no frames after the xterm was closed"
fi
grep -q "palomire:" "$home/wallpaper.log" && [ "$part" != plasma ] &&
  fail "standard error: $(cat "$home/wallpaper.log")"

kill -TERM "$wallpaper"
wait "$wallpaper"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM: status 0" || fail "SIGTERM: status $status"
exit $((failures > 0))
