// Apart from the Qt sources: Xlib's macros (None, Bool, Status) clash with Qt's names.
#include "platform/ui/Ui.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>

namespace platform {

bool isDisplayAvailable()
{
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && qpa[0] && std::strncmp(qpa, "xcb", 3) != 0)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !name[0])
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace platform
