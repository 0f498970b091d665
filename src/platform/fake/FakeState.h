// The fake display layer: the functions of Platform.h over a scripted display, for tests.

#include "platform/fake/Fake.h"

#include "platform/MessageQueue.h"
#include "platform/WindowClasses.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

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

namespace platform::fake {

State s;

void noteTaken(const char* name, bool taken)
{
    const size_t used = std::strlen(s.holds);
    std::snprintf(s.holds + used, sizeof(s.holds) - used, "%s%s%c", used ? " " : "", name, taken ? '+' : '-');
}

void noteHold(bool& held, bool now, const char* name)
{
    if (held == now)
        return;
    held = now;
    noteTaken(name, now);
}

void copyText(char* to, size_t size, const char* from)
{
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = '\0';
}

bool failing(Step step)
{
    return s.fail[step];
}

bool absent(bool capability)
{
    if (!capability)
        ++s.absentCalls;
    return !capability;
}

bool isWindow(WindowHandle w)
{
    return s.window.exists && w == s.handle && w != 0;
}

// The monitors and the frame loop's waits live in FakeFrames.cpp.
void resetMonitorsAndWaits();
void noteLayoutChange();

void reset()
{
    s = State{};
    s.desktopWidth = 1280;
    s.desktopHeight = 1024;
    const DisplayMode defaults[] = {{640, 480, 32, 60, 0}, {800, 600, 32, 60, 0}, {800, 600, 32, 75, 0},
                                    {1024, 768, 32, 60, 0}, {1280, 1024, 32, 60, 0}};
    setDisplayModes(defaults, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            s.gamma[c][i] = static_cast<uint16_t>(i * 257);
    s.cursorVisible = true;
    s.nextHandle = 100;
    setGLStrings("Fake Vendor", "Fake Renderer", "1.1 Fake",
                 "GL_ARB_multitexture GL_ARB_texture_border_clamp GL_EXT_texture_filter_anisotropic "
                 "GL_SGIS_generate_mipmap ");
    setContextExtensions("GLX_EXT_swap_control ");
    s.rawMouse = true;
    s.capabilities = Capabilities{.displayModes = true,
                                  .gammaRamp = true,
                                  .screenSaverHold = true,
                                  .foreignWindows = true,
                                  .windowStacking = true,
                                  .pictureKeeping = true,
                                  .swapInterval = true,
                                  .backgroundInput = true};
    resetMonitorsAndWaits();
}

void setWindowUnseen(bool unseen)
{
    s.unseen = unseen;
}

void failAt(Step step, bool fail)
{
    if (step >= 0 && step < StepCount)
        s.fail[step] = fail;
}

void setCapabilities(const Capabilities& capabilities)
{
    s.capabilities = capabilities;
}

int32_t absentCalls() { return s.absentCalls; }

void setDesktopSize(int32_t width, int32_t height)
{
    s.desktopWidth = width;
    s.desktopHeight = height;
    noteLayoutChange();
}

int32_t queuedMessages() { return s.queue.count(); }

void setDisplayModes(const DisplayMode* modes, int32_t count)
{
    s.modeCount = count < modeCapacity ? count : modeCapacity;
    for (int32_t i = 0; i < s.modeCount; ++i) {
        s.modes[i] = modes[i];
        s.modes[i].id = static_cast<uint64_t>(i + 1);
        s.refused[i] = false;
    }
}

void refuseModeTest(int32_t index)
{
    if (index >= 0 && index < s.modeCount)
        s.refused[index] = true;
}

void setGLStrings(const char* vendor, const char* renderer, const char* version, const char* extensions)
{
    copyText(s.vendor, sizeof(s.vendor), vendor);
    copyText(s.renderer, sizeof(s.renderer), renderer);
    copyText(s.version, sizeof(s.version), version);
    copyText(s.extensions, sizeof(s.extensions), extensions);
}

void setContextExtensions(const char* text)
{
    s.haveContextExtensions = text != nullptr;
    copyText(s.contextExtensions, sizeof(s.contextExtensions), text);
}

void removeProc(const char* name)
{
    if (s.missingCount < missingCapacity)
        copyText(s.missing[s.missingCount++], sizeof(s.missing[0]), name);
}

void setKey(uint8_t scanCode, bool down)
{
    s.keys[scanCode] = down ? 0x80 : 0;
    if (down)
        s.keysPressed[scanCode] = 0x80;
}

void addMouseMotion(int32_t x, int32_t y, int32_t wheel)
{
    s.mouseX += x;
    s.mouseY += y;
    s.mouseWheel += wheel;
}

void setMouseButton(int32_t index, bool down)
{
    if (index < 0 || index >= 8)
        return;
    s.buttons[index] = down ? 0x80 : 0;
    if (down)
        s.buttonsPressed[index] = 0x80;
}

void setRawMouse(bool available)
{
    s.rawMouse = available;
}

void setWallpaperHolder(int64_t pid, bool endsInTime)
{
    s.wallpaperHolder = pid;
    s.holderEndsInTime = endsInTime;
}

void replaceWallpaper()
{
    if (s.wallpaperClaimed)
        s.wallpaperReplaced = true;
}

bool wallpaperClaimed() { return s.wallpaperClaimed; }

void refuseWallpaper(const char* why)
{
    copyText(s.wallpaperRefusal, sizeof(s.wallpaperRefusal), why ? why : "");
}

void pressKey(uint32_t virtualKey, const char* text, bool system)
{
    postMessage(s.handle, system ? MessageSysKeyDown : MessageKeyDown, virtualKey, 1);
    copyText(s.keyText, sizeof(s.keyText), text);
    s.keyTextPending = true;
    s.keySystem = system;
}

WindowState window() { return s.window; }
WindowHandle windowHandle() { return s.window.exists ? s.handle : 0; }
int32_t liveWindows() { return s.liveWindows; }
bool classRegistered(const char* className) { return s.classes.find(className) != nullptr; }
bool displayOpen() { return s.open; }
bool deviceContextOpen() { return s.deviceContext; }
bool pixelFormatSet() { return s.pixelFormat; }
bool contextExists() { return s.context; }
bool contextCurrent() { return s.current_; }
bool cursorVisible() { return s.cursorVisible; }
bool screenSaverHeld() { return s.screenSaverHeld; }
const DisplayMode* switchedMode() { return s.switched ? &s.current : nullptr; }
int32_t modeSwitches() { return s.switches; }
const uint16_t* gammaRamp(int32_t channel) { return s.gamma[channel < 0 ? 0 : channel > 2 ? 2 : channel]; }
int32_t gammaWrites() { return s.gammaWrites; }
int32_t swapInterval() { return s.swapInterval; }
int32_t swapCount() { return s.swapCount; }
bool inputOpen() { return s.inputOpen; }
const char* holdTrace() { return s.holds; }

} // namespace platform::fake

namespace platform {

namespace {
// A test that never calls reset starts from the same script.
struct StartingScript {
    StartingScript() { fake::reset(); }
} startingScript;
} // namespace

using fake::absent;
using fake::copyText;
using fake::desktopHandle;
using fake::failing;
using fake::isWindow;
using fake::noteHold;
using fake::noteTaken;
using fake::s;

// ---- Display server ---------------------------------------------------------------------------

DisplayServer chooseDisplayServer(bool)
{
    return ServerX11;
}

const char* displayServerLine()
{
    return "Display server: the test's fake";
}

const char* wallpaperRefusal()
{
    return s.wallpaperRefusal[0] ? s.wallpaperRefusal : nullptr;
}

const Capabilities& capabilities()
{
    return s.capabilities;
}

// ---- Connection -------------------------------------------------------------------------------

bool openDisplay()
{
    if (failing(fake::OpenDisplay))
        return false;
    noteHold(s.open, true, "display");
    return true;
}

void closeDisplay()
{
    s.screenSaverHeld = false;
    noteHold(s.switched, false, "mode");
    if (s.window.exists)
        destroyWindow(s.handle);
    noteHold(s.open, false, "display");
    s.queue.clear();
}

WindowHandle desktopWindow()
{
    return openDisplay() ? desktopHandle : 0;
}

bool windowSize(WindowHandle window, int32_t& width, int32_t& height)
{
    if (window == desktopHandle && s.open) {
        width = s.desktopWidth;
        height = s.desktopHeight;
        return true;
    }
    if (!isWindow(window))
        return false;
    width = s.window.width;
    height = s.window.height;
    return true;
}

void onConnectionLost(ConnectionLostHandler handler)
{
    (void)handler; // the fake's connection never breaks
}

// ---- One wallpaper per display ----------------------------------------------------------------

WallpaperClaim claimWallpaper(bool replace, int32_t waitMs, int64_t& holder)
{
    (void)waitMs;
    holder = s.wallpaperHolder;
    if (failing(fake::OpenDisplay))
        return ClaimNoDisplay;
    if (s.wallpaperHolder && !replace)
        return ClaimHeld;
    if (s.wallpaperHolder && !s.holderEndsInTime)
        return ClaimTimedOut;
    s.wallpaperHolder = 0;
    s.wallpaperClaimed = true;
    s.wallpaperReplaced = false;
    return ClaimMade;
}

bool wallpaperReplaced()
{
    return s.wallpaperReplaced;
}

void releaseWallpaper()
{
    s.wallpaperClaimed = false;
    s.wallpaperReplaced = false;
}

bool commandSocketPath(DisplayServer, char*, int32_t)
{
    return false; // the fake's wallpaper takes no commands
}

// ---- Display modes and gamma ------------------------------------------------------------------

bool displayMode(int32_t index, DisplayMode& mode)
{
    if (absent(s.capabilities.displayModes) || !s.open || index < 0 || index >= s.modeCount)
        return false;
    mode = s.modes[index];
    return true;
}

namespace {
bool modeListed(const DisplayMode& mode)
{
    const int64_t i = static_cast<int64_t>(mode.id) - 1;
    return s.open && i >= 0 && i < s.modeCount && !s.refused[i];
}
} // namespace

bool testDisplayMode(const DisplayMode& mode)
{
    return !absent(s.capabilities.displayModes) && modeListed(mode);
}

bool setDisplayMode(const DisplayMode& mode)
{
    if (absent(s.capabilities.displayModes) || !modeListed(mode) || failing(fake::SetDisplayMode))
        return false;
    noteHold(s.switched, true, "mode");
    s.current = mode;
    ++s.switches;
    return true;
}

void restoreDisplayMode()
{
    if (absent(s.capabilities.displayModes))
        return;
    noteHold(s.switched, false, "mode");
}

bool readGammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256])
{
    if (absent(s.capabilities.gammaRamp) || !s.open || failing(fake::ReadGamma))
        return false;
    std::memcpy(red, s.gamma[0], 512);
    std::memcpy(green, s.gamma[1], 512);
    std::memcpy(blue, s.gamma[2], 512);
    return true;
}

bool writeGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256])
{
    if (absent(s.capabilities.gammaRamp) || !s.open || failing(fake::WriteGamma))
        return false;
    std::memcpy(s.gamma[0], red, 512);
    std::memcpy(s.gamma[1], green, 512);
    std::memcpy(s.gamma[2], blue, 512);
    ++s.gammaWrites;
    return true;
}

void holdScreenSaver(bool on)
{
    if (absent(s.capabilities.screenSaverHold))
        return;
    s.screenSaverHeld = on && s.open;
}

// ---- Window messages --------------------------------------------------------------------------

bool peekMessage(WindowMessage& message)
{
    return s.queue.take(message);
}

void translateMessage(const WindowMessage& message)
{
    if ((message.message != MessageKeyDown && message.message != MessageSysKeyDown) || !s.keyTextPending)
        return;
    s.keyTextPending = false;
    for (const char* p = s.keyText; *p; ++p)
        postMessage(message.window, s.keySystem ? MessageSysChar : MessageChar, static_cast<uint8_t>(*p),
                    message.lParam);
}

int64_t dispatchMessage(const WindowMessage& message)
{
    if (!isWindow(message.window) || !s.procedure)
        return 0;
    return s.procedure(message.window, message.message, message.wParam, message.lParam);
}

int64_t defaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t wParam, int64_t /*lParam*/)
{
    if (!isWindow(window))
        return 0;
    const bool topLevel = s.window.kind != ChildWindow;
    if (message == MessageSysCommand && wParam == CommandClose)
        postMessage(window, MessageClose, 0, 0);
    else if (message == MessageSysCommand && wParam == CommandMinimize && topLevel)
        s.window.minimized = true;
    else if (message == MessageSetFocus && topLevel)
        s.window.focused = true;
    return 0;
}

void postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    s.queue.post(window, message, wParam, lParam);
}

// ---- Windows ----------------------------------------------------------------------------------

bool registerWindowClass(const char* className, WindowProcedure procedure)
{
    if (failing(fake::RegisterClass) || !className || !procedure || !openDisplay() ||
        !s.classes.add(className, procedure))
        return false;
    noteTaken("class", true);
    return true;
}

void unregisterWindowClass(const char* className)
{
    if (s.classes.remove(className))
        noteTaken("class", false);
}

// The fake server holds no other program's windows: nothing can be adopted, and -root names the
// desktop.
WindowHandle adoptWindow(WindowHandle, const char*)
{
    absent(s.capabilities.foreignWindows);
    return 0;
}

WindowHandle screensaverWindow()
{
    if (absent(s.capabilities.foreignWindows))
        return 0;
    return openDisplay() ? desktopHandle : 0;
}

WindowHandle createWindow(const WindowDescription& d)
{
    const WindowProcedure procedure = s.classes.find(d.className);
    if (failing(fake::CreateWindow) || !s.open || !procedure || s.window.exists)
        return 0;
    s.window = fake::WindowState{};
    noteHold(s.window.exists, true, "window");
    s.window.kind = d.kind;
    s.window.parent = d.parent ? d.parent : desktopHandle;
    s.window.x = d.x;
    s.window.y = d.y;
    s.window.width = d.width;
    s.window.height = d.height;
    s.window.toolWindow = d.toolWindow;
    s.window.colorBits = d.colorBits;
    copyText(s.window.title, sizeof(s.window.title), d.title);
    // Where the display does the showing, a window shows with its first picture.
    s.window.visible = !s.capabilities.windowStacking;
    s.handle = s.nextHandle++;
    s.procedure = procedure;
    ++s.liveWindows;
    return s.handle;
}

void destroyWindow(WindowHandle window)
{
    if (!isWindow(window))
        return;
    deleteRenderingContext(window);
    releaseDeviceContext(window);
    noteHold(s.window.exists, false, "window");
    --s.liveWindows;
}

void setWindowKind(WindowHandle window, WindowKind kind)
{
    if (!isWindow(window))
        return;
    s.window.kind = kind;
    s.window.toolWindow = false;
    s.window.visible = false;
}

void placeWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool topmost)
{
    if (!isWindow(window))
        return;
    s.window.x = x;
    s.window.y = y;
    s.window.width = width;
    s.window.height = height;
    if (topmost && s.capabilities.windowStacking && s.window.kind != ChildWindow)
        s.window.topmost = true;
}

void setTopmost(WindowHandle window)
{
    if (!absent(s.capabilities.windowStacking) && isWindow(window) && s.window.kind != ChildWindow)
        s.window.topmost = true;
}

void showWindow(WindowHandle window, bool focus)
{
    if (absent(s.capabilities.windowStacking) || !isWindow(window))
        return;
    s.window.visible = true;
    s.window.minimized = false;
    if (focus && s.window.kind != ChildWindow)
        s.window.focused = true;
}

void showCursor(bool visible)
{
    s.cursorVisible = visible;
}

bool takeWindowNotice(char* text, int32_t size, bool& problem)
{
    (void)text;
    (void)size;
    (void)problem;
    return false;
}

void keepPicture(WindowHandle, bool)
{
    // The fake's window keeps nothing to lose.
    absent(s.capabilities.pictureKeeping);
}

bool windowSeen(WindowHandle window)
{
    return isWindow(window) && s.window.visible && !s.unseen;
}

} // namespace platform

namespace platform {

using fake::absent;
using fake::failing;
using fake::isWindow;
using fake::noteHold;
using fake::s;

namespace {
void dummyEntry() {}
} // namespace

// ---- OpenGL context ---------------------------------------------------------------------------

bool openDeviceContext(WindowHandle window)
{
    if (!isWindow(window) || failing(fake::DeviceContext))
        return false;
    noteHold(s.deviceContext, true, "dc");
    return true;
}

void releaseDeviceContext(WindowHandle window)
{
    if (!isWindow(window))
        return;
    noteHold(s.pixelFormat, false, "format");
    noteHold(s.deviceContext, false, "dc");
}

int32_t choosePixelFormat(WindowHandle window, int32_t /*colorBits*/, int32_t /*depthBits*/, int32_t /*stencilBits*/)
{
    if (!isWindow(window) || !s.deviceContext || failing(fake::ChoosePixelFormat))
        return 0;
    return 1;
}

bool setPixelFormat(WindowHandle window, int32_t format)
{
    if (!isWindow(window) || format != 1 || failing(fake::SetPixelFormat))
        return false;
    noteHold(s.pixelFormat, true, "format");
    return true;
}

bool createRenderingContext(WindowHandle window)
{
    if (!isWindow(window) || !s.pixelFormat || failing(fake::CreateContext))
        return false;
    noteHold(s.context, true, "context");
    return true;
}

bool makeCurrent(WindowHandle window)
{
    if (!isWindow(window) || !s.context || failing(fake::MakeCurrent))
        return false;
    noteHold(s.current_, true, "current");
    return true;
}

void deleteRenderingContext(WindowHandle window)
{
    if (!isWindow(window))
        return;
    noteHold(s.current_, false, "current");
    noteHold(s.context, false, "context");
}

void swapBuffers(WindowHandle window)
{
    if (isWindow(window) && s.current_)
        ++s.swapCount;
}

const char* glString(GLStringName name)
{
    if (!s.current_)
        return "";
    switch (name) {
    case GLVendor: return s.vendor;
    case GLRenderer: return s.renderer;
    case GLVersion: return s.version;
    case GLExtensions: return s.extensions;
    }
    return "";
}

const char* contextExtensions()
{
    return s.haveContextExtensions ? s.contextExtensions : nullptr;
}

void* procAddress(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < s.missingCount; ++i)
        if (std::strcmp(s.missing[i], name) == 0)
            return nullptr;
    return reinterpret_cast<void*>(&dummyEntry);
}

bool loadSwapControl()
{
    return !absent(s.capabilities.swapInterval) && s.current_ && !failing(fake::SwapControl);
}

void setSwapInterval(int32_t interval)
{
    if (absent(s.capabilities.swapInterval))
        return;
    s.swapInterval = interval;
}

// ---- Background input -------------------------------------------------------------------------

bool openInputConnection()
{
    if (failing(fake::InputConnection))
        return false;
    noteHold(s.inputOpen, true, "input");
    return true;
}

void closeInputConnection()
{
    noteHold(s.inputOpen, false, "input");
}

bool openKeyboard()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::Keyboard);
}

bool readKeyboard(uint8_t states[256])
{
    std::memset(states, 0, 256);
    if (!s.inputOpen || failing(fake::ReadKeyboard))
        return false;
    for (int i = 0; i < 256; ++i)
        states[i] = s.keys[i] | s.keysPressed[i];
    std::memset(s.keysPressed, 0, sizeof(s.keysPressed));
    return true;
}

bool openMouse(bool& rawEvents)
{
    rawEvents = s.rawMouse;
    return s.inputOpen;
}

bool setMouseFormat()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::MouseFormat);
}

bool setMouseBackground()
{
    return !absent(s.capabilities.backgroundInput) && s.inputOpen && !failing(fake::MouseBackground);
}

bool readMouse(MouseCounts& counts)
{
    counts = MouseCounts{};
    if (!s.inputOpen || failing(fake::ReadMouse))
        return false;
    counts.x = s.mouseX;
    counts.y = s.mouseY;
    counts.wheel = s.mouseWheel;
    for (int i = 0; i < 8; ++i)
        counts.buttons[i] = s.buttons[i] | s.buttonsPressed[i];
    std::memset(s.buttonsPressed, 0, sizeof(s.buttonsPressed));
    s.mouseX = s.mouseY = s.mouseWheel = 0;
    return true;
}

} // namespace platform
