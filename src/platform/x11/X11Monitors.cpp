// The desktop's monitors, and whether they changed. Changes are watched on a connection of
// their own, so that watching takes no event from the window connection and costs one look at
// a socket per frame.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"
#include "platform/system/PlasmaHost.h"
#include "platform/x11/MonitorLayout.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

namespace {

Display* watch = nullptr;
bool watchFailed = false;
int watchEventBase = -1; // RandR's first event number on the watch; -1 without RandR 1.2
bool reported = false; // the first call reports a change: nothing was known before it

int randrVersion(Display* d, int& eventBase)
{
    int errorBase, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor))
        return 0;
    return major * 100 + minor;
}

// Opens the watching connection once: the desktop's size through its root window, monitors
// and outputs through RandR's notifications.
void openWatch()
{
    if (watch || watchFailed)
        return;
    watch = XOpenDisplay(nullptr);
    if (!watch) {
        watchFailed = true;
        return;
    }
    x11::installErrorTrap();
    const Window root = DefaultRootWindow(watch);
    XSelectInput(watch, root, StructureNotifyMask);
    int eventBase = 0;
    if (randrVersion(watch, eventBase) >= 102) {
        watchEventBase = eventBase;
        XRRSelectInput(watch, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    XFlush(watch);
}

int32_t crtcMonitors(MonitorRect* monitors, int32_t capacity)
{
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(windowDisplay, DefaultRootWindow(windowDisplay));
    if (!resources)
        return 0;
    int32_t count = 0;
    for (int i = 0; i < resources->ncrtc && count < capacity; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(windowDisplay, resources, resources->crtcs[i]);
        if (!info)
            continue;
        // Clones show the same part twice: the reduction keeps one of them.
        if (info->mode != 0 && info->noutput > 0 && info->width > 0 && info->height > 0)
            monitors[count++] = {info->x, info->y, int32_t(info->width), int32_t(info->height)};
        XRRFreeCrtcInfo(info);
    }
    XRRFreeScreenResources(resources);
    return count;
}

// What the server lists, before the reduction.
int32_t serverMonitors(MonitorRect* monitors, int32_t capacity)
{
    int eventBase = 0;
    const int version = randrVersion(windowDisplay, eventBase);
    if (version >= 105) {
        int n = 0;
        XRRMonitorInfo* info = XRRGetMonitors(windowDisplay, DefaultRootWindow(windowDisplay), True, &n);
        int32_t count = 0;
        for (int i = 0; i < n && count < capacity; ++i)
            if (info[i].width > 0 && info[i].height > 0)
                monitors[count++] = {info[i].x, info[i].y, info[i].width, info[i].height};
        if (info)
            XRRFreeMonitors(info);
        if (count > 0)
            return count;
    }
    if (version >= 102)
        return crtcMonitors(monitors, capacity);
    return 0;
}

} // namespace

int32_t listMonitors(MonitorRect* monitors, int32_t capacity)
{
    if (!windowDisplay || !monitors || capacity <= 0)
        return 0;
    // All of them first: a monitor past the capacity may be what covers the others.
    MonitorRect listed[64];
    const int32_t count = coverOnce(listed, serverMonitors(listed, 64));
    const int32_t kept = std::min(count, capacity);
    std::copy(listed, listed + kept, monitors);
    // Under Plasma, at the plugin's pixels as the screen's size is (windowSize).
    const int32_t scale = plasmaFrameScale();
    for (int32_t i = 0; i < kept && scale > 1; ++i)
        monitors[i] = {monitors[i].x * scale, monitors[i].y * scale, monitors[i].width * scale,
                       monitors[i].height * scale};
    return kept;
}

bool displayLayoutChanged()
{
    openWatch();
    bool changed = !reported || plasmaFrameScaleChanged();
    reported = true;
    if (!watch)
        return changed;
    while (XPending(watch) > 0) {
        XEvent ev;
        XNextEvent(watch, &ev);
        if (watchEventBase >= 0 &&
            (ev.type == watchEventBase + RRScreenChangeNotify || ev.type == watchEventBase + RRNotify)) {
            XRRUpdateConfiguration(&ev);
            changed = true;
        } else if (ev.type == ConfigureNotify) {
            changed = true;
        }
    }
    return changed;
}

} // namespace platform::x11
