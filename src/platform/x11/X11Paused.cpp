// A paused wallpaper draws nothing, yet its picture must survive what passes over it: without a
// compositing manager the server asks the window to paint what a window moved away uncovers.
// The last frame is copied, on the server, into a pixmap that becomes the window's background,
// so the server itself repaints any uncovered part from it; nothing of ours runs meanwhile.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xlib.h>

namespace platform::x11 {

void keepPicture(WindowHandle window, bool on)
{
    if (!windowDisplay || !window)
        return;
    const Window w = Window(window);
    const unsigned long mark = errorCount();
    if (!on) {
        XSetWindowBackground(windowDisplay, w, BlackPixel(windowDisplay, DefaultScreen(windowDisplay)));
        syncedWithoutError(windowDisplay, mark);
        return;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(windowDisplay, w, &attributes) || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height <= 0)
        return;
    // Parts covered at this moment hold whatever the server has there; they are uncovered into
    // that, as they would be into black without the copy.
    const Pixmap picture = XCreatePixmap(windowDisplay, w, unsigned(attributes.width), unsigned(attributes.height),
                                         unsigned(attributes.depth));
    XGCValues values{};
    values.graphics_exposures = False;
    const GC gc = XCreateGC(windowDisplay, picture, GCGraphicsExposures, &values);
    XCopyArea(windowDisplay, w, picture, gc, 0, 0, unsigned(attributes.width), unsigned(attributes.height), 0, 0);
    XSetWindowBackgroundPixmap(windowDisplay, w, picture);
    // The window holds the pixmap now; ours go.
    XFreeGC(windowDisplay, gc);
    XFreePixmap(windowDisplay, picture);
    syncedWithoutError(windowDisplay, mark);
}

} // namespace platform::x11
