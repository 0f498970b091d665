// Kept apart from the Qt sources: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include "shell/dialogs/Dialogs.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>

bool isDisplayAvailable()
{
    // A platform that draws without a server (the tests' offscreen one) is always there.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && platform[0] && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !name[0])
        return false;
    // Qt aborts the process when its X connection fails, so the server is tried first.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}
