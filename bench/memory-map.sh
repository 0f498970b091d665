#!/usr/bin/env bash
# Where the resident memory of the wallpaper lies: palomire /s on a private Xvfb (Mesa's
# llvmpipe), read from /proc/<pid>/smaps after a few seconds, summed by what is mapped:
# each shared library (by file name), the heap, and the anonymous mappings, in MiB of Rss.
# Then VmRSS, the libraries the binary names as NEEDED, and whether FFmpeg or Qt got mapped.
#
#   bench/memory-map.sh [build/bin] [seconds]
#
# Not part of make test. PALOMIRE_XVFB_SCREEN (default 1024x768x24) chooses the screen, TOP (25)
# how many files are listed.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "${MEMORY_MAP_INNER:-}" = 1 ]; then
  work=$1 seconds=$2
  (cd "$work" && exec ./palomire /s >"$work/run.txt" 2>&1) &
  pid=$!
  sleep "$seconds"
  cp /proc/"$pid"/smaps "$work/smaps" 2>/dev/null
  awk '/^VmRSS/ {print $2}' /proc/"$pid"/status > "$work/vmrss" 2>/dev/null
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 0
fi

bin=${1:-$here/build/bin}
seconds=${2:-8}
top=${TOP:-25}
[ -x "$bin/palomire" ] && [ -f "$bin/pack0.pak" ] || { echo "memory-map: no palomire and pack0.pak in $bin" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/palomire" "$bin/pack0.pak" "$work/"
# The modules the program loads on first use travel with it, as in the program folder.
cp "$bin"/libpalomire-*.so "$work/" 2>/dev/null
# A settings record, so that /s runs instead of asking.
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } > "$work/palomire.dat"

MEMORY_MAP_INNER=1 PALOMIRE_XVFB_SCREEN="${PALOMIRE_XVFB_SCREEN:-1024x768x24}" \
  "$here/scripts/with-xvfb" "$0" "$work" "$seconds"
[ -s "$work/smaps" ] || { echo "memory-map: the run ended early:" >&2; cat "$work/run.txt" >&2; exit 1; }

echo "VmRSS after $seconds s: $(awk '{printf "%.1f", $1 / 1024}' "$work/vmrss") MiB"
# Each mapping's header line names its file (or [heap], [stack], nothing for anonymous memory);
# its Rss line follows.
awk -v top="$top" '
  /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anonymous]"; sub(".*/", "", name); next }
  /^Rss:/ { rss[name] += $2; total += $2; if (name ~ /\.so/ || name ~ /_dri/) files += $2 }
  END {
    printf "Rss total %.1f MiB: shared objects %.1f, the rest %.1f\n", total / 1024, files / 1024, (total - files) / 1024
    n = 0; for (k in rss) keys[++n] = k
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (rss[keys[j]] > rss[keys[i]]) { t = keys[i]; keys[i] = keys[j]; keys[j] = t }
    for (i = 1; i <= n && i <= top; i++) printf "  %8.1f MiB  %s\n", rss[keys[i]] / 1024, keys[i]
  }' "$work/smaps"
echo "NEEDED by palomire: $(readelf -d "$bin/palomire" | awk '/NEEDED/ {gsub(/[][]/, "", $5); printf "%s ", $5}')"
echo "mapped FFmpeg or Qt: $(grep -oE '(libav[a-z]*|libsw[a-z]*|libQt6[A-Za-z]*)\.so[.0-9]*' "$work/smaps" | sort -u | tr '\n' ' ')"
