#pragma once
// Shared by the window and the input halves of the X layer; never included outside this folder.

#include <X11/Xlib.h>

#include <cstdint>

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

// ---- The display put back by a crash (X11CrashRestore.cpp) ----
// Called before the first change of the CRTC's gamma: keeps the table shown now (size entries
// each) as the one a crashing process writes back. Later calls change nothing.
void keepGammaForCrash(unsigned long crtc, int size, const uint16_t* red, const uint16_t* green, const uint16_t* blue);
// Called before the first change of mode: keeps the CRTC's configuration (and the screen size,
// when the switch enlarges it) as what a crashing process puts back.
void keepModeForCrash(unsigned long crtc, unsigned long configTimestamp, int x, int y, unsigned long mode,
                      unsigned rotation, const unsigned long* outputs, int outputCount, bool screenEnlarged,
                      unsigned long rootWindow, int width, int height, int widthMm, int heightMm);
// Called once the mode is put back the usual way.
void forgetModeForCrash();

// ---- The window manager (X11WindowManager.cpp) ----
// Reads which window manager runs (the window the root's _NET_SUPPORTING_WM_CHECK names, and the
// name it publishes) and decides which kind of window the wallpaper is under it; the decision
// is said once, and again when it changes (takeManagerNotice). Called when the wallpaper window
// is made and after each windowManagerEvent. True when the manager or its name changed.
bool readWindowManager(Display* display, Window root);
// Whether the wallpaper is a managed desktop window under the manager read last: under the
// managers that paint unmanaged windows above every managed one, whatever the stacking order.
// False (an unmanaged window) under every other manager and without one. The one place where
// the kind of the wallpaper's window is decided.
bool wallpaperManaged();
// Whether the event may mean another manager (the root's check property set, the check window
// destroyed, its name set).
bool windowManagerEvent(const XEvent& event, Window root);
// Writes what a managed wallpaper asks of the manager, before it is mapped: no frame, no task
// bar or pager entry, on every workspace, in the bottom layer. Type, focus and input are the
// window layer's, as for the unmanaged wallpaper.
void writeManagedWallpaperHints(Display* display, Window window);
// Asks the manager to stack a managed window right Above or Below a sibling (a client window).
void askRestack(Display* display, Window root, Window window, Window sibling, int detail);
// Whether the running manager lists the window among its clients (_NET_CLIENT_LIST).
bool managerListsClient(Display* display, Window root, Window window);
// The line about the decision, once per change; false when none is pending.
bool takeManagerNotice(char* text, int size);
// Forgets the manager read (the connection is closed).
void forgetWindowManager();

// ---- The wallpaper on a desktop (X11Desktop.cpp) ----
// Starts watching the root's children for the mapped wallpaper window: stacking, a desktop
// program's window and its icons, the screen saver. managed: the wallpaper is a window the
// window manager manages (wallpaperManaged), stacked through the manager.
void desktopAttach(Window wallpaper, Window root, bool managed);
// The wallpaper became the other kind of window (the window manager changed).
void desktopManaged(Window wallpaper, bool managed);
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

// ---- The wallpaper under Plasma (X11Plasma.cpp) ----
// Reads the finished back buffer of the current context (width x height) and hands it to
// Plasma's plugin (PlasmaHost.h). Called instead of the swap; true when the window's size is new
// and the buffers must be swapped once to take it (that frame is not handed over).
bool handFrameToPlasma(int width, int height);

} // namespace platform::x11
