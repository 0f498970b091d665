// Apart from the Qt sources: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include "platform/ui/Ui.h"

#include <X11/Xlib.h>
#include <wayland-client.h>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool startsWith(const char* text, const char* start)
{
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

bool waylandAnswers()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Given no name, wl_display_connect would fall back to "wayland-0"; an unset variable counts
    // as no compositor here.
    if (!name || !name[0])
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_display_disconnect(display);
    return true;
}

bool x11Answers()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !name[0])
        return false;
    // A real connection is opened and closed again, since the variable may name a server that is
    // gone.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

bool isDisplayAvailable()
{
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (!qpa || !qpa[0])
        return waylandAnswers() || x11Answers();
    // The prefix test also takes variants such as "wayland-egl".
    if (startsWith(qpa, "wayland"))
        return waylandAnswers();
    if (startsWith(qpa, "xcb"))
        return x11Answers();
    // Other platforms, such as "offscreen", are accepted without a connection test.
    return true;
}

} // namespace platform
