#pragma once
// The wallpaper on a real desktop, as the parts of its watch share it: the state (X11Desktop.cpp)
// and the desktop program's window found and its icons composed (X11DesktopClient.cpp). Never
// included outside this folder.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <vector>

#include "platform/x11/X11DesktopIcons.h"

namespace platform::x11 {

struct Desktop {
    Window wallpaper = 0;
    Window root = 0;
    int wallpaperX = 0, wallpaperY = 0, wallpaperWidth = 0, wallpaperHeight = 0;
    bool watching = false;
    bool managed = false;      // a window the window manager manages and stacks
    uint64_t restackAskedMs = 0; // when the manager was last asked to move it

    bool haveComposite = false, haveDamage = false, haveSaver = false, haveDpms = false, haveFixes = false;
    int damageEventBase = 0, saverEventBase = 0, fixesEventBase = 0;
    Atom compositorSelection = 0; // _NET_WM_CM_S<screen>
    uint64_t announceAtMs[2] = {}; // when the window is shown to a new compositing manager (0: not)

    // The desktop program's window, and the child of the root that holds it (its frame).
    Window client = 0;
    Window frame = 0;
    int clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
    char clientName[64] = {};
    bool composed = false;   // its icons are shown over the meadow
    bool impossible = false; // it draws a background that cannot be taken away
    uint64_t nextRetryMs = 0; // when a change of an impossible one is looked at again
    bool retryPending = false;
    uint64_t failingSinceMs = 0; // when it was first found impossible; 0 while it is not
    Damage damage = 0;
    bool rereadAfterDrag = false; // parts were read see-through while a button was held
    bool damaged = false;    // parts of it changed since they were last read
    std::vector<XRectangle> damagedParts;

    DesktopIcons icons; // what of it is shown over the meadow

    bool stackingStale = true; // something moved among the root's children
    int coverLooksLeft = 0;    // looks again at a 32-bit window above that was not wholly opaque
    uint64_t coverLookAtMs = 0; // when the next one is due (0: none)
    bool seen = true;
    bool saverOn = false;
    uint64_t nextPowerCheckMs = 0;
    bool poweredOff = false;

    Window saidFor = 0; // the client and outcome last told, so that a line is not repeated
    bool saidComposed = false;
    bool saidImpossible = false; // the line that it cannot be composed went to standard error
    bool outcomePending = false; // an outcome decided and not yet told
    bool outcomeUnread = false;  // it is that the window is not read at all
    uint64_t outcomeSinceMs = 0; // when the pending outcome was first decided
    uint64_t lastChangeMs = 0;   // the desktop program's window or its published picture changed
    // Lines not yet taken by the log, oldest first: each one said reaches the log, so the log
    // holds what standard error holds.
    struct Notice {
        char text[256];
        bool problem;
    };
    Notice notices[4] = {};
    int noticeCount = 0;
};
// The one desktop the wallpaper watches.
extern Desktop desk;

// ---- Helpers (X11Desktop.cpp) ----
Atom atom(const char* name);
uint64_t nowMs();
// One line for the log; a problem goes to standard error as well. Should the log fall four
// lines behind, the oldest goes.
void say(const char* text, bool problem);
// A 32-bit property of a window as a list of longs (atoms, windows); empty when absent.
std::vector<unsigned long> longsOf(Window w, Atom property, Atom type);
// The child of the root that holds the window (the window itself, or a manager's frame); 0 when
// none does.
Window rootChildOf(Window w);
bool viewable(Window w, XWindowAttributes& a);

// ---- The desktop program's window (X11DesktopClient.cpp) ----
// Forgets the desktop program's window, giving back what was asked of it.
void dropDesktopClient();
// Reads what changed of the desktop program's window since the last read.
void readDamagedIcons();
// Reads the desktop program's window whole and decides whether its icons can be shown.
void decideComposition();
// Tells how the desktop program's window is composed, once its outcome has settled.
void tellOutcome();
// Starts reading the window as the desktop program's.
void composeDesktopClient(Window client);
// Looks for the desktop program's window again: a new one is composed, one that went dropped.
void findDesktop();

} // namespace platform::x11
