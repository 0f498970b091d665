// The fake display layer's display and windows: the functions of Platform.h up to the OpenGL
// context, over the scripted display.

#include "platform/fake/FakeState.h"

#include <cstring>

namespace platform {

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
