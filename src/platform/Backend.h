#pragma once
// The display backends behind the functions of Platform.h. Each backend (x11/, wayland/)
// defines them in a namespace of its own and hands out a table of them; the functions of
// namespace platform forward to the table chosen at start (Backends.cpp). The functions of a
// capability (Platform.h's Capabilities) are only defined by the backends that have it: the
// table says which it has and leaves the others' entries empty. A test that links the fake gets
// namespace platform's functions from the fake and none of this.

#include "platform/Platform.h"

// F(result, name, (parameters), (arguments)) for every function each backend provides.
#define PAL_BACKEND_FUNCTIONS(F)                                                                   \
    F(bool, openDisplay, (), ())                                                                   \
    F(void, closeDisplay, (), ())                                                                  \
    F(WindowHandle, desktopWindow, (), ())                                                         \
    F(bool, windowSize, (WindowHandle w, int32_t & width, int32_t & height), (w, width, height))    \
    F(void, onConnectionLost, (ConnectionLostHandler handler), (handler))                          \
    F(WallpaperClaim, claimWallpaper, (bool replace, int32_t waitMs, int64_t & holder),            \
      (replace, waitMs, holder))                                                                   \
    F(bool, wallpaperReplaced, (), ())                                                             \
    F(void, releaseWallpaper, (), ())                                                              \
    F(bool, peekMessage, (WindowMessage & message), (message))                                     \
    F(void, translateMessage, (const WindowMessage& message), (message))                           \
    F(int64_t, dispatchMessage, (const WindowMessage& message), (message))                         \
    F(int64_t, defaultWindowProcedure, (WindowHandle w, uint32_t m, uint64_t wp, int64_t lp),      \
      (w, m, wp, lp))                                                                              \
    F(void, postMessage, (WindowHandle w, uint32_t m, uint64_t wp, int64_t lp), (w, m, wp, lp))    \
    F(bool, waitForMessage, (int32_t timeoutMs), (timeoutMs))                                      \
    F(bool, registerWindowClass, (const char* name, WindowProcedure procedure), (name, procedure)) \
    F(void, unregisterWindowClass, (const char* name), (name))                                     \
    F(WindowHandle, createWindow, (const WindowDescription& description), (description))           \
    F(void, destroyWindow, (WindowHandle w), (w))                                                  \
    F(void, setWindowKind, (WindowHandle w, WindowKind kind), (w, kind))                           \
    F(void, placeWindow, (WindowHandle w, int32_t x, int32_t y, int32_t width, int32_t height,     \
                          bool topmost),                                                           \
      (w, x, y, width, height, topmost))                                                           \
    F(void, showCursor, (bool visible), (visible))                                                 \
    F(bool, windowSeen, (WindowHandle w), (w))                                                     \
    F(bool, takeWindowNotice, (char* text, int32_t size, bool& problem), (text, size, problem))    \
    F(int32_t, listMonitors, (MonitorRect * monitors, int32_t capacity), (monitors, capacity))     \
    F(bool, displayLayoutChanged, (), ())                                                          \
    F(int32_t, refreshRate, (), ())                                                                \
    F(bool, openDeviceContext, (WindowHandle w), (w))                                              \
    F(void, releaseDeviceContext, (WindowHandle w), (w))                                           \
    F(int32_t, choosePixelFormat, (WindowHandle w, int32_t color, int32_t depth, int32_t stencil), \
      (w, color, depth, stencil))                                                                  \
    F(bool, setPixelFormat, (WindowHandle w, int32_t format), (w, format))                         \
    F(bool, createRenderingContext, (WindowHandle w), (w))                                         \
    F(bool, makeCurrent, (WindowHandle w), (w))                                                    \
    F(void, deleteRenderingContext, (WindowHandle w), (w))                                         \
    F(void, swapBuffers, (WindowHandle w), (w))                                                    \
    F(const char*, glString, (GLStringName name), (name))                                          \
    F(const char*, contextExtensions, (), ())                                                      \
    F(void*, procAddress, (const char* name), (name))                                              \
    F(bool, openInputConnection, (), ())                                                           \
    F(void, closeInputConnection, (), ())                                                          \
    F(bool, readKeyboard, (uint8_t states[256]), (states))                                         \
    F(bool, openMouse, (bool& rawEvents), (rawEvents))                                             \
    F(bool, readMouse, (MouseCounts & counts), (counts))

// F(capability, result, name, (parameters), (arguments)) for the functions of the capabilities,
// which a backend defines only when it has the capability.
#define PAL_CAPABILITY_FUNCTIONS(F)                                                                \
    F(displayModes, bool, displayMode, (int32_t index, DisplayMode & mode), (index, mode))         \
    F(displayModes, bool, testDisplayMode, (const DisplayMode& mode), (mode))                      \
    F(displayModes, bool, setDisplayMode, (const DisplayMode& mode), (mode))                       \
    F(displayModes, void, restoreDisplayMode, (), ())                                              \
    F(gammaRamp, bool, readGammaRamp, (uint16_t r[256], uint16_t g[256], uint16_t b[256]),         \
      (r, g, b))                                                                                   \
    F(gammaRamp, bool, writeGammaRamp,                                                             \
      (const uint16_t r[256], const uint16_t g[256], const uint16_t b[256]), (r, g, b))            \
    F(screenSaverHold, void, holdScreenSaver, (bool on), (on))                                     \
    F(foreignWindows, WindowHandle, adoptWindow, (WindowHandle foreign, const char* name),         \
      (foreign, name))                                                                             \
    F(foreignWindows, WindowHandle, screensaverWindow, (), ())                                     \
    F(windowStacking, void, setTopmost, (WindowHandle w), (w))                                     \
    F(windowStacking, void, showWindow, (WindowHandle w, bool focus), (w, focus))                  \
    F(pictureKeeping, void, keepPicture, (WindowHandle w, bool on), (w, on))                       \
    F(swapInterval, bool, loadSwapControl, (), ())                                                 \
    F(swapInterval, void, setSwapInterval, (int32_t interval), (interval))                         \
    F(backgroundInput, bool, openKeyboard, (), ())                                                 \
    F(backgroundInput, bool, setMouseFormat, (), ())                                               \
    F(backgroundInput, bool, setMouseBackground, (), ())

namespace platform {

#define PAL_BACKEND_MEMBER(result, name, parameters, arguments) result(*name) parameters;
#define PAL_CAPABILITY_MEMBER(capability, result, name, parameters, arguments) result(*name) parameters;
// One backend's functions: those of every backend, what it can do, then the functions of its
// capabilities (nullptr for those of a capability it lacks).
struct Backend {
    PAL_BACKEND_FUNCTIONS(PAL_BACKEND_MEMBER)
    Capabilities has;
    PAL_CAPABILITY_FUNCTIONS(PAL_CAPABILITY_MEMBER)
};
#undef PAL_CAPABILITY_MEMBER
#undef PAL_BACKEND_MEMBER

// Declares a backend's functions inside its own namespace (platform::x11, platform::wayland).
#define PAL_BACKEND_DECLARATION(result, name, parameters, arguments) result name parameters;
#define PAL_CAPABILITY_DECLARATION(capability, result, name, parameters, arguments) result name parameters;
// Fills a table with a backend's functions of the current namespace.
#define PAL_BACKEND_ENTRY(result, name, parameters, arguments) name,
#define PAL_CAPABILITY_ENTRY(capability, result, name, parameters, arguments) name,
// An entry of a capability the backend lacks.
#define PAL_CAPABILITY_ABSENT(capability, result, name, parameters, arguments) nullptr,

namespace x11 {
PAL_BACKEND_FUNCTIONS(PAL_BACKEND_DECLARATION)
PAL_CAPABILITY_FUNCTIONS(PAL_CAPABILITY_DECLARATION)
extern const Backend backend;
// The command socket's path for this DISPLAY (X11Commands.cpp); false without one.
bool commandSocketName(char* path, int32_t size);
} // namespace x11

namespace wayland {
PAL_BACKEND_FUNCTIONS(PAL_BACKEND_DECLARATION)
extern const Backend backend;
// Connects to the compositor WAYLAND_DISPLAY names and learns what it offers; false when none
// answers (gnomeShell: the compositor is GNOME Shell's). Called once by the choice at start.
bool probe(bool& layerShell, bool& gnomeShell);
// The compositor's socket, as the wallpaper claim keys on it.
const char* socketPath();
// The lock's socket for this WAYLAND_DISPLAY, on which commands come too; false without one.
bool commandSocketName(char* path, int32_t size);
} // namespace wayland

} // namespace platform
