// The window connection: windows, their messages and their GLX contexts.


#include "platform/MessageQueue.h"
#include "platform/Platform.h"
#include "platform/WindowClasses.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Windows.h"
#include "platform/system/PlasmaHost.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <GL/glx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>


namespace platform::x11 {

namespace {
unsigned long errors = 0;
ConnectionLostHandler lostHandler = nullptr;

int countError(Display*, XErrorEvent*)
{
    ++errors;
    return 0;
}

// Xlib calls this once a connection is broken and ends the process when it returns; the process
// ends here instead, after the handler, without the exit handlers that would talk to the server.
int connectionLost(Display*)
{
    ConnectionLostHandler handler = lostHandler;
    lostHandler = nullptr; // once, even if the handler meets a second broken connection
    if (handler)
        handler();
    std::fflush(nullptr);
    _exit(1);
}
} // namespace

void installErrorTrap()
{
    XSetErrorHandler(countError);
    XSetIOErrorHandler(connectionLost);
}

unsigned long errorCount()
{
    return errors;
}

bool syncedWithoutError(Display* display, unsigned long mark)
{
    XSync(display, False);
    return errors == mark;
}

Display* windowDisplay = nullptr;

void onConnectionLost(ConnectionLostHandler handler)
{
    x11::lostHandler = handler;
}
int screenNumber = 0;
Window rootWindow = 0;
bool haveXFixes = false;
Atom atoms[AtomCount];

// ---- Connection -------------------------------------------------------------------------------

bool openDisplay()
{
    if (windowDisplay)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    windowDisplay = XOpenDisplay(nullptr);
    if (!windowDisplay)
        return false;
    x11::installErrorTrap();
    screenNumber = DefaultScreen(windowDisplay);
    rootWindow = RootWindow(windowDisplay, screenNumber);
    XInternAtoms(windowDisplay, const_cast<char**>(atomNames), AtomCount, False, atoms);
    int eventBase, errorBase;
    haveXFixes = XFixesQueryExtension(windowDisplay, &eventBase, &errorBase) != 0;
    if (haveXFixes) {
        int major = 0, minor = 0;
        XFixesQueryVersion(windowDisplay, &major, &minor);
        haveXFixes = major >= 2; // input shapes came with version 2
    }
    // A held key repeats as presses alone, as key messages do, not as release-press pairs.
    XkbSetDetectableAutoRepeat(windowDisplay, True, nullptr);
    return true;
}

void closeDisplay()
{
    if (!windowDisplay)
        return;
    holdScreenSaver(false);
    restoreDisplayMode(); // normally done by the window's release already
    for (WindowEntry& e : windows)
        if (e.used)
            destroyWindow(e.window);
    freeCursor();
    XCloseDisplay(windowDisplay);
    windowDisplay = nullptr;
    x11::forgetWindowManager();
    rootWindow = 0;
    forgetMessages();
    forgetSwapControl();
}

WindowHandle desktopWindow()
{
    if (!openDisplay())
        return 0;
    return rootWindow;
}

bool windowSize(WindowHandle window, int32_t& width, int32_t& height)
{
    if (!windowDisplay || window == 0)
        return false;
    // The engine's own windows are known from their configure events: no round trip (a framed
    // window's size is asked every frame).
    if (const WindowEntry* e = findWindow(window)) {
        width = e->width;
        height = e->height;
        return true;
    }
    XWindowAttributes a;
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, window, &a);
    if (!syncedWithoutError(windowDisplay, mark) || !ok)
        return false;
    width = a.width;
    height = a.height;
    if (window == rootWindow) {
        // Under Plasma the frames are drawn at the plugin's pixels (Xwayland's screen has the
        // desktop's logical size on a scaled output).
        width *= plasmaFrameScale();
        height *= plasmaFrameScale();
    }
    return true;
}
namespace {

// Posted messages and the characters of translated keys wait here ahead of new events.
MessageQueue queue;

// The key press behind the last key message handed out, for translateMessage.
XKeyEvent lastKey;
bool lastKeyPending = false;
bool lastKeySystem = false;

// Windows virtual-key code of an unshifted keysym; 0 for keys without one.
uint32_t virtualKey(KeySym s)
{
    if (s >= XK_a && s <= XK_z)
        return 'A' + static_cast<uint32_t>(s - XK_a);
    if (s >= XK_A && s <= XK_Z)
        return 'A' + static_cast<uint32_t>(s - XK_A);
    if (s >= XK_0 && s <= XK_9)
        return '0' + static_cast<uint32_t>(s - XK_0);
    if (s >= XK_F1 && s <= XK_F24)
        return 0x70 + static_cast<uint32_t>(s - XK_F1);
    if (s >= XK_KP_0 && s <= XK_KP_9)
        return 0x60 + static_cast<uint32_t>(s - XK_KP_0);
    switch (s) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: case XK_ISO_Level3_Shift: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: return 0x20;
    case XK_Prior: case XK_KP_Prior: return 0x21;
    case XK_Next: case XK_KP_Next: return 0x22;
    case XK_End: case XK_KP_End: return 0x23;
    case XK_Home: case XK_KP_Home: return 0x24;
    case XK_Left: case XK_KP_Left: return 0x25;
    case XK_Up: case XK_KP_Up: return 0x26;
    case XK_Right: case XK_KP_Right: return 0x27;
    case XK_Down: case XK_KP_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: case XK_KP_Insert: return 0x2D;
    case XK_Delete: case XK_KP_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    default: return 0;
    }
}

// One X event as one message of the window procedure's vocabulary.
WindowMessage messageOf(XEvent& ev)
{
    WindowMessage m{ev.xany.window, MessageNone, 0, 0};
    switch (ev.type) {
    case ClientMessage:
        if (ev.xclient.message_type == atoms[AtomProtocols] &&
            static_cast<Atom>(ev.xclient.data.l[0]) == atoms[AtomDeleteWindow])
            m.message = MessageClose;
        break;
    case KeyPress:
    case KeyRelease: {
        const uint32_t vk = virtualKey(XLookupKeysym(&ev.xkey, 0));
        const bool alt = (ev.xkey.state & Mod1Mask) != 0;
        // Alt and F10 are system keys, as is every key pressed with Alt held.
        const bool system = alt || vk == 0x12 || vk == 0x79;
        if (ev.type == KeyPress) {
            m.message = system ? MessageSysKeyDown : MessageKeyDown;
            lastKey = ev.xkey;
            lastKeyPending = true;
            lastKeySystem = system;
        } else {
            m.message = system ? MessageSysKeyUp : MessageKeyUp;
        }
        m.wParam = vk;
        m.lParam = 1 | (static_cast<int64_t>(ev.xkey.keycode & 0xFF) << 16) | (alt ? (int64_t{1} << 29) : 0);
        break;
    }
    case FocusIn:
    case FocusOut:
        if (ev.xfocus.detail != NotifyPointer && ev.xfocus.detail != NotifyInferior) {
            m.message = MessageActivate;
            m.wParam = ev.type == FocusIn ? 1 : 0;
        }
        break;
    case MapNotify:
        if (WindowEntry* e = findWindow(ev.xmap.window)) {
            e->mapped = true;
            if (e->focusWhenMapped)
                giveFocus(*e);
        }
        break;
    case DestroyNotify:
        // Destroyed from outside (a window manager's kill, xkill): the engine ends as if closed.
        if (findWindow(ev.xdestroywindow.window) && ev.xdestroywindow.event == ev.xdestroywindow.window)
            m.message = MessageClose;
        break;
    case UnmapNotify:
        if (WindowEntry* e = findWindow(ev.xunmap.window))
            e->mapped = false;
        break;
    case ConfigureNotify:
        if (WindowEntry* e = findWindow(ev.xconfigure.window)) {
            e->width = ev.xconfigure.width;
            e->height = ev.xconfigure.height;
        }
        break;
    default:
        break;
    }
    return m;
}

} // namespace

// ---- Window messages --------------------------------------------------------------------------

int64_t dispatchMessage(const WindowMessage& message);

bool peekMessage(WindowMessage& message)
{
    if (queue.take(message))
        return true;
    if (!windowDisplay)
        return false;
    // Events that carry no window message (mapping, exposure, configuration) are bookkeeping of
    // the server: they are handled here and do not count as a pending message, so they never
    // hold back a frame. Activation is delivered to the window procedure at once, as a sent
    // message is delivered while the queue is looked at, and does not count either.
    while (XPending(windowDisplay) > 0) {
        XEvent ev;
        XNextEvent(windowDisplay, &ev);
        if (x11::windowManagerEvent(ev, rootWindow))
            followWindowManager();
        if (x11::desktopEvent(ev))
            continue;
        message = messageOf(ev);
        if (message.message == MessageActivate) {
            x11::dispatchMessage(message);
            continue;
        }
        if (message.message != MessageNone)
            return true;
    }
    return false;
}

void translateMessage(const WindowMessage& message)
{
    if ((message.message != MessageKeyDown && message.message != MessageSysKeyDown) || !lastKeyPending ||
        lastKey.window != message.window)
        return;
    lastKeyPending = false;
    char text[16];
    KeySym sym;
    int n = XLookupString(&lastKey, text, sizeof(text), &sym, nullptr);
    for (int i = 0; i < n; ++i)
        x11::postMessage(message.window, lastKeySystem ? MessageSysChar : MessageChar,
                         static_cast<uint8_t>(text[i]), message.lParam);
}

int64_t dispatchMessage(const WindowMessage& message)
{
    WindowEntry* e = findWindow(message.window);
    if (!e || !e->procedure)
        return 0;
    return e->procedure(message.window, message.message, message.wParam, message.lParam);
}

int64_t defaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t wParam, int64_t /*lParam*/)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return 0;
    switch (message) {
    case MessageSysCommand:
        if (wParam == CommandClose)
            x11::postMessage(window, MessageClose, 0, 0);
        else if (wParam == CommandMinimize && isTopLevel(*e))
            XIconifyWindow(windowDisplay, e->window, screenNumber);
        break;
    case MessageSetFocus:
        giveFocus(*e);
        break;
    default:
        // Closing leaves the window to the engine's release; key and focus messages need nothing.
        break;
    }
    return 0;
}

int postedMessageCount()
{
    return queue.count();
}

void postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    queue.post(window, message, wParam, lParam);
}
void forgetMessages()
{
    queue.clear();
    lastKeyPending = false;
}

void forgetPendingKey()
{
    lastKeyPending = false;
}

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
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = e.window;
    ev.xclient.message_type = atoms[AtomState];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = add ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(state);
    ev.xclient.data.l[3] = 1;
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

bool isTopLevel(const WindowEntry& e)
{
    return e.kind != ChildWindow;
}

void giveFocus(WindowEntry& e)
{
    if (!isTopLevel(e))
        return;
    XWindowAttributes a;
    unsigned long mark = errorCount();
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
    e->mapped = false;
    e->kind = kind;
    e->toolWindow = false; // made at creation only
    writeKindProperties(*e);
    XSync(windowDisplay, False);
}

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
namespace {

// Swap-interval functions of whichever GLX extension the driver offers.
using SwapIntervalExt = void (*)(Display*, GLXDrawable, int);
using SwapIntervalMesa = int (*)(unsigned int);
SwapIntervalExt swapIntervalExt = nullptr;
SwapIntervalMesa swapIntervalMesa = nullptr;

GLXFBConfig* chooseConfigs(int colorBits, int depthBits, int stencilBits, int& count)
{
    const int channel = colorBits >= 24 ? 8 : 4;
    const int attributes[] = {
        GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
        GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, channel, GLX_GREEN_SIZE, channel, GLX_BLUE_SIZE, channel,
        GLX_DEPTH_SIZE, depthBits, GLX_STENCIL_SIZE, stencilBits, None};
    count = 0;
    return glXChooseFBConfig(windowDisplay, screenNumber, attributes, &count);
}

void destroyDrawable(WindowEntry& e)
{
    if (e.drawable) {
        glXDestroyWindow(windowDisplay, e.drawable);
        e.drawable = 0;
    }
}

} // namespace

// The visual a window must be made with to carry the requested pixel format: the screen's own
// visual when it can, else that of the best format the driver offers.
Visual* visualFor(const WindowDescription& d, int& depth)
{
    Visual* fallback = DefaultVisual(windowDisplay, screenNumber);
    depth = DefaultDepth(windowDisplay, screenNumber);
    int errorBase, eventBase;
    if (!glXQueryExtension(windowDisplay, &errorBase, &eventBase))
        return fallback;
    int count = 0;
    GLXFBConfig* configs = chooseConfigs(d.colorBits, d.depthBits, d.stencilBits, count);
    if (!configs)
        return fallback;
    Visual* chosen = nullptr;
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->visualid == XVisualIDFromVisual(fallback))
            chosen = fallback;
        if (vi)
            XFree(vi);
    }
    for (int i = 0; i < count && !chosen; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->c_class == TrueColor) {
            chosen = vi->visual;
            depth = vi->depth;
        }
        if (vi)
            XFree(vi);
    }
    XFree(configs);
    return chosen ? chosen : fallback;
}

// ---- OpenGL context ---------------------------------------------------------------------------

bool openDeviceContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return false;
    XWindowAttributes a;
    unsigned long mark = errorCount();
    Status ok = XGetWindowAttributes(windowDisplay, e->window, &a);
    if (!syncedWithoutError(windowDisplay, mark) || !ok)
        return false;
    e->visual = XVisualIDFromVisual(a.visual);
    e->deviceContext = true;
    return true;
}

void releaseDeviceContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e)
        return;
    destroyDrawable(*e);
    e->config = nullptr;
    e->deviceContext = false;
}

int32_t choosePixelFormat(WindowHandle window, int32_t colorBits, int32_t depthBits, int32_t stencilBits)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->deviceContext)
        return 0;
    int errorBase, eventBase;
    if (!glXQueryExtension(windowDisplay, &errorBase, &eventBase))
        return 0;
    int count = 0;
    GLXFBConfig* configs = chooseConfigs(colorBits, depthBits, stencilBits, count);
    if (!configs)
        return 0;
    int32_t format = 0;
    for (int i = 0; i < count && format == 0; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(windowDisplay, configs[i]);
        if (vi && vi->visualid == e->visual) {
            e->config = configs[i];
            format = i + 1;
        }
        if (vi)
            XFree(vi);
    }
    XFree(configs);
    return format;
}

bool setPixelFormat(WindowHandle window, int32_t format)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->config || format <= 0)
        return false;
    destroyDrawable(*e);
    unsigned long mark = errorCount();
    GLXWindow drawable = glXCreateWindow(windowDisplay, e->config, e->window, nullptr);
    if (!syncedWithoutError(windowDisplay, mark) || !drawable)
        return false;
    e->drawable = drawable;
    return true;
}

bool createRenderingContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->config || !e->drawable)
        return false;
    unsigned long mark = errorCount();
    // A context of the classic kind: the whole fixed-function pipeline the engine draws with.
    GLXContext context = glXCreateNewContext(windowDisplay, e->config, GLX_RGBA_TYPE, nullptr, True);
    if (!syncedWithoutError(windowDisplay, mark) || !context) {
        if (context)
            glXDestroyContext(windowDisplay, context);
        return false;
    }
    e->context = context;
    return true;
}

bool makeCurrent(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->context)
        return false;
    unsigned long mark = errorCount();
    Bool ok = glXMakeContextCurrent(windowDisplay, e->drawable, e->drawable, e->context);
    return syncedWithoutError(windowDisplay, mark) && ok;
}

void deleteRenderingContext(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->context)
        return;
    unsigned long mark = errorCount();
    if (glXGetCurrentContext() == e->context)
        glXMakeContextCurrent(windowDisplay, None, None, nullptr);
    glXDestroyContext(windowDisplay, e->context);
    e->context = nullptr;
    syncedWithoutError(windowDisplay, mark);
}

void swapBuffers(WindowHandle window)
{
    WindowEntry* e = findWindow(window);
    if (!e || !e->drawable)
        return;
    if (e->plasma) {
        // Nothing is shown here: the finished back buffer is read and handed over instead.
        if (x11::handFrameToPlasma(e->width, e->height))
            glXSwapBuffers(windowDisplay, e->drawable);
        return;
    }
    x11::desktopBeforeSwap(e->window, e->width, e->height);
    glXSwapBuffers(windowDisplay, e->drawable);
}

const char* glString(GLStringName name)
{
    static const GLenum names[] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS};
    if (name < GLVendor || name > GLExtensions || !glXGetCurrentContext())
        return "";
    const GLubyte* text = glGetString(names[name]);
    return text ? reinterpret_cast<const char*>(text) : "";
}

const char* contextExtensions()
{
    if (!windowDisplay)
        return nullptr;
    return glXQueryExtensionsString(windowDisplay, screenNumber);
}

void* procAddress(const char* name)
{
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool loadSwapControl()
{
    swapIntervalExt = nullptr;
    swapIntervalMesa = nullptr;
    const char* text = contextExtensions();
    if (!text)
        return false;
    auto listed = [text](const char* name) {
        const size_t n = std::strlen(name);
        for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name))
            if ((p == text || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
                return true;
        return false;
    };
    if (listed("GLX_EXT_swap_control"))
        swapIntervalExt = reinterpret_cast<SwapIntervalExt>(procAddress("glXSwapIntervalEXT"));
    if (!swapIntervalExt && listed("GLX_MESA_swap_control"))
        swapIntervalMesa = reinterpret_cast<SwapIntervalMesa>(procAddress("glXSwapIntervalMESA"));
    return swapIntervalExt || swapIntervalMesa;
}

void setSwapInterval(int32_t interval)
{
    if (!windowDisplay)
        return;
    unsigned long mark = errorCount();
    if (swapIntervalExt) {
        GLXDrawable drawable = glXGetCurrentDrawable();
        if (drawable)
            swapIntervalExt(windowDisplay, drawable, interval);
    } else if (swapIntervalMesa) {
        swapIntervalMesa(static_cast<unsigned>(interval));
    }
    syncedWithoutError(windowDisplay, mark);
}
void forgetSwapControl()
{
    swapIntervalExt = nullptr;
    swapIntervalMesa = nullptr;
}

} // namespace platform::x11
