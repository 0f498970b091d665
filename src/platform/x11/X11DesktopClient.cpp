// The desktop program's window under the wallpaper: found among the root's children, read
// off-screen, and its icons composed over the meadow when its background can be taken away.

#include "platform/x11/X11DesktopIcons.h"
#include "platform/x11/X11DesktopState.h"
#include "platform/x11/X11Internal.h"

#include "platform/system/ShellHost.h"
#include "platform/system/System.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform::x11 {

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

} // namespace platform::x11
