#!/usr/bin/env bash
# Nothing false on standard error under a compositing manager: openbox with picom, the wallpaper
# started first, then each desktop program that publishes its background (caja, nemo-desktop,
# xfdesktop) in turn, each started twice. The log says that its icons show over the meadow, and
# standard error never says that its window cannot be shown through; what standard error says
# about the desktop program, the log says too. Run by an unprivileged user of the test's own
# (nemo-desktop refuses root) with its own HOME, XDG_RUNTIME_DIR, session bus and Xvfb; the
# argument is the build's program folder. Exit 77 (skipped) without root or the programs.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
for tool in openbox picom caja nemo-desktop xfdesktop Xvfb xprop dbus-launch; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps test)"; exit 77; }
done

user="palpc$$"
home=$(mktemp -d /tmp/palomire-picom-XXXXXX)
xvfb=""
bus=""
pids=()
cleanup() {
  if [ -n "${PICOM_TEST_KEEP:-}" ]; then
    mkdir -p "$PICOM_TEST_KEEP"
    cp "$home"/*.log "$home/program/Palomire.html" "$PICOM_TEST_KEEP"/ 2>/dev/null
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  [ -n "$bus" ] && kill "$bus" 2>/dev/null
  for p in $(pgrep -u "$user" 2>/dev/null); do kill "$p" 2>/dev/null; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }
mkdir -p "$home/program" "$home/runtime" "$home/Desktop"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$home/program/"
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } >"$home/program/palomire.dat"
printf 'g_mute 1\r\n' >"$home/program/Palomire.ini"
chown -R "$user" "$home"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"

Xvfb -displayfd 5 -screen 0 1280x1024x24 +extension GLX -nolisten tcp 5>"$home/display" 2>"$home/xvfb.log" &
xvfb=$!
wait_for 10 grep -q '[0-9]' "$home/display" || { fail "Xvfb did not start: $(tail -3 "$home/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n 1 "$home/display")"
unset XAUTHORITY
eval "$(runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" dbus-launch --sh-syntax)"
bus=${DBUS_SESSION_BUS_PID:-}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { fail "no session bus"; exit 1; }
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" "$@"
}
start() { # name command...
  local name=$1; shift
  as_user "$@" >"$home/$name.log" 2>&1 &
  pids+=($!)
  last=$!
}
cm_owned() {
  python3 - <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0)) else 1)
EOF
}

# No client of the desktop type is left (the wallpaper is not a client: unmanaged).
no_desktop_window() {
  local w
  for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DESKTOP && return 1
  done
  return 0
}

start openbox openbox
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window" || { fail "openbox did not start"; exit 1; }
start picom picom --backend xrender
wait_for 20 cm_owned && pass "picom composites the screen" || { fail "picom did not start: $(tail -3 "$home/picom.log")"; exit 1; }

(cd "$home/program" && as_user ./palomire /s >"$home/wallpaper.log" 2>&1) &
wallpaper=$!
pids+=($wallpaper)
wait_for 60 grep -qs "Frame rate" "$log" || { fail "the wallpaper did not start: $(tail -3 "$home/wallpaper.log")"; exit 1; }

false_line="cannot be shown through"
for program in caja nemo xfdesktop; do
  case $program in
    caja) class=Caja; command=(caja -n --force-desktop) ;;
    nemo) class=Nemo-desktop; command=(nemo-desktop) ;;
    xfdesktop) class=Xfdesktop; command=(xfdesktop) ;;
  esac
  for round in 1 2; do
    shown_before=$(grep -o "Showing the icons of $class's desktop window" "$log" | wc -l)
    start "$program$round" "${command[@]}"
    desktop=$last
    shown() { [ "$(grep -o "Showing the icons of $class's desktop window" "$log" | wc -l)" -gt "$shown_before" ]; }
    wait_for 60 shown && pass "$program ($round): the log says its icons show over the meadow" ||
      fail "$program ($round): the log says: $(grep -o "desktop window[^<]*" "$log" | tail -n 1)"
    sleep 5 # what a wrong verdict would have said by now, a few seconds after the program came
    stop "$desktop"
    as_user xfdesktop --quit >/dev/null 2>&1
    wait_for 20 no_desktop_window || fail "$program ($round) did not end"
  done
done
if grep -q "$false_line" "$home/wallpaper.log"; then
  fail "standard error says: $(grep "$false_line" "$home/wallpaper.log" | sort | uniq -c | tr '\n' ' ')"
else
  pass "standard error never says that a desktop window cannot be shown through"
fi
# Every line on standard error is in the log too.
while IFS= read -r line; do
  text=${line#palomire: }
  grep -qF "${text%%;*}" "$log" || fail "on standard error but not in the log: $text"
done < <(grep '^palomire: ' "$home/wallpaper.log")

kill -TERM "$(pgrep -u "$user" -x palomire)"
wait "$wallpaper"
status=$?
[ "$status" -eq 0 ] && pass "SIGTERM: status 0" || fail "SIGTERM: status $status"
exit $((failures > 0))
