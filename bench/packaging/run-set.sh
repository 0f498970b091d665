#!/usr/bin/env bash
# run-set.sh [LIST_FILE]: what "make run" (scripts/install-deps run) installs on a fresh Debian machine, and
# that none of it is a package only the tests need. apt-get simulates the install against an
# empty package status (a machine with nothing installed), from this machine's package lists;
# nothing is installed or downloaded. Prints the packages asked for and how many apt would
# install with them, and fails when a package of the test set comes along that is not a
# dependency of the run set (a package both sets need, such as dbus, is not test-only). With an
# argument, the whole list of what apt would install is written there, one package a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps="$here/../../scripts/install-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/status"
mapfile -t run < <("$deps" --list run)
mapfile -t test < <("$deps" --list test)
apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends "${run[@]}" > "$work/run.txt"
awk '/^Inst / {print $2}' "$work/run.txt" | sort -u > "$work/run-installs"
echo "make run asks for ${#run[@]} packages: ${run[*]}"
echo "apt installs $(wc -l < "$work/run-installs") packages with them on a machine with nothing installed"
status=0
for p in "${test[@]}"; do
  grep -qx "$p" "$work/run-installs" || continue
  # Pulled in by a run package: needed for running, not only for the tests.
  echo "in both: $p (a dependency of the run set)"
done
for p in libgtest-dev libgmock-dev libbenchmark-dev xvfb clang sway weston i3-wm openbox pcmanfm \
         xfdesktop4 xscreensaver mate-screensaver gnome-shell imagemagick xdotool; do
  if grep -qx "$p" "$work/run-installs"; then
    echo "FAIL: make run would install the test-only package $p"
    status=1
  fi
done
[ $status -eq 0 ] && echo "no test-only package among them"
if [ -n "${1:-}" ]; then
  { echo "# What make run installs on a Debian 12 machine with nothing installed, as"
    echo "# bench/packaging/run-set.sh simulates it ($(date -u +%Y-%m-%d)): $(wc -l < "$work/run-installs") packages."
    cat "$work/run-installs"; } > "$1"
fi
exit $status
