#!/usr/bin/env bash
# install_test.sh tree|deb SOURCE_DIR BUILD_DIR
#   tree: make install into a DESTDIR staging tree and into a prefix of its own; checks what lies
#         where, that the tree runs where it lies, the manual page, and that make uninstall takes
#         away exactly what install put.
#   deb:  make deb; checks the package's paths, its prefix and its declared dependencies.
set -uo pipefail
check=$1 source=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_file() { [[ -f $1 && -s $1 ]] || fail "missing or empty: ${1#$work/}"; }
mk() { make -s -C "$source" BUILD="$build" INSTALL_RECORD="$work/record" "$@"; }

# Every file below $1 (but the one named $3) is named by the install record, and the record names
# nothing else.
check_recorded() {
  local root=$1 destdir=$2 other=${3:-}
  diff <(find "$root" \( -type f -o -type l \) ! -path "$other" | sort) \
       <(tail -n +3 "$work/record" | sed '/^$/d' | sed "s|^|$destdir|" | sort) \
    || fail "the files installed below $root differ from the install record"
}

check_tree() {
  local stage=$work/stage prefix=/usr/local
  mk install DESTDIR="$stage" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "make install"; return; }
  check_recorded "$stage" "$stage"
  local top=$stage$prefix
  for path in bin/palomire bin/palomire-tool bin/palomire-bench; do
    [[ -x $top/$path ]] || fail "$path is not an executable file"
  done
  for path in share/palomire/pack0.pak share/palomire/Orvane/Help/{aw,ss}_help.chm \
              share/palomire/Orvane/Help/{aw,ss}/{index.html,sound.html,style.css} \
              share/applications/palomire{,-settings,-preview}.desktop \
              share/man/man1/palomire.1.gz share/man/man1/palomire-tool.1.gz share/man/man1/palomire-bench.1.gz \
              share/doc/palomire/copyright share/doc/palomire/changelog.gz \
              lib/systemd/user/palomire.service \
              share/gnome-shell/extensions/palomire@palomire/{metadata.json,extension.js} \
              share/plasma/wallpapers/org.palomire.meadow/{metadata.json,contents/ui/main.qml} \
              share/glib-2.0/schemas/90_palomire.gschema.override \
              lib/palomire/modules/libpalomire-{movie,movie-dialog,dialogs}.so; do
    expect_file "$top/$path"
  done
  # The video libraries and Qt come with the modules, opened on first use, not with the program.
  local needed
  needed=$(readelf -d "$top/bin/palomire" | grep NEEDED)
  grep -qE 'libav|libsw|Qt6' <<< "$needed" && fail "bin/palomire itself links FFmpeg or Qt: $needed"
  # The HTML help holds the same pages the CHM book lists, from the same sources.
  cmp -s "$top/share/palomire/Orvane/Help/aw/index.html" "$source/data/help/aw/index.html" \
    || fail "the HTML help's aw/index.html is not data/help/aw/index.html"
  cmp -s "$top/share/palomire/Orvane/Help/ss/sound.html" "$source/data/help/common/sound.html" \
    || fail "the HTML help's ss/sound.html is not data/help/common/sound.html"

  # Icons: a PNG of the size its folder names (width and height from the IHDR chunk).
  for size in 16 32 48 64 128 256; do
    local icon=$top/share/icons/hicolor/${size}x${size}/apps/palomire.png
    expect_file "$icon"
    local header
    header=$(od -An -tx1 -j0 -N24 "$icon" 2>/dev/null | tr -d ' \n')
    [[ ${header:0:16} == 89504e470d0a1a0a ]] || fail "$size icon is not a PNG"
    local w=$((16#${header:32:8})) h=$((16#${header:40:8}))
    [[ $w == "$size" && $h == "$size" ]] || fail "${size}x${size} icon is ${w}x${h}"
  done

  # Desktop entries: valid, each starting its own mode.
  for entry in palomire:/s palomire-settings:/c palomire-preview:/p; do
    local file=$top/share/applications/${entry%%:*}.desktop
    grep -qx "Exec=palomire ${entry#*:}" "$file" || fail "${entry%%:*}.desktop does not run palomire ${entry#*:}"
    grep -qx "Icon=palomire" "$file" || fail "${entry%%:*}.desktop has not the palomire icon"
    if command -v desktop-file-validate > /dev/null; then
      desktop-file-validate "$file" || fail "${entry%%:*}.desktop is not valid"
    fi
  done

  # KWin's window list is granted to the program's own path, without arguments.
  local list=$top/share/applications/palomire-window-list.desktop
  grep -qxF "Exec=$prefix/bin/palomire" "$list" && grep -qx "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management" "$list" ||
    fail "palomire-window-list.desktop does not name the window list for $prefix/bin/palomire"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$list" || fail "palomire-window-list.desktop is not valid"
  fi

  # The user unit starts the wallpaper from the prefix and lives and ends with the session.
  local unit=$top/lib/systemd/user/palomire.service
  for line in "ExecStart=$prefix/bin/palomire /s" "Restart=on-failure" "RestartPreventExitStatus=2 3" \
              "PartOf=graphical-session.target" "After=graphical-session.target" \
              "WantedBy=graphical-session.target"; do
    grep -qxF "$line" "$unit" || fail "palomire.service lacks \"$line\""
  done

  # The runs below take place in a copy moved elsewhere: the tree runs wherever it lies, and
  # what a run may write stays out of the tree that uninstall is checked on.
  cp -a "$top" "$work/moved"
  local installed=$top
  top=$work/moved

  # The hack xscreensaver starts is the program itself, found through a link inside the tree.
  local hack=$top/libexec/xscreensaver/palomire
  [[ -L $hack && $(readlink -f "$hack") == "$(readlink -f "$top/bin/palomire")" ]] \
    || fail "libexec/xscreensaver/palomire does not lead to bin/palomire"
  [[ $("$hack" --version 2>&1) == "Palomire 1.00" ]] || fail "the hack link does not run palomire"
  if [[ -f $source/data/xscreensaver/palomire.xml ]]; then
    expect_file "$top/share/xscreensaver/config/palomire.xml"
  fi
  # The moved program finds its dialogs' module in its own lib/palomire/modules: without a display the
  # module's dialog says so, where a module not found would be named as missing.
  local dialog
  dialog=$(env -u DISPLAY -u WAYLAND_DISPLAY "$top/bin/palomire" /c 2>&1)
  [[ $dialog == *"no display to show the settings dialog on"* && $dialog != *missing* ]] \
    || fail "the moved tree's palomire /c did not reach its dialogs' module: $dialog"

  # The manual page: every option the program's own usage text names, and the sections a user
  # looks for, with the install's prefix in its file paths.
  local page
  page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$installed/share/man/man1/palomire.1.gz" 2>"$work/man.err")
  [[ -s $work/man.err ]] && { cat "$work/man.err"; fail "man -l warns"; }
  for section in SYNOPSIS OPTIONS FILES ENVIRONMENT SIGNALS "EXIT STATUS"; do
    grep -qx "$section" <<< "$page" || fail "the manual page has no $section section"
  done
  # Every option the usage text names, with two dashes or one (-root, -h), whoever added it.
  local options
  options=$("$top/bin/palomire" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | sed 's/^[ ,]*//' | sort -u)
  [[ $(wc -l <<< "$options") -ge 15 ]] || fail "palomire --help named only: $options"
  for option in $options; do
    grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<< "$page" || fail "the manual page does not describe $option"
  done
  # One version: the program's, the manual pages' and the package changelog's.
  local version
  version=$("$top/bin/palomire" --version)
  for man in palomire palomire-tool palomire-bench; do
    [[ $(zcat "$installed/share/man/man1/$man.1.gz" | head -1) == *"\"$version\""* ]] \
      || fail "$man(1) is not of $version: $(zcat "$installed/share/man/man1/$man.1.gz" | head -1)"
  done
  for word in /s /c /p /r /o SIGTERM SIGHUP XDG_CONFIG_HOME XSCREENSAVER_WINDOW \
              Palomire.ini Palomire.html palomire.dat "$prefix/share/palomire/"; do
    grep -qF -- "$word" <<< "$page" || fail "the manual page does not mention $word"
  done
  grep -q '@PREFIX@' <<< "$page" && fail "the manual page kept @PREFIX@"

  mk uninstall > /dev/null || fail "make uninstall"
  [[ -z $(find "$stage" -mindepth 1 -print -quit) ]] \
    || fail "make uninstall left in the staging tree: $(find "$stage" -mindepth 1 | head -5)"

  # A prefix of its own, without DESTDIR: the unit names that prefix, and uninstall removes
  # Palomire's files and own folders but neither other files nor shared folders.
  local own=$work/prefix
  mkdir -p "$own/share/man/man1" "$own/bin" "$own/share/applications"
  echo other > "$own/share/man/man1/other.1"
  local folders_before
  folders_before=$(find "$own" -type d | sort)
  mk install PREFIX="$own" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "make install PREFIX"; return; }
  grep -qxF "ExecStart=$own/bin/palomire /s" "$own/lib/systemd/user/palomire.service" \
    || fail "the unit does not start $own/bin/palomire"
  check_recorded "$own" "" "$own/share/man/man1/other.1"
  # systemd's own reading of the unit: every line understood (a line it ignores is only said),
  # the program there, the manual page it names found.
  if command -v systemd-analyze > /dev/null; then
    mkdir -m 700 "$work/runtime"
    XDG_RUNTIME_DIR="$work/runtime" MANPATH="$own/share/man" \
      systemd-analyze verify --user "$own/lib/systemd/user/palomire.service" > "$work/verify.log" 2>&1 \
      || fail "systemd-analyze verify: $(cat "$work/verify.log")"
    [[ -s $work/verify.log ]] && fail "systemd-analyze verify says: $(cat "$work/verify.log")"
  fi
  mk uninstall > /dev/null || fail "make uninstall (PREFIX)"
  [[ -f $own/share/man/man1/other.1 && -d $own/bin && -d $own/share/applications ]] \
    || fail "uninstall removed what it did not install"
  [[ -e $own/share/palomire || -e $own/share/doc/palomire || -e $own/bin/palomire ]] \
    && fail "uninstall left Palomire's files or folders: $(find "$own" -path '*palomire*' | head -5)"
  [[ -z $(find "$own" -type f ! -name other.1) ]] || fail "uninstall left: $(find "$own" -type f ! -name other.1)"
  # Every folder the install made is gone again, every one there before it stays.
  local folders_after
  folders_after=$(find "$own" -type d | sort)
  [[ $folders_after == "$folders_before" ]] \
    || fail "uninstall did not leave the folders as they were: $(diff <(echo "$folders_before") <(echo "$folders_after") | head -10)"
}

check_deb() {
  mk deb > "$work/deb.log" 2>&1 || { cat "$work/deb.log"; fail "make deb"; return; }
  local deb
  deb=$(ls -t "$build"/package/palomire_*.deb | head -1)
  [[ -f $deb ]] || { fail "no package in $build/package"; return; }
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in ./usr/bin/palomire ./usr/bin/palomire-tool ./usr/bin/palomire-bench ./usr/share/palomire/pack0.pak \
              ./usr/share/man/man1/palomire.1.gz ./usr/lib/systemd/user/palomire.service \
              ./usr/libexec/xscreensaver/palomire ./usr/share/applications/palomire.desktop \
              ./usr/share/icons/hicolor/48x48/apps/palomire.png ./usr/share/doc/palomire/copyright \
              ./usr/lib/palomire/modules/libpalomire-movie.so ./usr/lib/palomire/modules/libpalomire-movie-dialog.so \
              ./usr/lib/palomire/modules/libpalomire-dialogs.so \
              ./usr/share/gnome-shell/extensions/palomire@palomire/extension.js \
              ./usr/share/plasma/wallpapers/org.palomire.meadow/contents/ui/main.qml \
              ./usr/share/glib-2.0/schemas/90_palomire.gschema.override; do
    grep -qxF "$path" <<< "$contents" || fail "the package lacks $path"
  done
  grep -q '^\./usr/local' <<< "$contents" && fail "the package installs into /usr/local"
  # Read whole before it is searched: grep -q stops reading at the match, and the writers before
  # it in the pipe would then die of a broken pipe and fail the pipeline.
  local unit
  unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/user/palomire.service)
  grep -qxF "ExecStart=/usr/bin/palomire /s" <<< "$unit" || fail "the package's unit does not start /usr/bin/palomire"
  # The libraries the program links, as dpkg-shlibdeps finds them, and what it loads at run time.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for package in libc6 libqt6widgets6 libx11-6 libgstreamer1.0-0 libavformat59 \
                 gstreamer1.0-plugins-good; do
    grep -qE "(^|, )$package( |,|$)" <<< "$depends" || fail "the package does not depend on $package: $depends"
  done
  # Stripped: no debugging sections in the packaged binaries.
  dpkg-deb -x "$deb" "$work/deb"
  for binary in palomire palomire-tool palomire-bench; do
    [[ $(readelf -S "$work/deb/usr/bin/$binary") == *.debug_info* ]] && fail "$binary is not stripped"
  done
}

case $check in
  tree) check_tree ;;
  deb) check_deb ;;
  *) echo "usage: $0 tree|deb SOURCE_DIR BUILD_DIR"; exit 2 ;;
esac
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
