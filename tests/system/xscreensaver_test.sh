#!/usr/bin/env bash
# The hack under the real xscreensaver: an unprivileged user of the test's own (xscreensaver
# launches no hacks for root) runs the daemon with a configuration that lists only Palomire;
# -activate must show the meadow on the screen, -deactivate must end the run cleanly (status 0,
# the log ended). Runs under scripts/with-xvfb; the argument is the build's program folder.
# Exit 77 (skipped) without root or without xscreensaver.
set -u
bin_dir=${1:?the build program folder}
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
if ! command -v xscreensaver >/dev/null || ! command -v xscreensaver-command >/dev/null; then
  echo "skipped: xscreensaver is not installed (scripts/install-deps installs it)"
  exit 77
fi
: "${DISPLAY:?run under scripts/with-xvfb}"

user="palxss$$"
home=$(mktemp -d /tmp/palomire-xscreensaver-XXXXXX)
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
  fi
  userdel -f "$user" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }

# A copy of the program in a folder the user owns: its log and configuration go there.
mkdir -p "$home/program" "$home/runtime"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$home/program/"
# The hack as the daemon starts it, in a wrapper that keeps the arguments it was given and
# palomire's exit status; the daemon's SIGTERM is handed on to palomire.
cat >"$home/program/hack" <<EOF
#!/bin/sh
echo "\$@" > "$home/program/arguments"
echo "\$@" >> "$home/program/runs"
"$home/program/palomire" "\$@" &
child=\$!
trap 'kill -TERM \$child; wait \$child; echo \$? > "$home/program/status"; exit 0' TERM
wait \$child
echo \$? > "$home/program/status"
EOF
chmod 755 "$home/program/hack"
cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	1:00:00
cycle:		0
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
grabDesktopImages:	False
grabVideoFrames:	False
programs:	GL: $home/program/hack --root \n
EOF
chown -R "$user" "$home"
chmod 700 "$home/runtime"

as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/runtime" LIBGL_ALWAYS_SOFTWARE=1 "$@"
}

# The mean colour of a band of the screen: "red green blue" from 0 to 255.
band() { # y height
  import -window root png:- 2>/dev/null |
    convert png:- -crop "x$2+0+$1" +repage -resize 1x1! -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:
}
meadow_shown() {
  local height
  height=$(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[2]; exit }')
  read -r r g b < <(band 0 $((height / 20)))
  read -r R G B < <(band $((height - height / 20)) $((height / 20)))
  [ "$b" -gt $((r + 20)) ] && [ "$b" -gt 120 ] && [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ]
}
wait_for() { # seconds command...
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.5
  done
}

as_user xscreensaver -no-splash -verbose >"$home/daemon.log" 2>&1 &
daemon=$!
if ! wait_for 30 as_user xscreensaver-command -time >/dev/null 2>&1; then
  echo "FAIL: xscreensaver did not start"; cat "$home/daemon.log"; exit 1
fi
if meadow_shown; then
  echo "FAIL: the meadow shows before the screensaver runs"; exit 1
fi

as_user xscreensaver-command -activate >/dev/null || { echo "FAIL: -activate"; exit 1; }
if ! wait_for 90 meadow_shown; then
  echo "FAIL: no meadow on the screen after -activate"
  echo "top: $(band 0 50)  bottom: $(band 974 50)"
  cat "$home/daemon.log"; cat "$home/program/Palomire-hack.html" 2>/dev/null | head -c 3000
  exit 1
fi
echo "meadow shown; the daemon passed: $(cat "$home/program/arguments")"
sleep 2 # a few more frames: the run is steady, not a first picture only

as_user xscreensaver-command -deactivate >/dev/null || { echo "FAIL: -deactivate"; exit 1; }
if ! wait_for 30 test -s "$home/program/status"; then
  echo "FAIL: the run did not end after -deactivate"; cat "$home/daemon.log"; exit 1
fi
status=$(cat "$home/program/status")
# The last hack run's log (a daemon that started the hack twice leaves two, each its own).
log=$(ls -t "$home/program/"Palomire-hack*.html 2>/dev/null | head -1)
log=${log:-$home/program/Palomire-hack.html}
fail=0
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; fail=1; }
# The daemon sends the hack SIGTERM and takes its window away at about the same moment: a run
# that sees its window go first ends as closed, before the signal reaches it, as cleanly (the
# status and "Log end" below). Either way is right; which came first is said.
if grep -q "SIGTERM received" "$log"; then
  echo "ok: the run ended on the daemon's SIGTERM"
else
  echo "note: the daemon's window went before its SIGTERM reached the run, which ended as closed"
fi
grep -q "Log end" "$log" || { echo "FAIL: the log was not ended"; fail=1; }
grep -q "Drawing into the window" "$log" || { echo "FAIL: the run drew into no window of the daemon's"; fail=1; }
grep -q "Changing video settings" "$log" && { echo "FAIL: the hack changed video settings"; fail=1; }
[ -s "$home/program/palomire.ini" ] || [ -s "$home/program/Palomire.ini" ] || { echo "FAIL: no configuration saved"; fail=1; }
if [ $fail -ne 0 ]; then
  cat "$home/daemon.log"
  exit 1
fi
echo "PASS: status $status, log ended"

# Cycling beside the wallpaper: the daemon ends each hack and starts the next every few seconds
# (the next one may start before the last has ended) while the wallpaper runs on. Every run
# leaves a log of its own kind, each complete: one beginning, one end, and only its own run.
kill "$daemon"; wait "$daemon" 2>/dev/null; daemon=""
rm -f "$home/program/"Palomire*.html
sed -i 's/^cycle:.*/cycle:		0:00:03/' "$home/.xscreensaver"
as_user "$home/program/palomire" /s > "$home/wallpaper.out" 2>&1 &
wallpaper=$!
wait_for 60 grep -q 'Frame rate' "$home/program/Palomire.html" 2>/dev/null \
  || { echo "FAIL: the wallpaper did not start"; cat "$home/wallpaper.out"; exit 1; }
as_user xscreensaver -no-splash -verbose >"$home/daemon.log" 2>&1 &
daemon=$!
wait_for 30 as_user xscreensaver-command -time >/dev/null 2>&1 || { echo "FAIL: xscreensaver did not restart"; exit 1; }
as_user xscreensaver-command -activate >/dev/null || { echo "FAIL: -activate"; exit 1; }
sleep 12 # three cycles or more
as_user xscreensaver-command -deactivate >/dev/null
sleep 3
for p in $(pgrep -P "$wallpaper") "$wallpaper"; do kill "$p" 2>/dev/null; done
wait "$wallpaper" 2>/dev/null
wait_for 30 grep -q 'Log end' "$home/program/Palomire.html" || fail=1
runs=$(grep -c 'Drawing into the window' "$home/program/"Palomire-hack*.html | awk -F: '{s += $2} END {print s + 0}')
echo "logs after cycling: $(cd "$home/program" && ls Palomire*.html | tr '\n' ' ')"
for log in "$home/program/"Palomire*.html; do
  name=${log##*/}
  starts=$(grep -o 'Palomire Log: ' "$log" | wc -l) ends=$(grep -o 'Log end: ' "$log" | wc -l)
  draws=$(grep -o 'Drawing into the window' "$log" | wc -l)
  [ "$starts" = 1 ] && [ "$ends" = 1 ] || { echo "FAIL: $name has $starts beginnings and $ends ends"; fail=1; }
  if [ "$name" = Palomire.html ]; then
    [ "$draws" = 0 ] || { echo "FAIL: the wallpaper's log holds a hack's run"; fail=1; }
  else
    [ "$draws" = 1 ] || { echo "FAIL: $name holds $draws hack runs"; fail=1; }
  fi
done
[ "$runs" -ge 1 ] || { echo "FAIL: no hack ran while cycling"; fail=1; }
[ "$(grep -c -- '--root' "$home/program/runs")" -ge 2 ] || { echo "FAIL: the daemon did not cycle: $(cat "$home/program/runs")"; fail=1; }
if [ $fail -ne 0 ]; then
  cat "$home/daemon.log"
  exit 1
fi
echo "PASS: $(grep -c -- '--root' "$home/program/runs") hack runs cycled beside the wallpaper, every log complete and its own"
