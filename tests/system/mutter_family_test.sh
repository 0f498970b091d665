#!/usr/bin/env bash
# The wallpaper under the window managers that paint unmanaged windows above every managed one
# (muffin, metacity): there it is a managed desktop window, under the application windows and
# right above the desktop program's window, whose icons it shows over the meadow. Run by an
# unprivileged user of the test's own (nemo-desktop refuses root), with its own HOME,
# XDG_RUNTIME_DIR, session bus and Xvfb. The first argument is the build's program folder, the
# second the part:
#   muffin    muffin --replace with nemo-desktop (its Computer, Home and Trash icons shown)
#   metacity  metacity --replace with caja -n --force-desktop; then the window manager replaced
#             by openbox (the wallpaper becomes an unmanaged window) and by metacity again
# In each: the log says which window the wallpaper is and why; an xterm over the meadow shows
# as it did before the wallpaper started, and the meadow around it moves; the desktop
# program's icons show over the meadow, also after the desktop program is started again; the
# wallpaper is a desktop-type window out of the task bars and pagers, on every workspace,
# never active nor focused, also after a click on the meadow; a maximised xterm over it drops
# its CPU below 0.5 % of one core, and the frames come back after it; SIGTERM ends it with
# status 0. MUTTER_TEST_KEEP=folder keeps the screenshots and logs there.
# Exit 77 (skipped) without root or without the window manager or desktop program.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
part=${2:?muffin or metacity}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
case $part in
  muffin) needed="muffin nemo-desktop gsettings" ;;
  metacity) needed="metacity caja" ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
for tool in $needed Xvfb xterm xprop xwininfo xdotool import convert dbus-launch python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
# muffin ends at once without the schemas of Cinnamon's settings daemon.
if [ "$part" = muffin ] && ! gsettings list-schemas | grep -qx org.cinnamon.settings-daemon.peripherals.touchscreen; then
  echo "skipped: muffin needs cinnamon-settings-daemon's schemas (scripts/install-deps)"
  exit 77
fi

user="palmf$$"
home=$(mktemp -d /tmp/palomire-mutter-XXXXXX)
xvfb=""
bus=""
pids=()
cleanup() {
  if [ -n "${MUTTER_TEST_KEEP:-}" ]; then
    mkdir -p "$MUTTER_TEST_KEEP"
    cp "$home"/*.png "$home"/*.log "$home/program/Palomire.html" "$MUTTER_TEST_KEEP"/ 2>/dev/null
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  # What the session bus started for the user (dconf, gvfs, the accessibility bus) goes too.
  for p in $(pgrep -u "$user" 2>/dev/null); do kill "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }

mkdir -p "$home/program" "$home/runtime" "$home/Desktop"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$home/program/"
# The music off: the figures are the picture's, not the decoder's.
printf 'g_mute 1\r\n' > "$home/program/Palomire.ini"
chown -R "$user" "$home"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"

# The server, on a display number it picks itself.
Xvfb -displayfd 5 -screen 0 1280x1024x24 +extension GLX -nolisten tcp 5>"$home/display" 2>"$home/xvfb.log" &
xvfb=$!
wait_for 10 grep -q '[0-9]' "$home/display" || { fail "Xvfb did not start: $(tail -3 "$home/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n 1 "$home/display")"
unset XAUTHORITY

# The user's session bus.
eval "$(runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" dbus-launch --sh-syntax)"
bus=${DBUS_SESSION_BUS_PID:-}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { fail "no session bus"; exit 1; }
schema_dir=""
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    ${schema_dir:+GSETTINGS_SCHEMA_DIR="$schema_dir"} "$@"
}
start() { # name command...: starts a program as the user in the background, its output in name.log
  local name=$1; shift
  as_user "$@" >"$home/$name.log" 2>&1 &
  pids+=($!)
  last=$!
}

# ---- What the screen and the window manager show ----

# Sends a client message about a window to the root, as a pager does: window type values...
# (a value is a number or an atom's name).
cp "$system_tests/x11_message.py" "$home/message.py"
chmod 644 "$home/message.py"
# Pixel measures of two screenshots over a rectangle, read as PPM:
#   same A B x y w h          the fraction of pixels alike (no channel off by more than 24)
#   icons BEFORE AFTER x y w h  in BEFORE, the pixels unlike the commonest colour of their row
#                             (the desktop's background: one colour, or a gradient from top to
#                             bottom) are its icons: "count kept cleared" with the fraction of
#                             those shown alike in AFTER and the fraction of the background
#                             pixels that changed (the meadow shows there)
cat >"$home/pixels.py" <<'EOF'
import collections, subprocess, sys
def read(path, x, y, w, h):
    data = subprocess.run(["convert", path, "-crop", "%sx%s+%s+%s" % (w, h, x, y), "+repage", "-depth", "8",
                           "ppm:-"], check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:  # P6, width, height, maximum, each followed by white space
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    body = data[at + 1:]
    return [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
def alike(p, q, limit=24):
    return max(abs(a - b) for a, b in zip(p, q)) <= limit
kind, a, b = sys.argv[1:4]
box = [int(v) for v in sys.argv[4:8]]
first, second = read(a, *box), read(b, *box)
if kind == "same":
    print("%.4f" % (sum(alike(p, q) for p, q in zip(first, second)) / max(len(first), 1)))
else:
    width = box[2]
    rows = [collections.Counter(first[y:y + width]).most_common(1)[0][0] for y in range(0, len(first), width)]
    icon = [i for i, p in enumerate(first) if not alike(p, rows[i // width], 48)]
    rest = [i for i, p in enumerate(first) if alike(p, rows[i // width], 8)]
    kept = sum(alike(first[i], second[i], 40) for i in icon) / max(len(icon), 1)
    cleared = sum(not alike(first[i], second[i], 24) for i in rest) / max(len(rest), 1)
    print("%d %.3f %.3f" % (len(icon), kept, cleared))
EOF
shot() { import -window root "$1" 2>/dev/null; }
same() { python3 "$home/pixels.py" same "$@"; }
icons() { python3 "$home/pixels.py" icons "$@"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a >= b)}'; }
differ() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print int($1)}'; }
# Sky at the top right, meadow at the bottom (blue ahead of red above, green ahead of both below).
band() { # file x y w h: mean "red green blue"
  convert "$1" -crop "$4x$5+$2+$3" +repage -resize 1x1! -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:
}
meadow_in() {
  local r g b R G B
  read -r r g b < <(band "$1" 700 0 580 40)
  read -r R G B < <(band "$1" 0 960 1280 60)
  [ "$b" -gt $((r + 20)) ] && [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ]
}
property() { xprop -id "$1" "$2" 2>/dev/null; }
manager_name() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -o '0x[0-9a-f]*')
  [ -n "$check" ] && property "$check" _NET_WM_NAME | sed -n 's/.*= "\(.*\)"/\1/p'
}
named() { [ "$(manager_name)" = "$1" ]; }
clients() { xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | grep -o '0x[0-9a-f]*'; }
# The managed client whose WM_CLASS names the program (first field, "desktop_window" for caja).
client_of() { # class
  local w
  for w in $(clients); do property "$w" WM_CLASS | grep -qi "\"$1\"" && { echo "$w"; return 0; }; done
  return 1
}
desktop_client() { # the desktop program's window: a desktop-type client that is not the wallpaper
  local w
  for w in $(clients); do
    [ "$w" = "${wallpaper_window:-none}" ] && continue
    property "$w" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DESKTOP && { echo "$w"; return 0; }
  done
  return 1
}
stack_index() { clients | grep -n -x "$1" | cut -d: -f1; }
# The wallpaper stands right above the desktop program's window and below the xterm.
stacked_between() {
  local d w x
  d=$(desktop_client) || return 1
  w=$(stack_index "$wallpaper_window"); x=$(stack_index "$xterm_window")
  [ -n "$w" ] && [ -n "$x" ] && [ "$w" -eq $(($(stack_index "$d") + 1)) ] && [ "$w" -lt "$x" ]
}
focused_elsewhere() {
  local active focus
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*')
  focus=$(printf '0x%x' "$(xdotool getwindowfocus 2>/dev/null || echo 0)")
  [ "$((active))" -ne "$((wallpaper_window))" ] && [ "$((focus))" -ne "$((wallpaper_window))" ]
}
# The xterm's drawing area without its edge: "x y w h".
inside_of() {
  local x y w h
  x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ {print $4}')
  w=$(xwininfo -id "$1" | awk '/Width:/ {print $2}')
  h=$(xwininfo -id "$1" | awk '/Height:/ {print $2}')
  echo "$((x + 8)) $((y + 8)) $((w - 16)) $((h - 16))"
}
icon_box="0 0 300 420" # the desktop programs put their first icons in the top-left corner
icons_drawn() { shot "$home/wait.png" && [ "$(icons "$home/wait.png" "$home/wait.png" $icon_box | cut -d' ' -f1)" -gt 300 ]; }
# The icons of BEFORE show over the meadow in AFTER: most icon pixels kept, most background gone.
icons_over_meadow() { # before after what
  local count kept cleared
  read -r count kept cleared < <(icons "$1" "$2" $icon_box)
  if [ "$count" -gt 300 ] && at_least "$kept" 0.7 && at_least "$cleared" 0.7; then
    pass "$3: $count icon pixels, $kept of them shown, $cleared of the desktop's background gone"
  else
    fail "$3: $count icon pixels, $kept of them shown, $cleared of the desktop's background gone"
  fi
}

# ---- The window manager and the desktop program ----

case $part in
  muffin) manager=muffin; expected_name="Mutter (Muffin)" ;;
  metacity) manager=metacity; expected_name="Metacity" ;;
esac
start "$manager" "$manager" --replace
manager_pid=$last
wait_for 20 named "$expected_name" ||
  { fail "$manager did not start (its name: \"$(manager_name)\"): $(tail -3 "$home/$manager.log")"; exit 1; }
pass "$manager runs and calls itself \"$(manager_name)\""

start_desktop_program() {
  case $part in
    muffin)
      start nemo nemo-desktop
      desktop_pid=$last ;;
    metacity)
      start caja caja -n --force-desktop
      desktop_pid=$last ;;
  esac
}
if [ "$part" = muffin ]; then
  # nemo shows no icons on its own; Computer, Home and Trash are the ones its settings offer.
  for key in computer-icon-visible home-icon-visible trash-icon-visible; do
    as_user gsettings set org.nemo.desktop "$key" true
  done
  # nemo-desktop draws no desktop while another managed desktop-type window is up, unless that
  # window's WM_CLASS is on its list ignored-desktop-handlers: the default Palomire installs puts
  # the wallpaper's there. nemo's schema is compiled here with that override, as the system's
  # schemas are when the package is installed.
  mkdir -p "$home/schemas"
  cp /usr/share/glib-2.0/schemas/org.nemo.gschema.xml "$(dirname "$0")/../../data/gsettings/90_palomire.gschema.override" \
    "$home/schemas/"
  glib-compile-schemas --strict "$home/schemas" || fail "nemo's schema with Palomire's override does not compile"
  schema_dir="$home/schemas"
fi
start_desktop_program
wait_for 20 desktop_client >/dev/null || { fail "no desktop window of the desktop program"; exit 1; }
wait_for 20 icons_drawn || { fail "the desktop program draws no icons"; exit 1; }

# An xterm clear of the icons, and the screen as it is before the wallpaper.
start xterm xterm -geometry 80x24+560+200 -bg black -fg white
xterm_pid=$last
wait_for 10 client_of xterm >/dev/null || { fail "no xterm"; exit 1; }
xterm_window=$(client_of xterm)
sleep 0.5 # the compositing manager paints the new window on its next frame
shot "$home/before.png"

# ---- The wallpaper ----

start wallpaper sh -c "cd '$home/program' && exec ./palomire /s"
wallpaper=$last
wait_for 30 grep -qs "Frame rate" "$log" || { fail "no frame loop: $(cat "$home/wallpaper.log")"; exit 1; }
wait_for 10 client_of palomire >/dev/null || { fail "the wallpaper is not a managed window"; exit 1; }
wallpaper_window=$(client_of palomire)
line="The window manager \"$expected_name\" paints unmanaged windows above all others: the wallpaper is a managed desktop window"
wait_for 5 grep -qF "$line" "$log" && pass "the log says: $line" ||
  fail "the log does not say why the wallpaper is a managed window: $(grep -o 'window manager[^<]*' "$log")"
wait_for 10 grep -q "Showing the icons of" "$log" &&
  pass "the log says: $(grep -o 'Showing the icons of[^<]*' "$log" | head -n 1)" || fail "the log names no desktop program"

# What the window manager was told.
xwininfo -id "$wallpaper_window" | grep -q "Override Redirect State: no" && pass "the wallpaper is a managed window" ||
  fail "the wallpaper is not a managed window"
for row in "_NET_WM_WINDOW_TYPE|_NET_WM_WINDOW_TYPE_DESKTOP" "_NET_WM_STATE|_NET_WM_STATE_SKIP_TASKBAR" \
           "_NET_WM_STATE|_NET_WM_STATE_SKIP_PAGER" "_NET_WM_DESKTOP|= 4294967295" "WM_HINTS|input focus: False"; do
  IFS='|' read -r name value <<<"$row"
  property "$wallpaper_window" "$name" | grep -q -- "$value" && pass "$name: $value" ||
    fail "$name of the wallpaper: $(property "$wallpaper_window" "$name" | tr '\n' ' ')"
done
property "$wallpaper_window" WM_PROTOCOLS | grep -q WM_TAKE_FOCUS && fail "the wallpaper asks for WM_TAKE_FOCUS" ||
  pass "no WM_TAKE_FOCUS"
wait_for 5 stacked_between && pass "stacked right above the desktop program's window, below the xterm" ||
  fail "stacking: $(clients | tr '\n' ' ') (wallpaper $wallpaper_window, xterm $xterm_window)"

# The picture: the xterm as before, the meadow moving around it, the icons over the meadow.
box=$(inside_of "$xterm_window")
xterm_over_meadow() { # file
  shot "$1" && meadow_in "$1" && at_least "$(same "$home/before.png" "$1" $box)" 0.98
}
wait_for 10 xterm_over_meadow "$home/a.png"
shot "$home/b.png"
meadow_in "$home/a.png" && pass "the screenshot shows the meadow" || fail "no meadow on the screen"
alike=$(same "$home/before.png" "$home/a.png" $box)
at_least "$alike" 0.98 && pass "the xterm shows over the meadow ($alike of its pixels as before)" ||
  fail "the xterm does not show over the meadow (only $alike of its pixels as before)"
moved=$(differ "$home/a.png" "$home/b.png")
[ "$moved" -gt 1000 ] && pass "the meadow moves: $moved pixels changed between two screenshots" || fail "the meadow stands still ($moved)"
icons_over_meadow "$home/before.png" "$home/a.png" "icons over the meadow"

# A click on the meadow goes to what lies below; the wallpaper never takes the focus.
focused_elsewhere && pass "the wallpaper is neither active nor focused" || fail "the wallpaper has the focus"
xdotool mousemove 1000 900 click 1
sleep 0.5
focused_elsewhere && pass "after a click on the meadow it is still neither active nor focused" ||
  fail "a click on the meadow gave the wallpaper the focus"

# The desktop program started again while the wallpaper runs: it comes back above the wallpaper,
# which stands over it once more and shows its icons.
case $part in
  muffin) as_user nemo-desktop --quit >/dev/null 2>&1 ;;
  metacity) as_user caja -q >/dev/null 2>&1 ;;
esac
stop "$desktop_pid"
wait_for 10 sh -c "! DISPLAY=$DISPLAY xprop -root _NET_CLIENT_LIST | grep -q $(desktop_client || echo none)"
start_desktop_program
wait_for 20 desktop_client >/dev/null && wait_for 10 stacked_between &&
  pass "the desktop program started again: the wallpaper stands right above its new window" ||
  fail "after the desktop program started again: $(clients | tr '\n' ' ')"
# The icons are there once the desktop program has drawn them and the wallpaper has read them.
icons_back() { shot "$home/c.png" && [ "$(icons "$home/before.png" "$home/c.png" $icon_box | awk '$2 >= 0.7 && $3 >= 0.7')" ]; }
wait_for 20 icons_back
icons_over_meadow "$home/before.png" "$home/c.png" "icons again after the desktop program started again"

# A maximised xterm covers the wallpaper: it draws nothing and costs almost nothing.
python3 "$home/message.py" "$xterm_window" _NET_WM_STATE 1 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT 1
wait_for 5 sh -c "DISPLAY=$DISPLAY xprop -id $xterm_window _NET_WM_STATE | grep -q MAXIMIZED_VERT" ||
  fail "the xterm was not maximised"
pid=$(pgrep -u "$user" -x palomire)
[ "$(cat /proc/"$pid"/comm 2>/dev/null)" = palomire ] || fail "process $pid is not the wallpaper"
sleep 1 # the frame in flight
ns0=$(cpu_ns "$pid")
sleep 5
ns1=$(cpu_ns "$pid")
percent=$(awk -v a="$ns0" -v b="$ns1" 'BEGIN {printf "%.3f", (b - a) / 5e9 * 100}')
awk -v p="$percent" 'BEGIN {exit !(p < 0.5)}' && pass "under a maximised xterm: $percent % of one core" ||
  fail "under a maximised xterm it costs $percent % of one core"
python3 "$home/message.py" "$xterm_window" _NET_WM_STATE 0 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT 1
wait_for 5 sh -c "! DISPLAY=$DISPLAY xprop -id $xterm_window _NET_WM_STATE | grep -q MAXIMIZED_VERT"
frames_back() { shot "$home/d.png" && sleep 1 && shot "$home/e.png" && meadow_in "$home/e.png" &&
  [ "$(differ "$home/d.png" "$home/e.png")" -gt 1000 ]; }
wait_for 10 frames_back && pass "the frames come back after the xterm is made smaller again" ||
  fail "no frames after the maximised xterm"

# ---- The window manager replaced while the wallpaper runs ----
# On a loaded machine metacity taking the screen back from openbox once dropped the wallpaper's
# map request now and then (it stayed unmapped, out of the client list); the wallpaper now looks
# whether the change took and shows itself again if not. MUTTER_TEST_REPLACE=0 leaves this out.
if [ "$part" = metacity ] && [ "${MUTTER_TEST_REPLACE:-1}" = 1 ]; then
  if command -v openbox >/dev/null; then
    start openbox openbox --replace
    openbox_pid=$last
    unmanaged() { xwininfo -id "$wallpaper_window" 2>/dev/null | grep -q "Override Redirect State: yes"; }
    wait_for 20 named Openbox && wait_for 10 unmanaged &&
      wait_for 5 grep -q 'The window manager "Openbox" keeps unmanaged windows in the stacking order' "$log" &&
      pass "replaced by openbox: the wallpaper is an unmanaged window again, and the log says why" ||
      fail "replaced by openbox: $(xwininfo -id "$wallpaper_window" | grep Override), $(grep -o 'window manager[^<]*' "$log" | tail -n 1)"
    start metacity2 metacity --replace
    told_twice() { [ "$(grep -oF "$line" "$log" | wc -l)" -ge 2 ]; }
    # On a loaded machine the switch back takes a while: waited for, not slept.
    wait_for 30 named Metacity && wait_for 20 client_of palomire >/dev/null && wait_for 20 told_twice &&
      pass "metacity again: a managed desktop window once more" ||
      fail "metacity again: $(grep -o 'window manager[^<]*' "$log" | tail -n 1)"
    wait_for 20 stacked_between || fail "metacity again: $(clients | tr '\n' ' ')"
    wait_for 20 xterm_over_meadow "$home/f.png" && pass "metacity again: the xterm shows over the meadow" ||
      fail "metacity again: the xterm does not show over the meadow"
    icons_over_meadow "$home/before.png" "$home/f.png" "metacity again: icons over the meadow"
  else
    echo "note: openbox is not installed: the window manager is not replaced"
  fi
fi

# SIGTERM ends it the usual way.
kill -TERM "$(pgrep -u "$user" -x palomire)"
wait "$wallpaper"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM: status 0" || fail "SIGTERM: status $status"
grep -q "Log end" "$log" && pass "the log is ended" || fail "the log is not ended"
exit $((failures > 0))
