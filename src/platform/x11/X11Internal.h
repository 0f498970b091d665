#pragma once
// Shared by the window and the input halves of the X layer; never included outside this folder.

#include <X11/Xlib.h>

#include "platform/Backend.h"

namespace platform::x11 {

// The window connection (X11Window.cpp); nullptr while closed.
extern Display* windowDisplay;

// Installed on every connection: Xlib's default handler ends the process on the first protocol
// error, which a release that meets half-made windows must survive. Errors are counted instead.
// A broken connection calls the handler of onConnectionLost.
void installErrorTrap();
// Number of protocol errors seen so far on any connection.
unsigned long errorCount();

// Messages posted to the engine's windows (and characters of translated keys) not yet taken;
// the event wait must not sleep while there are any.
int postedMessageCount();

// XSync, then whether a protocol error arrived since mark was taken.
bool syncedWithoutError(Display* display, unsigned long mark);

// ---- The wallpaper on a desktop (X11Desktop.cpp) ----
// Starts watching the root's children for the mapped wallpaper window: stacking, a desktop
// program's window and its icons, the screen saver.
void desktopAttach(Window wallpaper, Window root);
// Stops it when the wallpaper window goes; nothing for other windows.
void desktopDetach(Window wallpaper);
// Takes an event that only the desktop watch needs; false when the window layer wants it.
bool desktopEvent(XEvent& event);
// Whether anything of the wallpaper can be seen; true for any other window.
bool desktopSeen(Window wallpaper);
// Draws the desktop program's icons over the finished frame (the wallpaper's context is current).
void desktopBeforeSwap(Window wallpaper, int width, int height);
// A line about how the desktop is composed, once; problem: it also went to standard error.
bool takeDesktopNotice(char* text, int size, bool& problem);

} // namespace platform::x11
