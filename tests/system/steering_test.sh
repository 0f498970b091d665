#!/usr/bin/env bash
# The running wallpaper steered from outside, run under scripts/with-xvfb by an unprivileged user
# of the test's own (with its own HOME and XDG_RUNTIME_DIR). The first argument is the build's
# program folder, the second the part:
#   commands  every command without a wallpaper: exit 1 and its line; with /s running --pause
#             stops the frames (the -fps figure) and says so in the log, --resume brings them
#             back, and the paused picture stays under a window that passes over it;
#             --toggle-pause, --mute, --unmute and --reload answer; another user's command
#             finds no wallpaper; one that takes its place (--replace) answers in its stead;
#             --quit ends it with status 0 and its log ended
#   dialog    OK in the real Wallpaper settings dialog with Mute ticked while /s plays its music:
#             the log says the music stops, and the same process runs on
#   power     a fake UPower and logind on a private system bus: on battery the frames drop to
#             v_battery_fps and come back on mains; a locked session draws nothing until unlocked;
#             v_battery_fps 0, read again while it runs, pauses it on battery
#   sound     a private PulseAudio with a null sink: --mute and --unmute hold and free the music's
#             stream; paplay of a clip while /s plays its music makes the log say the music
#             fades out (its stream held), and in again after the clip
#   pipewire  the same fade out and in under PipeWire's pulse server (with wireplumber)
# Exit 77 (skipped) without root or without a tool the part needs.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
part=${2:?commands, dialog, power, sound or pipewire}
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
case $part in
  commands) needed="runuser useradd xdotool" ;;
  dialog) needed="xdotool" ;;
  power) needed="dbus-daemon dbus-send /usr/bin/python3" ;;
  sound) needed="pulseaudio paplay pactl" ;;
  pipewire) needed="pipewire pipewire-pulse wireplumber dbus-daemon paplay pactl" ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
for tool in $needed; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
if [ "$part" = power ] && ! /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null; then
  echo "skipped: python3-dbus or python3-gi is not installed (scripts/install-deps)"
  exit 77
fi

user="palst$$"
intruder="palsx$$"
home=$(mktemp -d /tmp/palomire-steering-XXXXXX)
pids=()
cleanup() {
  [ -n "${STEERING_TEST_KEEP:-}" ] && cp "$home"/*.log "$home"/out* "$home/program/Palomire.html" "$STEERING_TEST_KEEP"/ 2>/dev/null
  for p in "${pids[@]}"; do stop "$p"; done
  userdel -f "$user" 2>/dev/null
  userdel -f "$intruder" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }
mkdir -p "$home/program" "$home/runtime"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$bin_dir"/libpalomire-*.so "$home/program/"
chown -R "$user" "$home"
chmod 700 "$home/runtime"
log="$home/program/Palomire.html"
extra=()
program="$home/program/palomire"

# The user's environment: the test's X server, its own runtime folder, and what the part adds.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/runtime" "${extra[@]}" "$@"
}
# The program below a start through as_user.
program_of() { descendants "$1" | tail -n 1; }
# Lines of the frame rate figure the wallpaper has printed so far.
figures() { grep -c "frames a second" "$home/out" 2>/dev/null || true; }
# True once more than n figures have been printed (wait_for calls it anew each time).
figures_past() { [ "$(figures)" -gt "$1" ]; }
# Waits for n more figures and prints them; nothing when they do not come.
next_figures() {
  local n; n=$(figures)
  wait_for 30 figures_past $((n + $1 - 1)) || return 1
  grep "frames a second" "$home/out" | tail -n "$1" | awk '{print $2}' | xargs
}
# The mean and the largest of a list of figures; the test of a number against a bound.
mean_of() { echo "$@" | awk '{s = 0; for (i = 1; i <= NF; i++) s += $i; printf "%.1f", NF ? s / NF : 0}'; }
max_of() { echo "$@" | awk '{m = 0; for (i = 1; i <= NF; i++) if ($i > m) m = $i; print m}'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN {exit !(v <= t)}'; }
last_figure() { grep "frames a second" "$home/out" | tail -n 1 | awk '{print $2}'; }
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
# Starts palomire /s with the figure on; its program's process id in wallpaper.
start_wallpaper() {
  as_user "$program" /s -fps "$@" >"$home/out" 2>"$home/err" &
  pids+=($!)
  starter=$!
  wait_for 60 figures_past 1 || { fail "the wallpaper drew no frames: $(cat "$home/err")"; exit 1; }
  wallpaper=$(program_of "$starter")
}
# A command's answer and status: "status answer".
command_line() { as_user "$program" "$@" 2>&1; echo "status $?"; }

if [ "$part" = commands ]; then
  # The music plays into a sink that keeps time without a sound device.
  extra=("PALOMIRE_AUDIO_SINK=fakesink sync=true")
  for word in pause resume toggle-pause mute unmute reload quit; do
    out=$(as_user "$program" --$word 2>"$home/err.$word"); status=$?
    if [ "$status" -eq 1 ] && [ -z "$out" ] && [ "$(cat "$home/err.$word")" = "palomire: no wallpaper is running on this display" ]; then
      pass "--$word without a wallpaper: status 1 and its line"
    else
      fail "--$word without a wallpaper: status $status, out '$out', err '$(cat "$home/err.$word")'"
    fi
  done

  # The cap from the configuration, so that a reload can change it.
  printf 'v_max_fps 20\r\n' > "$home/program/Palomire.ini"; chown "$user" "$home/program/Palomire.ini"
  start_wallpaper
  sock=$(ls "$home/runtime"/palomire-wallpaper-x11-*.sock 2>/dev/null | head -n 1)
  if [ -S "$sock" ] && [ "$(stat -c %a "$sock")" = 600 ]; then
    pass "the command socket $(basename "$sock") is the user's alone (0600)"
  else
    fail "no command socket of mode 0600 in the runtime folder: $(ls -l "$home/runtime")"
  fi

  # Another user who finds the socket (its folder opened for the test) cannot speak to it.
  useradd -M -d /nonexistent -s /bin/sh "$intruder"
  chmod 755 "$home/runtime"
  out=$(runuser -u "$intruder" -- env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/runtime" \
    "$bin_dir/palomire" --pause 2>&1); status=$?
  chmod 700 "$home/runtime"
  [ "$status" -eq 1 ] && [[ $out == *"no wallpaper is running on this display"* ]] &&
    pass "another user's --pause finds no wallpaper" || fail "another user's --pause: status $status, '$out'"

  [ "$(command_line --pause)" = $'paused\nstatus 0' ] && pass "--pause answers 'paused'" || fail "--pause: $(command_line --pause)"
  wait_for 5 logged "Paused by a command" && pass "the log says it is paused" || fail "no pause in the log"
  # A frame under way when the command came may still be counted: the figure stops after that.
  sleep 1.5
  before=$(figures); cpu0=$(cpu_ns "$wallpaper")
  sleep 4
  after=$(figures); cpu1=$(cpu_ns "$wallpaper")
  [ "$after" -eq "$before" ] && pass "no frame drawn in 4 seconds paused" || fail "frames while paused: $before -> $after"
  echo "note: paused, the wallpaper used $(( (cpu1 - cpu0) / 40000000 )).$(( (cpu1 - cpu0) / 4000000 % 10 )) % of a core"
  [ "$(command_line --pause)" = $'already paused\nstatus 0' ] && pass "a second --pause: 'already paused'" || fail "second --pause"
  # A window that passes over the paused wallpaper uncovers the same picture, not black.
  if command -v xmessage >/dev/null && command -v import >/dev/null; then
    import -window root "$home/paused-a.png" 2>/dev/null
    xmessage -geometry 240x160+40+40 "passing over the wallpaper" 2>/dev/null &
    passing=$!
    mapped() { xdotool search --onlyvisible --name '^xmessage$' >/dev/null 2>&1; }
    wait_for 10 mapped || fail "xmessage did not show"
    kill "$passing"; wait "$passing" 2>/dev/null
    sleep 0.5
    import -window root "$home/paused-b.png" 2>/dev/null
    uncovered=$(compare -metric AE "$home/paused-a.png" "$home/paused-b.png" null: 2>&1 | cut -d' ' -f1)
    [ "${uncovered%.*}" -lt 50 ] 2>/dev/null && pass "a window gone from over it uncovers the paused picture ($uncovered pixels differ)" ||
      fail "the paused picture was not kept under a passing window ($uncovered pixels differ)"
  fi

  t0=$(date +%s%N)
  [ "$(command_line --resume)" = $'resumed\nstatus 0' ] && pass "--resume answers 'resumed'" || fail "--resume"
  if wait_for 10 figures_past "$after"; then
    pass "frames again after --resume (first figure after $(( ($(date +%s%N) - t0) / 1000000 )) ms)"
  else
    fail "no frames after --resume"
  fi
  [ "$(command_line --toggle-pause)" = $'paused\nstatus 0' ] && pass "--toggle-pause pauses" || fail "--toggle-pause"
  [ "$(command_line --toggle-pause)" = $'resumed\nstatus 0' ] && pass "--toggle-pause resumes" || fail "--toggle-pause again"
  [ "$(command_line --mute)" = $'muted\nstatus 0' ] && pass "--mute answers" || fail "--mute"
  [ "$(command_line --unmute)" = $'unmuted\nstatus 0' ] && pass "--unmute answers" || fail "--unmute"
  answer=$(command_line --reload)
  [ "$answer" = $'settings read again: nothing changed\nstatus 0' ] && pass "--reload answers" || fail "--reload: $answer"
  # The file changed under it, as a dialog or an editor leaves it: the cap and the music apply at
  # once, the video mode waits for the next start, and the answer says which is which.
  python3 - "$home/clip.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.06))) for i in range(22050 * 2)))
EOF
  chown "$user" "$home/clip.wav"
  printf 'v_max_fps 5\r\nv_resolutin 1024x768\r\ng_play_original_soundtrack 0\r\ng_user_soundtrack_path %s\r\n' \
    "$home/clip.wav" > "$home/program/Palomire.ini"
  answer=$(command_line --reload)
  expected="settings read again: v_max_fps, g_play_original_soundtrack, g_user_soundtrack_path; the video mode (v_resolutin) takes effect at the next start"
  [ "$answer" = "$expected"$'\nstatus 0' ] && pass "--reload after a change: '$expected'" || fail "--reload after a change: $answer"
  logged "Music: starts again as the settings name it" && pass "the log says the music starts again from the new file" ||
    fail "no music restart in the log: $(grep -o 'Music:[^<]*' "$log")"
  # A second may still hold frames of the old rate; over the next three the pacer's beat, which
  # may catch up a late frame, averages out.
  next_figures 1 >/dev/null
  capped=$(next_figures 3)
  [ -n "$capped" ] && below "$(mean_of $capped)" 5.8 && pass "the new cap holds: $capped frames a second" ||
    fail "the cap did not change: '$capped'"

  out=$(as_user "$program" --pause --fps 3 2>&1); status=$?
  [ "$status" -eq 2 ] && pass "a command with a run option is an unknown command line" || fail "--pause --fps 3: $status $out"

  # One that takes its place with --replace takes the commands too, once the first has gone.
  as_user "$program" /s --replace -fps --fps 20 >"$home/out.replacing" 2>"$home/err.replacing" &
  pids+=($!)
  replacing=$!
  wait "$starter"; status=$?
  [ "$status" -eq 0 ] && pass "--replace: the first wallpaper ended with status 0" || fail "--replace: it ended with $status"
  starter=$replacing
  answered_paused() { [ "$(as_user "$program" --pause 2>/dev/null)" = paused ]; }
  wait_for 30 answered_paused && pass "the wallpaper that took its place answers --pause" ||
    fail "no answer from the new wallpaper: $(cat "$home/err.replacing")"
  [ "$(command_line --resume)" = $'resumed\nstatus 0' ] && pass "and --resume" || fail "the new one's --resume"

  [ "$(command_line --quit)" = $'ending\nstatus 0' ] && pass "--quit answers 'ending'" || fail "--quit"
  wait "$starter"; status=$?
  [ "$status" -eq 0 ] && pass "the wallpaper ended with status 0" || fail "the wallpaper ended with $status"
  grep -q "A command asks the wallpaper to end" "$log" && grep -q "Log end:" "$log" &&
    pass "its log says why and is ended" || fail "log: $(tail -c 400 "$log")"
  [ -z "$(ls "$home/runtime"/palomire-wallpaper-x11-*.sock 2>/dev/null)" ] && pass "the socket went with it" || fail "socket left"
  out=$(as_user "$program" --resume 2>&1); status=$?
  [ "$status" -eq 1 ] && pass "after its end: status 1 again" || fail "after the end: $status $out"
fi

if [ "$part" = dialog ]; then
  # The music plays into a sink that keeps time without a sound device.
  extra=("PALOMIRE_AUDIO_SINK=fakesink sync=true")
  start_wallpaper --fps 10
  as_user "$program" /c >"$home/dialog.log" 2>&1 &
  pids+=($!)
  if ! wait_for 30 sh -c "xdotool search --name '^Wallpaper settings\$' >/dev/null"; then
    fail "the Wallpaper settings dialog did not show"; exit 1
  fi
  dialog=$(xdotool search --name '^Wallpaper settings$' | head -n 1)
  # Focus starts in the path's box; Tab goes to Browse, the soundtrack choice, then Mute.
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key --window "$dialog" --delay 150 Tab Tab Tab space
  sleep 0.5
  t0=$(date +%s%N)
  xdotool key --window "$dialog" Return
  if wait_for 10 logged "Music: muted in the settings, it stops"; then
    pass "OK with Mute ticked: the log says the music stops ($(( ($(date +%s%N) - t0) / 1000000 )) ms after OK)"
  else
    fail "no music stop in the log: $(grep -o 'Settings read again[^<]*' "$log")"
  fi
  # The dialog names the file palomire.ini, which is the engine's Palomire.ini whatever its case.
  ini=$(find "$home/program" -maxdepth 1 -iname palomire.ini | head -n 1)
  grep -q "g_mute 1" "$ini" && pass "the dialog wrote g_mute 1" || fail "the configuration: $(cat "$ini")"
  [ "$(program_of "$starter")" = "$wallpaper" ] && kill -0 "$wallpaper" 2>/dev/null &&
    pass "the same wallpaper process runs on (no restart)" || fail "the wallpaper was restarted or ended"
  n=$(figures); wait_for 10 figures_past "$n" && pass "and it draws on" || fail "no frames after the reload"
fi

if [ "$part" = power ]; then
  cat > "$home/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$home/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$home/system-bus.conf" --nofork --nopidfile >"$home/bus.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S "$home/system_bus_socket" || { fail "the private system bus did not start"; exit 1; }
  chmod 666 "$home/system_bus_socket"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/system_bus_socket"
  # Debian's own python, which the python3-dbus and python3-gi packages serve.
  /usr/bin/python3 "$here/fake_system_services.py" >"$home/services.log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q ready "$home/services.log" || { fail "the fake services did not start: $(cat "$home/services.log")"; exit 1; }
  set_flag() { dbus-send --system --print-reply --dest="$1" "$2" org.palomire.Test.Set boolean:"$3" >/dev/null; }
  extra=("DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS")
  printf 'g_mute 1\r\n' > "$home/program/Palomire.ini"; chown "$user" "$home/program/Palomire.ini"
  start_wallpaper --fps 30
  logged "followed on the system bus (on mains, session not locked)" && pass "the system bus is followed" ||
    fail "log: $(grep -o 'Power and session[^<]*' "$log")"
  mains=$(last_figure)
  set_flag org.freedesktop.UPower /org/freedesktop/UPower true
  wait_for 10 logged "Power: the machine runs on battery" && pass "the log says: on battery" || fail "no battery in the log"
  logged "Frame rate: at most 10 frames a second on battery (v_battery_fps)" && pass "the log says the cap is 10" ||
    fail "no battery cap in the log: $(grep -o 'Frame rate[^<]*' "$log")"
  # A second may still hold frames of the old rate; over the next three the beat averages out.
  next_figures 1 >/dev/null
  battery=$(next_figures 3)
  [ -n "$battery" ] && below "$(mean_of $battery)" 11 && pass "on battery: $battery frames a second (on mains $mains)" ||
    fail "on battery the figures are '$battery' (on mains $mains)"
  set_flag org.freedesktop.UPower /org/freedesktop/UPower false
  wait_for 10 logged "runs on mains again" && pass "the log says: on mains again" || fail "no mains in the log"
  [ "$(grep -o 'Frame rate: at most 30 frames a second' "$log" | wc -l)" -ge 2 ] && pass "the log says the cap is 30 again" ||
    fail "no mains cap in the log: $(grep -o 'Frame rate[^<]*' "$log")"
  next_figures 1 >/dev/null
  back=$(next_figures 4)
  # A loaded machine may not reach 30, but it draws well past the battery's 10 again.
  [ -n "$back" ] && ! below "$(max_of $back)" 13 && pass "back on mains: $back frames a second" ||
    fail "back on mains the figures are '$back'"

  set_flag org.freedesktop.login1 /org/freedesktop/login1/session/c1 true
  wait_for 10 logged "Session: locked, nothing is drawn" && pass "the log says: locked" || fail "no lock in the log"
  sleep 1.5
  n=$(figures); sleep 3
  [ "$(figures)" -eq "$n" ] && pass "no frame drawn in 3 seconds locked" || fail "frames while locked"
  set_flag org.freedesktop.login1 /org/freedesktop/login1/session/c1 false
  wait_for 10 figures_past "$n" && pass "frames again once unlocked" || fail "no frames after the unlock"

  # v_battery_fps 0, read again while it runs: on battery it pauses, on mains it draws again.
  printf 'g_mute 1\r\nv_battery_fps 0\r\n' > "$home/program/Palomire.ini"
  answer=$(as_user "$program" --reload 2>&1)
  [ "$answer" = "settings read again: v_battery_fps" ] && pass "--reload: '$answer'" || fail "--reload: '$answer'"
  set_flag org.freedesktop.UPower /org/freedesktop/UPower true
  wait_for 10 logged "Power: paused on battery (v_battery_fps 0)" && pass "the log says: paused on battery" ||
    fail "no pause on battery in the log: $(grep -o 'Power[^<]*' "$log" | tail -n 3)"
  sleep 1.5
  n=$(figures); sleep 3
  [ "$(figures)" -eq "$n" ] && pass "no frame drawn in 3 seconds on battery with v_battery_fps 0" || fail "frames while paused on battery"
  set_flag org.freedesktop.UPower /org/freedesktop/UPower false
  wait_for 10 figures_past "$n" && pass "frames again on mains" || fail "no frames back on mains"
fi

if [ "$part" = sound ] || [ "$part" = pipewire ]; then
  pulse="$home/runtime/pulse"
  mkdir -p "$pulse"; chown "$user" "$pulse"
  extra=("PULSE_SERVER=unix:$pulse/native")
  if [ "$part" = sound ]; then
    as_user pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
      --load="module-native-protocol-unix socket=$pulse/native" --load="module-null-sink" >"$home/pulse.log" 2>&1 &
    pids+=($!)
  else
    # PipeWire with its session manager and its pulse server, on a session bus of the user's.
    as_user dbus-daemon --session --address="unix:path=$home/runtime/bus" --nofork --nopidfile >"$home/bus.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -S "$home/runtime/bus" || { fail "the session bus did not start"; exit 1; }
    extra+=("DBUS_SESSION_BUS_ADDRESS=unix:path=$home/runtime/bus")
    as_user pipewire >"$home/pipewire.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -S "$home/runtime/pipewire-0" || { fail "pipewire did not start: $(tail -3 "$home/pipewire.log")"; exit 1; }
    as_user wireplumber >"$home/wireplumber.log" 2>&1 &
    pids+=($!)
    as_user pipewire-pulse >"$home/pulse.log" 2>&1 &
    pids+=($!)
  fi
  wait_for 20 as_user pactl info >/dev/null 2>&1 || { fail "the pulse server did not start: $(tail -3 "$home/pulse.log")"; exit 1; }
  [ "$part" = pipewire ] && as_user pactl load-module module-null-sink sink_name=quiet >/dev/null 2>&1
  # A clip of four seconds of a tone, written here.
  python3 - "$home/clip.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.06))) for i in range(22050 * 4)))
EOF
  chown "$user" "$home/clip.wav"
  start_wallpaper --fps 10
  logged "Music: gives way while other programs play sound" && pass "the sound server is followed" ||
    fail "log: $(grep -o 'Music:[^<]*' "$log")"
  has_stream() { as_user pactl list short sink-inputs 2>/dev/null | grep -q .; }
  wait_for 20 has_stream || fail "the wallpaper's music has no stream on the server"
  sleep 1
  logged "another program plays sound" && fail "its own music counted as another's" || pass "its own music is not another's sound"
  # Whether the wallpaper's own stream is held (corked) on the server: "yes" or "no".
  corked() {
    as_user pactl list sink-inputs 2>/dev/null | awk -v pid="$wallpaper" '
      /^Sink Input/ {c = ""} /Corked:/ {c = $2}
      /application.process.id/ {gsub(/"/, "", $3); if ($3 == pid) print c}' | head -n 1
  }
  stream_is() { [ "$(corked)" = "$1" ]; }
  # PipeWire's pulse server lists the streams, but not always how its own sinks hold them.
  held_checks=$([ "$part" = sound ] && echo 1 || echo 0)
  if [ "$held_checks" = 1 ]; then
    stream_is no && pass "its music plays on the server" || fail "its music's stream: '$(corked)'"
    [ "$(command_line --mute)" = $'muted\nstatus 0' ] && wait_for 10 stream_is yes &&
      pass "--mute holds its stream" || fail "--mute: the stream is '$(corked)'"
    [ "$(command_line --unmute)" = $'unmuted\nstatus 0' ] && wait_for 10 stream_is no &&
      pass "--unmute plays it again" || fail "--unmute: the stream is '$(corked)'"
  fi
  as_user paplay "$home/clip.wav" &
  player=$!
  wait_for 10 logged "Music: another program plays sound, the music fades out" && pass "paplay: the log says the music fades out" ||
    fail "no fade out: $(grep -o 'Music:[^<]*' "$log")"
  if [ "$held_checks" = 1 ]; then
    wait_for 10 stream_is yes && pass "faded out, its stream is held while the clip plays" ||
      fail "faded out, its stream is '$(corked)'"
  fi
  wait "$player"
  wait_for 10 logged "Music: the other sound has ended, the music fades back in" && pass "after the clip: the log says it fades back in" ||
    fail "no fade in: $(grep -o 'Music:[^<]*' "$log")"
  if [ "$held_checks" = 1 ]; then
    wait_for 10 stream_is no && pass "and its stream plays again" || fail "after the clip its stream is '$(corked)'"
  fi
  [ "$(grep -c 'the music fades out' "$log")" -eq 1 ] && [ "$(grep -c 'fades back in' "$log")" -eq 1 ] &&
    pass "once each way" || fail "the fades are said $(grep -c 'fades out' "$log") and $(grep -c 'fades back in' "$log") times"
fi

for p in "${pids[@]}"; do stop "$p"; done
pids=()
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
