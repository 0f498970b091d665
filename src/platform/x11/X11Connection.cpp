// The window connection: opening and closing it, and the error trap of every connection.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Windows.h"
#include "platform/system/PlasmaHost.h"

#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform::x11 {

namespace {
unsigned long errors = 0;
ConnectionLostHandler lostHandler = nullptr;

int countError(Display*, XErrorEvent*)
{
    ++errors;
    return 0;
}

// Xlib calls this once a connection is broken and ends the process when it returns; the process
// ends here instead, after the handler, without the exit handlers that would talk to the server.
int connectionLost(Display*)
{
    ConnectionLostHandler handler = lostHandler;
    lostHandler = nullptr; // once, even if the handler meets a second broken connection
    if (handler)
        handler();
    std::fflush(nullptr);
    _exit(1);
}
} // namespace

void installErrorTrap()
{
    XSetErrorHandler(countError);
    XSetIOErrorHandler(connectionLost);
}

unsigned long errorCount()
{
    return errors;
}

bool syncedWithoutError(Display* display, unsigned long mark)
{
    XSync(display, False);
    return errors == mark;
}

Display* windowDisplay = nullptr;

void onConnectionLost(ConnectionLostHandler handler)
{
    x11::lostHandler = handler;
}
int screenNumber = 0;
Window rootWindow = 0;
bool haveXFixes = false;
Atom atoms[AtomCount];

// ---- Connection -------------------------------------------------------------------------------

bool openDisplay()
{
    if (windowDisplay)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    windowDisplay = XOpenDisplay(nullptr);
    if (!windowDisplay)
        return false;
    x11::installErrorTrap();
    screenNumber = DefaultScreen(windowDisplay);
    rootWindow = RootWindow(windowDisplay, screenNumber);
    XInternAtoms(windowDisplay, const_cast<char**>(atomNames), AtomCount, False, atoms);
    int eventBase, errorBase;
    haveXFixes = XFixesQueryExtension(windowDisplay, &eventBase, &errorBase) != 0;
    if (haveXFixes) {
        int major = 0, minor = 0;
        XFixesQueryVersion(windowDisplay, &major, &minor);
        haveXFixes = major >= 2; // input shapes came with version 2
    }
    // A held key repeats as presses alone, as key messages do, not as release-press pairs.
    XkbSetDetectableAutoRepeat(windowDisplay, True, nullptr);
    return true;
}

void closeDisplay()
{
    if (!windowDisplay)
        return;
    holdScreenSaver(false);
    restoreDisplayMode(); // normally done by the window's release already
    for (WindowEntry& e : windows)
        if (e.used)
            destroyWindow(e.window);
    freeCursor();
    XCloseDisplay(windowDisplay);
    windowDisplay = nullptr;
    x11::forgetWindowManager();
    rootWindow = 0;
    forgetMessages();
    forgetSwapControl();
}

WindowHandle desktopWindow()
{
    if (!openDisplay())
        return 0;
    return rootWindow;
}

bool windowSize(WindowHandle window, int32_t& width, int32_t& height)
{
    if (!windowDisplay || window == 0)
        return false;
    // The engine's own windows are known from their configure events: no round trip (a framed
    // window's size is asked every frame).
    if (const WindowEntry* e = findWindow(window)) {
        width = e->width;
        height = e->height;
        return true;
    }
    XWindowAttributes a;
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, window, &a);
    if (!syncedWithoutError(windowDisplay, mark) || !ok)
        return false;
    width = a.width;
    height = a.height;
    if (window == rootWindow) {
        // Under Plasma the frames are drawn at the plugin's pixels (Xwayland's screen has the
        // desktop's logical size on a scaled output).
        width *= plasmaFrameScale();
        height *= plasmaFrameScale();
    }
    return true;
}

} // namespace platform::x11
