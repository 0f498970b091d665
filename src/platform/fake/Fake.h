#pragma once
// Script and inspect the fake display layer (library pal_platform_fake): it implements every
// function of Platform.h without a server, so tests reach states a real display cannot show:
// a chosen list of display modes, a step that fails, key states and mouse counts.

#include <cstdint>

#include "platform/Platform.h"

namespace platform::fake {

// Steps that can be made to fail, one flag each.
enum Step : int32_t {
    OpenDisplay, RegisterClass, CreateWindow, DeviceContext, ChoosePixelFormat, SetPixelFormat,
    CreateContext, MakeCurrent, SetDisplayMode, ReadGamma, WriteGamma, SwapControl,
    InputConnection, Keyboard, MouseFormat, MouseBackground, ReadKeyboard, ReadMouse, StepCount
};

// Back to the starting script: a 1280 x 1024 desktop listing 640x480@60, 800x600@60, 800x600@75,
// 1024x768@60 and 1280x1024@60 at 32 bits; an identity gamma ramp; a driver with all five
// optional extensions (swap control through the context layer); XInput 2; every capability;
// nothing failing.
// Drops every window, class, context and queued message. A program starts from this script.
void reset();

void failAt(Step step, bool fail = true);
// What capabilities answers. A function of a capability taken away does nothing, answers false
// or 0 and is counted (absentCalls): the engine is not to call it.
void setCapabilities(const Capabilities& capabilities);
int32_t absentCalls();
void setDesktopSize(int32_t width, int32_t height);
// The modes the display lists, in order (ids are assigned as 1 + index). At most 32.
void setDisplayModes(const DisplayMode* modes, int32_t count);
// The mode of that index is listed but fails the switch test.
void refuseModeTest(int32_t index);

void setGLStrings(const char* vendor, const char* renderer, const char* version, const char* extensions);
// The context layer's extension string; nullptr: the layer gives none.
void setContextExtensions(const char* text);
// procAddress of this name answers nullptr (up to 8 names until reset).
void removeProc(const char* name);

// A key or button pressed since the last read reads as down once even when it is up again, as
// the X layer latches presses: setKey(code, true) then setKey(code, false) is a quick tap.
void setKey(uint8_t scanCode, bool down);
void addMouseMotion(int32_t x, int32_t y, int32_t wheel);
void setMouseButton(int32_t index, bool down);
void setRawMouse(bool available);
// Everything of the window is covered or the screen is blanked: windowSeen answers false.
void setWindowUnseen(bool unseen);
// The desktop's monitors (at most 8; none by default: the server tells none). Like a new
// desktop size, it makes displayLayoutChanged answer true once.
void setMonitors(const MonitorRect* monitors, int32_t count);
// What refreshRate answers (60 by default; 0: unknown).
void setRefreshRate(int32_t hertz);
// Called at every waitForMessage with its timeout, before it sleeps: a test changes the world
// there while the frame loop waits (covers the window, posts a message). nullptr: none.
using WaitHook = void (*)(int32_t timeoutMs);
void setWaitHook(WaitHook hook);

// Another wallpaper holds the display (pid; 0: none). A claim with replace takes its place at
// once, as if it ended within the wait; endsInTime false makes it wait in vain.
void setWallpaperHolder(int64_t pid, bool endsInTime = true);
// Another wallpaper takes this one's place: wallpaperReplaced answers true from now on.
void replaceWallpaper();
// The display can hold no wallpaper (a compositor without the background layer): wallpaperRefusal
// answers why. nullptr or "": it can again.
void refuseWallpaper(const char* why);

// A key press arriving at the engine window: the key message now, the text's characters
// when it is translated. system: an Alt or F10 press.
void pressKey(uint32_t virtualKey, const char* text, bool system);

// ---- What the layer was asked to do ----

struct WindowState {
    bool exists;
    WindowKind kind;
    WindowHandle parent;
    int32_t x, y, width, height;
    bool toolWindow, topmost, visible, focused, minimized;
    int32_t colorBits;
    char title[256];
};
// The most recently made window that still exists (exists false when none does).
WindowState window();
WindowHandle windowHandle();
int32_t liveWindows();
bool classRegistered(const char* className);
bool displayOpen();
bool deviceContextOpen();
bool pixelFormatSet();
bool contextExists();
bool contextCurrent();
bool cursorVisible();
bool screenSaverHeld();

// The mode switched to; nullptr while the display runs its own mode.
const DisplayMode* switchedMode();
int32_t modeSwitches();
// The ramp the display shows now (channel 0 red, 1 green, 2 blue) and how often one was set.
const uint16_t* gammaRamp(int32_t channel);
int32_t gammaWrites();

bool wallpaperClaimed();

int32_t swapInterval();
int32_t swapCount();
// Messages posted and not yet taken; waits made and milliseconds asked for in all.
int32_t queuedMessages();
int32_t waitCount();
int64_t waitedMs();
bool inputOpen();
// What the layer was made to hold and give back since reset, in order, one word each: "display",
// "class", "mode", "window", "dc", "format", "context", "current", "input", with "+" when taken
// and "-" when given back, e.g. "display+ class+ window+ ... window- class- display-".
const char* holdTrace();

} // namespace platform::fake
