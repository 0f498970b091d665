// The wallpaper on a real desktop: where its window stands among the other windows, what of
// a desktop program's window it shows over the meadow, and whether anything of it can be seen.
//
// The wallpaper window is a child of the root that no window manager manages (override
// redirect): no frame, no tiling, no focus, no task bar entry, and its input region is empty,
// so every click reaches what lies below it. Without a desktop program it lies below every
// other window. A desktop program (pcmanfm, xfdesktop, caja, nemo) covers the root with a window
// of its own, which draws both its wallpaper and its icons: the wallpaper window then stands
// directly above that window and shows the icons itself. The desktop program's window is read
// off-screen (Composite keeps its contents in a pixmap of its own while the wallpaper covers
// it, Damage says what changed), and each changed part is turned into a picture of its icons
// alone by taking its background away: the desktop program's own wallpaper as it publishes it
// on the root (_XROOTPMAP_ID), or the one colour that fills most of its window. That picture
// is drawn over each frame just before the swap. Where neither gives the background (a picture
// that is not published), the desktop cannot be composed: one line says so and the wallpaper
// stays below the desktop program's window.
//
// Under a window manager that paints unmanaged windows above all others (X11WindowManager.cpp)
// the wallpaper is a managed window of the desktop type: the manager keeps it in its bottom
// layer, below every application window, and it is stacked among that layer's windows (right
// above a desktop program's window) by asking the manager, which owns the stacking of the
// windows it manages.
//
// A compositing manager that starts while the wallpaper is up may miss its window: the window
// is redirected with all the others, but the manager never learns to paint it, and the frames
// go to a pixmap nobody shows. When a manager takes the screen's compositing selection, the
// wallpaper window is reparented to the root where it stands, which a compositing manager reads
// as a new window to paint: once at once, and once after the manager has had time to set
// itself up.

#include "platform/x11/X11Cover.h"
#include "platform/x11/X11DesktopIcons.h"
#include "platform/x11/X11DesktopState.h"
#include "platform/x11/X11Internal.h"
#include "platform/Platform.h"

#include "platform/system/ShellHost.h"
#include "platform/system/System.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform::x11 {

Desktop desk;

Atom atom(const char* name)
{
    return XInternAtom(windowDisplay, name, False);
}

uint64_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// One line for the log; a problem goes to standard error as well. Should the log fall four
// lines behind, the oldest goes.
void say(const char* text, bool problem)
{
    constexpr int capacity = sizeof(desk.notices) / sizeof(desk.notices[0]);
    if (desk.noticeCount == capacity) {
        std::memmove(&desk.notices[0], &desk.notices[1], sizeof(desk.notices[0]) * (capacity - 1));
        --desk.noticeCount;
    }
    Desktop::Notice& n = desk.notices[desk.noticeCount++];
    std::snprintf(n.text, sizeof(n.text), "%s", text);
    n.problem = problem;
    if (problem)
        std::fprintf(stderr, "palomire: %s\n", text);
}

// A 32-bit property of a window as a list of longs (atoms, windows); empty when absent.
std::vector<unsigned long> longsOf(Window w, Atom property, Atom type)
{
    std::vector<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(windowDisplay, w, property, 0, 4096, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data)
        XFree(data);
    syncedWithoutError(windowDisplay, mark);
    return out;
}

Window rootChildOf(Window w)
{
    Window current = w;
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        unsigned long mark = errorCount();
        Status ok = XQueryTree(windowDisplay, current, &root, &parent, &children, &n);
        if (children)
            XFree(children);
        if (!syncedWithoutError(windowDisplay, mark) || !ok)
            return 0;
        if (parent == desk.root)
            return current;
        current = parent;
    }
    return 0;
}

bool viewable(Window w, XWindowAttributes& a)
{
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, w, &a);
    return syncedWithoutError(windowDisplay, mark) && ok && a.map_state == IsViewable;
}

namespace {

// How long a compositing manager that took the screen is given to set itself up before the
// wallpaper window is shown to it a second time.
constexpr uint64_t compositorSettleMs = 1500;

// ---- Stacking -----------------------------------------------------------------------------

// The wallpaper among the root's children: itself, or the frame a window manager put it in.
Window wallpaperTop()
{
    return desk.managed ? rootChildOf(desk.wallpaper) : desk.wallpaper;
}

// A managed wallpaper is moved by the window manager: asked to put it right above the desktop
// program's window (or below one that cannot be composed). Without a desktop program the
// manager's bottom layer already holds it below everything. The manager's answer comes as a
// configure event, which looks again; a manager that does not follow is not asked more than
// twice a second.
void restackManaged(int own, int frame)
{
    int detail = -1;
    if (desk.composed && frame >= 0 && own < frame)
        detail = Above;
    else if (!desk.composed && desk.frame && frame >= 0 && own > frame)
        detail = Below;
    const uint64_t now = nowMs();
    if (detail < 0 || now < desk.restackAskedMs + 500)
        return;
    desk.restackAskedMs = now;
    askRestack(windowDisplay, desk.root, desk.wallpaper, desk.client, detail);
    XFlush(windowDisplay);
}

// Puts the wallpaper directly above the desktop program's window, or below everything.
void restack()
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(windowDisplay, desk.root, &root, &parent, &children, &n))
        return;
    const Window top = wallpaperTop();
    int own = -1, frame = -1;
    for (unsigned int i = 0; i < n; ++i) {
        if (children[i] == top)
            own = static_cast<int>(i);
        if (desk.frame && children[i] == desk.frame)
            frame = static_cast<int>(i);
    }
    if (children)
        XFree(children);
    if (own < 0)
        return;
    if (desk.managed) {
        restackManaged(own, frame);
        return;
    }
    unsigned long mark = errorCount();
    if (desk.composed && frame >= 0) {
        if (own != frame + 1) {
            XWindowChanges c{};
            c.sibling = desk.frame;
            c.stack_mode = Above;
            XConfigureWindow(windowDisplay, desk.wallpaper, CWSibling | CWStackMode, &c);
        }
    } else if (desk.frame && frame >= 0) {
        if (own > frame) { // what cannot be composed stays below it
            XWindowChanges c{};
            c.sibling = desk.frame;
            c.stack_mode = Below;
            XConfigureWindow(windowDisplay, desk.wallpaper, CWSibling | CWStackMode, &c);
        }
    } else if (own != 0) {
        XLowerWindow(windowDisplay, desk.wallpaper);
    }
    syncedWithoutError(windowDisplay, mark);
}

// The wallpaper window shown anew to a compositing manager: reparented to the root in place,
// then put back where it stands among the other windows.
void announceToCompositor()
{
    // A managed wallpaper is the compositing manager's own business (it is the window manager).
    if (desk.managed || (!desk.announceAtMs[0] && !desk.announceAtMs[1]))
        return;
    const uint64_t now = nowMs();
    bool due = false;
    for (uint64_t& at : desk.announceAtMs)
        if (at && now >= at) {
            at = 0;
            due = true;
        }
    if (!due)
        return;
    unsigned long mark = errorCount();
    XReparentWindow(windowDisplay, desk.wallpaper, desk.root, desk.wallpaperX, desk.wallpaperY);
    syncedWithoutError(windowDisplay, mark);
    desk.stackingStale = true;
}

// Whether the windows above the wallpaper leave anything of it to see. A 32-bit window that was
// not wholly opaque may simply not have drawn yet: looked at again a few times, a second apart.
bool uncovered()
{
    CoverQuery q;
    q.root = desk.root;
    q.top = wallpaperTop();
    q.x = desk.wallpaperX;
    q.y = desk.wallpaperY;
    q.width = desk.wallpaperWidth;
    q.height = desk.wallpaperHeight;
    q.managed = desk.managed;
    q.compositorSelection = desk.compositorSelection;
    const Cover cover = measureCover(windowDisplay, q);
    if (cover.provisional && desk.coverLooksLeft > 0) {
        --desk.coverLooksLeft;
        desk.coverLookAtMs = nowMs() + 1000;
    } else {
        desk.coverLookAtMs = 0;
    }
    return cover.uncovered;
}

// After something moved among the root's children (or a look again is due): the wallpaper
// restacked where it belongs, and whether anything of it is seen.
void refreshSeen()
{
    const bool lookDue = desk.coverLookAtMs && nowMs() >= desk.coverLookAtMs;
    if (!desk.stackingStale && !lookDue)
        return;
    if (desk.stackingStale)
        desk.coverLooksLeft = 5;
    desk.stackingStale = false;
    restack();
    desk.seen = uncovered();
}

} // namespace

// ---- What the window layer calls ----------------------------------------------------------

void desktopAttach(Window wallpaper, Window root, bool managed)
{
    desk = Desktop{};
    desk.wallpaper = wallpaper;
    desk.root = root;
    desk.managed = managed;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    desk.haveComposite = XCompositeQueryExtension(windowDisplay, &eventBase, &errorBase) &&
                         XCompositeQueryVersion(windowDisplay, &major, &minor) && (major > 0 || minor >= 2);
    desk.haveDamage = XDamageQueryExtension(windowDisplay, &desk.damageEventBase, &errorBase) != 0;
    desk.haveSaver = XScreenSaverQueryExtension(windowDisplay, &desk.saverEventBase, &errorBase) != 0;
    desk.haveDpms = DPMSQueryExtension(windowDisplay, &eventBase, &errorBase) && DPMSCapable(windowDisplay);
    desk.haveFixes = XFixesQueryExtension(windowDisplay, &desk.fixesEventBase, &errorBase) != 0;
    XWindowAttributes a;
    if (XGetWindowAttributes(windowDisplay, wallpaper, &a)) {
        desk.wallpaperX = a.x; // a child of the root: its place on the root
        desk.wallpaperY = a.y;
        desk.wallpaperWidth = a.width;
        desk.wallpaperHeight = a.height;
    }
    // Other clients' root events are only read, never redirected: any number of clients may.
    XWindowAttributes ra;
    XGetWindowAttributes(windowDisplay, root, &ra);
    XSelectInput(windowDisplay, root, ra.your_event_mask | SubstructureNotifyMask | PropertyChangeMask);
    if (desk.haveSaver) {
        XScreenSaverSelectInput(windowDisplay, root, ScreenSaverNotifyMask);
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(windowDisplay, root, info))
                desk.saverOn = info->state == ScreenSaverOn;
            XFree(info);
        }
    }
    if (desk.haveFixes) {
        char name[32];
        std::snprintf(name, sizeof(name), "_NET_WM_CM_S%d", XScreenNumberOfScreen(ra.screen));
        desk.compositorSelection = atom(name);
        XFixesSelectSelectionInput(windowDisplay, wallpaper, desk.compositorSelection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    desk.watching = true;
    findDesktop();
    restack();
    XSync(windowDisplay, False);
}

void desktopManaged(Window wallpaper, bool managed)
{
    if (!desk.watching || wallpaper != desk.wallpaper)
        return;
    desk.managed = managed;
    desk.restackAskedMs = 0;
    desk.stackingStale = true;
}

void desktopDetach(Window wallpaper)
{
    if (!desk.watching || wallpaper != desk.wallpaper)
        return;
    dropDesktopClient();
    // The icon texture goes with the window's context, which is deleted before the window.
    desk = Desktop{};
}

bool desktopEvent(XEvent& ev)
{
    if (!desk.watching)
        return false;
    if (desk.haveDamage && ev.type == desk.damageEventBase + XDamageNotify) {
        desk.damaged = true;
        desk.lastChangeMs = nowMs();
        return true;
    }
    if (desk.haveFixes && ev.type == desk.fixesEventBase + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
        if (notify.selection == desk.compositorSelection && notify.owner != None) {
            const uint64_t now = nowMs();
            desk.announceAtMs[0] = now;
            desk.announceAtMs[1] = now + compositorSettleMs;
        }
        // Whether 32-bit windows are blended changes with it.
        if (notify.selection == desk.compositorSelection)
            desk.stackingStale = true;
        return true;
    }
    if (desk.haveSaver && ev.type == desk.saverEventBase + ScreenSaverNotify) {
        desk.saverOn = reinterpret_cast<XScreenSaverNotifyEvent&>(ev).state == ScreenSaverOn;
        return true;
    }
    if (ev.xany.window == desk.root) {
        switch (ev.type) {
        case PropertyNotify: {
            static Atom clientList = atom("_NET_CLIENT_LIST"), rootPicture = atom("_XROOTPMAP_ID"),
                        workArea = atom("_NET_WORKAREA"), currentDesktop = atom("_NET_CURRENT_DESKTOP");
            if (ev.xproperty.atom == clientList)
                findDesktop();
            else if (ev.xproperty.atom == rootPicture && desk.client) {
                desk.lastChangeMs = nowMs();
                decideComposition();
            }
            else if (desk.managed && (ev.xproperty.atom == workArea || ev.xproperty.atom == currentDesktop))
                desk.stackingStale = true;
            break;
        }
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify:
        case ReparentNotify:
            if (ev.type != MapNotify || ev.xmap.window != desk.wallpaper)
                findDesktop();
            desk.stackingStale = true;
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == desk.wallpaper) {
                desk.wallpaperX = ev.xconfigure.x;
                desk.wallpaperY = ev.xconfigure.y;
            }
            desk.stackingStale = true;
            break;
        case CirculateNotify:
            desk.stackingStale = true;
            break;
        default:
            break;
        }
        // The wallpaper's own notifications still go on to the window layer.
        return ev.type != MapNotify && ev.type != UnmapNotify && ev.type != DestroyNotify &&
               ev.type != ConfigureNotify;
    }
    if (desk.client && ev.xany.window == desk.client) {
        if (ev.type == DestroyNotify || ev.type == UnmapNotify) {
            dropDesktopClient();
            // A window of the same id later is a desktop program started again (the server
            // may hand its new connection the same ids): its outcome is told anew.
            desk.saidFor = 0;
            desk.stackingStale = true;
        } else if (ev.type == ConfigureNotify) {
            // Moved or resized: read it whole again.
            const Window client = desk.client;
            dropDesktopClient();
            composeDesktopClient(client);
        }
        return true;
    }
    return false;
}

bool desktopSeen(Window wallpaper)
{
    if (!desk.watching || wallpaper != desk.wallpaper)
        return true;
    // The hidden window of a shell's background is covered by nothing the server knows of: the
    // shell says whether the meadow is seen.
    if (shellChild())
        return shellSaysSeen();
    readDamagedIcons(); // while nothing is drawn, a desktop that became composable is noticed here
    tellOutcome();
    announceToCompositor();
    refreshSeen();
    const uint64_t now = nowMs();
    if (desk.haveDpms && now >= desk.nextPowerCheckMs) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        desk.poweredOff = DPMSInfo(windowDisplay, &level, &enabled) && enabled && level != DPMSModeOn;
        desk.nextPowerCheckMs = now + 1000;
    }
    return desk.seen && !desk.saverOn && !desk.poweredOff;
}

void desktopBeforeSwap(Window wallpaper, int width, int height)
{
    if (!desk.watching || wallpaper != desk.wallpaper)
        return;
    desk.wallpaperWidth = width;
    desk.wallpaperHeight = height;
    refreshSeen();
    readDamagedIcons();
    tellOutcome();
    if (!desk.composed)
        return;

    // The desktop's place relative to the wallpaper (both usually at the root's corner).
    desk.icons.draw(desk.clientX - desk.wallpaperX, desk.clientY - desk.wallpaperY, width, height);
}

bool takeDesktopNotice(char* text, int size, bool& problem)
{
    if (desk.noticeCount == 0 || size <= 0)
        return false;
    std::snprintf(text, static_cast<size_t>(size), "%s", desk.notices[0].text);
    problem = desk.notices[0].problem;
    --desk.noticeCount;
    std::memmove(&desk.notices[0], &desk.notices[1], sizeof(desk.notices[0]) * static_cast<size_t>(desk.noticeCount));
    return true;
}
} // namespace platform::x11
