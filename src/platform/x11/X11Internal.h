#pragma once
// Shared by the window and the input halves of the X layer; never included outside this folder.

#include <X11/Xlib.h>

namespace platform {
// The window connection (X11Window.cpp); nullptr while closed.
extern Display* windowDisplay;
}

namespace platform::x11 {

// Installed on every connection: Xlib's default handler ends the process on the first protocol
// error, which a release that meets half-made windows must survive. Errors are counted instead.
// A broken connection calls the handler of onConnectionLost.
void installErrorTrap();
// Number of protocol errors seen so far on any connection.
unsigned long errorCount();

// XSync, then whether a protocol error arrived since mark was taken.
bool syncedWithoutError(Display* display, unsigned long mark);

} // namespace platform::x11
