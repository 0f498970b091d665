#!/usr/bin/env bash
# What the wallpaper costs while the windows of a real desktop hide it: palomire /s under a
# maximised xterm on awesome (32-bit frames and bar, no compositor), in a whole xfce4-session
# (xfwm4 composites, the panel has 32 bits) and on icewm, and below plasmashell's opaque desktop
# window under openbox and picom. Each runs tests/system/covered_test.sh on an Xvfb of its own
# (1280 x 1024, llvmpipe) and measures SECONDS (default 30) seconds once the wallpaper sleeps;
# CPU is the time all the process's threads ran, in % of one core, with the load average beside
# it (a busy machine wakes a sleeping process late and often).
#
#   bench/covered-desktops.sh [build/bin] [part...]    (not run by make test; needs the
#   desktops of scripts/install-deps test)
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$here/build/bin}
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(awesome xfce plasma icewm)
[ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "no palomire and pack0.pak in $bin" >&2; exit 1; }
for part in "${parts[@]}"; do
  COVERED_CPU_SECONDS=${SECONDS_PER_STATE:-30} "$here/scripts/with-xvfb" "$here/tests/system/covered_test.sh" "$bin" "$part" |
    grep -E '^cpu:|FAIL' || echo "$part: no figure (skipped or failed)"
done
