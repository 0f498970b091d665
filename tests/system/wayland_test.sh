#!/usr/bin/env bash
# The wallpaper under real Wayland compositors, run by an unprivileged user of the test's own
# (sway refuses to run as root), with its own HOME and XDG_RUNTIME_DIR. The first argument is
# the build's program folder, the second the part:
#   sway     a headless sway: palomire /s on the background layer, under a client's window,
#            moving; a full-screen client over it, and a tiled one over the whole output, stop
#            its frames and keep it below 2 % of one core, and the frames come back after
#            each; a second output added while it runs gets the whole
#            scene; an output removed for real (the second output of a sway nested in the
#            headless one) leaves the wallpaper going on the other; a second wallpaper is refused,
#            --pause keeps the picture still and --resume moves it again, --replace takes
#            the place; SIGTERM ends it with status 0 and the log ended; /r covers both outputs
#            and ends on the first key; /p (framed by sway when floating; on a weston nested
#            there, in the frame it draws itself) and a settings dialog show their windows there
#   kwin     a headless KWin (kwin_wayland --virtual) at scale 2, the wallpaper given KWin's window
#            list by a desktop entry as the package installs it: the meadow sharp at the output's
#            own pixels; a full-screen client over it stops its frames and keeps it below 2 %,
#            and the frames come back after it; at scale 1.5 the picture fills the output's
#            pixels; /p gets KWin's title bar
#   stock    sway with Debian's stock configuration, which starts swaybg and swaybar: /s says in
#            one line what hides the meadow, swaybg's picture shows, nothing is drawn
#   refusals a headless weston (no background layer): /s says so in one line on stderr and in
#            the log and ends with status 1; without any display the fatal message is followed
#            by a line saying that no display was reached
# Exit 77 (skipped) without root or without the compositor.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
part=${2:?sway, kwin, stock or refusals}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
case $part in
  sway) needed="sway swaymsg grim weston-simple-egl convert python3" ;;
  kwin) needed="kwin_wayland spectacle dbus-daemon weston-simple-egl convert" ;;
  stock) needed="sway grim convert" ;;
  refusals) needed="weston" ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
for tool in $needed; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done

user="palwl$$"
home=$(mktemp -d /tmp/palomire-wayland-XXXXXX)
compositor=""
pids=()
cleanup() {
  # WAYLAND_TEST_KEEP=folder keeps the screenshots and logs of a run there.
  [ -n "${WAYLAND_TEST_KEEP:-}" ] && cp "$home"/*.png "$home"/*.log "$home/program/Palomire.html" "$WAYLAND_TEST_KEEP"/ 2>/dev/null
  for p in "${pids[@]}" $compositor; do stop "$p"; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
# The program itself below such a start: the last of the chain.
program_of() { descendants "$1" | tail -n 1; }
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }

mkdir -p "$home/program" "$home/runtime"
# The program with the modules it opens on first use (the settings dialog comes from one).
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$bin_dir"/libpalomire-*.so "$home/program/"
# The music off: the figures are the picture's, not the decoder's.
printf 'g_mute 1\r\n' > "$home/program/Palomire.ini"
printf '# the defaults only: no background program of the compositor\n' > "$home/sway.config"
chown -R "$user" "$home"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"

# The user's environment; WAYLAND_DISPLAY as given, DISPLAY never.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$home/runtime" WAYLAND_DISPLAY="${WAYLAND_DISPLAY_FOR_USER:-}" \
    SWAYSOCK="${SWAYSOCK_FOR_USER:-$home/runtime/sway-ipc.sock}" ${bus_address:+DBUS_SESSION_BUS_ADDRESS=$bus_address} "$@"
}

# The mean colour of a band of a screenshot: "red green blue" from 0 to 255.
band() { # file y height [x width]
  convert "$1" -crop "${5:-}x$3+${4:-0}+$2" +repage -resize 1x1! \
    -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:
}
# Sky above (blue ahead of red), meadow below (green ahead of both).
meadow_in() { # file
  local h r g b R G B
  h=$(identify -format %h "$1")
  read -r r g b < <(band "$1" 0 $((h / 20)))
  read -r R G B < <(band "$1" $((h - h / 20)) $((h / 20)))
  [ "$b" -gt $((r + 20)) ] && [ "$b" -gt 120 ] && [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ]
}
differ() { # file file: how many pixels differ
  compare -metric AE "$1" "$2" null: 2>&1 | awk '{print int($1)}'
}

# The share of a screenshot's pixels that differ from its own 50 % down-and-up sample. A picture
# drawn at half size and doubled equals that sample (each 2 x 2 block one colour) in every pixel;
# the meadow drawn at the output's pixels differs in about 8 %.
sharp_share() { # file
  convert "$1" -scale 50% -scale 200% "$1.resampled.png"
  local total changed
  total=$(identify -format '%[fx:w*h]' "$1")
  changed=$(compare -metric AE -fuzz 2% "$1" "$1.resampled.png" null: 2>&1 | awk '{print int($1)}')
  awk -v c="$changed" -v t="$total" 'BEGIN {printf "%.3f", c / t}'
}

# A window's title bar over the meadow in a screenshot: in the column 150 pixels left of the
# middle, a run of at least 20 rows of one even grey, light (KWin's) or dark (libdecor's), directly
# above the sky. The other shade may be what lies around a window without a frame.
title_bar_in() { # file light|dark
  convert "$1" -crop "1x$(identify -format %h "$1")+$(($(identify -format %w "$1") / 2 - 150))+0" \
    -depth 8 txt:- | awk -v shade="$2" -F'[(),]' 'NR > 1 {
      r = $3 + 0; g = $4 + 0; b = $5 + 0
      hi = r > g ? r : g; hi = hi > b ? hi : b; lo = r < g ? r : g; lo = lo < b ? lo : b
      grey = hi - lo < 8 && (shade == "dark" ? hi < 60 : lo > 200)
      if (grey) run++; else { if (run >= 20 && b > r + 15 && b > 150) found = 1; run = 0 }
    } END { exit !found }'
}

# Mesa's HUD counts the frames without drawing anything: a line each quarter second in which one
# was shown, none while nothing is drawn.
mkdir -p "$home/hud" && chown "$user" "$home/hud"
hud_lines() { cat "$home/hud/fps" 2>/dev/null | wc -l; }
# Over 3 s: the frames drawn (HUD lines) and the CPU, in % of one core, of the wallpaper.
quiet() {
  local pid ns0 ns1 lines0
  pid=$(program_of "$wallpaper")
  lines0=$(hud_lines)
  ns0=$(cpu_ns "$pid")
  sleep 3
  ns1=$(cpu_ns "$pid")
  frames=$(($(hud_lines) - lines0))
  percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.3f", (b - a) / 3e9 * 100}')
}
# Frames again: the HUD's dump grows within a second.
drawing() { local l0; l0=$(hud_lines); sleep 1; [ $(($(hud_lines) - l0)) -gt 0 ]; }
# The simple-egl client tiled, as sway's default puts a window, and sway's tree showing it.
tiled() {
  as_user swaymsg '[app_id="org.freedesktop.weston.simple-egl"] floating disable' >/dev/null 2>&1 &&
    as_user swaymsg -t get_tree | python3 -c '
import json, sys
def views(node):
    if node.get("pid") and node.get("type") == "con" and node.get("visible"):
        yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
sys.exit(0 if any(True for _ in views(json.load(sys.stdin))) else 1)'
}
# ---- A compositor without the background layer, and no display at all ----
if [ "$part" = refusals ]; then
  as_user weston --backend=headless-backend.so --socket=wl-test --idle-time=0 >"$home/weston.log" 2>&1 &
  compositor=$!
  if ! wait_for 10 test -S "$home/runtime/wl-test"; then
    fail "weston did not start: $(tail -3 "$home/weston.log")"
    exit 1
  fi
  WAYLAND_DISPLAY_FOR_USER=wl-test as_user "$home/program/palomire" /s >"$home/out" 2>"$home/err"
  status=$?
  [ "$status" -eq 1 ] && pass "/s under weston ends with status 1" || fail "/s under weston ended with $status"
  lines=$(grep -c . "$home/err")
  if [ "$lines" -eq 1 ] && grep -q "offers no background layer" "$home/err"; then
    pass "one line on stderr: $(cat "$home/err")"
  else
    fail "stderr: $(cat "$home/err")"
  fi
  grep -q "offers no background layer" "$log" && pass "the log says it too" || fail "the log does not say it"
  rm -f "$log"

  # Neither DISPLAY nor WAYLAND_DISPLAY: the engine's fatal message, then ours.
  WAYLAND_DISPLAY_FOR_USER="" as_user "$home/program/palomire" /s >"$home/out" 2>"$home/err"
  status=$?
  [ "$status" -eq 1 ] && pass "/s without a display ends with status 1" || fail "/s without a display ended with $status"
  if grep -q "Failed to register the window class" "$home/err" &&
     [ "$(tail -n 1 "$home/err" | grep -c "no display could be reached")" -eq 1 ]; then
    pass "after the fatal message: $(tail -n 1 "$home/err")"
  else
    fail "stderr without a display: $(cat "$home/err")"
  fi

  # --x11 without an X server, while a compositor answers: the line names only what was asked.
  WAYLAND_DISPLAY_FOR_USER=wl-test as_user "$home/program/palomire" /s --x11 >"$home/out" 2>"$home/err"
  status=$?
  if [ "$status" -eq 1 ] && [ "$(tail -n 1 "$home/err" | grep -c -- "--x11 asks for the X server")" -eq 1 ] &&
     ! grep -q "WAYLAND_DISPLAY" "$home/err"; then
    pass "--x11 without an X server: $(tail -n 1 "$home/err")"
  else
    fail "--x11 without an X server: status $status, $(cat "$home/err")"
  fi
  exit $((failures > 0))
fi

# ---- The wallpaper under KWin ----
if [ "$part" = kwin ]; then
  # Debian's kwin_wayland carries a file capability that a container cannot grant: a copy runs.
  cp "$(command -v kwin_wayland)" "$home/kwin_wayland"
  # What the package installs in share/applications, for this program's path: KWin then gives
  # it the window list.
  mkdir -p "$home/.local/share/applications"
  sed "s|@PREFIX@/bin/palomire|$home/program/palomire|" "$source_dir/packaging/palomire-window-list.desktop.in" \
    >"$home/.local/share/applications/palomire-window-list.desktop"
  chown -R "$user" "$home"
  { read -r bus_address; read -r bus_pid; } < <(as_user dbus-daemon --session --fork --print-address=1 --print-pid=1)
  # 640 x 360 surface units at scale 2: an output of 1280 x 720 pixels.
  as_user sh -c "cd '$home' && exec ./kwin_wayland --virtual --width 640 --height 360 --scale 2 --socket kw-test" \
    >"$home/kwin.log" 2>&1 &
  compositor=$!
  if ! wait_for 20 test -S "$home/runtime/kw-test"; then
    fail "KWin did not start: $(tail -3 "$home/kwin.log")"
    exit 1
  fi
  export WAYLAND_DISPLAY_FOR_USER=kw-test
  shot() { as_user env QT_QPA_PLATFORM=wayland spectacle -b -n -f -o "$1" >/dev/null 2>&1 && [ -s "$1" ]; }
  as_user sh -c "cd '$home/program' && GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
    GALLIUM_HUD_DUMP_DIR='$home/hud' exec ./palomire /s" >"$home/out" 2>"$home/err" &
  wallpaper=$!
  pids+=("$wallpaper")
  wait_for 30 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/err")"; exit 1; }
  sleep 2
  sharp_on_kwin() {
    shot "$home/k2.png" || return 1
    sharp_share=$(sharp_share "$home/k2.png")
    [ "$(identify -format %wx%h "$home/k2.png")" = 1280x720 ] && meadow_in "$home/k2.png" &&
      awk -v s="$sharp_share" 'BEGIN {exit !(s > 0.02)}'
  }
  sharp_share=0
  wait_for 20 sharp_on_kwin &&
    pass "KWin at scale 2: the meadow at 1280 x 720, sharp: $sharp_share of its pixels differ from a 50 % down-and-up sample" ||
    fail "KWin at scale 2: no sharp meadow ($(identify -format %wx%h "$home/k2.png" 2>/dev/null), $sharp_share differ)"

  # A full-screen client: KWin goes on asking for pictures; its window list says none is seen.
  as_user weston-simple-egl -f -o >/dev/null 2>&1 &
  client=$!
  pids+=("$client")
  sleep 3
  quiet
  [ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
    pass "KWin, under a full-screen window: $frames frames in 3 s, $percent % of one core" ||
    fail "KWin, under a full-screen window: $frames frames in 3 s, $percent % of one core"
  stop "$client"
  lines_before=$(hud_lines)
  more_frames() { [ "$(hud_lines)" -gt "$lines_before" ]; }
  wait_for 5 more_frames &&
    pass "KWin: the frames come back when the full-screen window goes" || fail "KWin: no frames after the window went"
  stop "$wallpaper"

  # At scale 1.5, which KWin tells through the fractional scale after the surface's first
  # configure: the picture takes the output's 960 x 540 pixels, all of it (its far corner too).
  stop "$compositor"
  as_user sh -c "cd '$home' && exec ./kwin_wayland --virtual --width 640 --height 360 --scale 1.5 --socket kw-test3" \
    >"$home/kwin3.log" 2>&1 &
  compositor=$!
  export WAYLAND_DISPLAY_FOR_USER=kw-test3
  wait_for 20 test -S "$home/runtime/kw-test3" || fail "KWin at 1.5 did not start: $(tail -3 "$home/kwin3.log" | tr -d '\0')"
  rm -f "$log"
  as_user sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out" 2>"$home/err" &
  wallpaper=$!
  pids+=("$wallpaper")
  wait_for 30 grep -qs "Frame rate" "$log" || fail "no frame loop at 1.5: $(cat "$home/err")"
  whole_at_fraction() {
    shot "$home/k15.png" || return 1
    local corner
    corner=$(band "$home/k15.png" 480 40 880 60)
    [ "$(identify -format %wx%h "$home/k15.png")" = 960x540 ] && meadow_in "$home/k15.png" &&
      [ "$(echo "$corner" | awk '{print $2 - $1}')" -gt 10 ]
  }
  wait_for 20 whole_at_fraction && pass "KWin at scale 1.5: the meadow over all of the output's 960 x 540 pixels" ||
    fail "KWin at scale 1.5: $(identify -format %wx%h "$home/k15.png" 2>/dev/null), far corner $(band "$home/k15.png" 480 40 880 60 2>/dev/null)"
  stop "$wallpaper"

  # At scale 1 (the preview's 800 x 600 does not fit 640 x 360 units).
  stop "$compositor"
  as_user sh -c "cd '$home' && exec ./kwin_wayland --virtual --width 1280 --height 720 --socket kw-test2" \
    >"$home/kwin2.log" 2>&1 &
  compositor=$!
  export WAYLAND_DISPLAY_FOR_USER=kw-test2
  wait_for 20 test -S "$home/runtime/kw-test2" || fail "KWin did not start again: $(tail -3 "$home/kwin2.log" | tr -d '\0')"
  # The preview in a frame KWin draws (asked for through the decoration protocol): its title
  # bar's band over the sky; without a frame the desktop's black is there.
  as_user sh -c "cd '$home/program' && exec ./palomire /p" >"$home/out4" 2>"$home/err4" &
  preview=$!
  pids+=("$preview")
  title_bar() { shot "$home/preview.png" && title_bar_in "$home/preview.png" light; }
  wait_for 20 title_bar && pass "/p on KWin: a title bar over the preview" || fail "/p on KWin: no title bar ($(cat "$home/err4"))"
  stop "$preview"
  exit $((failures > 0))
fi

# ---- Debian's stock sway configuration: swaybg first, swaybar ----
if [ "$part" = stock ]; then
  as_user env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WAYLAND_DISPLAY= \
    sh -c "exec sway -c /etc/sway/config" >"$home/sway.log" 2>&1 &
  compositor=$!
  swaybg_runs() { pgrep -u "$user" -x swaybg >/dev/null; }
  wait_for 20 swaybg_runs || { fail "the stock configuration started no swaybg: $(grep -i error "$home/sway.log" | tail -3)"; exit 1; }
  export WAYLAND_DISPLAY_FOR_USER=$(ls "$home/runtime" | grep '^wayland-[0-9]*$' | head -n 1)
  as_user sh -c "cd '$home/program' && GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
    GALLIUM_HUD_DUMP_DIR='$home/hud' exec ./palomire /s" >"$home/out" 2>"$home/err" &
  wallpaper=$!
  pids+=("$wallpaper")
  wait_for 30 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/err")"; exit 1; }
  sleep 2
  [ "$(grep -c . "$home/err")" -eq 1 ] && grep -q "swaybg draws on the same background layer" "$home/err" &&
    pass "the stock configuration: one line says what hides the meadow: $(cat "$home/err")" ||
    fail "the stock configuration: stderr \"$(cat "$home/err")\""
  as_user grim "$home/stock.png" 2>/dev/null
  meadow_in "$home/stock.png" && fail "the meadow shows over swaybg: the line would be false" ||
    pass "swaybg's picture is what shows, as the line says"
  quiet
  [ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
    pass "the stock configuration: $frames frames in 3 s, $percent % of one core" ||
    fail "the stock configuration: $frames frames in 3 s, $percent % of one core"
  # swaybg gone, as the line advises, the stock bar stays: a tiled window beside it hides the
  # output all the same, the bar's band being the bar's.
  pgrep -u "$user" -x swaybar >/dev/null || fail "the stock configuration started no swaybar"
  pkill -u "$user" -x swaybg
  wait_for 20 drawing && pass "swaybg gone: the wallpaper draws again" || fail "no frames once swaybg went"
  as_user weston-simple-egl -o >/dev/null 2>&1 &
  client=$!
  pids+=("$client")
  wait_for 10 tiled || fail "the client's window did not become tiled"
  sleep 2
  quiet
  [ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
    pass "a tiled window beside swaybar: $frames frames in 3 s, $percent % of one core" ||
    fail "a tiled window beside swaybar: $frames frames in 3 s, $percent % of one core"
  stop "$client"
  wait_for 20 drawing && pass "the window gone: the wallpaper draws again" || fail "no frames once the window went"
  exit $((failures > 0))
fi

# ---- The wallpaper under sway ----
as_user env WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WAYLAND_DISPLAY= \
  sh -c "exec sway -d -c '$home/sway.config'" >"$home/sway.log" 2>&1 &
compositor=$!
# sway names its socket itself (wayland-1 as a rule).
sway_socket() { ls "$home/runtime" | grep -q '^wayland-[0-9]*$'; }
if ! wait_for 10 sway_socket; then
  fail "sway did not start: $(grep -i error "$home/sway.log" | tail -3)"
  exit 1
fi
socket=$(ls "$home/runtime" | grep '^wayland-[0-9]*$' | head -n 1)
export WAYLAND_DISPLAY_FOR_USER=$socket
wait_for 10 as_user swaymsg -t get_outputs >/dev/null || { fail "swaymsg cannot reach sway"; exit 1; }

# A screenshot of the whole layout or of one output.
shot() { # file [output]
  if [ -n "${2:-}" ]; then as_user grim -o "$2" - >"$1" 2>/dev/null; else as_user grim - >"$1" 2>/dev/null; fi
}

as_user sh -c "cd '$home/program' && GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
  GALLIUM_HUD_DUMP_DIR='$home/hud' exec ./palomire /s" >"$home/out" 2>"$home/err" &
wallpaper=$!
pids+=("$wallpaper")
wait_for 20 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/err")"; exit 1; }
sleep 2 # past the first frames and texture uploads
grep -q 'Display server: Wayland' "$log" && pass "the log says: $(grep -o 'Display server: Wayland[^<]*' "$log")" ||
  fail "the log names no Wayland display server"
# The compositor's own account of the surface: layer 0 is the background layer, 15 all four edges.
grep -q "new layer surface: namespace wallpaper layer 0 anchor 15" "$home/sway.log" &&
  pass "sway: $(grep -o 'new layer surface: namespace wallpaper layer 0 anchor 15[^]]*' "$home/sway.log" | head -n 1)" ||
  fail "sway reports no background-layer surface anchored to all edges"

# A normal client's window (floating in the middle, 250 x 250, opaque black around its
# triangle) lies over the wallpaper; the meadow moves around it.
as_user swaymsg 'for_window [app_id="org.freedesktop.weston.simple-egl"] floating enable' >/dev/null
as_user weston-simple-egl -o >/dev/null 2>&1 &
client=$!
pids+=("$client")
client_mapped() { as_user swaymsg -t get_tree | grep -q simple-egl; }
wait_for 10 client_mapped
sleep 1
# On a loaded machine the first frames may reach the screen late: the meadow is looked for up to
# 10 s, and the wait is told.
first_meadow() { shot "$home/a.png" && meadow_in "$home/a.png"; }
looked=$(date +%s.%N)
wait_for 10 first_meadow
waited=$(awk -v a="$looked" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
sleep 1
shot "$home/b.png"
width=$(identify -format %w "$home/a.png")
height=$(identify -format %h "$home/a.png")
meadow_in "$home/a.png" && pass "the screenshot shows the meadow (${width}x${height}, after ${waited} s)" ||
  fail "no meadow on the screen in 10 s"
read -r r g b < <(band "$home/a.png" $((height / 2 - 110)) 30 $((width / 2 - 110)) 30)
[ "$r" -lt 20 ] && [ "$g" -lt 20 ] && [ "$b" -lt 20 ] && pass "the client's window shows over the wallpaper" ||
  fail "the client's window does not show over it ($r $g $b)"
moved=$(differ "$home/a.png" "$home/b.png")
[ "$moved" -gt 1000 ] && pass "the meadow moves: $moved pixels changed in 1 s" || fail "the meadow stands still ($moved)"
stop "$client"

# A full-screen client over it: nothing drawn, almost nothing spent.
as_user weston-simple-egl -f -o >/dev/null 2>&1 &
client=$!
pids+=("$client")
sleep 2
pid=$(program_of "$wallpaper")
[ "$(cat /proc/"$pid"/comm 2>/dev/null)" = palomire ] || fail "process $pid is not the wallpaper"
# No frames is the sign; the CPU bound leaves room for a loaded machine's late wake-ups.
quiet
[ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
  pass "covered by a full-screen client: $frames frames in 3 s, $percent % of one core" ||
  fail "covered by a full-screen client: $frames frames in 3 s, $percent % of one core"
stop "$client"
sleep 1
shot "$home/e.png"
sleep 1
shot "$home/f.png"
meadow_in "$home/f.png" && [ "$(differ "$home/e.png" "$home/f.png")" -gt 1000 ] &&
  pass "the frames come back after the client" ||
  fail "no frames after the full-screen client went"

# A tiled window, sway's default, over the whole output: sway goes on asking for pictures of the
# background, and the wallpaper learns from sway's tree that nothing of it can be seen.
as_user weston-simple-egl -o >/dev/null 2>&1 &
client=$!
pids+=("$client")
wait_for 10 tiled || fail "the client's window did not become tiled"
sleep 2
quiet
[ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
  pass "under a tiled window over the whole output: $frames frames in 3 s, $percent % of one core" ||
  fail "under a tiled window over the whole output: $frames frames in 3 s, $percent % of one core"
stop "$client"
lines_before=$(hud_lines)
more_frames() { [ "$(hud_lines)" -gt "$lines_before" ]; }
wait_for 5 more_frames &&
  pass "the frames come back when the tiled window goes" || fail "no frames after the tiled window went"

# At output scale 2 the meadow is drawn at the output's own pixels: sharp, not doubled.
as_user swaymsg output HEADLESS-1 scale 2 >/dev/null
scaled() { as_user swaymsg -t get_outputs | grep -q '"scale": 2'; }
wait_for 5 scaled || fail "sway did not take scale 2"
sharp_at_scale() {
  shot "$home/s2.png" || return 1
  sharp_share=$(sharp_share "$home/s2.png")
  meadow_in "$home/s2.png" && awk -v s="$sharp_share" 'BEGIN {exit !(s > 0.02)}'
}
sharp_share=0
wait_for 10 sharp_at_scale && pass "at scale 2 the meadow is sharp: $sharp_share of its pixels differ from a 50 % down-and-up sample" ||
  fail "at scale 2 the meadow is not sharp ($sharp_share of the pixels differ from a 50 % down-and-up sample)"
as_user swaymsg output HEADLESS-1 scale 1 >/dev/null
sleep 1

# A second output while it runs: it gets the whole scene too; then it goes again.
as_user swaymsg create_output >/dev/null
both_outputs_show() {
  shot "$home/one.png" HEADLESS-1 && shot "$home/two.png" HEADLESS-2 &&
    meadow_in "$home/one.png" && meadow_in "$home/two.png"
}
# A loaded machine may take a few seconds to give the new output its first picture.
wait_for 20 both_outputs_show &&
  pass "two outputs each show the whole scene" || fail "the two outputs do not each show the scene"

# An output that goes for real. sway 1.7 cannot remove a headless output ("output ... disable"
# fails to commit and leaves it), so a sway nested in the headless one runs a wallpaper of its
# own: its outputs are windows there, and closing the window of its second output removes that
# output (its wl_output global) from the nested sway.
nested_sock="$home/runtime/nested-ipc.sock"
as_user env WLR_BACKENDS=wayland WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 SWAYSOCK="$nested_sock" \
  sh -c "exec sway -c '$home/sway.config'" >"$home/nested.log" 2>&1 &
nested=$!
pids+=("$nested")
nested_socket() { ls "$home/runtime" | grep '^wayland-[0-9]*$' | grep -vx "$socket" | head -n 1; }
as_nested() { WAYLAND_DISPLAY_FOR_USER=$(nested_socket) SWAYSOCK_FOR_USER=$nested_sock as_user "$@"; }
nested_outputs() { as_nested swaymsg -t get_outputs 2>/dev/null | grep -c '"name": "WL-'; }
nested_up() { [ -n "$(nested_socket)" ] && [ -S "$nested_sock" ]; }
if wait_for 20 nested_up; then
  mkdir -p "$home/hud-nested" && chown "$user" "$home/hud-nested"
  as_nested sh -c "cd '$home/program' && GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
    GALLIUM_HUD_DUMP_DIR='$home/hud-nested' exec ./palomire /s" >"$home/out7" 2>"$home/err7" &
  inner=$!
  pids+=("$inner")
  nested_lines() { cat "$home/hud-nested/fps" 2>/dev/null | wc -l; }
  nested_drawing() { [ "$(nested_lines)" -gt 0 ]; }
  wait_for 30 nested_drawing || fail "no frames in the nested sway"
  as_nested swaymsg create_output >/dev/null
  two_nested() { [ "$(nested_outputs)" -eq 2 ]; }
  wait_for 10 two_nested || fail "the nested sway did not make a second output"
  sleep 2
  as_user swaymsg '[title="wlroots - WL-2"] kill' >/dev/null
  one_nested() { [ "$(nested_outputs)" -eq 1 ]; }
  if wait_for 10 one_nested; then
    lines=$(nested_lines)
    nested_frames() { [ "$(nested_lines)" -gt "$lines" ]; }
    nested_meadow() { as_nested grim -o WL-1 - >"$home/nested.png" 2>/dev/null && meadow_in "$home/nested.png"; }
    kill -0 "$inner" 2>/dev/null && wait_for 15 nested_frames && wait_for 10 nested_meadow &&
      pass "an output removed for real (the nested sway's WL-2): the wallpaper goes on on the other" ||
      fail "after the removal of an output: $(kill -0 "$inner" 2>/dev/null && echo running || echo ended), $(cat "$home/err7")"
  else
    fail "the nested sway's second output was not removed ($(nested_outputs) outputs)"
  fi
  stop "$inner"
else
  fail "the nested sway did not start: $(grep -i error "$home/nested.log" | tail -3)"
fi
stop "$nested"

# One wallpaper per display.
as_user sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out2" 2>"$home/err2"
status=$?
[ "$status" -eq 3 ] && grep -q "already running on this display" "$home/err2" &&
  pass "a second wallpaper is refused: $(cat "$home/err2")" || fail "a second wallpaper: status $status, $(cat "$home/err2")"

# Commands come on the lock's own socket: paused, the last picture stays; resumed, it moves again.
answer=$(as_user "$home/program/palomire" --pause 2>&1)
[ "$answer" = paused ] && pass "--pause on Wayland: '$answer'" || fail "--pause on Wayland: '$answer'"
sleep 1
shot "$home/p1.png"; sleep 1; shot "$home/p2.png"
still=$(differ "$home/p1.png" "$home/p2.png")
[ "$still" -lt 50 ] && pass "paused, the picture stands still ($still pixels changed in 1 s)" ||
  fail "paused, the picture changed ($still pixels)"
paused_pid=$(program_of "$wallpaper")
ns0=$(cpu_ns "$paused_pid"); sleep 3; ns1=$(cpu_ns "$paused_pid")
echo "note: paused on sway the wallpaper used $(echo "$ns0 $ns1" | awk '{printf "%.3f", ($2 - $1) / 3e7}') % of one core"
answer=$(as_user "$home/program/palomire" --resume 2>&1)
[ "$answer" = resumed ] && pass "--resume on Wayland: '$answer'" || fail "--resume on Wayland: '$answer'"
moving_again() { shot "$home/p3.png"; [ "$(differ "$home/p2.png" "$home/p3.png")" -gt 1000 ]; }
wait_for 10 moving_again && pass "resumed, the meadow moves again" || fail "resumed, the meadow stands still"

# Another user who can reach the same compositor can neither end nor block this wallpaper: the
# place is kept in the first user's own runtime folder, and the old shared name is gone.
other="palwo$$"
if useradd -M -d "$home/other" -s /bin/sh "$other"; then
  mkdir -p "$home/other/runtime"
  chown -R "$other" "$home/other"
  chmod 700 "$home/other/runtime"
  chmod 711 "$home/runtime"
  chmod 777 "$home/runtime/$socket"
  as_other() {
    runuser -u "$other" -- env -i HOME="$home/other" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/other/runtime" \
      WAYLAND_DISPLAY="$home/runtime/$socket" "$@"
  }
  # The byte that used to end any wallpaper, sent to every name it could be listening on.
  as_other python3 - "$home/runtime/$socket" "$home/runtime" <<'PY' >"$home/other.out" 2>&1
import glob, socket, sys
for name in ["\0palomire-wallpaper:" + sys.argv[1]] + glob.glob(sys.argv[2] + "/palomire-wallpaper-*.sock"):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(name)
        s.send(b"R")
        print("reached", name.replace("\0", "@"))
    except OSError as e:
        print("refused", name.replace("\0", "@"), e.strerror)
PY
  grep -q reached "$home/other.out" && fail "another user reached the wallpaper: $(cat "$home/other.out")" ||
    pass "another user reaches no name of the wallpaper's ($(tr '\n' ';' <"$home/other.out"))"
  as_other sh -c "cd '$home/program' && exec ./palomire /s --replace" >"$home/out5" 2>"$home/err5" &
  intruder=$!
  sleep 2
  kill -0 "$wallpaper" 2>/dev/null && pass "another user's /s --replace leaves it running" ||
    fail "another user's /s --replace ended it: $(cat "$home/err5")"
  grep -q "did not end within" "$home/err5" && fail "another user's /s waited for this one: $(cat "$home/err5")"
  stop "$intruder"
  chmod 700 "$home/runtime"
  pkill -u "$other" 2>/dev/null
  userdel -f "$other" 2>/dev/null
fi

# --replace takes its place: the running one ends its run cleanly first.
as_user sh -c "cd '$home/program' && exec ./palomire /s --replace" >"$home/out3" 2>"$home/err3" &
second=$!
pids+=("$second")
wait "$wallpaper"
status=$?
[ "$status" -eq 0 ] && pass "--replace: the running wallpaper ends with status 0" ||
  fail "--replace: the running wallpaper ended with $status"
# The first one is gone: a moving meadow is the new one's.
sleep 4
shot "$home/g.png"
sleep 1
shot "$home/h.png"
if kill -0 "$second" 2>/dev/null && meadow_in "$home/h.png" && [ "$(differ "$home/g.png" "$home/h.png")" -gt 1000 ]; then
  pass "--replace: the new one draws the meadow"
else
  fail "--replace: the new one does not run: $(cat "$home/err3")"
fi

# SIGTERM ends it the usual way.
pid=$(program_of "$second")
kill -TERM "$pid"
wait "$second"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM: status 0" || fail "SIGTERM: status $status"
grep -q "SIGTERM received" "$log" && grep -q "Log end" "$log" && pass "the log is ended" || fail "the log is not ended"

# sway's own background program started first (as sway's stock configuration does): it keeps
# the background layer over the wallpaper, which says so in one line, on stderr and in the log,
# and draws nothing while swaybg is there.
as_user swaybg -c '#ff0000' >/dev/null 2>&1 &
swaybg_run=$!
pids+=("$swaybg_run")
red_screen() { # file: the band in the middle is swaybg's red
  local colour
  shot "$1" || return 1
  colour=$(band "$1" 300 100)
  [ "${colour%% *}" -gt 200 ] && [ "$(echo "$colour" | awk '{print $2 + $3}')" -lt 60 ]
}
wait_for 10 red_screen "$home/bg.png" || fail "swaybg does not show ($(band "$home/bg.png" 300 100))"
as_user sh -c "cd '$home/program' && GALLIUM_HUD=fps GALLIUM_HUD_VISIBLE=false GALLIUM_HUD_PERIOD=0.25 \
  GALLIUM_HUD_DUMP_DIR='$home/hud' exec ./palomire /s" >"$home/out6" 2>"$home/err6" &
behind=$!
pids+=("$behind")
wait_for 20 grep -qs "Frame rate" "$log"
sleep 2
red_screen "$home/bg2.png" && pass "the meadow is hidden behind swaybg, as the line will say" ||
  fail "swaybg does not hide the meadow: the line would be false ($(band "$home/bg2.png" 300 100))"
if [ "$(grep -c 'swaybg draws on the same background layer' "$home/err6")" -eq 1 ] &&
   grep -q 'swaybg draws on the same background layer' "$log"; then
  pass "swaybg started first: one line says what hides the meadow: $(cat "$home/err6")"
else
  fail "swaybg started first: stderr \"$(cat "$home/err6")\""
fi
# Nobody sees the meadow: nothing is drawn (sway goes on asking). Once swaybg has gone the
# meadow comes back within its next look (every 2 s).
wallpaper=$behind
quiet
[ "$frames" -eq 0 ] && awk -v p="$percent" 'BEGIN {exit !(p < 2)}' &&
  pass "under swaybg: $frames frames in 3 s, $percent % of one core" ||
  fail "under swaybg: $frames frames in 3 s, $percent % of one core"
stop "$swaybg_run"
lines_before=$(hud_lines)
meadow_back() { [ "$(hud_lines)" -gt "$lines_before" ] && shot "$home/bg3.png" && meadow_in "$home/bg3.png"; }
wait_for 15 meadow_back && pass "swaybg gone: the meadow shows" || fail "swaybg gone: no meadow"
stop "$behind"

# The screensaver's run over both outputs: a surface on each on the overlay layer, taking the
# keyboard at once; the first key of a keyboard ends it. (A keyboard that types in the moment it
# appears, as wtype without a pause does, is added and gone before any client can ask for its
# keys: the compositor sends them to no one.)
[ "$(as_user swaymsg -t get_outputs | grep -c '"name": "HEADLESS-')" -ge 2 ] || as_user swaymsg create_output >/dev/null
as_user sh -c "cd '$home/program' && exec ./palomire /r" >"$home/out8" 2>"$home/err8" &
run=$!
pids+=("$run")
overlays() { [ "$(grep -c 'new layer surface: namespace screensaver layer 3 anchor 15' "$home/sway.log")" -ge 2 ]; }
both_shown() {
  shot "$home/r1.png" HEADLESS-1 && shot "$home/r2.png" HEADLESS-2 && meadow_in "$home/r1.png" && meadow_in "$home/r2.png"
}
wait_for 20 overlays && wait_for 20 both_shown && pass "/r: the meadow over both outputs, on the overlay layer" ||
  fail "/r does not cover both outputs ($(grep -c 'namespace screensaver' "$home/sway.log") overlay surfaces; $(cat "$home/err8"))"
if command -v wtype >/dev/null; then
  as_user wtype -s 700 a
  ended() { ! kill -0 "$run" 2>/dev/null; }
  if wait_for 10 ended; then
    wait "$run"
    status=$?
    [ "$status" -eq 0 ] && pass "/r: the first key ends it, status 0" || fail "/r: ended by a key with status $status"
  else
    fail "/r: the first key did not end it"
  fi
fi
stop "$run"

# weston draws no frames for its clients and offers no decoration protocol: the preview draws
# its own through libdecor (the cairo plugin). weston runs in a window of the headless sway
# (its wayland backend), so that grim sees it.
if command -v weston >/dev/null; then
  as_user weston --backend=wayland-backend.so --socket=wl-nested --idle-time=0 --width=1200 --height=680 \
    >"$home/weston.log" 2>&1 &
  nested_weston=$!
  pids+=("$nested_weston")
  if wait_for 20 test -S "$home/runtime/wl-nested"; then
    WAYLAND_DISPLAY_FOR_USER=wl-nested as_user sh -c "cd '$home/program' && exec ./palomire /p" >"$home/out9" 2>"$home/err9" &
    preview=$!
    pids+=("$preview")
    own_frame() { shot "$home/weston-preview.png" HEADLESS-1 && title_bar_in "$home/weston-preview.png" dark; }
    wait_for 20 own_frame && pass "/p on weston: the title bar it draws itself (libdecor)" ||
      fail "/p on weston: no title bar ($(cat "$home/err9"))"
    stop "$preview"
  else
    fail "weston did not start in sway: $(tail -3 "$home/weston.log")"
  fi
  stop "$nested_weston"
fi

# The preview and a settings dialog on the same compositor: an xdg toplevel and a Qt window (Qt's
# Wayland platform; there is no X server to fall back on). The preview ends as a closed window
# does, the dialog on SIGTERM.
window_of() { # title [field]: the field ("fullscreen_mode" unless given) of palomire's window of that title
  as_user swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == "palomire" and node.get("name") == sys.argv[1]:
        print(node.get(sys.argv[2]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1" "${2:-fullscreen_mode}"
}
has_window() { [ -n "$(window_of "$1")" ]; }
for row in "/p|Palomire 1.00|0|close" "/c|Wallpaper settings|0|signal"; do
  IFS='|' read -r mode title fullscreen ending <<<"$row"
  as_user sh -c "cd '$home/program' && exec ./palomire $mode" >"$home/out4" 2>"$home/err4" &
  run=$!
  pids+=("$run")
  if ! wait_for 20 has_window "$title"; then
    fail "$mode: no window \"$title\" ($(cat "$home/err4"))"
    stop "$run"
    continue
  fi
  [ "$(window_of "$title")" = "$fullscreen" ] && pass "$mode: a window \"$title\", full screen $fullscreen" ||
    fail "$mode: full screen is $(window_of "$title"), not $fullscreen"
  if [ "$mode" = /p ]; then
    # Floating, the preview keeps the title bar and border sway draws for it ("normal"), asked
    # for through the decoration protocol; a window that drew its own would be "csd".
    as_user swaymsg "[app_id=palomire] floating enable" >/dev/null
    framed() { [ "$(window_of "$title" type)" = floating_con ] && [ "$(window_of "$title" border)" = normal ]; }
    wait_for 5 framed && pass "/p floating: sway draws its title bar and border" ||
      fail "/p floating: border $(window_of "$title" border), $(window_of "$title" type)"
    shot "$home/preview-floating.png"
  fi
  if [ "$ending" = close ]; then
    as_user swaymsg "[app_id=palomire] kill" >/dev/null
    wait "$run"
    status=$?
    [ "$status" -eq 0 ] && pass "$mode: closing its window ends it with status 0" || fail "$mode: closed, status $status"
  else
    # SIGTERM closes the dialog as Cancel would: the program ends its own way, status 0.
    kill -TERM "$(program_of "$run")"
    wait "$run"
    status=$?
    [ "$status" -eq 0 ] && pass "$mode: SIGTERM closes it, status 0" || fail "$mode: SIGTERM, status $status"
  fi
done
exit $((failures > 0))
