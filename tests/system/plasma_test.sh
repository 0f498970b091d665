#!/usr/bin/env bash
# The wallpaper under a real KDE Plasma desktop (plasmashell with its folder view and panel, on
# KWin), run by an unprivileged user of the test's own with its own HOME, XDG_RUNTIME_DIR and
# session bus, with Palomire's wallpaper plugin installed in that user's data folder.
# Arguments: the build's program folder, the source tree, the part:
#   wayland   kwin_wayland --virtual with Xwayland, plasmashell on Qt's Wayland platform
#   wayland-scale2   the same at output scale 2: the meadow sharp at the output's pixels (the
#             icon, the windows and the click are left to the other parts)
#   x11       kwin_x11 on an Xvfb, plasmashell on xcb
# Each part: /s started while Plasma shows its own picture says once, on stderr, how to choose
# Palomire's plugin and sleeps (below 2 % of one core); the command that line gives, run as it
# stands, makes Plasma show the meadow: moving, under the panel, the desktop's icon and an xterm;
# under a maximised and a full-screen xterm it sleeps (below 2 %) and draws again after; the
# wallpaper's own window is never mapped; on X11 a click on the icon reaches the folder view,
# which selects it; Plasma's picture chosen again, the wallpaper says so again and sleeps; SIGTERM
# ends the wallpaper with status 0 and takes its frames away.
# PLASMA_TEST_KEEP=folder keeps the screenshots and logs there; PLASMA_CPU_SECONDS=n also prints
# what the wallpaper and plasmashell cost over n seconds while the meadow shows. Exit 77 (skipped) without root or
# without Plasma.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
source_dir=${2:?the source tree}
part=${3:?wayland, wayland-scale2 or x11}
wayland=$([ "$part" != x11 ] && echo 1)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
needed="plasmashell spectacle dbus-run-session dbus-send xwininfo convert compare"
[ "$part" = x11 ] && needed="$needed kwin_x11 Xvfb xdotool"
[ -n "$wayland" ] && needed="$needed kwin_wayland"
for tool in $needed; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
[ -d /usr/share/plasma/plasmoids/org.kde.plasma.folder ] ||
  { echo "skipped: Plasma's folder view is not installed (plasma-desktop, scripts/install-deps)"; exit 77; }

user="palpl$$"
home=$(mktemp -d /tmp/palomire-plasma-XXXXXX)
chmod 755 "$home"
pids=()
xvfb=""
cleanup() {
  if [ -n "${PLASMA_TEST_KEEP:-}" ]; then
    mkdir -p "$PLASMA_TEST_KEEP"
    cp "$home"/*.png "$home"/*.log "$PLASMA_TEST_KEEP"/ 2>/dev/null
    cp "$home/err" "$PLASMA_TEST_KEEP/err-$part.log" 2>/dev/null
    cp "$home/program/Palomire.html" "$PLASMA_TEST_KEEP/Palomire-$part.html" 2>/dev/null
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  pkill -KILL -u "$user" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  sleep 0.2
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }

mkdir -p "$home/program" "$home/runtime" "$home/Desktop" "$home/bin" "$home/.config" \
  "$home/.local/share/plasma/wallpapers"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$bin_dir"/libpalomire-*.so "$home/program/"
printf 'g_mute 1\r\n' > "$home/program/Palomire.ini"
cp -r "$source_dir/shells/plasma/org.palomire.meadow" "$home/.local/share/plasma/wallpapers/"
echo "A note on the desktop" > "$home/Desktop/notes.txt"
# A headless session has no one at the keyboard: the screen locker would cover the desktop.
printf '[Daemon]\nAutolock=false\nLockOnResume=false\nTimeout=0\n' > "$home/.config/kscreenlockerrc"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"

if [ "$part" = x11 ]; then
  # The server picks a free display number itself: tests that run side by side do not meet.
  Xvfb -displayfd 3 -screen 0 1280x720x24 +extension GLX -ac -nolisten tcp 3>"$home/display-number" \
    >"$home/xvfb.log" 2>&1 &
  xvfb=$!
  wait_for 10 test -s "$home/display-number" || { fail "Xvfb did not start: $(cat "$home/xvfb.log")"; exit 1; }
  echo ":$(head -n 1 "$home/display-number")" > "$home/display"
  cat > "$home/session.sh" <<EOF
#!/bin/sh
export DISPLAY=$(cat "$home/display") QT_QPA_PLATFORM=xcb
dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR
echo "\$DBUS_SESSION_BUS_ADDRESS" > "$home/session-bus"
kwin_x11 --replace >"$home/kwin.log" 2>&1 &
plasmashell >"$home/plasma.log" 2>&1 &
wait
EOF
else
  # Debian's kwin_wayland carries a file capability, which a container may not grant: a copy
  # without it runs the same.
  cp "$(command -v kwin_wayland)" "$home/bin/kwin_wayland"
  # KWin starts the session's programs once Wayland and Xwayland are up, with both displays set.
  cat > "$home/inside.sh" <<EOF
#!/bin/sh
echo "\$DISPLAY" > "$home/display.new" && mv "$home/display.new" "$home/display"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_RUNTIME_DIR
echo "\$DBUS_SESSION_BUS_ADDRESS" > "$home/session-bus"
export QT_QPA_PLATFORM=wayland
exec plasmashell >"$home/plasma.log" 2>&1
EOF
  # At scale 2 the output has the same 1280 x 720 pixels, and Xwayland's screen half as many.
  size="--width 1280 --height 720"
  [ "$part" = wayland-scale2 ] && size="--width 640 --height 360 --scale 2"
  cat > "$home/session.sh" <<EOF
#!/bin/sh
exec "$home/bin/kwin_wayland" --virtual --xwayland $size --socket wl-plasma \
  "$home/inside.sh" >"$home/kwin.log" 2>&1
EOF
  chmod 755 "$home/inside.sh"
fi
chmod 755 "$home/session.sh"
chown -R "$user" "$home"

base_env=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/runtime"
          XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 LANG=C.UTF-8)
[ -n "$wayland" ] && base_env+=(WAYLAND_DISPLAY=wl-plasma XDG_SESSION_TYPE=wayland)
[ "$part" = x11 ] && base_env+=(XDG_SESSION_TYPE=x11)
runuser -u "$user" -- env -i "${base_env[@]}" dbus-run-session -- "$home/session.sh" >"$home/session.log" 2>&1 &
session=$!
pids+=("$session")
wait_for 30 test -s "$home/session-bus" -a -s "$home/display" ||
  { fail "the session did not start: $(tail -5 "$home/kwin.log" 2>/dev/null)"; exit 1; }
display=$(cat "$home/display")
as_user() {
  runuser -u "$user" -- env -i "${base_env[@]}" DISPLAY="$display" \
    DBUS_SESSION_BUS_ADDRESS="$(cat "$home/session-bus")" "$@"
}
plasma_eval() {
  as_user dbus-send --session --print-reply --type=method_call --dest=org.kde.plasmashell /PlasmaShell \
    org.kde.PlasmaShell.evaluateScript "string:$1" 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p'
}
desktop_ready() { [ "$(plasma_eval 'print(desktops().length)')" -ge 1 ] 2>/dev/null; }
# kwin_x11 and plasmashell wait for the splash screen's name before they show all (about half a
# minute without one).
wait_for 90 desktop_ready || { fail "plasmashell did not start: $(tail -3 "$home/plasma.log")"; exit 1; }
plugin_now() { plasma_eval 'print(desktops().map(d => d.wallpaperPlugin).join(" "))'; }
# The plugins "Configure Desktop and Wallpaper" offers (Plasma's own list of installed ones).
known=$(plasma_eval 'print(Object.keys(knownWallpaperPlugins()).sort().join(", "))')
grep -qE '(^|, )Palomire(,|$)' <<< "$known" && pass "Plasma offers Palomire's plugin among its wallpapers: $known" ||
  fail "Plasma does not offer Palomire's plugin: $known"
pass "Plasma is up on $part: $(plasma_eval 'print(desktops().length)') desktop, wallpaper $(plugin_now)"

shot() { as_user env QT_QPA_PLATFORM="$([ -n "$wayland" ] && echo wayland || echo xcb)" \
  spectacle -b -n -f -o "$1" >/dev/null 2>&1; [ -s "$1" ]; }
# The mean colour of a rectangle of a screenshot: "red green blue" from 0 to 255.
mean() { # file x y width height
  convert "$1" -crop "$4x$5+$2+$3" +repage -resize 1x1! -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:
}
# How many pixels of a rectangle differ between two screenshots.
changed() { # file file x y width height
  convert "$1" -crop "$5x$6+$3+$4" +repage "$home/crop-1.png"
  convert "$2" -crop "$5x$6+$3+$4" +repage "$home/crop-2.png"
  compare -metric AE -fuzz 3% "$home/crop-1.png" "$home/crop-2.png" null: 2>&1 | awk '{print int($1)}'
}
folder="$home/runtime/palomire-plasma-$([ -n "$wayland" ] && echo wl-plasma || echo "$display")"
frames() { ls "$folder" 2>/dev/null | grep -c '^frame-'; }

# ---- Plasma shows its own picture: one line on how to choose the meadow, and sleep ----
as_user sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out" 2>"$home/err" &
requester=$!
pids+=("$requester")
wait_for 30 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/err")"; exit 1; }
program=$(pgrep -u "$user" -x palomire | head -n 1)
grep -o 'Display server: [^<]*' "$log" | head -n 1 | sed 's/^/   /'
wait_for 20 grep -q 'choose "Palomire"' "$home/err" || fail "no line on how to choose the plugin: $(cat "$home/err")"
sleep 2
ns0=$(cpu_ns "$program")
sleep 4
ns1=$(cpu_ns "$program")
percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.2f", (b - a) / 4e9 * 100}')
lines=$(grep -c . "$home/err")
awk -v p="$percent" 'BEGIN {exit !(p < 2)}' && [ "$lines" -eq 1 ] && [ "$(frames)" -eq 0 ] &&
  pass "another wallpaper chosen: one line, $percent % of one core, no frames: $(cat "$home/err")" ||
  fail "another wallpaper chosen: $lines lines, $percent % of one core, $(frames) frames: $(cat "$home/err")"
mapped=$(as_user xwininfo -root -children 2>/dev/null | grep -c '"Palomire')
state=$(as_user xwininfo -root -children | awk '/"Palomire/ {print $1; exit}' | xargs -r -I{} runuser -u "$user" -- env DISPLAY="$display" xwininfo -id {} | awk '/Map State/ {print $3}')
[ "$mapped" -ge 1 ] && [ "$state" = IsUnMapped ] && pass "the wallpaper's own window is never mapped ($state)" ||
  fail "the wallpaper's own window: $mapped found, map state $state"

# ---- The command of that line, as it stands: Plasma shows the meadow ----
command=$(sed -n 's/.*or run: \(.*\); the wallpaper sleeps until then$/\1/p' "$home/err")
[ -n "$command" ] || fail "no command in the line"
started=$(date +%s.%N)
as_user sh -c "$command" >/dev/null 2>&1 || fail "the command failed: $command"
[ "$(plugin_now)" = org.palomire.meadow ] && pass "the command chose Palomire's plugin" || fail "the plugin is $(plugin_now)"
flowing() { [ "$(frames)" -ge 2 ]; }
wait_for 20 flowing || fail "no frames after the plugin was chosen: $(tail -n 2 "$home/err")"
waited=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
pass "frames flow $waited s after the choice"
grep -q "Plasma shows the meadow through Palomire's wallpaper plugin" "$log" && pass "the log says so" ||
  fail "the log does not say that Plasma shows the meadow"

# The plugin's first frame, then two screenshots a second apart.
meadow_up() {
  shot "$home/up.png" || return 1
  read -r r g b < <(mean "$home/up.png" 1000 120 200 40)
  [ "$b" -gt $((r + 15)) ]
}
wait_for 30 meadow_up
sleep 1
shot "$home/plasma-$part-a.png" || fail "no screenshot"
sleep 1
shot "$home/plasma-$part-b.png"

# Sky at the top, grass above the panel, moving (the parts the icon and the panel leave). A
# butterfly near the camera may fill one sample: two of three count.
sky=0
for box in "1000 120 200 40" "300 60 220 40" "1000 20 200 40"; do
  read -r r g b < <(mean "$home/plasma-$part-a.png" $box)
  [ "$b" -gt $((r + 15)) ] && sky=$((sky + 1))
done
ground=0
for box in "100 600 300 60" "480 600 300 60" "860 600 300 60"; do
  read -r R G B < <(mean "$home/plasma-$part-a.png" $box)
  [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ] && ground=$((ground + 1))
done
[ "$sky" -ge 2 ] && [ "$ground" -ge 2 ] &&
  pass "the meadow is Plasma's wallpaper: sky in $sky of 3 places over grass in $ground of 3 ($r $g $b, $R $G $B)" ||
  fail "no meadow: sky in $sky of 3 places, grass in $ground of 3 (last $r $g $b, $R $G $B)"
moved=$(changed "$home/plasma-$part-a.png" "$home/plasma-$part-b.png" 100 100 1180 560)
[ "$moved" -gt 2000 ] && pass "the meadow moves: $moved pixels changed in a second" || fail "the meadow stands still ($moved)"
# The panel along the bottom: Breeze's light grey across where the grass above it is green (the
# panel is slightly see-through: a butterfly behind it shows faintly).
read -r r g b < <(mean "$home/plasma-$part-a.png" 300 686 600 24)
[ "$r" -gt 180 ] && [ "$g" -gt 180 ] && [ "$b" -gt 180 ] && [ $((g - r)) -lt 20 ] && [ $((g - b)) -lt 20 ] &&
  pass "the panel is over the meadow ($r $g $b)" || fail "the panel is not over the meadow ($r $g $b)"
# At scale 2, sharp: the frames come at the output's own pixels, not at Xwayland's half size
# stretched (that differs from its own 50 % down-and-up sample in about 1 % of the grass's
# pixels; the meadow's own detail, in over 10 %).
if [ "$part" = wayland-scale2 ]; then
  convert "$home/plasma-$part-a.png" -crop 1280x280+0+345 +repage "$home/grass.png"
  convert "$home/grass.png" -resize 50% -resize 200% "$home/grass-resampled.png"
  differ=$(compare -metric AE -fuzz 3% "$home/grass.png" "$home/grass-resampled.png" null: 2>&1 | awk '{print int($1)}')
  percent=$(awk -v d="$differ" 'BEGIN {printf "%.1f", d / (1280 * 280) * 100}')
  awk -v p="$percent" 'BEGIN {exit !(p > 5)}' && pass "sharp at scale 2: $percent % of the grass differs from its 50 % resample" ||
    fail "not sharp at scale 2: only $percent % of the grass differs from its 50 % resample"
  frame=$(ls "$folder" | grep '^frame-' | tail -n 1)
  size=$(od -An -tu4 -j18 -N8 "$folder/$frame" 2>/dev/null | xargs)
  [ "$size" = "1280 720" ] && pass "the frames are 1280 x 720" || fail "the frames are $size"
fi

if [ "$part" != wayland-scale2 ]; then
# The folder view's icon of the note in the top-left corner: its light page, still.
icon_box="42 16 32 48"
read -r r g b < <(mean "$home/plasma-$part-a.png" $icon_box)
icon=$(changed "$home/plasma-$part-a.png" "$home/plasma-$part-b.png" $icon_box)
[ "$r" -gt 170 ] && [ "$g" -gt 170 ] && [ "$b" -gt 170 ] && [ "$icon" -lt 100 ] &&
  pass "the desktop's icon is over the meadow ($r $g $b, $icon pixels changed)" ||
  fail "no desktop icon over the meadow ($r $g $b, $icon pixels changed)"

# What showing the meadow costs, printed only (bench/plasma-cost.sh): the wallpaper, which draws
# and writes the frames, and plasmashell, which reads and shows them.
if [ -n "${PLASMA_CPU_SECONDS:-}" ]; then
  shell_pid=$(pgrep -u "$user" -x plasmashell | head -n 1)
  sleep 2
  a0=$(cpu_ns "$program"); s0=$(cpu_ns "$shell_pid")
  sleep "$PLASMA_CPU_SECONDS"
  a1=$(cpu_ns "$program"); s1=$(cpu_ns "$shell_pid")
  n=$(ls "$folder" | grep '^frame-' | sort | tail -n 1 | sed 's/frame-0*\([0-9]*\)\.bmp/\1/')
  echo "cpu: $part: palomire $(awk -v a="$a0" -v b="$a1" -v s="$PLASMA_CPU_SECONDS" 'BEGIN {printf "%.1f", (b - a) / s / 1e7}') %," \
    "plasmashell $(awk -v a="$s0" -v b="$s1" -v s="$PLASMA_CPU_SECONDS" 'BEGIN {printf "%.1f", (b - a) / s / 1e7}') % of one core" \
    "(1280 x 720, frame $n handed over), load $(cut -d' ' -f1 /proc/loadavg)"
fi

# A window over the meadow: an xterm (through Xwayland on Wayland), its inside still and light
# while the meadow moves round it.
as_user xterm -geometry 50x12+760+60 -bg white -fg black -e sh -c 'echo A window over the meadow; exec sleep 600' \
  >"$home/xterm.log" 2>&1 &
pids+=("$!")
xterm_up() { as_user xwininfo -root -tree 2>/dev/null | grep -q '"xterm" "XTerm"'; }
wait_for 20 xterm_up || fail "no xterm"
xterm_box() {
  local id
  id=$(as_user xwininfo -root -tree | grep '"xterm" "XTerm"' | grep -o '0x[0-9a-f]*' | head -n 1)
  as_user xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2} END {print x, y, w, h}'
}
sleep 2
read -r wx wy ww wh < <(xterm_box)
shot "$home/plasma-$part.png"
sleep 1
shot "$home/plasma-$part-window.png"
inner=$(changed "$home/plasma-$part.png" "$home/plasma-$part-window.png" $((wx + 10)) $((wy + 30)) $((ww - 20)) $((wh - 40)))
read -r r g b < <(mean "$home/plasma-$part.png" $((wx + 10)) $((wy + 30)) $((ww - 20)) $((wh - 40)))
around=$(changed "$home/plasma-$part.png" "$home/plasma-$part-window.png" 100 300 1100 300)
[ "$inner" -eq 0 ] && [ "$r" -gt 200 ] && [ "$around" -gt 2000 ] &&
  pass "the xterm is over the moving meadow ($r $g $b, still; $around pixels changed round it)" ||
  fail "the xterm is not over the moving meadow ($r $g $b, $inner changed inside, $around round it; at $wx $wy $ww $wh)"

# Windows that cover the desktop: the plugin lets go, the wallpaper sleeps; the window gone, it
# draws again.
# Asks the window manager to maximise a window, as a pager does (_NET_WM_STATE to the root).
cp "$system_tests/x11_message.py" "$home/message.py"
chmod 644 "$home/message.py"
as_display() { runuser -u "$user" -- env DISPLAY="$display" "$@"; }
asleep_under() { # what, xterm's options
  local what=$1 window id ns0 ns1 percent
  shift
  as_user xterm -title "$what" "$@" -e sleep 600 >"$home/cover.log" 2>&1 &
  window=$!
  wait_for 20 as_display xwininfo -name "$what" >/dev/null 2>&1 || fail "no $what xterm"
  if [ "$what" = maximised ]; then
    id=$(as_display xwininfo -name "$what" | awk '/Window id:/ {print $4}')
    as_user python3 "$home/message.py" "$id" _NET_WM_STATE 1 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT 1
    maximised() { as_display xprop -id "$id" _NET_WM_STATE | grep -q MAXIMIZED_HORZ; }
    wait_for 10 maximised || fail "the xterm was not maximised"
  fi
  sleep 3
  ns0=$(cpu_ns "$program"); sleep 3; ns1=$(cpu_ns "$program")
  percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.2f", (b - a) / 3e9 * 100}')
  awk -v p="$percent" 'BEGIN {exit !(p < 2)}' && pass "under a $what xterm it sleeps: $percent % of one core" ||
    fail "under a $what xterm it draws on: $percent % of one core"
  stop "$window"
  sleep 2
  ns0=$(cpu_ns "$program"); sleep 2; ns1=$(cpu_ns "$program")
  awk -v a="$ns0" -v b="$ns1" 'BEGIN {exit !((b - a) / 2e9 * 100 > 5)}' && pass "the $what xterm closed: it draws again" ||
    fail "it does not draw again after the $what xterm closed"
}
asleep_under maximised
asleep_under "full-screen" -fullscreen

# A click on the icon reaches the folder view, which selects it: the box round it turns Breeze's
# selection blue. (On Wayland no client can press the virtual seat's buttons here; nothing of
# the wallpaper is mapped there either, so nothing of it can take a click.)
if [ "$part" = x11 ]; then
  # The margin of the selection box, left of the icon: sky (blue over red by some 40) before,
  # Breeze's selection blue (by well over 100) once selected.
  margin_box="8 10 12 70"
  read -r r0 g0 b0 < <(mean "$home/plasma-$part-a.png" $margin_box)
  as_user xdotool mousemove 58 40 sleep 0.3 click 1
  selected() {
    shot "$home/plasma-$part-selected.png" || return 1
    read -r r g b < <(mean "$home/plasma-$part-selected.png" $margin_box)
    [ "$b" -gt $((r + 100)) ]
  }
  wait_for 10 selected && pass "a click on the icon reaches the folder view: it is selected ($r0 $g0 $b0 -> $r $g $b)" ||
    fail "a click on the icon does not reach the folder view ($r0 $g0 $b0 -> $r $g $b)"
  as_user xdotool mousemove 640 400 sleep 0.2 click 1
fi

fi # not at scale 2

# ---- Plasma's picture chosen again: the wallpaper sleeps and says so ----
plasma_eval 'for (const d of desktops()) d.wallpaperPlugin = "org.kde.image"' >/dev/null
said_again() { [ "$(grep -c 'choose "Palomire"' "$home/err")" -ge 2 ]; }
wait_for 20 said_again &&
  pass "Plasma's picture chosen again: the line again" || fail "Plasma's picture chosen again: $(cat "$home/err")"
sleep 2
ns0=$(cpu_ns "$program")
sleep 3
ns1=$(cpu_ns "$program")
percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.2f", (b - a) / 3e9 * 100}')
awk -v p="$percent" 'BEGIN {exit !(p < 2)}' && pass "... and sleeps: $percent % of one core" ||
  fail "... and goes on drawing: $percent % of one core"

# ---- SIGTERM: the wallpaper ends the usual way, its frames go ----
kill -TERM "$program"
wait_for 30 sh -c "! kill -0 $program 2>/dev/null" || fail "SIGTERM: the wallpaper goes on"
wait "$requester"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM: status 0" || fail "SIGTERM: status $status"
[ "$(frames)" -eq 0 ] && pass "its frames are gone" || fail "$(frames) frames are left"
grep -q "Log end" "$log" && pass "its log is ended" || fail "its log is not ended"
exit $((failures > 0))
