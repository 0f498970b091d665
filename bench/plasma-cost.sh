#!/usr/bin/env bash
# What the meadow costs under KDE Plasma, where the wallpaper draws into a window it never shows
# and hands each frame to Palomire's wallpaper plugin: palomire /s and plasmashell (which reads
# and shows the frames), on kwin_wayland --virtual and on kwin_x11 on an Xvfb (1280 x 720,
# llvmpipe, 15 frames a second). Each runs tests/system/plasma_test.sh and measures SECONDS
# (default 20) seconds while the meadow shows; CPU is the time all the process's threads ran, in
# % of one core, with the load average beside it.
#
#   bench/plasma-cost.sh [build/bin] [wayland] [x11]    (as root, not run by make test; needs
#   Plasma from scripts/install-deps test)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(wayland x11)
[ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "no palomire and pack0.pak in $bin" >&2; exit 1; }
for part in "${parts[@]}"; do
  PLASMA_CPU_SECONDS=${SECONDS_PER_PART:-20} "$here/tests/system/plasma_test.sh" "$bin" "$here" "$part" |
    grep -E '^cpu:|FAIL' || echo "$part: no figure (skipped or failed)"
done
