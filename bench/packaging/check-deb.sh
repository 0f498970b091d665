#!/usr/bin/env bash
# check-deb.sh [BUILD]: makes the Debian package, runs lintian on it, then installs it with
# dpkg -i, checks the installed files, and removes it with dpkg -r, checking nothing stays.
# Installs into the system itself: run it as root (or through sudo) on a machine where no
# palomire package is installed yet.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build=${1:-$source/build}
"$here/install-deps"
make -s -C "$source" BUILD="$build" deb
deb=$(ls -t "$build"/package/palomire_*.deb | head -1)
echo "== $deb: $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends Recommends Suggests

echo "== lintian"
lintian --info --display-info --pedantic "$deb" || true
errors=$(lintian "$deb" 2>/dev/null | grep -cE '^[EW]:' || true)

if dpkg-query -W palomire > /dev/null 2>&1; then
  echo "a palomire package is already installed; not touching it" >&2
  exit 1
fi
sudo=""
[[ $(id -u) == 0 ]] || sudo=sudo
echo "== dpkg -i"
$sudo dpkg -i "$deb"
status=0
for path in /usr/bin/palomire /usr/share/palomire/pack0.pak /usr/share/man/man1/palomire.1.gz \
            /usr/lib/systemd/user/palomire.service /usr/libexec/xscreensaver/palomire; do
  [[ -e $path ]] || { echo "missing after dpkg -i: $path"; status=1; }
done
[[ $(/usr/libexec/xscreensaver/palomire --version) == "Palomire 1.00" ]] || { echo "the hack does not run"; status=1; }
man -w palomire > /dev/null || { echo "man does not find palomire(1)"; status=1; }
listed=$(dpkg -L palomire)
echo "== dpkg -r"
$sudo dpkg -r palomire
while read -r path; do
  [[ -f $path || -L $path ]] && { echo "left after dpkg -r: $path"; status=1; }
done <<< "$listed"
[[ -e /usr/share/palomire ]] && { echo "left after dpkg -r: /usr/share/palomire"; status=1; }
echo "== lintian errors and warnings: $errors"
((errors == 0)) || status=1
exit $status
