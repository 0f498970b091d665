#!/usr/bin/env bash
# mate_screensaver_test.sh SOURCE_DIR BUILD_DIR [SCREENSHOT_FOLDER]
# Palomire under the real mate-screensaver, installed as a user's system has it: make install
# into a prefix of the test's own, whose share/ is on XDG_DATA_DIRS, and the hack link where
# mate-screensaver looks for hacks (/usr/libexec/xscreensaver, where the package puts it; here
# a folder of the test's bound over it in a mount namespace of its own, so the system stays
# untouched). An unprivileged user of the test's own, on a session bus of its own:
#   - mate-screensaver-preferences lists the theme and its preview pane shows the meadow
#     (the theme chosen in the settings is selected, and its preview runs the desktop entry's
#     command with the pane's window);
#   - the daemon, told to activate, shows the meadow on the screen and ends the hack cleanly on
#     deactivation, its log complete.
# With a third argument the screenshots are kept there. Runs under scripts/with-xvfb; exit 77
# (skipped) without root, without mate-screensaver, or where no mount namespace can be made.
set -u
source_dir=${1:?the source folder} build=${2:?the build folder} keep=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
hackdir=/usr/libexec/xscreensaver
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user and a mount namespace needs root"
  exit 77
fi
for tool in mate-screensaver mate-screensaver-command mate-screensaver-preferences dbus-run-session \
            gsettings import convert xwininfo make unshare; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
[ -d "$hackdir" ] || { echo "skipped: no $hackdir to bind over"; exit 77; }
unshare -m true 2>/dev/null || { echo "skipped: no mount namespace can be made here"; exit 77; }
: "${DISPLAY:?run under scripts/with-xvfb}"

# Inside the namespace: the test proper, run by the outer call below.
if [ "${PALOMIRE_MATE_INNER:-}" = 1 ]; then
  work=$PALOMIRE_MATE_WORK user=$PALOMIRE_MATE_USER
  mount --bind "$work/hacks" "$hackdir" || { echo "FAIL: cannot bind $work/hacks over $hackdir"; exit 1; }
  home=$work/home state=$work/home/.local/state/palomire
  as_user() {
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
      PATH="$work/prefix/bin:/usr/bin:/bin" XDG_DATA_DIRS="$work/prefix/share:/usr/share" \
      XDG_CURRENT_DESKTOP=MATE DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime" \
      LIBGL_ALWAYS_SOFTWARE=1 dbus-run-session -- "$@"
  }
  # Sky above, grass below: the meadow fills the window (the root window by default).
  band() { # y height [window]
    import -window "${3:-root}" png:- 2>/dev/null |
      convert png:- -crop "x$2+0+$1" +repage -resize 1x1! -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:
  }
  meadow_in() { # window height
    local r g b R G B
    read -r r g b < <(band 0 $(($2 / 10)) "$1")
    read -r R G B < <(band $(($2 - $2 / 10)) $(($2 / 10)) "$1")
    [ -n "${b:-}" ] && [ -n "${G:-}" ] && [ "$b" -gt $((r + 20)) ] && [ "$b" -gt 120 ] &&
      [ "$G" -gt $((R + 10)) ] && [ "$G" -gt $((B + 10)) ]
  }
  # The window a hack run drew into, as its log names it.
  drawn_window() { grep -o 'Drawing into the window 0x[0-9a-fA-F]*' "$state/Palomire-hack.html" 2>/dev/null | tail -1 | awk '{print $5}'; }
  window_height() { # window id or "root"
    if [ "$1" = root ]; then xwininfo -root; else xwininfo -id "$1"; fi 2>/dev/null | awk '/Height:/ {print $2}'
  }
  preview_shows_meadow() {
    local window height
    window=$(drawn_window)
    [ -n "$window" ] || return 1
    height=$(window_height "$window")
    [ -n "$height" ] && meadow_in "$window" "$height"
  }
  screen_height=$(window_height root)

  # The preferences: the chosen theme selected in the list, its preview in the pane.
  cat > "$work/preferences.sh" <<EOF
gsettings set org.mate.screensaver mode single
gsettings set org.mate.screensaver themes "['screensavers-palomire-screensaver']"
gsettings set org.mate.screensaver lock-enabled false
exec mate-screensaver-preferences
EOF
  as_user sh "$work/preferences.sh" > "$work/preferences.log" 2>&1 &
  preferences=$!
  if wait_for 90 preview_shows_meadow; then
    pass "mate-screensaver-preferences lists Palomire and its preview shows the meadow in $(drawn_window)"
    [ -n "$keep" ] && import -window root "$keep/mate-screensaver-preferences.png"
  else
    fail "mate-screensaver-preferences shows no meadow in its preview"
    cat "$work/preferences.log"
  fi
  stop "$preferences"
  wait_for 30 bash -c "grep -q 'Log end' '$state/Palomire-hack.html'" || fail "the preview's run did not end its log"
  rm -f "$state/Palomire-hack.html"

  # The daemon: activated, the meadow on the whole screen; deactivated, the hack ends cleanly.
  cat > "$work/daemon.sh" <<EOF
gsettings set org.mate.screensaver mode single
gsettings set org.mate.screensaver themes "['screensavers-palomire-screensaver']"
gsettings set org.mate.screensaver lock-enabled false
mate-screensaver --no-daemon --debug > "$home/daemon.log" 2>&1 &
daemon=\$!
for i in \$(seq 1 100); do mate-screensaver-command --query > /dev/null 2>&1 && break; sleep 0.2; done
mate-screensaver-command --activate
# Until the test says it has seen the meadow (or gives up).
for i in \$(seq 1 600); do [ -e "$work/seen" ] && break; sleep 0.2; done
mate-screensaver-command --deactivate
for i in \$(seq 1 150); do grep -q 'Log end' "$state/Palomire-hack.html" 2>/dev/null && break; sleep 0.2; done
kill \$daemon
wait \$daemon
EOF
  as_user sh "$work/daemon.sh" > "$work/session.log" 2>&1 &
  session=$!
  if wait_for 90 meadow_in root "$screen_height"; then
    pass "the daemon shows the meadow over the screen"
    sleep 2 # a few more frames: a steady run, not a first picture only
    [ -n "$keep" ] && import -window root "$keep/mate-screensaver.png"
  else
    fail "mate-screensaver shows no meadow after --activate"
    grep -i 'theme\|command for job' "$home/daemon.log"
  fi
  touch "$work/seen"
  wait_for 60 bash -c "! kill -0 $session 2>/dev/null" || { fail "the session did not end"; stop "$session"; }
  wait "$session" 2>/dev/null
  log=$(cat "$state/Palomire-hack.html" 2>/dev/null)
  grep -q "Setting command for job: 'palomire --root'" "$home/daemon.log" \
    || fail "the daemon did not take the desktop entry's command: $(grep 'command for job' "$home/daemon.log")"
  grep -q 'Drawing into the window' <<< "$log" || fail "the daemon's run drew into no window of the daemon's"
  grep -q 'SIGTERM received' <<< "$log" || fail "the daemon's run was not ended by its SIGTERM"
  grep -q 'Log end' <<< "$log" || fail "the daemon's run did not end its log"
  exit $((failures > 0))
fi

user="palmate$$"
work=$(mktemp -d /tmp/palomire-mate-XXXXXX)
chmod 755 "$work"
cleanup() {
  userdel -f "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
useradd -M -d "$work/home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }
mkdir -p "$work/home" "$work/runtime" "$work/hacks"
chown "$user" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
[ -z "$keep" ] || chmod 777 "$keep" 2>/dev/null || true
make -s -C "$source_dir" BUILD="$build" INSTALL_RECORD="$work/record" install PREFIX="$work/prefix" \
  > "$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: make install"; exit 1; }
# What the package's hack link is: the program, found where mate-screensaver looks.
ln -s "$work/prefix/bin/palomire" "$work/hacks/palomire"

PALOMIRE_MATE_INNER=1 PALOMIRE_MATE_WORK=$work PALOMIRE_MATE_USER=$user unshare -m --propagation private \
  bash "$0" "$source_dir" "$build" "$keep"
status=$?
[ $status -eq 0 ] && echo "all checks passed" || echo "some checks failed"
exit $status
