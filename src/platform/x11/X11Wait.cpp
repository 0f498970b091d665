// The frame loop's sleep: waiting on the window connection until the server has something for
// the engine's windows or the time is up, so that a paced or paused engine costs nothing between
// frames. And the table that hands the X11 backend's functions to the platform.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include <cerrno>
#include <poll.h>

namespace platform::x11 {

bool waitForMessage(int32_t timeoutMs)
{
    if (timeoutMs < 0)
        timeoutMs = 0;
    if (x11::postedMessageCount() > 0)
        return true;
    if (!windowDisplay) {
        poll(nullptr, 0, timeoutMs);
        return false;
    }
    // Requests still in Xlib's buffer may be what the server is to answer; events already read
    // from the socket would never wake the poll.
    XFlush(windowDisplay);
    if (XEventsQueued(windowDisplay, QueuedAfterReading) > 0)
        return true;
    pollfd connection{ConnectionNumber(windowDisplay), POLLIN, 0};
    // A signal ends the wait early (EINTR); the caller looks at its flags and comes back.
    const int ready = poll(&connection, 1, timeoutMs);
    return ready > 0;
}

// The X11 backend's table of the platform's functions (Backend.h).
const Backend backend = {PAL_BACKEND_FUNCTIONS(PAL_BACKEND_ENTRY) everyCapability,
                         PAL_CAPABILITY_FUNCTIONS(PAL_CAPABILITY_ENTRY)};

} // namespace platform::x11
