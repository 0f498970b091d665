// Background keyboard and mouse on a connection of their own. The server's key map holds every
// key whatever window has the focus; XInput 2 raw events on the root window give the motion of
// every pointing device before the pointer is moved or clipped, and every key press and release.
// With raw key events the key map is asked once, when the keyboard opens, and kept up to date from
// the events after that: reading the keyboard then costs no round trip to the server each frame.
// A key or button pressed and released between two reads still reads as down once, so that a quick
// tap is never lost. Motion that makes no raw events (absolute XTest motion, as remote desktops
// inject it, and pointer warps) is seen in the pointer's position, asked one read ahead.

#include "platform/Platform.h"
#include "platform/x11/X11Internal.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <xcb/xproto.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

namespace {

using x11::errorCount;
using x11::syncedWithoutError;

Display* inputDisplay = nullptr;
uint8_t scanCodeOf[256]; // by X keycode; 0 = a key of no interest

bool rawEvents = false; // raw motion and buttons selected
bool rawKeys = false;   // raw key presses and releases selected, keyDown kept from them
int xinputOpcode = 0;
uint8_t keyDown[32];    // by X keycode, as the server's key map
uint8_t keyPressed[32]; // by X keycode: pressed since the last read, whether still down or not

// Axes 0 and 1 of a device that reports positions are turned into counts by differences.
struct DeviceAxes {
    int device;
    bool absolute[2];
    bool haveLast[2];
    double last[2];
};
constexpr int deviceCapacity = 64;
DeviceAxes devices[deviceCapacity];
int deviceCount = 0;

double motionX = 0, motionY = 0; // fractions of a count carried to the next read
int32_t wheel = 0;
uint8_t buttons[8];
uint8_t buttonPressed[8]; // pressed since the last read

int pointerX = 0, pointerY = 0;
bool havePointer = false;

// The pointer position is asked for at each read and its answer taken at the next one, so no read
// waits for the server. Raw motion made before the server answered explains the position's change
// itself; only a change without raw motion counts, so no motion is counted twice.
xcb_query_pointer_cookie_t pointerQuery;
bool pointerQueryPending = false;
bool rawMotionBeforeQuery = false; // raw motion the server made before it answered the pending query
bool rawMotionAfterQuery = false;  // raw motion made after it: it belongs to the next query

// Positional XKB key names and the keyboard scan codes of the same keys.
struct KeyPosition {
    const char* name;
    uint8_t scanCode;
};
const KeyPosition keyPositions[] = {
    {"ESC", 1}, {"AE01", 2}, {"AE02", 3}, {"AE03", 4}, {"AE04", 5}, {"AE05", 6}, {"AE06", 7}, {"AE07", 8},
    {"AE08", 9}, {"AE09", 10}, {"AE10", 11}, {"AE11", 12}, {"AE12", 13}, {"BKSP", 14}, {"TAB", 15},
    {"AD01", 16}, {"AD02", 17}, {"AD03", 18}, {"AD04", 19}, {"AD05", 20}, {"AD06", 21}, {"AD07", 22},
    {"AD08", 23}, {"AD09", 24}, {"AD10", 25}, {"AD11", 26}, {"AD12", 27}, {"RTRN", 28}, {"LCTL", 29},
    {"AC01", 30}, {"AC02", 31}, {"AC03", 32}, {"AC04", 33}, {"AC05", 34}, {"AC06", 35}, {"AC07", 36},
    {"AC08", 37}, {"AC09", 38}, {"AC10", 39}, {"AC11", 40}, {"TLDE", 41}, {"LFSH", 42}, {"BKSL", 43},
    {"AB01", 44}, {"AB02", 45}, {"AB03", 46}, {"AB04", 47}, {"AB05", 48}, {"AB06", 49}, {"AB07", 50},
    {"AB08", 51}, {"AB09", 52}, {"AB10", 53}, {"RTSH", 54}, {"KPMU", 55}, {"LALT", 56}, {"SPCE", 57},
    {"CAPS", 58}, {"FK01", 59}, {"FK02", 60}, {"FK03", 61}, {"FK04", 62}, {"FK05", 63}, {"FK06", 64},
    {"FK07", 65}, {"FK08", 66}, {"FK09", 67}, {"FK10", 68}, {"NMLK", 69}, {"SCLK", 70}, {"KP7", 71},
    {"KP8", 72}, {"KP9", 73}, {"KPSU", 74}, {"KP4", 75}, {"KP5", 76}, {"KP6", 77}, {"KPAD", 78},
    {"KP1", 79}, {"KP2", 80}, {"KP3", 81}, {"KP0", 82}, {"KPDL", 83}, {"LSGT", 86}, {"FK11", 87},
    {"FK12", 88}, {"KPEN", 156}, {"RCTL", 157}, {"KPDV", 181}, {"PRSC", 183}, {"RALT", 184},
    {"PAUS", 197}, {"HOME", 199}, {"UP", 200}, {"PGUP", 201}, {"LEFT", 203}, {"RGHT", 205}, {"END", 207},
    {"DOWN", 208}, {"PGDN", 209}, {"INS", 210}, {"DELE", 211}, {"LWIN", 219}, {"RWIN", 220},
    {"COMP", 221}, {"LMTA", 219}, {"RMTA", 220}, {"MENU", 221},
};

uint8_t scanCodeOfName(const char* name4)
{
    char name[5] = {0};
    std::memcpy(name, name4, 4);
    for (const KeyPosition& k : keyPositions)
        if (std::strcmp(k.name, name) == 0)
            return k.scanCode;
    return 0;
}

// Without the keyboard extension: the usual server keycodes are the scan codes of the main
// block offset by 8.
void evdevFallback()
{
    for (int code = 9; code <= 96; ++code)
        scanCodeOf[code] = static_cast<uint8_t>(code - 8);
}

DeviceAxes* axesOf(int device)
{
    for (int i = 0; i < deviceCount; ++i)
        if (devices[i].device == device)
            return &devices[i];
    return nullptr;
}

void learnDevices()
{
    deviceCount = 0;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(inputDisplay, XIAllDevices, &count);
    if (!info)
        return;
    for (int i = 0; i < count && deviceCount < deviceCapacity; ++i) {
        DeviceAxes axes{info[i].deviceid, {false, false}, {false, false}, {0, 0}};
        for (int c = 0; c < info[i].num_classes; ++c) {
            if (info[i].classes[c]->type != XIValuatorClass)
                continue;
            auto* v = reinterpret_cast<XIValuatorClassInfo*>(info[i].classes[c]);
            if (v->number == 0 || v->number == 1)
                axes.absolute[v->number] = v->mode == XIModeAbsolute;
        }
        devices[deviceCount++] = axes;
    }
    XIFreeDeviceInfo(info);
}

// Mouse button numbers in the order of the key name table: left, right, middle, then the side
// buttons (X numbers 4 to 7 are the wheels).
int buttonIndex(int xButton)
{
    switch (xButton) {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    default: return xButton >= 8 && xButton <= 12 ? xButton - 5 : -1;
    }
}

// XInput at 2.1 or later: raw events reach the root window whatever grab is active.
bool haveRawInput(int& minorVersion)
{
    int eventBase, errorBase;
    if (!XQueryExtension(inputDisplay, "XInputExtension", &xinputOpcode, &eventBase, &errorBase))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(inputDisplay, &major, &minor) != Success || major < 2)
        return false;
    minorVersion = major > 2 ? 2 : minor;
    return true;
}

// One selection on the root window for both devices: a new selection replaces the former one.
bool selectRawEvents()
{
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    if (rawEvents) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    if (rawKeys) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
    unsigned long mark = errorCount();
    XISelectEvents(inputDisplay, DefaultRootWindow(inputDisplay), &mask, 1);
    return syncedWithoutError(inputDisplay, mark);
}

void takeRawEvent(XGenericEventCookie& cookie)
{
    auto* raw = static_cast<XIRawEvent*>(cookie.data);
    switch (cookie.evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const int code = raw->detail;
        if (code < 0 || code > 255)
            break;
        const uint8_t bit = uint8_t(1u << (code % 8));
        if (cookie.evtype == XI_RawKeyPress) {
            keyDown[code / 8] |= bit;
            keyPressed[code / 8] |= bit;
        } else
            keyDown[code / 8] &= uint8_t(~bit);
        break;
    }
    case XI_RawMotion: {
        DeviceAxes* axes = axesOf(raw->sourceid);
        if (!axes) { // a device plugged in since: learn it
            learnDevices();
            axes = axesOf(raw->sourceid);
        }
        const double* value = raw->raw_values;
        for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
            if (!XIMaskIsSet(raw->valuators.mask, axis))
                continue;
            double delta = *value++;
            if (axes && axes->absolute[axis]) {
                const double position = delta;
                delta = axes->haveLast[axis] ? position - axes->last[axis] : 0;
                axes->last[axis] = position;
                axes->haveLast[axis] = true;
            }
            (axis == 0 ? motionX : motionY) += delta;
        }
        // The event carries the number of the last request the server had handled when it made it.
        if (pointerQueryPending && int32_t(uint32_t(raw->serial) - pointerQuery.sequence) < 0)
            rawMotionBeforeQuery = true;
        else
            rawMotionAfterQuery = true;
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const bool down = cookie.evtype == XI_RawButtonPress;
        if (raw->detail == 4 || raw->detail == 5) {
            if (down)
                wheel += raw->detail == 4 ? 120 : -120;
            break;
        }
        const int i = buttonIndex(raw->detail);
        if (i >= 0) {
            buttons[i] = down ? 0x80 : 0;
            if (down)
                buttonPressed[i] = 0x80;
        }
        break;
    }
    default:
        break;
    }
}

// Everything the server has sent so far; no round trip when nothing is waiting.
void takeEvents()
{
    while (XPending(inputDisplay)) {
        XEvent ev;
        XNextEvent(inputDisplay, &ev);
        XGenericEventCookie& cookie = ev.xcookie;
        if (cookie.type == GenericEvent && cookie.extension == xinputOpcode && XGetEventData(inputDisplay, &cookie)) {
            takeRawEvent(cookie);
            XFreeEventData(inputDisplay, &cookie);
        }
    }
}

void keyStatesFrom(const uint8_t keys[32], uint8_t states[256])
{
    for (int code = 0; code < 256; ++code)
        if ((keys[code / 8] >> (code % 8)) & 1)
            if (scanCodeOf[code])
                states[scanCodeOf[code]] = 0x80;
}

// The change of the pointer's position since the previous answer, added to the motion when no raw
// motion explains it; then the next question.
void followPointer()
{
    xcb_connection_t* connection = XGetXCBConnection(inputDisplay);
    if (pointerQueryPending) {
        pointerQueryPending = false;
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, pointerQuery, nullptr);
        // Every event the server made before its answer now waits in the queue.
        takeEvents();
        if (reply && reply->same_screen) {
            if (havePointer && !rawMotionBeforeQuery) {
                motionX += reply->root_x - pointerX;
                motionY += reply->root_y - pointerY;
            }
            pointerX = reply->root_x;
            pointerY = reply->root_y;
            havePointer = true;
        }
        std::free(reply);
    }
    rawMotionBeforeQuery = rawMotionAfterQuery;
    rawMotionAfterQuery = false;
    pointerQuery = xcb_query_pointer(connection, static_cast<xcb_window_t>(DefaultRootWindow(inputDisplay)));
    pointerQueryPending = true;
    xcb_flush(connection);
}

// Selects the raw key events first and then asks for the key map once: the events of changes
// made before the answer are queued ahead of it and agree with it, those made after follow it.
// Without raw input (or when the selection fails) every read asks the server.
void followKeys()
{
    rawKeys = false;
    int minor = 0;
    if (!haveRawInput(minor) || minor < 1)
        return;
    rawKeys = true;
    if (!selectRawEvents()) {
        rawKeys = false;
        selectRawEvents();
        return;
    }
    char keys[32];
    unsigned long mark = errorCount();
    XQueryKeymap(inputDisplay, keys);
    if (errorCount() != mark) {
        rawKeys = false;
        selectRawEvents();
        return;
    }
    std::memcpy(keyDown, keys, sizeof(keyDown));
}

} // namespace

bool openInputConnection()
{
    if (inputDisplay)
        return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    inputDisplay = XOpenDisplay(nullptr);
    if (!inputDisplay)
        return false;
    x11::installErrorTrap();
    std::memset(scanCodeOf, 0, sizeof(scanCodeOf));
    std::memset(buttons, 0, sizeof(buttons));
    std::memset(buttonPressed, 0, sizeof(buttonPressed));
    std::memset(keyDown, 0, sizeof(keyDown));
    std::memset(keyPressed, 0, sizeof(keyPressed));
    rawEvents = false;
    rawKeys = false;
    deviceCount = 0;
    motionX = motionY = 0;
    wheel = 0;
    havePointer = false;
    pointerQueryPending = rawMotionBeforeQuery = rawMotionAfterQuery = false;
    return true;
}

void closeInputConnection()
{
    if (!inputDisplay)
        return;
    XCloseDisplay(inputDisplay); // an unanswered pointer query goes with the connection
    inputDisplay = nullptr;
    rawEvents = false;
    rawKeys = false;
    pointerQueryPending = false;
}

bool openKeyboard()
{
    if (!inputDisplay)
        return false;
    std::memset(scanCodeOf, 0, sizeof(scanCodeOf));
    int opcode, eventBase, errorBase, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(inputDisplay, &opcode, &eventBase, &errorBase, &major, &minor)) {
        evdevFallback();
        followKeys();
        return true;
    }
    XkbDescPtr keyboard = XkbGetMap(inputDisplay, 0, XkbUseCoreKbd);
    if (!keyboard)
        return false;
    if (XkbGetNames(inputDisplay, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard) != Success || !keyboard->names ||
        !keyboard->names->keys) {
        XkbFreeKeyboard(keyboard, 0, True);
        evdevFallback();
        followKeys();
        return true;
    }
    // Keys by the position they have on the keyboard, whatever the layout prints on them.
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256; ++code)
        scanCodeOf[code] = scanCodeOfName(keyboard->names->keys[code].name);
    for (int i = 0; i < keyboard->names->num_key_aliases; ++i) {
        const XkbKeyAliasRec& alias = keyboard->names->key_aliases[i];
        const uint8_t scan = scanCodeOfName(alias.alias);
        if (scan == 0)
            continue;
        for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && code < 256; ++code)
            if (scanCodeOf[code] == 0 && std::strncmp(keyboard->names->keys[code].name, alias.real, 4) == 0)
                scanCodeOf[code] = scan;
    }
    XkbFreeKeyboard(keyboard, 0, True);
    followKeys();
    return true;
}

bool readKeyboard(uint8_t states[256])
{
    std::memset(states, 0, 256);
    if (!inputDisplay)
        return false;
    if (rawKeys) {
        takeEvents();
        keyStatesFrom(keyDown, states);
        keyStatesFrom(keyPressed, states);
        std::memset(keyPressed, 0, sizeof(keyPressed));
        return true;
    }
    char keys[32];
    unsigned long mark = errorCount();
    XQueryKeymap(inputDisplay, keys);
    if (errorCount() != mark)
        return false;
    keyStatesFrom(reinterpret_cast<const uint8_t*>(keys), states);
    return true;
}

bool openMouse(bool& raw)
{
    raw = false;
    if (!inputDisplay)
        return false;
    int minor = 0;
    raw = haveRawInput(minor);
    rawEvents = raw;
    return true;
}

bool setMouseFormat()
{
    if (!inputDisplay)
        return false;
    if (rawEvents)
        learnDevices();
    havePointer = false;
    return true;
}

bool setMouseBackground()
{
    if (!inputDisplay)
        return false;
    if (!rawEvents)
        return true; // the pointer position is read on demand and needs nothing selected
    return selectRawEvents();
}

bool readMouse(MouseCounts& counts)
{
    counts = MouseCounts{};
    if (!inputDisplay)
        return false;
    if (rawEvents) {
        takeEvents();
        followPointer();
        const double wholeX = std::trunc(motionX), wholeY = std::trunc(motionY);
        counts.x = static_cast<int32_t>(wholeX);
        counts.y = static_cast<int32_t>(wholeY);
        motionX -= wholeX;
        motionY -= wholeY;
        counts.wheel = wheel;
        wheel = 0;
        for (int i = 0; i < 8; ++i)
            counts.buttons[i] = buttons[i] | buttonPressed[i];
        std::memset(buttonPressed, 0, sizeof(buttonPressed));
        return true;
    }
    Window rootReturn, child;
    int x, y, wx, wy;
    unsigned int mask;
    unsigned long mark = errorCount();
    Bool onScreen = XQueryPointer(inputDisplay, DefaultRootWindow(inputDisplay), &rootReturn, &child, &x, &y, &wx,
                                  &wy, &mask);
    if (errorCount() != mark)
        return false;
    if (onScreen) {
        if (havePointer) {
            counts.x = x - pointerX;
            counts.y = y - pointerY;
        }
        pointerX = x;
        pointerY = y;
        havePointer = true;
    }
    counts.buttons[0] = (mask & Button1Mask) ? 0x80 : 0;
    counts.buttons[1] = (mask & Button3Mask) ? 0x80 : 0;
    counts.buttons[2] = (mask & Button2Mask) ? 0x80 : 0;
    return true;
}

} // namespace platform::x11
