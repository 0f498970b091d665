#!/usr/bin/env bash
# layouts_test.sh SOURCE_DIR BUILD_DIR
# Where the settings go in each layout a user meets: a program folder holding its own pack0.pak
# (a build tree), make install PREFIX=~/.local owned by its user, an install into a root-owned
# prefix run by root (as /usr is), and a staged DESTDIR tree run by the user who owns it. In
# each, the real "Wallpaper settings" dialog is driven by the keyboard (Mute on, OK), then the
# engine runs and saves its configuration: the engine's saved file must hold the dialog's Mute,
# there must be one such file, in the place its layout names, and an installed tree must be
# exactly as it was installed (a listing before and after). Runs under scripts/with-xvfb;
# exit 77 (skipped) without root, which making the test's user needs.
set -u
source_dir=${1:?the source folder} build=${2:?the build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: making the test's user needs root"
  exit 77
fi
for tool in xdotool make; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps)"; exit 77; }
done
: "${DISPLAY:?run under scripts/with-xvfb}"

user="pallay$$"
work=$(mktemp -d /tmp/palomire-layouts-XXXXXX)
chmod 755 "$work"
cleanup() {
  userdel -f "$user" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
home=$work/home
mkdir -p "$home" "$work/runtime-user" "$work/roothome" "$work/runtime-root"
useradd -M -d "$home" -s /bin/sh "$user" || { echo "FAIL: useradd"; exit 1; }
chown "$user" "$home" "$work/runtime-user"
chmod 700 "$work/runtime-user" "$work/runtime-root"

# A command as the test's user or as root, each with a home of its own and nothing else of this
# process's environment.
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime-user" LIBGL_ALWAYS_SOFTWARE=1 "$@"
}
as_root() {
  env -i HOME="$work/roothome" USER=root LOGNAME=root PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime-root" LIBGL_ALWAYS_SOFTWARE=1 "$@"
}
mk() { make -s -C "$source_dir" BUILD="$build" INSTALL_RECORD="$work/record" "$@" > "$work/make.log" 2>&1 \
         || { cat "$work/make.log"; fail "make $*"; return 1; }; }

# Every path below a prefix with its owner and size, sorted: what "nothing written" compares. With
# PREFIX=~/.local the user's state folder (~/.local/state, where the log belongs) lies in the
# prefix too; it is the XDG base folder every program of the user shares, not the install's.
listing() { find "$1" -path "$1/state" -prune -o -printf '%P %u %s\n' | sort; }

# The settings dialog as its user starts it: Mute is the third stop of the keyboard's focus chain
# (the music path, Browse, the soundtrack choice, Mute); Space ticks it, Return is OK.
set_mute_in_dialog() { # runner program
  local runner=$1 program=$2 pid window=""
  "$runner" "$program" /c > "$work/dialog.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name '^Wallpaper settings$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
  done
  if [ -z "$window" ]; then
    stop "$pid"; cat "$work/dialog.log"; fail "$program /c showed no dialog"; return 1
  fi
  xdotool windowfocus --sync "$window" && sleep 0.5 && xdotool key Tab Tab Tab space Return
  if ! wait_for 30 bash -c "! kill -0 $pid 2>/dev/null"; then
    stop "$pid"; fail "$program /c did not end after OK"; return 1
  fi
  wait "$pid"
  local status=$?
  [ $status -eq 0 ] || { cat "$work/dialog.log"; fail "$program /c ended with status $status"; return 1; }
}

# The dialog, then the engine; config is the folder the layout keeps the configuration in.
check_layout() { # name runner program config
  local name=$1 runner=$2 program=$3 config=$4
  echo "== $name: $program"
  set_mute_in_dialog "$runner" "$program" || return
  tr -d '\r' < "$config/palomire.ini" 2>/dev/null | grep -qx 'g_mute 1' \
    || fail "$name: the dialog's Mute is not in $config/palomire.ini"
  "$runner" "$program" /p --frames 5 > "$work/engine.log" 2>&1 \
    || { cat "$work/engine.log"; fail "$name: the engine's run failed"; return; }
  # The engine rewrote the file with all its settings (v_resolutin is none of the dialog's) and
  # kept the dialog's Mute: it read the file the dialog wrote.
  local saved
  saved=$(tr -d '\r' < "$config/palomire.ini")
  grep -q '^v_resolutin ' <<< "$saved" || fail "$name: the engine did not save into $config/palomire.ini"
  grep -qx 'g_mute 1' <<< "$saved" || fail "$name: the engine's saved line is not the dialog's Mute: $(grep g_mute <<< "$saved")"
  # One configuration file, one record, in the whole test's tree.
  local files
  files=$(find "$work" -iname 'palomire.ini' -o -iname 'palomire.dat')
  [ "$(wc -l <<< "$files")" -eq 2 ] || fail "$name: more than one configuration or record: $files"
  pass "$name: the dialog's Mute and the engine's saved line agree in $config"
}

# An installed layout: after the runs the tree is as installed, the user's files in the XDG
# folders of the runner's home; removed again for the next layout.
check_installed() { # name runner prefix runner_home
  local name=$1 runner=$2 prefix=$3 runner_home=$4
  listing "$prefix" > "$work/before"
  check_layout "$name" "$runner" "$prefix/bin/palomire" "$runner_home/.config/palomire"
  listing "$prefix" > "$work/after"
  diff "$work/before" "$work/after" > "$work/written" \
    || { cat "$work/written"; fail "$name: the runs wrote below $prefix"; }
  [ -s "$runner_home/.local/state/palomire/Palomire-preview.html" ] || fail "$name: no log in $runner_home/.local/state/palomire"
  echo "$name: $(wc -l < "$work/before") paths below the prefix before the runs, $(wc -l < "$work/after") after"
  rm -rf "$runner_home/.config" "$runner_home/.local/state" "$runner_home/.cache"
}

# 1. A program folder holding its own pack0.pak, as the build leaves it: everything beside it.
mkdir -p "$home/built"
cp -a "$build/bin/." "$home/built/"
chown -R "$user" "$home/built"
check_layout "build tree" as_user "$home/built/palomire" "$home/built"
[ -s "$home/built/Palomire-preview.html" ] || fail "build tree: no log beside the program"
[ -e "$home/.config/palomire" ] && fail "build tree: a configuration folder was made in the home"
rm -rf "$home/built" "$home/.config" "$home/.cache"

# 2. make install PREFIX=~/.local, the tree owned by its user, who runs it.
if mk install PREFIX="$home/.local"; then
  chown -R "$user" "$home/.local"
  check_installed "PREFIX=~/.local" as_user "$home/.local" "$home"
fi
rm -rf "$home/.local"

# 3. A root-owned prefix run by root, as the package's /usr is.
if mk install PREFIX="$work/usr"; then
  check_installed "root-owned prefix run by root" as_root "$work/usr" "$work/roothome"
fi

# 4. A staged tree (DESTDIR, PREFIX=/usr) run where it lies by the user who owns it.
if mk install PREFIX=/usr DESTDIR="$work/stage"; then
  chown -R "$user" "$work/stage"
  check_installed "staged DESTDIR" as_user "$work/stage/usr" "$home"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
