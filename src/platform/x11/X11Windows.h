#pragma once
// The engine's windows on the window connection, as the X layer's window, message, context and
// connection parts share them; never included outside this folder.

#include <X11/Xlib.h>

#include <GL/glx.h>

#include <cstdint>

#include "platform/x11/X11Internal.h"

namespace platform::x11 {

// The default screen of the window connection and its root; 0 while closed.
extern int screenNumber;
extern Window rootWindow;
// Whether the server has XFixes 2 (input shapes).
extern bool haveXFixes;

enum AtomIndex {
    AtomProtocols, AtomDeleteWindow, AtomWindowType, AtomTypeDesktop, AtomTypeNormal, AtomState,
    AtomStateAbove, AtomStateSkipTaskbar, AtomStateSkipPager, AtomMotifHints, AtomActiveWindow,
    AtomWmName, AtomUtf8String, AtomPid, AtomBypassCompositor, AtomCount
};
inline const char* atomNames[AtomCount] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_SKIP_PAGER", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID",
    "_NET_WM_BYPASS_COMPOSITOR"};
// Interned when the connection opens.
extern Atom atoms[AtomCount];

struct WindowEntry {
    bool used;
    Window window;
    Window parent;
    WindowKind kind;
    bool toolWindow;
    bool topmost;
    bool mapped;
    bool focusWhenMapped;
    int width, height; // the drawing area, as last configured
    WindowProcedure procedure;
    Colormap ownColormap;
    VisualID visual;
    bool deviceContext;
    GLXFBConfig config;
    GLXWindow drawable;
    GLXContext context;
    bool foreign;         // another program's window, adopted to draw into: never ours to change
    long foreignMask;     // the events this connection asked of it before adopting it
    bool managed;         // the wallpaper as a window the window manager manages (wallpaperManaged)
    uint64_t kindCheckAtMs; // when a change of kind is looked at, to see whether it took (0: none due)
    int kindTries;          // how many times the change has been made for the manager now running
    bool plasma;          // the wallpaper under Plasma: never mapped, its frames go to Plasma's plugin
};
constexpr int windowCapacity = 4;
extern WindowEntry windows[windowCapacity];

// ---- Windows (X11Window.cpp) ----
// The engine's window of that id; nullptr for any other.
WindowEntry* findWindow(WindowHandle handle);
bool isTopLevel(const WindowEntry& e);
// Gives a top-level window the keyboard, now or once a window manager has mapped it.
void giveFocus(WindowEntry& e);
// Makes each wallpaper the kind of window the window manager now running wants.
void followWindowManager();
// Gives the blank cursor back before the connection closes.
void freeCursor();

// ---- Messages (X11Messages.cpp) ----
// Drops the posted messages and the key press kept for translateMessage (the connection closes).
void forgetMessages();
// Drops the key press kept for translateMessage (its window goes).
void forgetPendingKey();

// ---- Contexts (X11Context.cpp) ----
// The visual a window must be made with to carry the requested pixel format.
Visual* visualFor(const WindowDescription& d, int& depth);
// Forgets the swap-interval functions (the connection closes).
void forgetSwapControl();

} // namespace platform::x11
