#!/usr/bin/env bash
# The desktop program's labels over the meadow as it draws them over its own backdrop, without
# a halo: openbox with xfdesktop on Debian's default backdrop and on a solid red one, and with
# pcmanfm on its default. Under each label these programs draw a soft dark shadow; over the
# meadow that shadow must darken the meadow, not bring the backdrop along (a box in the
# backdrop's colour around each label). Screenshots of the desktop program alone and with the
# wallpaper are compared in the corner where the first icons stand: of the pixels the shadow
# darkens (darker than the backdrop in every channel; pcmanfm draws no shadow on its black: the
# backdrop's pixels right around the icons and labels), at most a fifth may look as they did
# over the backdrop. Run under scripts/with-xvfb; the first argument is the build's program
# folder, the second the part (xfdesktop, xfdesktop-red, pcmanfm). Then a selection rectangle
# is dragged over the meadow, and must let the meadow show through. LABELS_TEST_KEEP=folder keeps
# the crops there. Exit 77 (skipped) without the programs.
set -u
. "$(dirname "$0")/common.sh"
bin_dir=${1:?the build program folder}
part=${2:?xfdesktop, xfdesktop-red or pcmanfm}
case $part in
  xfdesktop | xfdesktop-red) needed="xfdesktop xfconf-query" ;;
  pcmanfm) needed="pcmanfm" ;;
  *) echo "unknown part $part"; exit 2 ;;
esac
for tool in $needed openbox import convert xprop xdotool dbus-launch python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/install-deps test)"; exit 77; }
done
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no DISPLAY (run under scripts/with-xvfb)"; exit 1; }

home=$(mktemp -d /tmp/palomire-labels-XXXXXX)
pids=()
bus=""
cleanup() {
  if [ -n "${LABELS_TEST_KEEP:-}" ]; then
    mkdir -p "$LABELS_TEST_KEEP"
    for f in before after; do [ -f "$home/$f.png" ] && convert "$home/$f.png" -crop 300x420+0+0 +repage "$LABELS_TEST_KEEP/$part-$f.png"; done
  fi
  for p in "${pids[@]}"; do stop "$p"; done
  if [ -n "$bus" ]; then
    for p in $(descendants "$bus" | tac); do kill "$p" 2>/dev/null; done
    kill "$bus" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/program" "$home/runtime" "$home/Desktop"
chmod 700 "$home/runtime"
cp "$bin_dir/palomire" "$bin_dir/pack0.pak" "$home/program/"
head -c 264 /dev/zero | { head -c 4; printf '\001'; tail -c +6; } >"$home/program/palomire.dat"
printf 'g_mute 1\r\n' >"$home/program/Palomire.ini"
log="$home/program/Palomire.html"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" XDG_CACHE_HOME="$home/cache"
eval "$(dbus-launch --sh-syntax)"
bus=${DBUS_SESSION_BUS_PID:-}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { fail "no session bus"; exit 1; }
start() { # name command...
  local name=$1; shift
  "$@" >"$home/$name.log" 2>&1 &
  pids+=($!)
  last=$!
}

start openbox openbox
wait_for 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window" || { fail "openbox did not start"; exit 1; }
case $part in
  xfdesktop | xfdesktop-red)
    if [ "$part" = xfdesktop-red ]; then
      # A solid red backdrop, no picture, set before xfdesktop starts.
      p=/backdrop/screen0/monitorscreen/workspace0
      xfconf-query -c xfce4-desktop -p $p/image-style -n -t int -s 0 &&
        xfconf-query -c xfce4-desktop -p $p/color-style -n -t int -s 0 &&
        xfconf-query -c xfce4-desktop -p $p/rgba1 -n -t double -t double -t double -t double -s 0.8 -s 0.1 -s 0.1 -s 1 ||
        { fail "xfconf-query could not set the backdrop"; exit 1; }
    fi
    start xfdesktop xfdesktop
    class=Xfdesktop; halo=shadow ;;
  pcmanfm)
    start pcmanfm pcmanfm --desktop
    class=Pcmanfm; halo=ring ;;
esac
# The published backdrop (or, without one, the commonest colour of the corner) and the corner of
# the screen as a PPM; "BEFORE AFTER shadow|ring": the pixels where a halo would show in BEFORE
# (what the labels' shadow darkens; or, for a desktop without shadows, the backdrop's own pixels
# within 3 pixels of an icon or label) and the fraction of them that AFTER shows alike.
cat >"$home/pixels.py" <<'EOF'
import collections, ctypes, subprocess, sys
W, H = 300, 420
def ppm(path):
    data = subprocess.run(["convert", path, "-crop", "%dx%d+0+0" % (W, H), "+repage", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    body = data[at + 1:]
    return [tuple(body[i:i + 3]) for i in range(0, len(body) - 2, 3)]
def published():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
    x.XGetImage.restype = ctypes.c_void_p
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_ulong, ctypes.c_int]
    x.XGetPixel.restype = ctypes.c_ulong
    d = x.XOpenDisplay(None)
    t, f, n, a = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    v = ctypes.POINTER(ctypes.c_ulong)()
    x.XGetWindowProperty(d, x.XDefaultRootWindow(d), x.XInternAtom(d, b"_XROOTPMAP_ID", 0), 0, 1, 0, 20,
                         ctypes.byref(t), ctypes.byref(f), ctypes.byref(n), ctypes.byref(a), ctypes.byref(v))
    if n.value != 1:
        return None
    image = x.XGetImage(d, v[0], 0, 0, W, H, 0xFFFFFFFF, 2)
    if not image:
        return None
    x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    out = []
    for yy in range(H):
        for xx in range(W):
            p = x.XGetPixel(image, xx, yy)
            out.append(((p >> 16) & 255, (p >> 8) & 255, p & 255))
    return out
before, after = ppm(sys.argv[1]), ppm(sys.argv[2])
backdrop = published()
if backdrop is None or sum(max(abs(a - b) for a, b in zip(p, q)) <= 2 for p, q in zip(before, backdrop)) * 2 < len(before):
    colour = collections.Counter(before).most_common(1)[0][0]
    backdrop = [colour] * len(before)
if sys.argv[3] == "shadow":
    # what the labels' shadow darkens
    halo = [i for i, (p, b) in enumerate(zip(before, backdrop)) if all(b[c] - p[c] >= 8 for c in range(3))]
else:
    # the backdrop's own pixels next to an icon or a label (within 3 pixels)
    differs = [max(abs(a - b) for a, b in zip(p, q)) > 8 for p, q in zip(before, backdrop)]
    near = [False] * len(before)
    for i, d in enumerate(differs):
        if d:
            y, x = divmod(i, W)
            for yy in range(max(0, y - 3), min(H, y + 4)):
                for xx in range(max(0, x - 3), min(W, x + 4)):
                    near[yy * W + xx] = True
    halo = [i for i in range(len(before)) if near[i] and not differs[i]]
alike = sum(max(abs(a - b) for a, b in zip(before[i], after[i])) <= 16 for i in halo)
print("%d %.3f" % (len(halo), alike / max(len(halo), 1)))
EOF
shown_alone() { import -window root "$home/before.png" 2>/dev/null && [ "$(python3 "$home/pixels.py" "$home/before.png" "$home/before.png" $halo | cut -d' ' -f1)" -ge 100 ]; }
wait_for 30 shown_alone || { fail "$part drew no labels: $(tail -3 "$home/$part.log" 2>/dev/null)"; exit 1; }
sleep 2 # its last touches
import -window root "$home/before.png"

(cd "$home/program" && exec ./palomire /s --seed 1 >"$home/wallpaper.log" 2>&1) &
wallpaper=$!
pids+=($wallpaper)
wait_for 60 grep -qs "Showing the icons of $class's desktop window" "$log" ||
  { fail "the wallpaper does not show $class's icons: $(grep -o 'desktop window[^<]*' "$log")"; exit 1; }
# The halo, if any, shows in every frame: any screenshot after the icons are shown will do.
clean() {
  import -window root "$home/after.png" 2>/dev/null || return 1
  read -r count alike < <(python3 "$home/pixels.py" "$home/before.png" "$home/after.png" $halo)
  awk -v a="$alike" 'BEGIN {exit !(a <= 0.2)}'
}
if wait_for 10 clean; then
  pass "$part: no halo around the labels ($alike of $count pixels around them as over the backdrop)"
else
  fail "$part: a halo around the labels ($alike of $count pixels around them as over the backdrop)"
fi

# A selection rectangle dragged over the meadow is see-through, as the desktop program draws it
# over its backdrop: the meadow's detail shows inside it (an opaque one is one flat colour over
# a solid backdrop, or the backdrop itself over a picture).
distinct() { convert "$1" -crop 100x100+550+650 +repage -unique-colors txt:- 2>/dev/null | grep -c '^[0-9]'; }
import -window root "$home/meadow.png"
xdotool mousemove 400 500 mousedown 1 sleep 0.3 mousemove 600 700 sleep 0.3 mousemove 800 900 sleep 1
import -window root "$home/band.png"
xdotool mouseup 1
under=$(distinct "$home/meadow.png"); inside=$(distinct "$home/band.png")
if [ "$under" -lt 50 ]; then
  echo "note: too little detail under the selection rectangle to tell ($under colours)"
elif [ "$((inside * 2))" -ge "$under" ]; then
  pass "the selection rectangle is see-through ($inside colours inside it, $under there before)"
else
  fail "the selection rectangle is opaque ($inside colours inside it, $under there before)"
fi

kill -TERM "$wallpaper"
wait "$wallpaper"
exit $((failures > 0))
