// The running window manager, and which kind of window the wallpaper is under it.
//
// Most window managers leave the painting of the screen to the server, or paint it in the X
// stacking order when they composite: there the wallpaper is an unmanaged window (override
// redirect) that the desktop watch stacks itself, below everything or right above a desktop
// program's window. A few compositing managers paint every unmanaged window above all the
// managed ones, wherever it stands in the stack, since they take such windows for menus and
// tooltips: under them an unmanaged wallpaper would cover every application window and panel.
// Under those the wallpaper is a managed window of the desktop type instead, which the manager
// keeps in its bottom layer (with a desktop program's window), without a frame, on every
// workspace, out of the task bars and pagers and never focused.
//
// The manager is known by what it is, the name it publishes on the window that the root's
// _NET_SUPPORTING_WM_CHECK names, not by what the session calls itself. A manager started later
// or replaced sets that property anew; one that ends destroys its window. Both are watched.

#include "platform/x11/X11Internal.h"

#include "platform/system/System.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace platform::x11 {

namespace {

// The names published by the managers that paint unmanaged windows above all others, as each
// sets it (read under Xvfb from Debian 12's packages): mutter and GNOME Shell on it say
// "Mutter" or "GNOME Shell", muffin says "Mutter (Muffin)", metacity "Metacity". A fork that
// names itself "Mutter (...)" is the same painter.
bool paintsUnmanagedOnTop(const char* name)
{
    static const char* const names[] = {"Mutter", "GNOME Shell", "Metacity"};
    for (const char* n : names) {
        const size_t length = std::strlen(n);
        if (std::strncmp(name, n, length) == 0 && (name[length] == '\0' || std::strncmp(name + length, " (", 2) == 0))
            return true;
    }
    return false;
}

struct Manager {
    bool read = false;
    Window check = 0;      // the manager's check window; 0: no manager runs
    char name[64] = {};
    bool managed = false;  // the wallpaper is a managed desktop window
    bool told = false;     // the choice has been said in the log
    char notice[256] = {};
    bool noticePending = false;
};
Manager manager;

Atom atomOf(Display* d, const char* name)
{
    return XInternAtom(d, name, False);
}

// A window property given as one window id; 0 when absent or the window is gone.
Window windowProperty(Display* d, Window w, Atom property)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = 0;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(d, w, property, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return syncedWithoutError(d, mark) ? value : 0;
}

// The running manager's check window: the one the root names, if it names itself too (a
// manager that ended may have left the root's property behind).
Window checkWindow(Display* d, Window root)
{
    const Atom property = atomOf(d, "_NET_SUPPORTING_WM_CHECK");
    const Window check = windowProperty(d, root, property);
    return check && windowProperty(d, check, property) == check ? check : 0;
}

// The manager's name from its check window: _NET_WM_NAME, else WM_NAME; "" when it has none.
void managerName(Display* d, Window check, char* out, size_t size)
{
    out[0] = '\0';
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(d, check, atomOf(d, "_NET_WM_NAME"), 0, 64, False, atomOf(d, "UTF8_STRING"), &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 8) {
        // Another client's words reach stderr and the log: control bytes are shown, not sent.
        const std::string given(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), count));
        visibleText(given.c_str(), out, size);
    }
    if (data)
        XFree(data);
    data = nullptr;
    if (!out[0]) {
        char* old = nullptr;
        if (XFetchName(d, check, &old) && old)
            visibleText(old, out, size);
        if (old)
            XFree(old);
    }
    syncedWithoutError(d, mark);
}

void tell()
{
    if (!manager.check)
        std::snprintf(manager.notice, sizeof(manager.notice),
                      "No window manager runs: the wallpaper is an unmanaged window");
    else if (manager.managed)
        std::snprintf(manager.notice, sizeof(manager.notice),
                      "The window manager \"%s\" paints unmanaged windows above all others: the wallpaper is a "
                      "managed desktop window",
                      manager.name);
    else
        std::snprintf(manager.notice, sizeof(manager.notice),
                      "The window manager \"%s\" keeps unmanaged windows in the stacking order: the wallpaper is an "
                      "unmanaged window",
                      manager.name[0] ? manager.name : "without a name");
    manager.noticePending = true;
    manager.told = true;
}

} // namespace

bool readWindowManager(Display* d, Window root)
{
    const Window check = checkWindow(d, root);
    char name[sizeof(manager.name)] = {};
    if (check) {
        managerName(d, check, name, sizeof(name));
        // Its end (a destroyed check window) and a name set after the root's property reach us.
        unsigned long mark = errorCount();
        XSelectInput(d, check, StructureNotifyMask | PropertyChangeMask);
        syncedWithoutError(d, mark);
    }
    if (manager.read && check == manager.check && std::strcmp(name, manager.name) == 0)
        return false;
    const bool wasManaged = manager.managed, hadManager = manager.check != 0;
    manager.read = true;
    manager.check = check;
    std::snprintf(manager.name, sizeof(manager.name), "%s", name);
    manager.managed = check && paintsUnmanagedOnTop(name);
    // Said at the first reading, when the choice changes, and when a manager comes or goes (a
    // replaced one goes before the next comes); a manager replaced by one of its own kind
    // changes nothing for the wallpaper.
    if (!manager.told || manager.managed != wasManaged || (check != 0) != hadManager)
        tell();
    return true;
}

bool wallpaperManaged()
{
    return manager.managed;
}

bool windowManagerEvent(const XEvent& ev, Window root)
{
    if (ev.type == PropertyNotify) {
        static Atom checkProperty = 0, wmName = 0;
        if (!checkProperty) {
            checkProperty = atomOf(ev.xany.display, "_NET_SUPPORTING_WM_CHECK");
            wmName = atomOf(ev.xany.display, "_NET_WM_NAME");
        }
        return (ev.xproperty.window == root && ev.xproperty.atom == checkProperty) ||
               (manager.check && ev.xproperty.window == manager.check &&
                (ev.xproperty.atom == wmName || ev.xproperty.atom == XA_WM_NAME));
    }
    return ev.type == DestroyNotify && manager.check && ev.xdestroywindow.window == manager.check;
}

void writeManagedWallpaperHints(Display* d, Window w)
{
    // Motif hints: the decorations field is valid, and there are none.
    long motif[5] = {2, 0, 0, 0, 0};
    const Atom motifAtom = atomOf(d, "_MOTIF_WM_HINTS");
    XChangeProperty(d, w, motifAtom, motifAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    Atom states[] = {atomOf(d, "_NET_WM_STATE_SKIP_TASKBAR"), atomOf(d, "_NET_WM_STATE_SKIP_PAGER"),
                     atomOf(d, "_NET_WM_STATE_STICKY"), atomOf(d, "_NET_WM_STATE_BELOW")};
    XChangeProperty(d, w, atomOf(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states), 4);
    long allDesktops = 0xFFFFFFFF; // on every workspace
    XChangeProperty(d, w, atomOf(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&allDesktops), 1);
}

void askRestack(Display* d, Window root, Window w, Window sibling, int detail)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atomOf(d, "_NET_RESTACK_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2; // from a pager: the user's own wish, which managers honour
    ev.xclient.data.l[1] = static_cast<long>(sibling);
    ev.xclient.data.l[2] = detail;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool managerListsClient(Display* d, Window root, Window w)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool listed = false;
    unsigned long mark = errorCount();
    if (XGetWindowProperty(d, root, atomOf(d, "_NET_CLIENT_LIST"), 0, 4096, False, XA_WINDOW, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        const unsigned long* clients = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count && !listed; ++i)
            listed = clients[i] == w;
    }
    if (data)
        XFree(data);
    syncedWithoutError(d, mark);
    return listed;
}

bool takeManagerNotice(char* text, int size)
{
    if (!manager.noticePending || size <= 0)
        return false;
    std::snprintf(text, static_cast<size_t>(size), "%s", manager.notice);
    manager.noticePending = false;
    return true;
}

void forgetWindowManager()
{
    manager = Manager{};
}

} // namespace platform::x11
