#!/usr/bin/env bash
# The wallpaper under a real, headless GNOME Shell with its desktop icons extension (DING) and
# Palomire's own extension, run by an unprivileged user of the test's own with its own HOME,
# XDG_RUNTIME_DIR, session bus and a private system bus (the shell needs one). The shell runs
# with --unsafe-mode only so that the test can steer it (close the overview, maximise a window,
# read the window list through org.gnome.Shell.Eval); the extension needs none of it.
# Arguments: the build's program folder, the source tree, the part:
#   wayland   GNOME Shell as a Wayland compositor: /s shows the meadow in the shell's
#             background: under the top bar and a GTK window, with DING's icon over it, moving,
#             standing still after --pause;
#             the wallpaper has no entry in the window list, the switcher or the running apps,
#             and never the focus; the overview's workspace shows the meadow moving; under a
#             maximised window it costs below 0.5 % of one core; a second /s is refused; SIGTERM
#             to /s ends both processes with status 0
#   x11       GNOME Shell as an X11 compositing manager on an Xvfb: the same picture checks
#   without   the shell without Palomire's extension: /s says in one line how to enable it,
#             ends with status 1 and covers nothing
# GNOME_TEST_KEEP=folder keeps the screenshots and logs there. Exit 77 (skipped) without root or
# without the shell.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
source_dir=${2:?the source tree}
part=${3:?wayland, x11 or without}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
needed="gnome-shell gnome-screenshot dbus-run-session dbus-daemon gdbus gjs convert compare"
[ "$part" = x11 ] && needed="$needed Xvfb"
for tool in $needed; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
[ -d /usr/share/gnome-shell/extensions/ding@rastersoft.com ] ||
  { echo "skipped: DING is not installed (scripts/install-deps)"; exit 77; }

user="palgn$$"
home=$(mktemp -d /tmp/palomire-gnome-XXXXXX)
chmod 755 "$home"
pids=()
xvfb=""
bus=""
cleanup() {
  if [ -n "${GNOME_TEST_KEEP:-}" ]; then
    mkdir -p "$GNOME_TEST_KEEP"
    cp "$home"/*.png "$home"/*.log "$GNOME_TEST_KEEP"/ 2>/dev/null
    cp "$home/program/Palomire.html" "$GNOME_TEST_KEEP/Palomire-$part.html" 2>/dev/null
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  pkill -KILL -u "$user" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  sleep 0.2
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }


mkdir -p "$home/program" "$home/runtime" "$home/Desktop" "$home/.local/share/gnome-shell/extensions"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$bin_dir"/libpalomire-*.so "$home/program/"
printf 'g_mute 1\r\n' > "$home/program/Palomire.ini"
[ "$part" != without ] && cp -r "$source_dir/shells/gnome/palomire@palomire" "$home/.local/share/gnome-shell/extensions/"
cp "$source_dir/tests/system/gnome_window.js" "$home/window.js"
echo "A note on the desktop" > "$home/Desktop/notes.txt"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"

# The system bus the shell asks (logind, accounts): a private one that lets everything through.
cat > "$home/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$home/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/><allow user="*"/>
  </policy>
</busconfig>
EOF
bus=$(dbus-daemon --config-file="$home/system-bus.conf" --fork --print-pid) || { fail "no system bus"; exit 1; }
wait_for 5 test -S "$home/system-bus" && chmod 666 "$home/system-bus"

extensions="['ding@rastersoft.com', 'palomire@palomire']"
[ "$part" = without ] && extensions="['ding@rastersoft.com']"
if [ "$part" = x11 ]; then
  # The server picks a free display number itself: tests that run side by side do not meet.
  Xvfb -displayfd 3 -screen 0 1280x720x24 +extension GLX -ac -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
  xvfb=$!
  wait_for 10 test -s "$home/display" || { fail "Xvfb did not start: $(cat "$home/xvfb.log")"; exit 1; }
  display=":$(head -n 1 "$home/display")"
  shell_command="gnome-shell --x11 --replace --unsafe-mode"
  wayland=""
else
  display=""
  shell_command="gnome-shell --headless --wayland --no-x11 --wayland-display=wl-gnome --virtual-monitor 1280x720 --unsafe-mode"
  wayland="wl-gnome"
fi
# Inside the session bus: the extensions chosen before the shell starts (as a login would find
# them), the shell, then the display made known to the services the bus starts later (DING's
# helper, the screenshot service).
cat > "$home/session.sh" <<EOF
#!/bin/sh
gsettings set org.gnome.shell enabled-extensions "$extensions"
gsettings set org.gnome.shell disable-user-extensions false
$shell_command >"$home/shell.log" 2>&1 &
shell=\$!
for i in \$(seq 100); do
  if [ -n "$wayland" ]; then [ -S "$home/runtime/$wayland" ] && break; else gdbus introspect --session --dest org.gnome.Shell --object-path /org/gnome/Shell >/dev/null 2>&1 && break; fi
  sleep 0.1
done
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP
echo "\$DBUS_SESSION_BUS_ADDRESS" > "$home/session-bus"
wait \$shell
EOF
chmod 755 "$home/session.sh"
chown -R "$user" "$home"

base_env=(HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/runtime"
          XDG_CURRENT_DESKTOP=GNOME DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/system-bus" LANG=C.UTF-8)
[ -n "$wayland" ] && base_env+=(WAYLAND_DISPLAY="$wayland" XDG_SESSION_TYPE=wayland)
[ -n "$display" ] && base_env+=(DISPLAY="$display" XDG_SESSION_TYPE=x11)
runuser -u "$user" -- env -i "${base_env[@]}" dbus-run-session -- "$home/session.sh" >"$home/session.log" 2>&1 &
session=$!
pids+=("$session")
wait_for 30 test -s "$home/session-bus" || { fail "the shell's session did not start: $(tail -5 "$home/shell.log")"; exit 1; }
as_user() { runuser -u "$user" -- env -i "${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$(cat "$home/session-bus")" "$@"; }
# The shell's answer to a line of JavaScript, without the quotes round it.
shell_eval() {
  as_user gdbus call --session --timeout 10 --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null | sed -e "s/^(true, '\(.*\)')$/\1/" -e 's/^"\(.*\)"$/\1/'
}
shell_ready() { [ "$(shell_eval 'Main.layoutManager._startingUp ? 0 : 1')" = 1 ]; }
wait_for 30 shell_ready || { fail "the shell did not finish starting: $(grep -i error "$home/shell.log" | tail -3)"; exit 1; }
shell_eval 'Main.overview.hide(); 1' >/dev/null
socket_key=${wayland:-$display}
if [ "$part" != without ]; then
  wait_for 10 test -S "$home/runtime/palomire-shell-$socket_key" && pass "the extension listens on palomire-shell-$socket_key" ||
    { fail "the extension does not listen: $(grep -i palomire "$home/shell.log" | tail -3)"; exit 1; }
fi

shot() { as_user gnome-screenshot -f "$1" >/dev/null 2>&1; [ -s "$1" ]; }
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

# ---- Without the extension ----
if [ "$part" = without ]; then
  shot "$home/before.png"
  as_user sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out" 2>"$home/err"
  status=$?
  [ "$status" -eq 1 ] && pass "/s without the extension ends with status 1" || fail "/s ended with $status"
  if [ "$(grep -c . "$home/err")" -eq 1 ] && grep -q "gnome-extensions enable palomire@palomire" "$home/err"; then
    pass "one line on stderr: $(cat "$home/err")"
  else
    fail "stderr: $(cat "$home/err")"
  fi
  shot "$home/after.png"
  top=$(shell_eval 'global.get_window_actors().filter(a => a.meta_window.get_wm_class() === "Palomire" || (a.meta_window.get_title() || "").startsWith("Palomire")).length')
  [ "$top" = 0 ] && pass "no window of the wallpaper is left on the shell" || fail "$top windows of the wallpaper are on the shell"
  exit $((failures > 0))
fi

# ---- With the extension ----
as_user sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out" 2>"$home/err" &
requester=$!
pids+=("$requester")
wait_for 30 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/err") $(grep -i palomire "$home/shell.log" | tail -3)"; exit 1; }
grep -q "in the shell's background through its extension" "$log" && [ "$part" = wayland ] &&
  pass "the log says: $(grep -o 'Display server: Wayland[^<]*' "$log")"
ours='(w => w.get_wm_class() === "Palomire" || (w.get_title() || "").startsWith("Palomire wallpaper"))'
wallpaper_shown() { [ "$(shell_eval "global.get_window_actors().filter(a => $ours(a.meta_window)).length")" -ge 1 ]; }
wait_for 20 wallpaper_shown || fail "the shell shows no window of the wallpaper"
program=$(pgrep -u "$user" -x palomire | while read -r p; do grep -qz '^PALOMIRE_SHELL_CHILD=1$' /proc/"$p"/environ 2>/dev/null && echo "$p"; done | head -n 1)
[ -n "$program" ] && pass "the extension started the wallpaper (process $program)" || fail "no process started by the extension"

as_user gjs "$home/window.js" "A window over the meadow" >"$home/window.log" 2>&1 &
pids+=("$!")
window_mapped() { [ "$(shell_eval 'global.get_window_actors().filter(a => a.meta_window.get_title() === "A window over the meadow").length')" = 1 ]; }
wait_for 20 window_mapped || fail "the GTK window did not map"
# Right of the desktop's first icon, below the top bar.
shell_eval 'global.get_window_actors().find(a => a.meta_window.get_title() === "A window over the meadow").meta_window.move_frame(true, 640, 200); 1' >/dev/null
# DING draws its icons after the meadow shows: Home, Trash, then the note, down the left edge.
# The note's page is light grey where the meadow behind it is sky or grass.
icon_box="45 280 35 40"
icon_shown() {
  shot "$home/icon.png" || return 1
  read -r r g b < <(mean "$home/icon.png" $icon_box)
  [ "$r" -gt 200 ] && [ "$g" -gt 200 ] && [ "$b" -gt 200 ]
}
window_at() { shell_eval 'JSON.stringify((r => [r.x, r.y, r.width, r.height])(global.get_window_actors().find(a => a.meta_window.get_title() === "A window over the meadow").meta_window.get_frame_rect()))' | tr -d '[]' | tr ',' ' '; }
placed() { read -r wx wy ww wh < <(window_at); [ "${wx:-0}" -ge 600 ]; }
wait_for 10 placed
wait_for 30 icon_shown || fail "DING's icons did not show"
read -r wx wy ww wh < <(window_at)
sleep 1
shot "$home/$part-a.png" || fail "no screenshot"
sleep 1
shot "$home/$part-b.png"

# The meadow: sky at the top, grass at the bottom, moving (the parts no window, icon or
# notification covers). A butterfly near the camera may fill one sample: two of three count.
sky=0
for box in "1130 40 140 40" "150 40 220 40" "1130 125 140 40"; do
  read -r r g b < <(mean "$home/$part-a.png" $box)
  [ "$b" -gt $((r + 15)) ] && sky=$((sky + 1))
done
ground=0
for box in "200 640 300 60" "560 640 300 60" "920 640 300 60"; do
  read -r R G B < <(mean "$home/$part-a.png" $box)
  [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ] && ground=$((ground + 1))
done
[ "$sky" -ge 2 ] && [ "$ground" -ge 2 ] &&
  pass "the meadow is the background: sky in $sky of 3 places over grass in $ground of 3 ($r $g $b, $R $G $B)" ||
  fail "no meadow: sky in $sky of 3 places, grass in $ground of 3 (last $r $g $b, $R $G $B)"
moved=$(changed "$home/$part-a.png" "$home/$part-b.png" 0 40 1280 680)
[ "$moved" -gt 2000 ] && pass "the meadow moves: $moved pixels changed in a second" || fail "the meadow stands still ($moved)"
# The user's commands reach the wallpaper the shell shows: paused, the meadow stands still.
answer=$(as_user "$home/program/palomire" --pause 2>&1)
[ "$answer" = paused ] && pass "--pause under GNOME Shell: '$answer'" || fail "--pause under GNOME Shell: '$answer'"
sleep 1
shot "$home/$part-p1.png"; sleep 1; shot "$home/$part-p2.png"
still=$(changed "$home/$part-p1.png" "$home/$part-p2.png" 0 40 1280 680)
[ "$still" -lt 200 ] && pass "paused, the meadow stands still ($still pixels changed in a second)" ||
  fail "paused, the meadow changed ($still pixels)"
answer=$(as_user "$home/program/palomire" --resume 2>&1)
[ "$answer" = resumed ] && pass "--resume under GNOME Shell: '$answer'" || fail "--resume under GNOME Shell: '$answer'"
# The top bar is drawn over it: dark across, unlike the sky below it.
read -r r g b < <(mean "$home/$part-a.png" 200 4 200 20)
[ "$r" -lt 60 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] && pass "the top bar is over the meadow ($r $g $b)" ||
  fail "the top bar is not over the meadow ($r $g $b)"
# The window's inside: light grey and still while the meadow moves round it.
inner=$(changed "$home/$part-a.png" "$home/$part-b.png" $((wx + 20)) $((wy + 60)) $((ww - 40)) $((wh - 80)))
read -r r g b < <(mean "$home/$part-a.png" $((wx + 20)) $((wy + 60)) $((ww - 40)) $((wh - 80)))
[ "$inner" -eq 0 ] && [ "$r" -gt 200 ] && pass "the GTK window is over the meadow ($r $g $b, still)" ||
  fail "the GTK window is not over the meadow ($r $g $b, $inner pixels changed)"
# DING's note icon: its light page is drawn over the meadow, still while the meadow moves.
read -r r g b < <(mean "$home/$part-a.png" $icon_box)
icon=$(changed "$home/$part-a.png" "$home/$part-b.png" $icon_box)
[ "$r" -gt 170 ] && [ "$g" -gt 170 ] && [ "$b" -gt 170 ] && [ "$icon" -lt 200 ] &&
  pass "DING's icon is over the meadow ($r $g $b, $icon pixels changed)" || fail "no DING icon over the meadow ($r $g $b, $icon changed)"

# A click on the note goes through the meadow to DING, which selects the icon: its label gets
# the blue selection box.
# The pointer goes there first, then presses and lets go, as a hand would.
click() { # x y: a press and release of the first button there, through a virtual pointer
  local pointer='(global._paltestPointer ??= imports.gi.Clutter.get_default_backend().get_default_seat().create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE))'
  shell_eval "$pointer.notify_absolute_motion(imports.gi.GLib.get_monotonic_time(), $1, $2); 1" >/dev/null
  sleep 0.3
  shell_eval "$pointer.notify_button(imports.gi.GLib.get_monotonic_time(), 1, imports.gi.Clutter.ButtonState.PRESSED); 1" >/dev/null
  sleep 0.1
  shell_eval "$pointer.notify_button(imports.gi.GLib.get_monotonic_time(), 1, imports.gi.Clutter.ButtonState.RELEASED); 1" >/dev/null
}
label_box="30 336 66 12"
read -r r0 g0 b0 < <(mean "$home/$part-a.png" $label_box)
click 62 300
selected() {
  shot "$home/$part-selected.png" || return 1
  read -r r g b < <(mean "$home/$part-selected.png" $label_box)
  # DING's selection blue, whatever was behind the label before (sky, hills or a butterfly).
  [ "$b" -gt $((r + 40)) ] && [ "$b" -gt $((g + 20)) ]
}
wait_for 10 selected && pass "a click on the note reaches DING: its label is selected ($r0 $g0 $b0 -> $r $g $b)" ||
  fail "a click on the note does not reach DING (label $r0 $g0 $b0 -> $r $g $b)"
click 400 600 # on the meadow: the selection goes again

# Never listed, never focused.
# The switcher, the overview and window lists take the tab list without the windows that skip
# the task bar; the dash takes the running applications' windows.
listed=$(shell_eval "global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null).filter(w => !w.skip_taskbar).filter($ours).length + ' ' + imports.gi.Shell.AppSystem.get_default().get_running().flatMap(a => a.get_windows()).filter($ours).length")
[ "$listed" = "0 0" ] && pass "the switcher, the window list and the running applications hold no Palomire" ||
  fail "listed (switcher, applications): $listed"
focus=$(shell_eval "global.display.focus_window ? ($ours(global.display.focus_window) ? 'wallpaper' : 'other') : 'none'")
[ "$focus" != wallpaper ] && pass "the wallpaper does not have the focus ($focus)" || fail "the wallpaper has the focus"

# The overview: the workspace shows the meadow, moving.
shell_eval 'Main.overview.show(); 1' >/dev/null
overview_shown() { [ "$(shell_eval 'Main.overview.visible && !Main.overview.animationInProgress ? 1 : 0')" = 1 ]; }
wait_for 10 overview_shown
sleep 0.5
shot "$home/$part-overview-a.png"
sleep 1
shot "$home/$part-overview-b.png"
# The workspace fills the middle of the screen; the window's thumbnail in it stays still.
moved=$(changed "$home/$part-overview-a.png" "$home/$part-overview-b.png" 40 130 1200 460)
read -r r g b < <(mean "$home/$part-overview-a.png" 40 400 120 150)
[ "$moved" -gt 1000 ] && [ "$g" -gt "$r" ] && pass "the overview's workspace shows the meadow, moving ($moved pixels changed)" ||
  fail "the overview's workspace does not show the moving meadow ($moved changed, $r $g $b)"
shell_eval 'Main.overview.hide(); 1' >/dev/null
hidden() { [ "$(shell_eval 'Main.overview.visible ? 1 : 0')" = 0 ]; }
wait_for 10 hidden

# Under a maximised window nothing of it is seen: it sleeps.
shell_eval 'global.get_window_actors().find(a => a.meta_window.get_title() === "A window over the meadow").meta_window.maximize(Meta.MaximizeFlags.BOTH); 1' >/dev/null
sleep 2
ns0=$(cpu_ns "$program")
sleep 5
ns1=$(cpu_ns "$program")
percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.3f", (b - a) / 5e9 * 100}')
awk -v p="$percent" 'BEGIN {exit !(p < 0.5)}' && pass "under a maximised window: $percent % of one core" ||
  fail "under a maximised window it costs $percent % of one core"
shell_eval 'global.get_window_actors().find(a => a.meta_window.get_title() === "A window over the meadow").meta_window.unmaximize(Meta.MaximizeFlags.BOTH); 1' >/dev/null
sleep 1
ns0=$(cpu_ns "$program")
sleep 2
ns1=$(cpu_ns "$program")
awk -v a="$ns0" -v b="$ns1" 'BEGIN {exit !((b - a) / 2e9 * 100 > 5)}' && pass "the window unmaximised: it draws again" ||
  fail "it does not draw again after the window is unmaximised"

# One wallpaper per display, through the extension too.
timeout 90 runuser -u "$user" -- env -i "${base_env[@]}" DBUS_SESSION_BUS_ADDRESS="$(cat "$home/session-bus")" \
  sh -c "cd '$home/program' && exec ./palomire /s" >"$home/out2" 2>"$home/err2"
status=$?
[ "$status" -eq 3 ] && grep -q "already running on this display" "$home/err2" &&
  pass "a second /s is refused: $(cat "$home/err2")" || fail "a second /s: status $status, $(cat "$home/err2")"

# The extension turned off while the wallpaper runs: the wallpaper ends, the /s the user started
# waits for it; turned on again, the meadow comes back. (gnome-extensions disable is what a user
# does. Turning it on again is written to the settings as gnome-extensions enable would, and, as
# the change does not always come back to a headless shell's extension manager here, asked of
# the shell directly when it has not taken it.)
as_user gnome-extensions disable palomire@palomire
wait_for 10 sh -c "! kill -0 $program 2>/dev/null" && pass "the extension turned off: the wallpaper ends" ||
  fail "the extension turned off: the wallpaper goes on"
wait_for 10 grep -q "the shell's extension went away" "$home/err" && kill -0 "$requester" 2>/dev/null &&
  pass "/s says so and waits: $(tail -n 1 "$home/err")" || fail "/s after the extension went: $(cat "$home/err")"
as_user gsettings set org.gnome.shell disabled-extensions "[]"
as_user gsettings set org.gnome.shell enabled-extensions "$extensions"
wait_for 2 test -S "$home/runtime/palomire-shell-$socket_key" ||
  shell_eval 'if (Main.extensionManager.lookup("palomire@palomire").state !== 1) Main.extensionManager._callExtensionEnable("palomire@palomire"); 1' >/dev/null
new_child() {
  program=$(pgrep -u "$user" -x palomire | while read -r p; do grep -qz '^PALOMIRE_SHELL_CHILD=1$' /proc/"$p"/environ 2>/dev/null && echo "$p"; done | head -n 1)
  [ -n "$program" ]
}
wait_for 20 new_child && wait_for 20 wallpaper_shown && pass "turned on again: the wallpaper is back (process $program)" ||
  fail "turned on again: no wallpaper"

# --replace: the running one ends (its /s with status 0), the new one shows.
old_requester=$requester
old_program=$program
as_user sh -c "cd '$home/program' && exec ./palomire /s --replace" >"$home/out3" 2>"$home/err3" &
requester=$!
pids+=("$requester")
wait_for 60 sh -c "! kill -0 $old_requester 2>/dev/null" || { fail "--replace: the replaced /s goes on"; stop "$old_requester"; }
wait "$old_requester"
status=$?
[ "$status" -eq 0 ] && pass "--replace: the /s it replaces ends with status 0" || fail "--replace: the replaced /s ended with $status"
replaced() { new_child && [ "$program" != "$old_program" ]; }
wait_for 20 replaced && wait_for 20 wallpaper_shown && pass "--replace: the new wallpaper runs (process $program)" ||
  fail "--replace: no new wallpaper: $(cat "$home/err3")"

# On X11 the shell restarts in place (what Alt+F2 r does): the wallpaper it started ends, and
# the /s the user started brings it back with the new shell.
if [ "$part" = x11 ]; then
  old_program=$program
  # A shell that restarts within a minute of its start takes itself for one that crashes and
  # starts without extensions; the mark it leaves for that minute goes, as after a longer run.
  rm -f "$home/runtime/gnome-shell-disable-extensions"
  shell_eval 'Meta.restart("Restarting", global.context); 1' >/dev/null
  wait_for 30 replaced && wait_for 20 wallpaper_shown && pass "the shell restarted: the wallpaper is back (process $program)" ||
    fail "the shell restarted: no wallpaper ($(tail -n 2 "$home/err3"))"
  # The one the old shell started may outlive it (the restart helper keeps its pipe open): the
  # new one takes its place, so one wallpaper runs.
  gone() { [ ! -e /proc/"$1" ] || grep -q '^State:.*Z' /proc/"$1"/status 2>/dev/null; }
  wait_for 20 gone "$old_program" && pass "the wallpaper the old shell started has ended" ||
    fail "the wallpaper the old shell started goes on beside the new one"
fi

# SIGTERM to the one the user started ends the wallpaper the usual way, and both with status 0.
kill -TERM "$(descendants "$requester" | tail -n 1)"
wait_for 60 sh -c "! kill -0 $requester 2>/dev/null" || { fail "SIGTERM to /s: it goes on"; stop "$requester"; }
wait "$requester"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM to /s: status 0" || fail "SIGTERM to /s: status $status"
wait_for 10 sh -c "! kill -0 $program 2>/dev/null" && pass "the wallpaper the extension started has ended" ||
  fail "the wallpaper the extension started goes on"
grep -q "SIGTERM received" "$log" && grep -q "Log end" "$log" && pass "its log is ended" || fail "its log is not ended"
exit $((failures > 0))
