// The engine's windows on the window connection: made, adopted, shown, stacked and destroyed.

#include "platform/Platform.h"
#include "platform/WindowClasses.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Windows.h"
#include "platform/system/PlasmaHost.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform::x11 {

WindowEntry windows[windowCapacity];

namespace {

WindowClasses classes;

bool cursorVisible = true;
Cursor blankCursor = 0;

// The first slot no window holds, or nullptr when all are taken.
WindowEntry* freeWindowSlot()
{
    for (WindowEntry& e : windows)
        if (!e.used)
            return &e;
    return nullptr;
}

// The desktop's wallpaper: a child window of the root.
bool isWallpaper(const WindowEntry& e)
{
    return e.kind == ChildWindow && e.parent == rootWindow && !e.foreign;
}

// Made on first use and kept until closeDisplay. The single bit is zero in the mask as well as in
// the source, so no pixel is drawn and the colour does not matter. The server keeps what the
// cursor needs, which is why the pixmap can be freed at once.
Cursor invisibleCursor()
{
    if (blankCursor == 0) {
        static const char empty[1] = {0};
        Pixmap bits = XCreateBitmapFromData(windowDisplay, rootWindow, empty, 1, 1);
        XColor black{};
        blankCursor = XCreatePixmapCursor(windowDisplay, bits, bits, &black, &black, 0, 0);
        XFreePixmap(windowDisplay, bits);
    }
    return blankCursor;
}

void applyCursor(const WindowEntry& e)
{
    if (e.foreign)
        return; // the owner of the window decides on its cursor (a screensaver hides it)
    if (cursorVisible)
        XUndefineCursor(windowDisplay, e.window);
    else
        XDefineCursor(windowDisplay, e.window, invisibleCursor());
}

// Asks a running window manager to add a state to a mapped window.
void sendStateChange(const WindowEntry& e, Atom state, bool add)
{
    // Once a window is mapped, its state property belongs to the window manager, so changes are
    // requested by message. The first value is 1 to add or 0 to remove, the second names the
    // state, and the 1 in the fourth marks the sender as a normal application.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = e.window;
    ev.xclient.message_type = atoms[AtomState];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = add ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(state);
    ev.xclient.data.l[3] = 1;
    // Sent to the root window with these two masks, the event reaches whichever client manages
    // top-level windows. Without a window manager nobody acts on it.
    XSendEvent(windowDisplay, rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// The window manager's view of the window: its type, frame, states and input, written while
// the window is not mapped (managers read them when it is mapped).
void writeKindProperties(WindowEntry& e)
{
    Display* d = windowDisplay;
    const bool desktop = e.kind == ChildWindow && e.parent == rootWindow;

    Atom type = desktop ? atoms[AtomTypeDesktop] : atoms[AtomTypeNormal];
    XChangeProperty(d, e.window, atoms[AtomWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);

    if (desktop && e.managed) {
        x11::writeManagedWallpaperHints(d, e.window);
    } else {
        // Motif hints: flags (decorations field valid), functions, decorations (0 = no frame).
        if (e.kind == PopupWindow) {
            long hints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(d, e.window, atoms[AtomMotifHints], atoms[AtomMotifHints], 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(hints), 5);
        } else {
            XDeleteProperty(d, e.window, atoms[AtomMotifHints]);
        }

        Atom states[3];
        int n = 0;
        if (isTopLevel(e) && e.topmost)
            states[n++] = atoms[AtomStateAbove];
        if (e.toolWindow || desktop) {
            states[n++] = atoms[AtomStateSkipTaskbar];
            states[n++] = atoms[AtomStateSkipPager];
        }
        XChangeProperty(d, e.window, atoms[AtomState], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(states), n);
    }

    // A compositing manager may take a full-screen unmanaged window out of compositing and
    // show it straight on the screen, over the menus and windows above it: 2 asks it not to.
    if (desktop) {
        long keepComposited = 2;
        XChangeProperty(d, e.window, atoms[AtomBypassCompositor], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&keepComposited), 1);
    }

    // A child never takes the keyboard, and clicks pass through it to what lies below.
    XWMHints* wm = XAllocWMHints();
    if (wm) {
        wm->flags = InputHint | StateHint;
        wm->input = e.kind == ChildWindow ? False : True;
        wm->initial_state = NormalState;
        XSetWMHints(d, e.window, wm);
        XFree(wm);
    }
    if (haveXFixes) {
        if (e.kind == ChildWindow) {
            XserverRegion none = XFixesCreateRegion(d, nullptr, 0);
            XFixesSetWindowShapeRegion(d, e.window, ShapeInput, 0, 0, none);
            XFixesDestroyRegion(d, none);
        } else {
            XFixesSetWindowShapeRegion(d, e.window, ShapeInput, 0, 0, 0);
        }
    }
}

void writeSizeHints(const WindowEntry& e, int x, int y, int width, int height)
{
    XSizeHints* h = XAllocSizeHints();
    if (!h)
        return;
    // The user-specified flags ask the window manager to keep the given position and size instead
    // of choosing its own placement.
    h->flags = USPosition | PPosition | USSize | PSize;
    h->x = x;
    h->y = y;
    h->width = width;
    h->height = height;
    XSetWMNormalHints(windowDisplay, e.window, h);
    XFree(h);
}

constexpr uint64_t kindCheckDelayMs = 2000;
constexpr int kindTriesAtMost = 5;

uint64_t nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// A new window manager may still be setting itself up when the wallpaper is mapped as its kind
// of window: metacity taking the screen back from openbox on a loaded machine sometimes still
// held the unmanaged window it had just found when the map request came, dropped the request,
// and the wallpaper stayed unmapped and out of its client list. So the change is looked at once
// it has had time to take: a wallpaper that is not mapped, or (managed) not among the manager's
// clients, is taken off the screen and shown again, a few times at most.
void checkKindTook(WindowEntry& e)
{
    if (!e.kindCheckAtMs || nowMs() < e.kindCheckAtMs)
        return;
    e.kindCheckAtMs = 0;
    if (e.managed != x11::wallpaperManaged() || e.kindTries >= kindTriesAtMost)
        return;
    if (e.mapped && (!e.managed || x11::managerListsClient(windowDisplay, rootWindow, e.window)))
        return;
    ++e.kindTries;
    unsigned long mark = errorCount();
    XWithdrawWindow(windowDisplay, e.window, screenNumber);
    XMapWindow(windowDisplay, e.window);
    if (!e.managed)
        XLowerWindow(windowDisplay, e.window);
    syncedWithoutError(windowDisplay, mark);
    x11::desktopManaged(e.window, e.managed);
    e.kindCheckAtMs = nowMs() + kindCheckDelayMs;
}

} // namespace

WindowEntry* findWindow(WindowHandle handle)
{
    if (handle == 0)
        return nullptr;
    for (WindowEntry& e : windows)
        if (e.used && e.window == handle)
            return &e;
    return nullptr;
}

// Everything but a child counts as top-level. This one test keeps focus, the topmost state and
// minimizing away from the wallpaper and from adopted windows, which are both stored as
// ChildWindow.
bool isTopLevel(const WindowEntry& e)
{
    return e.kind != ChildWindow;
}

// Tries both ways to the keyboard: setting the input focus directly, which works without a window
// manager, and asking a running manager to activate the window. Children are refused here, so
// callers need not check.
void giveFocus(WindowEntry& e)
{
    if (!isTopLevel(e))
        return;
    XWindowAttributes a;
    unsigned long mark = errorCount();
    // XSetInputFocus fails with an error on a window that is not viewable, hence the test. The
    // window may still be unmapped between the two requests; the sync at the end lets the error
    // trap absorb that.
    if (XGetWindowAttributes(windowDisplay, e.window, &a) && a.map_state == IsViewable) {
        XSetInputFocus(windowDisplay, e.window, RevertToParent, CurrentTime);
        e.focusWhenMapped = false;
    } else {
        e.focusWhenMapped = true; // a window manager maps it later
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = e.window;
    ev.xclient.message_type = atoms[AtomActiveWindow];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;
    XSendEvent(windowDisplay, rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    syncedWithoutError(windowDisplay, mark);
}

// The window manager changed: a wallpaper that is the wrong kind of window for the new one is
// taken off the screen, made the other kind and shown again (a window manager reads whether
// it manages a window when the window is mapped).
void followWindowManager()
{
    if (!x11::readWindowManager(windowDisplay, rootWindow))
        return;
    const bool managed = x11::wallpaperManaged();
    for (WindowEntry& e : windows) {
        if (!e.used || !isWallpaper(e) || e.managed == managed || e.plasma)
            continue;
        const bool shown = e.mapped;
        unsigned long mark = errorCount();
        if (shown)
            XWithdrawWindow(windowDisplay, e.window, screenNumber);
        e.managed = managed;
        XSetWindowAttributes a{};
        a.override_redirect = managed ? False : True;
        XChangeWindowAttributes(windowDisplay, e.window, CWOverrideRedirect, &a);
        writeKindProperties(e);
        if (shown) {
            XMapWindow(windowDisplay, e.window);
            if (!managed)
                XLowerWindow(windowDisplay, e.window);
        }
        syncedWithoutError(windowDisplay, mark);
        x11::desktopManaged(e.window, managed);
            e.kindTries = 1;
        e.kindCheckAtMs = shown ? nowMs() + kindCheckDelayMs : 0;
    }
}

void freeCursor()
{
    if (blankCursor)
        XFreeCursor(windowDisplay, blankCursor);
    blankCursor = 0;
}

// ---- Windows ----------------------------------------------------------------------------------

bool registerWindowClass(const char* className, WindowProcedure procedure)
{
    return className && procedure && openDisplay() && classes.add(className, procedure);
}

void unregisterWindowClass(const char* className)
{
    classes.remove(className);
}

WindowHandle createWindow(const WindowDescription& d)
{
    if (!windowDisplay || !d.className)
        return 0;
    const WindowProcedure procedure = classes.find(d.className);
    if (!procedure)
        return 0;
    WindowEntry* slot = freeWindowSlot();
    if (!slot)
        return 0;

    const Window parent = d.parent ? static_cast<Window>(d.parent) : rootWindow;
    int depth = 0;
    Visual* visual = visualFor(d, depth);
    const bool defaultVisual = visual == DefaultVisual(windowDisplay, screenNumber);

    // Read before the window is made: a manager's check window left behind by one that ended
    // is an error of its own, not the window's.
    const bool wallpaper = d.kind == ChildWindow && parent == rootWindow;
    if (wallpaper)
        x11::readWindowManager(windowDisplay, rootWindow);
    const bool managed = wallpaper && x11::wallpaperManaged();

    unsigned long mark = errorCount();
    Colormap colormap = defaultVisual ? DefaultColormap(windowDisplay, screenNumber)
                                      : XCreateColormap(windowDisplay, rootWindow, visual, AllocNone);
    XSetWindowAttributes a{};
    a.colormap = colormap;
    a.background_pixel = BlackPixel(windowDisplay, screenNumber);
    a.border_pixel = 0;
    a.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask | ExposureMask;
    // The wallpaper is no window manager's business: unmanaged, it gets no frame, is never
    // tiled, focused or listed, and stands where the desktop watch puts it. Under a manager that
    // would paint it above every other window it is a managed desktop window instead.
    a.override_redirect = wallpaper && !managed ? True : False;
    const int width = d.width > 0 ? d.width : 1;
    const int height = d.height > 0 ? d.height : 1;
    Window w = XCreateWindow(windowDisplay, parent, d.x, d.y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect, &a);
    if (!syncedWithoutError(windowDisplay, mark) || w == 0) {
        if (w)
            XDestroyWindow(windowDisplay, w);
        if (!defaultVisual)
            XFreeColormap(windowDisplay, colormap);
        XSync(windowDisplay, False);
        return 0;
    }

    WindowEntry& e = *slot;
    e = WindowEntry{};
    e.used = true;
    e.window = w;
    e.parent = parent;
    e.kind = d.kind;
    e.toolWindow = d.toolWindow;
    e.procedure = procedure;
    e.ownColormap = defaultVisual ? 0 : colormap;
    e.visual = XVisualIDFromVisual(visual);
    e.width = width;
    e.height = height;
    e.managed = managed;
    // Under Plasma the desktop's background is plasmashell's to draw: the window stays unmapped
    // and its frames are handed to Palomire's wallpaper plugin (X11Plasma.cpp).
    if (wallpaper && plasmaDesktop()) {
        e.plasma = true;
        plasmaHostStart();
    }

    XStoreName(windowDisplay, w, d.title ? d.title : "");
    if (d.title)
        XChangeProperty(windowDisplay, w, atoms[AtomWmName], atoms[AtomUtf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(d.title), static_cast<int>(std::strlen(d.title)));
    XClassHint* hint = XAllocClassHint();
    if (hint) {
        hint->res_name = const_cast<char*>("palomire");
        hint->res_class = const_cast<char*>("Palomire");
        XSetClassHint(windowDisplay, w, hint);
        XFree(hint);
    }
    XSetWMProtocols(windowDisplay, w, &atoms[AtomDeleteWindow], 1);
    long pid = static_cast<long>(getpid()); // lets a manager (or a test) tell whose window it is
    XChangeProperty(windowDisplay, w, atoms[AtomPid], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    writeSizeHints(e, d.x, d.y, width, height);
    writeKindProperties(e);
    applyCursor(e);
    XSync(windowDisplay, False);
    return w;
}

WindowHandle adoptWindow(WindowHandle foreign, const char* className)
{
    if (!windowDisplay || !foreign || !className || findWindow(foreign))
        return 0;
    const WindowProcedure procedure = classes.find(className);
    if (!procedure)
        return 0;
    WindowEntry* slot = freeWindowSlot();
    if (!slot)
        return 0;
    const Window w = static_cast<Window>(foreign);
    XWindowAttributes a;
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, w, &a);
    if (!syncedWithoutError(windowDisplay, mark) || !ok || a.c_class != InputOutput)
        return 0;
    // Size changes, mapping and destruction reach us; keys, buttons and focus stay the owner's
    // (only one client may take a window's button presses). What this connection already asked
    // of the window (the root's screen changes) is kept.
    mark = errorCount();
    XSelectInput(windowDisplay, w, a.your_event_mask | StructureNotifyMask | ExposureMask);
    if (!syncedWithoutError(windowDisplay, mark))
        return 0;

    WindowEntry& e = *slot;
    e = WindowEntry{};
    e.used = true;
    e.window = w;
    e.parent = a.root;
    e.kind = ChildWindow;
    e.procedure = procedure;
    e.visual = XVisualIDFromVisual(a.visual);
    e.width = a.width;
    e.height = a.height;
    e.mapped = a.map_state == IsViewable;
    e.foreign = true;
    e.foreignMask = a.your_event_mask;
    return w;
}

void destroyWindow(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    deleteRenderingContext(window);
    releaseDeviceContext(window);
    if (e->foreign) {
        // The window stays its owner's, with only the events we asked for given back; it may be
        // gone already (the screensaver ended), which the error trap takes.
        unsigned long mark = errorCount();
        XSelectInput(windowDisplay, e->window, e->foreignMask);
        syncedWithoutError(windowDisplay, mark);
        *e = WindowEntry{};
        forgetPendingKey();
        return;
    }
    x11::desktopDetach(e->window);
    if (e->plasma)
        plasmaHostStop();
    unsigned long mark = errorCount();
    XDestroyWindow(windowDisplay, e->window);
    if (e->ownColormap)
        XFreeColormap(windowDisplay, e->ownColormap);
    syncedWithoutError(windowDisplay, mark);
    *e = WindowEntry{};
    // Messages still waiting for the window have nobody left to go to.
    forgetPendingKey();
}

void setWindowKind(WindowHandle window, WindowKind kind)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    // Managers read type and frame when a window is mapped: withdraw it, rewrite, map again later.
    if (e->mapped || isTopLevel(*e))
        XWithdrawWindow(windowDisplay, e->window, screenNumber);
    // Set here rather than on UnmapNotify, so that a setTopmost call right after this one writes
    // the property instead of messaging a manager that no longer handles the window.
    e->mapped = false;
    e->kind = kind;
    e->toolWindow = false; // made at creation only
    writeKindProperties(*e);
    XSync(windowDisplay, False);
}

// Writes the hints before moving, so that a window manager reading them at mapping finds the same
// place. Passing topmost as false leaves an earlier topmost state as it is.
void placeWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool topmost)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    const int w = width > 0 ? width : 1;
    const int h = height > 0 ? height : 1;
    writeSizeHints(*e, x, y, w, h);
    XMoveResizeWindow(windowDisplay, e->window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    e->width = w; // as asked; a window manager's answer comes as a configure event
    e->height = h;
    if (topmost)
        setTopmost(window);
    XSync(windowDisplay, False);
}

void setTopmost(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !isTopLevel(*e))
        return;
    e->topmost = true;
    // The two cases follow who owns the state property: for a mapped window the manager is asked,
    // for an unmapped one the property is written and read at the next mapping.
    if (e->mapped) {
        sendStateChange(*e, atoms[AtomStateAbove], true);
        XRaiseWindow(windowDisplay, e->window);
    } else {
        writeKindProperties(*e);
    }
    XFlush(windowDisplay);
}

void showWindow(WindowHandle window, bool focus)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    if (isTopLevel(*e)) {
        XMapRaised(windowDisplay, e->window);
        if (focus)
            giveFocus(*e);
    } else if (e->plasma) {
        // Plasma shows its frames; the window itself is never seen.
    } else {
        // The wallpaper lies below every other window, or right above a desktop program's.
        // A managed one is kept in the window manager's bottom layer by the manager itself.
        XMapWindow(windowDisplay, e->window);
        if (!e->managed)
            XLowerWindow(windowDisplay, e->window);
        if (e->parent == rootWindow)
            x11::desktopAttach(e->window, rootWindow, e->managed);
    }
    XSync(windowDisplay, False);
}

// The choice is remembered even without a connection or windows; createWindow applies it to each
// new window.
void showCursor(bool visible)
{
    cursorVisible = visible;
    if (!windowDisplay)
        return;
    for (WindowEntry& e : windows)
        if (e.used)
            applyCursor(e);
    XFlush(windowDisplay);
}

bool windowSeen(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (e && e->plasma)
        return plasmaShowsMeadow();
    if (e)
        checkKindTook(*e);
    return e && e->mapped && x11::desktopSeen(e->window);
}

bool takeWindowNotice(char* text, int32_t size, bool& problem)
{
    problem = false;
    return takePlasmaNotice(text, size, problem) || x11::takeManagerNotice(text, size) ||
           x11::takeDesktopNotice(text, size, problem);
}

} // namespace platform::x11
