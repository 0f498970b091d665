// Palomire as Plasma's wallpaper.
//
// Plasma draws the desktop's background itself, in its own desktop window, under its folder
// view's icons and its panels; no other client's window can lie between. So `palomire /s`,
// finding plasmashell, draws the meadow into a window nobody sees and hands each frame over
// through a folder of the user's own: $XDG_RUNTIME_DIR/palomire-plasma-<display>/, where
// <display> is the last part of WAYLAND_DISPLAY, else DISPLAY. Each frame is a BMP file
// frame-<number>.bmp (the numbers grow, zero-padded, so the last by name is the newest), put
// there whole by a rename; the last few stay so that one being read is never pulled away.
// This wallpaper shows the newest frame and loads the next behind it, into the second of two
// pictures, so that a frame is never half shown. The folder is watched (inotify), nothing is
// polled: while palomire sleeps no new frame comes and nothing here costs anything. palomire
// draws only while some wallpaper of this kind can be seen (see shown.lock below).
//
// The frame covers the whole desktop, each monitor with its own view of the scene; each screen's
// wallpaper shows its own part of it.

import QtQuick 2.15
import QtQuick.Window 2.15
import Qt.labs.folderlistmodel 2.15
import org.kde.kwindowsystem 1.0
import org.kde.plasma.core 2.0 as PlasmaCore
import org.kde.taskmanager 0.1 as TaskManager

Rectangle {
    id: root
    color: "#16202a"

    property string folder: ""
    property string shownUrl: ""
    property bool framesArrived: false

    // The folder's name needs the session's environment, which QML cannot read. It is made here
    // if palomire has not made it yet: a folder that is not there cannot be watched.
    readonly property string folderScript: "d=${WAYLAND_DISPLAY:-$DISPLAY}; f=\"$XDG_RUNTIME_DIR/palomire-plasma-${d##*/}\"; " +
                                           "[ -n \"$XDG_RUNTIME_DIR\" ] && mkdir -p -m 700 \"$f\""
    PlasmaCore.DataSource {
        engine: "executable"
        connectedSources: ["sh -c '" + root.folderScript + " && printf %s \"$f\"'"]
        onNewData: {
            const path = String(data["stdout"]).trim();
            if (path.startsWith("/"))
                root.folder = path;
            disconnectSource(sourceName);
        }
    }
    // While this wallpaper can be seen, a process of its own holds a shared lock on shown.lock
    // in the folder: palomire draws while some wallpaper holds it and sleeps when none does.
    // Plasma ends the process when this wallpaper goes (another one chosen) or is covered; it
    // reads the pipe from plasmashell, so it ends with plasmashell too, however that ends.
    PlasmaCore.DataSource {
        engine: "executable"
        connectedSources: root.covered ? [] : ["sh -c '" + root.folderScript + " && exec 9>>\"$f/shown.lock\" && flock -s 9 && exec cat'"]
    }

    // Covered: a window on this screen's desktop, not minimised, is maximised or full screen or
    // spans the whole screen (a maximised window turns the panel opaque, so nothing of the
    // desktop shows then).
    property bool covered: false
    readonly property rect screenRect: Qt.rect(Screen.virtualX, Screen.virtualY, Screen.width, Screen.height)
    function updateCovered() {
        const scale = kwindowsystem.isPlatformX11 ? Screen.devicePixelRatio : 1;
        for (let i = 0; i < shownWindows.count; ++i) {
            const window = shownWindows.get(i);
            const g = window.Geometry;
            const whole = g && g.x / scale <= screenRect.x && g.y / scale <= screenRect.y
                && (g.x + g.width) / scale >= screenRect.x + screenRect.width
                && (g.y + g.height) / scale >= screenRect.y + screenRect.height;
            if (window.IsFullScreen || window.IsMaximized || whole) {
                covered = true;
                return;
            }
        }
        covered = false;
    }
    KWindowSystem {
        id: kwindowsystem
    }
    TaskManager.VirtualDesktopInfo {
        id: virtualDesktops
    }
    TaskManager.ActivityInfo {
        id: activities
    }
    PlasmaCore.SortFilterModel {
        id: shownWindows
        filterRole: "IsMinimized"
        filterRegExp: "false"
        onDataChanged: root.updateCovered()
        onCountChanged: root.updateCovered()
        sourceModel: TaskManager.TasksModel {
            filterByVirtualDesktop: true
            filterByActivity: true
            filterByScreen: true
            filterHidden: true
            screenGeometry: root.screenRect
            virtualDesktop: virtualDesktops.currentDesktop
            activity: activities.currentActivity
            groupMode: TaskManager.TasksModel.GroupDisabled
        }
    }

    // Frame pixels for each pixel of palomire's X screen. On Plasma's Wayland, Xwayland's screen
    // has the desktop's logical size: at output scale 2 a frame drawn at that size would be
    // stretched to twice it, so the frames are asked for at this screen's own pixels. On X11 the
    // screen is in pixels already.
    readonly property int frameScale: kwindowsystem.isPlatformX11 ? 1 : Math.max(1, Math.min(4, Math.ceil(Screen.devicePixelRatio - 0.01)))
    PlasmaCore.DataSource {
        engine: "executable"
        connectedSources: ["sh -c '" + root.folderScript + " && printf " + root.frameScale + " > \"$f/scale.new\" && mv \"$f/scale.new\" \"$f/scale\"'"]
        onNewData: disconnectSource(sourceName)
    }

    FolderListModel {
        id: frames
        folder: root.folder ? "file://" + root.folder : ""
        nameFilters: ["frame-*.bmp"]
        showDirs: false
        showDotAndDotDot: false
        showHidden: false
        sortField: FolderListModel.Name
        onCountChanged: root.loadNewest()
    }
    Connections {
        target: frames
        // A frame that takes the place of one that went keeps the count: the rows change.
        function onDataChanged() { root.loadNewest() }
        function onRowsInserted() { root.loadNewest() }
    }

    // Starts loading the newest frame into the hidden picture, unless it is shown or loading.
    function loadNewest() {
        if (frames.count === 0)
            return;
        const url = String(frames.get(frames.count - 1, "fileURL"));
        const back = first.visible ? second : first;
        if (url === shownUrl || back.status === Image.Loading || String(back.source) === url)
            return;
        back.source = url;
    }

    // A loaded frame is shown, the other picture becomes the one to load into.
    function shown(picture, other) {
        if (picture.status === Image.Ready) {
            picture.visible = true;
            other.visible = false;
            shownUrl = String(picture.source);
            framesArrived = true;
            wallpaper.repaintNeeded();
        }
        if (picture.status === Image.Ready || picture.status === Image.Error)
            loadNewest();
    }

    // This screen's part of a frame that covers the whole desktop; the whole frame, stretched,
    // when it is this screen's own (one screen) or does not fit the screens' layout. Sizes here
    // are the frame's in this screen's logical pixels.
    Item {
        id: view
        anchors.fill: parent
        clip: true
        readonly property Image picture: first.visible ? first : second
        readonly property real frameWidth: picture.implicitWidth / root.frameScale
        readonly property real frameHeight: picture.implicitHeight / root.frameScale
        readonly property bool spans: frameWidth > root.width + 1 || frameHeight > root.height + 1
        readonly property bool fits: frameWidth >= Screen.virtualX + root.width
                                     && frameHeight >= Screen.virtualY + root.height

        Image {
            id: first
            visible: false
            asynchronous: true
            cache: false
            smooth: true
            x: view.spans && view.fits ? -Screen.virtualX : 0
            y: view.spans && view.fits ? -Screen.virtualY : 0
            width: view.spans && view.fits ? view.frameWidth : view.width
            height: view.spans && view.fits ? view.frameHeight : view.height
            onStatusChanged: root.shown(first, second)
        }
        Image {
            id: second
            visible: false
            asynchronous: true
            cache: false
            smooth: true
            x: first.x
            y: first.y
            width: first.width
            height: first.height
            onStatusChanged: root.shown(second, first)
        }
    }

    // Until palomire /s hands over a frame, the desktop says how to start it.
    Text {
        anchors.centerIn: parent
        visible: !root.framesArrived
        color: "#c8d2dc"
        font.pixelSize: Math.max(14, root.height / 48)
        horizontalAlignment: Text.AlignHCenter
        text: "The Palomire meadow shows here while palomire /s runs"
    }
}
