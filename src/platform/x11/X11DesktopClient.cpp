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

// ---- The desktop program's window -----------------------------------------------------------

namespace {

// The largest side of a desktop program's window that is read (clipped to the screen).
constexpr int maxDesktopClientSide = 16384;

bool isDesktopType(Window w)
{
    static Atom type = 0, desktopType = 0;
    if (!type) {
        type = atom("_NET_WM_WINDOW_TYPE");
        desktopType = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    }
    for (unsigned long t : longsOf(w, type, XA_ATOM))
        if (t == desktopType)
            return true;
    return false;
}

// The desktop program's window: a managed client of the desktop type (the window manager's
// client list), else one among the root's children and grandchildren (no window manager).
Window findDesktopClient()
{
    std::vector<unsigned long> clients = longsOf(desk.root, atom("_NET_CLIENT_LIST"), XA_WINDOW);
    if (clients.empty()) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(windowDisplay, desk.root, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                clients.push_back(children[i]);
                Window r2 = 0, p2 = 0, *grand = nullptr;
                unsigned int m = 0;
                unsigned long mark = errorCount();
                if (XQueryTree(windowDisplay, children[i], &r2, &p2, &grand, &m))
                    for (unsigned int j = 0; j < m; ++j)
                        clients.push_back(grand[j]);
                if (grand)
                    XFree(grand);
                syncedWithoutError(windowDisplay, mark);
            }
        }
        if (children)
            XFree(children);
    }
    // With two desktop programs at once, the one on top is the one seen.
    Window best = 0;
    int bestAt = -1;
    std::vector<Window> order;
    for (unsigned long c : clients) {
        const Window w = static_cast<Window>(c);
        if (w == desk.wallpaper || w == desk.root)
            continue;
        XWindowAttributes a;
        if (!viewable(w, a) || a.c_class != InputOutput || a.width <= 1 || a.height <= 1 || !isDesktopType(w))
            continue;
        if (order.empty()) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(windowDisplay, desk.root, &root, &parent, &children, &n))
                order.assign(children, children + n);
            if (children)
                XFree(children);
        }
        const Window frame = rootChildOf(w);
        int at = -1;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == frame)
                at = static_cast<int>(i);
        if (at > bestAt) {
            best = w;
            bestAt = at;
        }
    }
    return best;
}

Pixmap publishedRootPicture()
{
    std::vector<unsigned long> ids = longsOf(desk.root, atom("_XROOTPMAP_ID"), XA_PIXMAP);
    if (ids.empty())
        return 0;
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    unsigned long mark = errorCount();
    Status ok = XGetGeometry(windowDisplay, static_cast<Pixmap>(ids[0]), &root, &x, &y, &w, &h, &border, &depth);
    if (!syncedWithoutError(windowDisplay, mark) || !ok)
        return 0;
    if (static_cast<int>(w) < desk.clientX + desk.clientWidth || static_cast<int>(h) < desk.clientY + desk.clientHeight)
        return 0;
    return static_cast<Pixmap>(ids[0]);
}

// Everything of the desktop program's window once more (at the start, after it moved or its
// background changed).
bool readAllIcons()
{
    if (desk.clientWidth <= 1 || desk.clientHeight <= 1)
        return false;
    return desk.icons.readAll(desk.client, publishedRootPicture(), desk.clientX, desk.clientY, desk.clientWidth,
                              desk.clientHeight);
}

// Whether a pointer button is held (a selection rectangle may be being dragged over the desktop).
bool pointerButtonHeld()
{
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    return XQueryPointer(windowDisplay, desk.root, &root, &child, &rx, &ry, &wx, &wy, &mask) &&
           (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0;
}

// When the outcome for a desktop program's window is told (tellOutcome).
constexpr uint64_t notSaidBeforeMs = 2500;
constexpr uint64_t quietMs = 2000;
constexpr uint64_t sayAnywayMs = 30000;

} // namespace

void dropDesktopClient()
{
    if (desk.damage) {
        unsigned long mark = errorCount();
        XDamageDestroy(windowDisplay, desk.damage);
        syncedWithoutError(windowDisplay, mark);
    }
    if (desk.client) {
        unsigned long mark = errorCount();
        XSelectInput(windowDisplay, desk.client, NoEventMask);
        XCompositeUnredirectWindow(windowDisplay, desk.client, CompositeRedirectAutomatic);
        syncedWithoutError(windowDisplay, mark);
    }
    desk.damage = 0;
    desk.client = desk.frame = 0;
    desk.composed = desk.impossible = false;
    desk.failingSinceMs = 0;
    desk.outcomePending = false;
    desk.damaged = false;
    desk.damagedParts.clear();
    desk.icons.clear();
}

// Reads what changed of the desktop program's window. A change of most of it (its first
// drawing, a new wallpaper) may change its background too: then it is read whole and decided again.
void readDamagedIcons()
{
    if (!desk.damage)
        return;
    const uint64_t now = nowMs();
    // Parts read see-through during a drag are read again, whole, once the button is up.
    if (desk.rereadAfterDrag && !pointerButtonHeld()) {
        desk.rereadAfterDrag = false;
        if (desk.composed)
            desk.icons.readChanged(0, 0, desk.clientWidth, desk.clientHeight);
    }
    // One that could not be composed is looked at again after a change, at most once a second
    // (it may have been read half drawn): that costs a whole read.
    if (desk.retryPending && now >= desk.nextRetryMs) {
        desk.retryPending = false;
        desk.nextRetryMs = now + 1000;
        decideComposition();
    }
    if (!desk.damaged)
        return;
    desk.damaged = false;
    unsigned long mark = errorCount();
    XserverRegion parts = XFixesCreateRegion(windowDisplay, nullptr, 0);
    XDamageSubtract(windowDisplay, desk.damage, None, parts);
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(windowDisplay, parts, &count);
    bool ok = syncedWithoutError(windowDisplay, mark);
    long area = 0;
    for (int i = 0; rects && i < count; ++i)
        area += static_cast<long>(rects[i].width) * rects[i].height;
    if (ok && area * 2 >= static_cast<long>(desk.clientWidth) * desk.clientHeight) {
        decideComposition();
    } else if (desk.composed) {
        // A selection rectangle is drawn see-through while a button is held; what it left is
        // read again once the button is up, as the desktop program draws that part anew.
        const bool dragging = pointerButtonHeld();
        for (int i = 0; ok && rects && i < count; ++i)
            ok = desk.icons.readChanged(rects[i].x, rects[i].y, rects[i].width, rects[i].height, dragging);
        if (dragging)
            desk.rereadAfterDrag = true;
    }
    if (ok && desk.impossible)
        desk.retryPending = true;
    if (rects)
        XFree(rects);
    XFixesDestroyRegion(windowDisplay, parts);
    syncedWithoutError(windowDisplay, mark);
}

// Reads the desktop program's window whole and decides whether its icons can be shown: they
// can when its background is known. Told once per client and outcome.
void decideComposition()
{
    const bool ok = desk.damage && readAllIcons();
    desk.composed = ok;
    desk.impossible = !ok;
    desk.stackingStale = true;
    // A desktop program that has just started may be read before it has drawn its window or
    // published its picture (a caja started again read before its new picture was on the root;
    // plasmashell's window read blank, one colour, before its picture): a window that cannot be
    // composed is looked at again once a second, changed or not, until that is told; and the
    // outcome is told only once the window has settled (tellOutcome).
    const uint64_t now = nowMs();
    const bool unread = desk.clientWidth <= 1 || desk.clientHeight <= 1; // too large, or off the corner
    if (ok) {
        desk.failingSinceMs = 0;
    } else if (!unread) {
        if (!desk.failingSinceMs)
            desk.failingSinceMs = now;
        if (!(desk.saidFor == desk.client && !desk.saidComposed)) {
            desk.retryPending = true;
            desk.nextRetryMs = now + 1000;
        }
    }
    if (!desk.outcomePending)
        desk.outcomeSinceMs = now;
    desk.outcomePending = true;
    desk.outcomeUnread = !ok && unread;
}

// Tells how the desktop program's window is composed, once per client and outcome, when the
// outcome has settled: neither the window nor its published picture changed for quietMs (and one
// that cannot be composed has stayed so for notSaidBeforeMs), or sayAnywayMs after it was first
// found. Until then nothing is said, true or false.
void tellOutcome()
{
    if (!desk.outcomePending || !desk.client)
        return;
    const uint64_t now = nowMs();
    const bool ok = desk.composed;
    const bool settled = desk.outcomeUnread || now - desk.outcomeSinceMs >= sayAnywayMs ||
                         (now - desk.lastChangeMs >= quietMs && (ok || now - desk.failingSinceMs >= notSaidBeforeMs));
    if (!settled)
        return;
    desk.outcomePending = false;
    if (desk.saidFor == desk.client && desk.saidComposed == ok)
        return;
    // A window said to be impossible that can be shown after all (its picture published later)
    // is said on standard error too, so that it holds the same as the log.
    const bool correction = ok && desk.saidFor == desk.client && desk.saidImpossible;
    desk.saidFor = desk.client;
    desk.saidComposed = ok;
    desk.saidImpossible = !ok || correction;
    char line[256];
    if (ok)
        std::snprintf(line, sizeof(line), "Showing the icons of %s's desktop window over the meadow", desk.clientName);
    else if (desk.outcomeUnread)
        std::snprintf(line, sizeof(line),
                      "%s's desktop window is larger than %d pixels or begins off the screen, so it is not read; "
                      "the meadow shows only where that window leaves the screen free",
                      desk.clientName, maxDesktopClientSide);
    else
        std::snprintf(line, sizeof(line),
                      "%s's desktop window draws a wallpaper of its own that cannot be shown through; "
                      "the meadow shows only where that window leaves the screen free",
                      desk.clientName);
    say(line, !ok || correction);
}

void composeDesktopClient(Window client)
{
    desk.client = client;
    desk.lastChangeMs = nowMs();
    desk.frame = rootChildOf(client);
    XWindowAttributes a;
    if (!viewable(client, a) || !desk.frame) {
        dropDesktopClient();
        return;
    }
    Window child = 0;
    XTranslateCoordinates(windowDisplay, client, desk.root, 0, 0, &desk.clientX, &desk.clientY, &child);
    // Another client's window is read only where it lies on the screen, and not at all past a
    // size no screen has: its pictures must not grow the wallpaper with whatever it claims to be.
    // One that begins left of or above the screen is not read either (its pictures start at its
    // own corner).
    const int screenWidth = DisplayWidth(windowDisplay, DefaultScreen(windowDisplay));
    const int screenHeight = DisplayHeight(windowDisplay, DefaultScreen(windowDisplay));
    const bool readable = a.width <= maxDesktopClientSide && a.height <= maxDesktopClientSide && desk.clientX >= 0 &&
                          desk.clientY >= 0;
    desk.clientWidth = readable ? std::max(0, std::min(a.width, screenWidth - desk.clientX)) : 0;
    desk.clientHeight = readable ? std::max(0, std::min(a.height, screenHeight - desk.clientY)) : 0;
    XSelectInput(windowDisplay, client, StructureNotifyMask);

    std::snprintf(desk.clientName, sizeof(desk.clientName), "the desktop program");
    XClassHint hint{};
    if (XGetClassHint(windowDisplay, client, &hint)) {
        // Another client's words reach stderr and the log: control bytes are shown, not sent.
        if (hint.res_class)
            visibleText(hint.res_class, desk.clientName, sizeof(desk.clientName));
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
    }

    if (desk.haveComposite && desk.haveDamage && desk.clientWidth > 1 && desk.clientHeight > 1) {
        unsigned long mark = errorCount();
        // Automatic redirection: the server still shows the window itself, and keeps its
        // contents whole while the wallpaper stands over it.
        XCompositeRedirectWindow(windowDisplay, client, CompositeRedirectAutomatic);
        desk.damage = XDamageCreate(windowDisplay, client, XDamageReportNonEmpty);
        // A window's contents are not carried into the pixmap it is given: asking it to draw
        // itself again fills the pixmap (and the damage that follows is read as usual).
        XClearArea(windowDisplay, client, 0, 0, 0, 0, True);
        if (!syncedWithoutError(windowDisplay, mark))
            desk.damage = 0;
    }
    desk.damaged = false;
    decideComposition();
}

void findDesktop()
{
    // Shown by a shell's extension, the wallpaper lies in the shell's background, under the
    // desktop program's window, whose icons the shell draws itself.
    if (shellChild())
        return;
    const Window client = findDesktopClient();
    if (client == desk.client && (client == 0 || desk.frame == rootChildOf(client)))
        return;
    if (client != desk.client)
        desk.saidFor = 0; // the one told of went: one of the same id later is told anew
    if (desk.client)
        dropDesktopClient();
    if (client)
        composeDesktopClient(client);
    desk.stackingStale = true;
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
