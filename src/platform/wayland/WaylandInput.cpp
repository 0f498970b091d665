// Keyboard and mouse on Wayland. A compositor tells a client only about its own surfaces: the
// keys pressed while one of its windows has the keyboard, the pointer while it is over one.
// There is no background input as on X11, so the screensaver's exit rules read the events of
// its own full-screen window. Key codes are the kernel's input codes, which for the main block
// are the keyboard scan codes of the key name table; the extended keys have a table of their own.
// The text of a key comes from a US layout (no keymap compiler is linked).

#include "platform/wayland/WaylandInternal.h"

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstring>

namespace platform::wayland {

namespace {

wl_keyboard* keyboard = nullptr;
wl_pointer* pointer = nullptr;
WindowHandle keyboardWindow = 0;
bool shiftDown = false, altDown = false, controlDown = false;

uint8_t keyStates[256] = {};
uint8_t keyLatched[256] = {};
MouseCounts mouse = {};
uint8_t buttonLatched[8] = {};
bool pointerKnown = false;
double pointerX = 0.0, pointerY = 0.0;
bool cursorVisible = true;
uint32_t pointerSerial = 0;

struct KeyPair {
    uint32_t code;
    uint8_t scan;
    uint8_t virtualKey;
};

// Keys outside the main block: input code, scan code, virtual key.
const KeyPair extendedKeys[] = {
    {KEY_KPENTER, 0x9C, 0x0D}, {KEY_RIGHTCTRL, 0x9D, 0x11}, {KEY_KPSLASH, 0xB5, 0x6F},
    {KEY_SYSRQ, 0xB7, 0x2C},   {KEY_RIGHTALT, 0xB8, 0x12},  {KEY_HOME, 0xC7, 0x24},
    {KEY_UP, 0xC8, 0x26},      {KEY_PAGEUP, 0xC9, 0x21},    {KEY_LEFT, 0xCB, 0x25},
    {KEY_RIGHT, 0xCD, 0x27},   {KEY_END, 0xCF, 0x23},       {KEY_DOWN, 0xD0, 0x28},
    {KEY_PAGEDOWN, 0xD1, 0x22}, {KEY_INSERT, 0xD2, 0x2D},   {KEY_DELETE, 0xD3, 0x2E},
    {KEY_PAUSE, 0xC5, 0x13},   {KEY_LEFTMETA, 0xDB, 0x5B},  {KEY_RIGHTMETA, 0xDC, 0x5C},
    {KEY_COMPOSE, 0xDD, 0x5D},
};

// The main block's rows as a US keyboard prints them, from input code 2 on.
const char unshifted[] = "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
const char shifted[] = "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";

uint8_t scanCodeOf(uint32_t code)
{
    if (code > 0 && code <= KEY_F12)
        return uint8_t(code);
    for (const KeyPair& k : extendedKeys)
        if (k.code == code)
            return k.scan;
    return 0;
}

char textOf(uint32_t code)
{
    if (code < KEY_1 || code > KEY_SPACE)
        return 0;
    return (shiftDown ? shifted : unshifted)[code - KEY_1];
}

uint8_t virtualKeyOf(uint32_t code)
{
    for (const KeyPair& k : extendedKeys)
        if (k.code == code)
            return k.virtualKey;
    switch (code) {
    case KEY_ESC: return 0x1B;
    case KEY_BACKSPACE: return 0x08;
    case KEY_TAB: return 0x09;
    case KEY_ENTER: return 0x0D;
    case KEY_SPACE: return 0x20;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return 0x10;
    case KEY_LEFTCTRL: return 0x11;
    case KEY_LEFTALT: return 0x12;
    case KEY_CAPSLOCK: return 0x14;
    default: break;
    }
    if (code >= KEY_F1 && code <= KEY_F10)
        return uint8_t(0x70 + (code - KEY_F1));
    if (code == KEY_F11 || code == KEY_F12)
        return uint8_t(0x7A + (code - KEY_F11));
    const char c = textOf(code);
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c);
    if (!shiftDown && c >= '0' && c <= '9')
        return uint8_t(c);
    return 0;
}

// The last key message handed out, whose text translateMessage queues.
uint32_t lastKeyCode = 0;
WindowHandle lastKeyWindow = 0;

// ---- Keyboard ----

void keymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t)
{
    close(fd);
}

void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*)
{
    keyboardWindow = windowOfSurface(surface);
    if (keyboardWindow)
        messageQueue.post(keyboardWindow, MessageActivate, 1, 0);
}

void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*)
{
    if (keyboardWindow)
        messageQueue.post(keyboardWindow, MessageActivate, 0, 0);
    keyboardWindow = 0;
    std::memset(keyStates, 0, sizeof(keyStates));
    shiftDown = altDown = controlDown = false;
}

void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t code, uint32_t state)
{
    const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT)
        shiftDown = down;
    if (code == KEY_LEFTALT || code == KEY_RIGHTALT)
        altDown = down;
    if (code == KEY_LEFTCTRL || code == KEY_RIGHTCTRL)
        controlDown = down;
    if (const uint8_t scan = scanCodeOf(code)) {
        keyStates[scan] = down ? 0x80 : 0;
        if (down)
            keyLatched[scan] = 0x80;
    }
    if (!keyboardWindow)
        return;
    const uint8_t virtualKey = virtualKeyOf(code);
    if (!virtualKey)
        return;
    const bool system = altDown || code == KEY_F10 || code == KEY_LEFTALT || code == KEY_RIGHTALT;
    const uint32_t message = down ? (system ? MessageSysKeyDown : MessageKeyDown) : (system ? MessageSysKeyUp : MessageKeyUp);
    messageQueue.post(keyboardWindow, message, virtualKey, 0);
    if (down) {
        lastKeyCode = code;
        lastKeyWindow = keyboardWindow;
    }
}

void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void repeatInfo(void*, wl_keyboard*, int32_t, int32_t)
{
}

const wl_keyboard_listener keyboardListener = {keymap, keyboardEnter, keyboardLeave, key, modifiers, repeatInfo};

// ---- Pointer ----

void applyCursor()
{
    // No cursor image is set: the compositor's stays unless it is hidden over our windows.
    if (pointer && !cursorVisible)
        wl_pointer_set_cursor(pointer, pointerSerial, nullptr, 0, 0);
}

void pointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y)
{
    pointerSerial = serial;
    pointerX = wl_fixed_to_double(x);
    pointerY = wl_fixed_to_double(y);
    pointerKnown = true;
    applyCursor();
}

void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface*)
{
    pointerKnown = false;
}

void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    const double nx = wl_fixed_to_double(x), ny = wl_fixed_to_double(y);
    if (pointerKnown) {
        mouse.x += int32_t(nx - pointerX);
        mouse.y += int32_t(ny - pointerY);
    }
    pointerX = nx;
    pointerY = ny;
    pointerKnown = true;
}

void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state)
{
    int index = -1;
    switch (button) {
    case BTN_LEFT: index = 0; break;
    case BTN_RIGHT: index = 1; break;
    case BTN_MIDDLE: index = 2; break;
    case BTN_SIDE: index = 3; break;
    case BTN_EXTRA: index = 4; break;
    default: break;
    }
    if (index < 0)
        return;
    const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    mouse.buttons[index] = down ? 0x80 : 0;
    if (down)
        buttonLatched[index] = 0x80;
}

void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value)
{
    // A notch is 15 units as a rule, away from the user negative; the engine counts 120 a
    // notch, away from the user positive.
    if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL)
        mouse.wheel -= int32_t(wl_fixed_to_double(value) * 8.0);
}

void pointerFrame(void*, wl_pointer*) {}
void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

// The seat is bound at version 5 at most: high-resolution wheel steps (version 8) never come.
const wl_pointer_listener pointerListener = {pointerEnter,     pointerLeave,        pointerMotion,
                                             pointerButton,    pointerAxis,         pointerFrame,
                                             pointerAxisSource, pointerAxisStop,    pointerAxisDiscrete,
                                             nullptr};

void seatCapabilities(void*, wl_seat* seat, uint32_t capabilities)
{
    const bool hasKeyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasKeyboard && !keyboard) {
        keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboardListener, nullptr);
    } else if (!hasKeyboard && keyboard) {
        wl_keyboard_destroy(keyboard);
        keyboard = nullptr;
    }
    if (hasPointer && !pointer) {
        pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(pointer, &pointerListener, nullptr);
    } else if (!hasPointer && pointer) {
        wl_pointer_destroy(pointer);
        pointer = nullptr;
    }
    // A keyboard that just appeared may be typed on at once: the compositor sends its keys only
    // to the keyboard objects there are, so the request goes out now, not with the next frame.
    if (link.display)
        wl_display_flush(link.display);
}

void seatName(void*, wl_seat*, const char*) {}

const wl_seat_listener seatListener = {seatCapabilities, seatName};

} // namespace

void seatAnnounced(wl_seat* seat)
{
    wl_seat_add_listener(seat, &seatListener, nullptr);
}

void seatGone()
{
    if (keyboard)
        wl_keyboard_destroy(keyboard);
    if (pointer)
        wl_pointer_destroy(pointer);
    if (link.seat)
        wl_seat_destroy(link.seat);
    keyboard = nullptr;
    pointer = nullptr;
    link.seat = nullptr;
    keyboardWindow = 0;
}

void translateMessage(const WindowMessage& message)
{
    if ((message.message != MessageKeyDown && message.message != MessageSysKeyDown) || !lastKeyCode ||
        message.window != lastKeyWindow)
        return;
    const char c = textOf(lastKeyCode);
    lastKeyCode = 0;
    if (!c || controlDown)
        return;
    messageQueue.post(message.window, message.message == MessageSysKeyDown ? MessageSysChar : MessageChar,
                      uint8_t(c), 0);
}

void showCursor(bool visible)
{
    cursorVisible = visible;
    applyCursor();
}

// ---- Input of the engine's own windows ----

bool openInputConnection()
{
    return openDisplay();
}

void closeInputConnection()
{
    std::memset(keyStates, 0, sizeof(keyStates));
    std::memset(keyLatched, 0, sizeof(keyLatched));
    mouse = MouseCounts{};
}

bool readKeyboard(uint8_t states[256])
{
    if (!link.display) {
        std::memset(states, 0, 256);
        return false;
    }
    readEvents(0);
    for (int i = 0; i < 256; ++i)
        states[i] = keyStates[i] | keyLatched[i];
    std::memset(keyLatched, 0, sizeof(keyLatched));
    return true;
}

bool openMouse(bool& rawEvents)
{
    // Motion and the wheel arrive as events (over the engine's own windows only), none of
    // which is lost as X11's fallback of pointer positions loses the wheel.
    rawEvents = true;
    return link.display != nullptr;
}

bool readMouse(MouseCounts& counts)
{
    if (!link.display) {
        counts = MouseCounts{};
        return false;
    }
    readEvents(0);
    counts = mouse;
    for (int i = 0; i < 8; ++i)
        counts.buttons[i] = mouse.buttons[i] | buttonLatched[i];
    std::memset(buttonLatched, 0, sizeof(buttonLatched));
    mouse.x = mouse.y = mouse.wheel = 0;
    return true;
}

} // namespace platform::wayland
