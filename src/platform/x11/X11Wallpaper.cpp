// One wallpaper per display, the way X clients agree on who manages what: the owner of the
// screen's selection "_PALOMIRE_WALLPAPER_S<screen>" is the running wallpaper. The owner is a
// small unmapped window on a connection of its own, so that it outlives the engine's window and
// goes only when the whole run, log and configuration included, has been released.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform::x11 {

namespace {

using x11::errorCount;
using x11::syncedWithoutError;

Display* claimDisplay = nullptr;
Window claimWindow = 0;
Atom selection = None;
bool replaced = false;

void closeClaim()
{
    if (!claimDisplay)
        return;
    if (claimWindow)
        XDestroyWindow(claimDisplay, claimWindow);
    XCloseDisplay(claimDisplay); // gives the selection up with the window
    claimDisplay = nullptr;
    claimWindow = 0;
    selection = None;
}

int64_t processOf(Window window)
{
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    int64_t pid = 0;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(claimDisplay, window, XInternAtom(claimDisplay, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
        errorCount() == mark && data && format == 32 && count == 1)
        pid = static_cast<int64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The server's time now: a property change on our window reports it. Taking a selection with a
// real time (not CurrentTime) keeps two takers from being served out of order.
Time serverTime()
{
    XChangeProperty(claimDisplay, claimWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("Palomire wallpaper"), 18);
    XEvent ev;
    XWindowEvent(claimDisplay, claimWindow, PropertyChangeMask, &ev);
    return ev.xproperty.time;
}

// Notes a SelectionClear of our own selection: another taker came after this one.
void noteClear(const XEvent& ev)
{
    if (ev.type == SelectionClear && ev.xselectionclear.selection == selection &&
        ev.xselectionclear.window == claimWindow)
        replaced = true;
}

// Waits until the window is destroyed or the time is up. A SelectionClear that comes meanwhile
// is kept: a taker that came later waits for this one's window, so this one must know it was
// replaced, yet go only after the one before it has gone (the takers then end in the order they
// came, each after the one it replaced).
bool waitForDestroy(Window window, int32_t waitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        while (XPending(claimDisplay)) {
            XEvent ev;
            XNextEvent(claimDisplay, &ev);
            noteClear(ev);
            if (ev.type == DestroyNotify && ev.xdestroywindow.window == window)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(claimDisplay), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left < 100 ? left : 100));
    }
}

} // namespace

WallpaperClaim claimWallpaper(bool replace, int32_t waitMs, int64_t& holder)
{
    holder = 0;
    closeClaim();
    replaced = false;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return ClaimNoDisplay;
    claimDisplay = XOpenDisplay(nullptr);
    if (!claimDisplay)
        return ClaimNoDisplay;
    x11::installErrorTrap();

    const int screen = DefaultScreen(claimDisplay);
    char selectionName[64];
    std::snprintf(selectionName, sizeof(selectionName), "_PALOMIRE_WALLPAPER_S%d", screen);
    selection = XInternAtom(claimDisplay, selectionName, False);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PropertyChangeMask;
    claimWindow = XCreateWindow(claimDisplay, RootWindow(claimDisplay, screen), -100, -100, 1, 1, 0, 0, InputOnly,
                                CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(claimDisplay, claimWindow, XInternAtom(claimDisplay, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

    // Looking at the owner and taking its place is one step for the server: two wallpapers that
    // start together cannot both find the place free. The time is read inside the grab, so that
    // concurrent takers are served in the order of their times and none is refused for a time
    // older than the owner's.
    XGrabServer(claimDisplay);
    const Time now = serverTime();
    const Window owner = XGetSelectionOwner(claimDisplay, selection);
    bool ownerAlive = false;
    if (owner != None) {
        holder = processOf(owner);
        if (!replace) {
            XUngrabServer(claimDisplay);
            closeClaim();
            return ClaimHeld;
        }
        unsigned long mark = errorCount();
        XSelectInput(claimDisplay, owner, StructureNotifyMask);
        ownerAlive = syncedWithoutError(claimDisplay, mark);
    }
    XSetSelectionOwner(claimDisplay, selection, claimWindow, now);
    const bool taken = XGetSelectionOwner(claimDisplay, selection) == claimWindow;
    XUngrabServer(claimDisplay);
    XSync(claimDisplay, False);
    if (!taken) {
        closeClaim();
        return ClaimHeld;
    }
    // The running one sees the selection go, ends its run as a closed window does and destroys
    // its window last: after that its configuration and log are complete.
    if (ownerAlive && !waitForDestroy(owner, waitMs)) {
        closeClaim();
        return ClaimTimedOut;
    }
    // Replaced while waiting: the one that came later waits for this window, which goes now.
    if (replaced) {
        closeClaim();
        replaced = false;
        return ClaimSuperseded;
    }
    return ClaimMade;
}

bool wallpaperReplaced()
{
    if (!claimDisplay || replaced)
        return replaced;
    // XPending reads what has arrived without asking the server anything.
    while (XPending(claimDisplay)) {
        XEvent ev;
        XNextEvent(claimDisplay, &ev);
        noteClear(ev);
    }
    return replaced;
}

void releaseWallpaper()
{
    closeClaim();
    replaced = false;
}

} // namespace platform::x11
