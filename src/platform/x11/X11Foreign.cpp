// Where a screensaver hack draws when told -root: the screensaver daemon names its own window in
// the environment; without one, a virtual root of the window manager stands in for the root.

#include "platform/Platform.h"

#include <cerrno>
#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11/X11Internal.h"

namespace platform::x11 {

namespace {

// A window number as the daemon writes it: 0x hex or decimal, nothing after it.
bool parseWindowNumber(const char* text, Window& window)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0 || value > 0xffffffffull)
        return false;
    window = static_cast<Window>(value);
    return true;
}

// The first child of the root that says it is a virtual root (window managers with large
// desktops draw the desktop there); 0 when none does.
Window virtualRoot(Window root)
{
    const Atom vroot = XInternAtom(windowDisplay, "__SWM_VROOT", True);
    if (vroot == None)
        return 0;
    Window rootReturn = 0, parentReturn = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(windowDisplay, root, &rootReturn, &parentReturn, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(windowDisplay, children[i], vroot, 0, 1, False, XA_WINDOW, &type, &format, &items,
                               &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && items == 1 && data)
            found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

WindowHandle screensaverWindow()
{
    if (!openDisplay())
        return 0;
    const Window root = DefaultRootWindow(windowDisplay);
    if (const char* named = std::getenv("XSCREENSAVER_WINDOW")) {
        Window window = 0;
        return parseWindowNumber(named, window) ? window : 0;
    }
    unsigned long mark = x11::errorCount();
    const Window vroot = virtualRoot(root);
    if (!x11::syncedWithoutError(windowDisplay, mark))
        return root;
    return vroot ? vroot : root;
}

} // namespace platform::x11
