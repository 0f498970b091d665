#pragma once
// What of the wallpaper the windows above it hide, as the eye sees it. Used by the desktop watch
// (X11Desktop.cpp) only, each time something moved among the root's children.
//
// A window covers where its pixels are opaque. Without a compositing manager every window is:
// the server shows a 32-bit window's colours and ignores its alpha. Under one (the owner of the
// screen's _NET_WM_CM_S selection), a window whose _NET_WM_WINDOW_OPACITY is below full is
// blended and covers nothing; a 32-bit window covers where its alpha is full, read from it
// sparingly (whole when small, else one row in every few), and where a window manager's frame of
// that depth holds a client of 24 bits or draws its decorations (_NET_FRAME_EXTENTS).

#include <X11/Xlib.h>

#include <cstdint>

namespace platform::x11 {

// The wallpaper as the windows above it are measured against.
struct CoverQuery {
    Window root = 0;
    Window top = 0;          // the wallpaper among the root's children (its frame when managed)
    int x = 0, y = 0, width = 0, height = 0; // the wallpaper on the root
    bool managed = false;    // only the work area shows it: the manager paints its panels itself
    Atom compositorSelection = 0; // _NET_WM_CM_S<screen>
};

// What is left to see after the windows above are taken away counts as hidden while no part of
// it is thicker than this many pixels (a window manager's strip of a few pixels between a
// maximised window and its task bar).
constexpr int thinnestSeenStrip = 7;

// The outcome of one look.
struct Cover {
    bool uncovered = true;   // something of the wallpaper can be seen
    bool provisional = false; // a 32-bit window above was not wholly opaque: it may not have drawn
                              // yet, so look again a little later
};

// Looks at the root's children above q.top; every window that cannot be read counts as not
// covering. Called with the window connection.
Cover measureCover(Display* display, const CoverQuery& q);

} // namespace platform::x11
