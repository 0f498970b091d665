// The engine windows' messages: X events as window messages, the posted ones, the characters of
// translated keys.

#include "platform/MessageQueue.h"
#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Windows.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform::x11 {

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

} // namespace platform::x11
