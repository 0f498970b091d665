#pragma once
// The fake display's state and the helpers its parts share: the script (Fake.cpp), the display
// and its windows (FakeDisplay.cpp), the context and the input (FakeContext.cpp). Never included
// outside this folder.

#include <cstddef>
#include <cstdint>

#include "platform/MessageQueue.h"
#include "platform/WindowClasses.h"
#include "platform/fake/Fake.h"

namespace platform::fake {

constexpr WindowHandle desktopHandle = 1;
constexpr int modeCapacity = 32;
constexpr int missingCapacity = 8;

struct State {
    bool fail[StepCount];
    Capabilities capabilities;
    int32_t absentCalls;
    bool open;
    int32_t desktopWidth, desktopHeight;
    DisplayMode modes[modeCapacity];
    bool refused[modeCapacity];
    int32_t modeCount;
    bool switched;
    DisplayMode current;
    int32_t switches;
    uint16_t gamma[3][256];
    int32_t gammaWrites;
    bool screenSaverHeld;

    WindowClasses classes;
    WindowState window;
    WindowHandle handle;
    WindowProcedure procedure;
    WindowHandle nextHandle;
    int32_t liveWindows;
    bool deviceContext, pixelFormat, context, current_;
    bool cursorVisible;
    bool unseen;

    char vendor[256], renderer[256], version[256], extensions[4096], contextExtensions[4096];
    bool haveContextExtensions;
    char missing[missingCapacity][64];
    int32_t missingCount;
    int32_t swapInterval, swapCount;

    MessageQueue queue;
    char keyText[16];
    bool keyTextPending, keySystem;

    int64_t wallpaperHolder;
    bool holderEndsInTime, wallpaperClaimed, wallpaperReplaced;
    char wallpaperRefusal[256];

    bool inputOpen, rawMouse;
    uint8_t keys[256], keysPressed[256];
    int32_t mouseX, mouseY, mouseWheel;
    uint8_t buttons[8], buttonsPressed[8];

    char holds[1024]; // see fake::holdTrace
};
// The one display the fake holds.
extern State s;

// A hold taken ("name+") or given back ("name-"), for holdTrace.
void noteTaken(const char* name, bool taken);
// The same, only when it changes.
void noteHold(bool& held, bool now, const char* name);
void copyText(char* to, size_t size, const char* from);
bool failing(Step step);
// A call of a function whose capability the script took away: counted, and true.
bool absent(bool capability);
// The fake's one window, made and not yet destroyed.
bool isWindow(WindowHandle w);

} // namespace platform::fake
