#pragma once
// The engine window's side of the display server: one connection for the window, its OpenGL
// context, the display modes and gamma ramp of the screen, and the window's messages; a second
// connection of its own for reading keyboard and mouse in the background. Plain functions, no X
// or Wayland types: the engine sees handles and small records only. Two backends answer them,
// X11 (x11/) and Wayland (wayland/), one chosen at start (Backend.h); tests link the fake of
// the same functions (pal_platform_fake, fake/Fake.h) instead of either.

#include <cstdint>

namespace platform {

// A window as the chosen backend names it; 0 is none. On X11 the window's own id on the server
// (so a foreign window given by id is adopted as it is); on Wayland a number the backend hands
// out for each surface it keeps, with 1 for the desktop (the outputs side by side).
using WindowHandle = uint64_t;

// ---- Display server -------------------------------------------------------------------------

enum DisplayServer : int32_t { ServerX11 = 0, ServerWayland = 1 };
// Called once by start-up before anything of the display is touched (a first use of any other
// function makes the same choice with x11Only false): Wayland when WAYLAND_DISPLAY names a
// compositor that answers, unless x11Only, and it offers the background layer (layer shell) or
// no X server answers; X11 otherwise. Qt's dialogs are pointed at the same server unless
// QT_QPA_PLATFORM says otherwise. Later calls change nothing.
DisplayServer chooseDisplayServer(bool x11Only);
// One line for the log: the server chosen and why.
const char* displayServerLine();
// Why no wallpaper can run on this display (a Wayland compositor without the background layer);
// nullptr when one can.
const char* wallpaperRefusal();

// ---- Connection -------------------------------------------------------------------------------

// Opens the window connection to the server named by DISPLAY; later calls reuse it.
// False when no server can be reached.
bool openDisplay();
// Closes the window connection (puts back the screensaver state first). Safe when closed.
void closeDisplay();
// The desktop window: the root window of the default screen (on Wayland: the outputs side by
// side, left to right). Opens the connection; 0 without one.
WindowHandle desktopWindow();
// Size of a window's drawing area; false, with the sizes left alone, when the window is unknown.
bool windowSize(WindowHandle window, int32_t& width, int32_t& height);

// Called once the connection to the server is lost, on whatever connection Xlib finds it: the
// handler may save files and write the log, but must not touch X again. The process then ends
// with status 1 (Xlib would end it anyway). nullptr: end at once.
using ConnectionLostHandler = void (*)();
void onConnectionLost(ConnectionLostHandler handler);

// ---- One wallpaper per display ----------------------------------------------------------------

// A selection of the screen ("_PALOMIRE_WALLPAPER_S<screen>") owned by a small window of the
// wallpaper's own, on a connection of its own that lives until the run is released (on
// Wayland: a lock file and a local socket in the user's own runtime folder, named after the
// compositor's socket).
enum WallpaperClaim : int32_t {
    ClaimMade = 0,      // this process is the display's wallpaper now
    ClaimHeld = 1,      // another wallpaper runs (holder: its process id, 0 when unknown)
    ClaimNoDisplay = 2, // no server to ask: nothing is held, the run fails on its own
    ClaimTimedOut = 3,  // replace: the running one did not end in time; nothing is held
    ClaimSuperseded = 4, // replace: a later replace took the place before this one started
};
// Called by start-up before a wallpaper run touches any file. With replace, takes the place of
// a running wallpaper, which ends itself, and waits up to waitMs until its window is gone.
WallpaperClaim claimWallpaper(bool replace, int32_t waitMs, int64_t& holder);
// Called every turn of the frame loop: true once another wallpaper has taken the place. No
// round trip to the server.
bool wallpaperReplaced();
// Called by start-up after the run is released: gives the place up. Safe without a claim.
void releaseWallpaper();
// The path of the command socket (platform/system/Commands.h) of the wallpaper that the given
// server's display has: on Wayland the lock's socket, on X11 one of its own named after DISPLAY
// and its screen, both in $XDG_RUNTIME_DIR. Only names it, without asking the server; false
// without the runtime folder or a display name, or when the path does not fit.
bool commandSocketPath(DisplayServer server, char* path, int32_t size);

// ---- What the display offers ------------------------------------------------------------------

// What the chosen backend can do at all, the same for the whole run. The functions of a
// capability the backend lacks are not to be called: the engine asks here once and skips the
// step they serve (were one called all the same, it would do nothing and answer false or 0).
// Whether a call succeeds on this server (a mode it refuses, a server without gamma tables) is
// still each call's own answer. X11 has them all; Wayland none: its compositor keeps modes,
// gamma, the screen saver, other programs' windows and the stacking to itself, keeps a
// surface's last picture, paces the swaps by its frame callbacks and gives a client only the
// input of its own surfaces.
struct Capabilities {
    bool displayModes;    // lists and switches modes: displayMode, testDisplayMode, setDisplayMode,
                          // restoreDisplayMode
    bool gammaRamp;       // readGammaRamp, writeGammaRamp
    bool screenSaverHold; // holdScreenSaver
    bool foreignWindows;  // draws into another program's window: adoptWindow, screensaverWindow
    bool windowStacking;  // maps, raises and focuses its windows itself: setTopmost, showWindow
                          // (without it a window shows with its first picture, where the
                          // display puts it, and placeWindow's topmost means nothing)
    bool pictureKeeping;  // keeps a paused window's picture when asked: keepPicture
    bool swapInterval;    // loadSwapControl, setSwapInterval
    bool backgroundInput; // reads the whole keyboard and every pointing device whatever has the
                          // focus, set up by openKeyboard, setMouseFormat and setMouseBackground
                          // (without it, the keys and pointer of the engine's own windows)
};
// What a display that has them all offers (X11).
inline constexpr Capabilities everyCapability = {.displayModes = true,
                                                 .gammaRamp = true,
                                                 .screenSaverHold = true,
                                                 .foreignWindows = true,
                                                 .windowStacking = true,
                                                 .pictureKeeping = true,
                                                 .swapInterval = true,
                                                 .backgroundInput = true};
// Chooses the server as any first use does.
const Capabilities& capabilities();

// ---- Display modes, gamma, the screen saver (capabilities) --------------------------------------

// One mode of the output that shows the screen's top-left corner. Depth is the root visual's,
// with 24-bit visuals counted as 32; frequency is the refresh rate rounded to whole hertz.
struct DisplayMode {
    int32_t width, height, bitsPerPixel, frequency;
    uint64_t id; // the server's mode id
};

// The index-th mode (0, 1, 2, ...); false past the last one or without a display.
bool displayMode(int32_t index, DisplayMode& mode);
// Whether a listed mode can be switched to now (it belongs to the output and fits the screen).
bool testDisplayMode(const DisplayMode& mode);
// Switches the output to the mode; the first switch keeps what was in force for restoring.
// False, with nothing changed, when the server refuses.
bool setDisplayMode(const DisplayMode& mode);
// Puts back the mode in force before the first switch; nothing when none was made.
void restoreDisplayMode();

// The output's gamma ramp, resampled to 256 entries per channel; false when the server has none.
bool readGammaRamp(uint16_t red[256], uint16_t green[256], uint16_t blue[256]);
// Sets the output's gamma ramp from 256 entries per channel; false when the server refuses.
bool writeGammaRamp(const uint16_t red[256], const uint16_t green[256], const uint16_t blue[256]);

// On: the screensaver and display power saving stay off (the engine window is active).
// Off: both run as the user set them. closeDisplay switches it off.
void holdScreenSaver(bool on);

// ---- Window messages --------------------------------------------------------------------------

// Message numbers and system commands of the window procedure. The numbers are the ones the
// engine's window procedure was written against, so messages keep their familiar values.
enum : uint32_t {
    MessageNone = 0x0000,      // an event of the window that means nothing to the engine
    MessageActivate = 0x0006,  // wParam 1: the window got the keyboard focus, 0: it lost it
    MessageSetFocus = 0x0007,
    MessageClose = 0x0010,
    MessageQuit = 0x0012,
    MessageKeyDown = 0x0100,   // wParam: virtual key code
    MessageKeyUp = 0x0101,
    MessageChar = 0x0102,      // wParam: the character (Latin-1)
    MessageSysKeyDown = 0x0104, // Alt held, Alt itself or F10
    MessageSysKeyUp = 0x0105,
    MessageSysChar = 0x0106,
    MessageSysCommand = 0x0112, // wParam: one of the commands below
};
enum : uint64_t {
    CommandMinimize = 0xF020,
    CommandMaximize = 0xF030,
    CommandClose = 0xF060,
    CommandTaskList = 0xF130,
    CommandScreenSave = 0xF140,
    CommandHotKey = 0xF150,
    CommandMonitorPower = 0xF170,
};

struct WindowMessage {
    WindowHandle window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

// The procedure of a window class; called by dispatchMessage for each message of its windows.
using WindowProcedure = int64_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// Takes the next message (posted ones first, then one event of the engine's windows) off the
// queue. False when nothing is pending.
bool peekMessage(WindowMessage& message);
// For a key press: queues the character message(s) of the key's text behind it.
void translateMessage(const WindowMessage& message);
// Hands the message to its window's procedure; 0 when the window is unknown.
int64_t dispatchMessage(const WindowMessage& message);
// What the system does with a message the procedure does not keep for itself.
int64_t defaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Queues a message for the window; it is taken before any further event.
void postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Called by the frame loop between frames: sleeps until something arrives for the engine's
// windows or timeoutMs has passed; a signal ends the sleep early. True when something may be
// pending (an event that carries no message counts: peekMessage then answers false).
bool waitForMessage(int32_t timeoutMs);

// ---- Windows ----------------------------------------------------------------------------------

// Opens the display and records the class; false without a display or when the class exists.
bool registerWindowClass(const char* className, WindowProcedure procedure);
void unregisterWindowClass(const char* className);

enum WindowKind : int32_t {
    ChildWindow = 0,  // inside its parent; for the desktop: the wallpaper, below all, no focus, no clicks
    PopupWindow = 1,  // full screen: no frame, above other windows
    NormalWindow = 2, // framed, with a close button
};

struct WindowDescription {
    const char* className;
    const char* title;
    WindowKind kind;
    WindowHandle parent; // 0: the desktop window
    int32_t x, y, width, height; // drawing area; the frame, if any, lies outside
    bool toolWindow;     // no taskbar entry
    int32_t colorBits, depthBits, stencilBits; // the OpenGL pixel format the window will carry
};

// Makes the window (not yet shown); 0 on failure.
WindowHandle createWindow(const WindowDescription& description);
// foreignWindows: takes another program's existing window (a screensaver's, the root) as a window of the class,
// to draw into at its size: its size changes, mapping and destruction arrive as for our own
// windows, but nothing of it (kind, place, cursor, stacking) is changed. 0 when the window does
// not exist, draws nothing (input only) or is adopted already.
WindowHandle adoptWindow(WindowHandle foreign, const char* className);
// foreignWindows: the window a screensaver hack given -root draws into: the one XSCREENSAVER_WINDOW names
// (decimal or 0x hex), else the virtual root (a root child carrying __SWM_VROOT), else the root.
// Opens the connection; 0 without one or when XSCREENSAVER_WINDOW is not a window number.
WindowHandle screensaverWindow();
// Destroys the window and anything of its context still left; an adopted window is only given
// back to its owner. Unknown windows are ignored.
void destroyWindow(WindowHandle window);
// Changes the window's kind in place (after a change of video mode).
void setWindowKind(WindowHandle window, WindowKind kind);
// Moves and sizes the drawing area; topmost lifts a top-level window above others (windowStacking).
void placeWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool topmost);
// windowStacking: keeps a top-level window above others (nothing for a child window).
void setTopmost(WindowHandle window);
// windowStacking: shows the window; a top-level window is also brought to the front and, with focus, given the keyboard.
void showWindow(WindowHandle window, bool focus);
// Whether the mouse cursor shows over the engine's windows (those made later too).
void showCursor(bool visible);
// Whether anything of the window can be seen now: it is mapped, the screen is neither blanked
// by the screen saver nor powered off, and other windows do not cover all of it on every
// monitor (on Wayland: a surface of it has been asked by the compositor for its next picture).
// A window that draws nothing while unseen costs nothing; true when unsure.
bool windowSeen(WindowHandle window);
// pictureKeeping: called by the wallpaper's steering when it pauses (on) and goes on (off): the
// picture on show stays in the window, whatever uncovers it meanwhile, while nothing is drawn.
void keepPicture(WindowHandle window, bool on);
// A line about how the wallpaper is composed with the desktop (a desktop program found, or one
// that cannot be shown through), once per change; problem: it has gone to standard error too.
bool takeWindowNotice(char* text, int32_t size, bool& problem);

// ---- Monitors ---------------------------------------------------------------------------------

// One monitor's part of the desktop, in the desktop's pixels from its top-left corner.
struct MonitorRect {
    int32_t x, y, width, height;
};
// The monitors that show the desktop (RandR 1.5 monitors, else the active CRTCs; on Wayland the
// outputs), at most capacity of them, in the server's order; 0 when the server tells none. On
// X11 monitors over the same pixels are first reduced to views that show each pixel once
// (MonitorLayout.h).
int32_t listMonitors(MonitorRect* monitors, int32_t capacity);
// Called once per frame by the window: true once after the desktop's size or its monitors
// changed, and at the first call; reads only what the server has already sent.
bool displayLayoutChanged();
// Refresh rate in whole hertz of the output that shows the desktop's top-left corner; 0 when
// unknown.
int32_t refreshRate();

// ---- OpenGL context ---------------------------------------------------------------------------

// The window's drawing surface (its visual); false when the window is unknown.
bool openDeviceContext(WindowHandle window);
void releaseDeviceContext(WindowHandle window);
// A double-buffered RGBA format of the window's visual with at least the given buffers;
// returns its number, 0 when there is none.
int32_t choosePixelFormat(WindowHandle window, int32_t colorBits, int32_t depthBits, int32_t stencilBits);
// Gives the window the chosen format (its GLX drawable); false on failure.
bool setPixelFormat(WindowHandle window, int32_t format);
// An OpenGL compatibility context for the window's format; false on failure.
bool createRenderingContext(WindowHandle window);
// Makes the window's context current; false on failure.
bool makeCurrent(WindowHandle window);
// Makes no context current and deletes the window's context; safe when there is none.
void deleteRenderingContext(WindowHandle window);
// Shows the back buffer of the window's context.
void swapBuffers(WindowHandle window);

// Identification strings of the current context (vendor, renderer, version, extensions);
// "" without a context.
enum GLStringName : int32_t { GLVendor = 0, GLRenderer = 1, GLVersion = 2, GLExtensions = 3 };
const char* glString(GLStringName name);
// The context layer's own extension string (GLX); nullptr when the layer cannot give one.
const char* contextExtensions();
// Address of an OpenGL or GLX function by name; nullptr when the implementation lacks it.
void* procAddress(const char* name);
// swapInterval: loads the context layer's swap-interval functions; false when they are missing.
bool loadSwapControl();
// Sets the swap interval of the current context's window (0: no wait, 1: wait for retrace).
void setSwapInterval(int32_t interval);

// ---- Background input -------------------------------------------------------------------------

// Opens the input connection (its own, so that reading never takes the window's events);
// later calls reuse it. False without a display.
bool openInputConnection();
// Closes it, with the keyboard and mouse read through it. Safe when closed.
void closeInputConnection();

// backgroundInput: builds the table from X keycodes to the keyboard scan codes of the key name table; false
// when the keyboard map cannot be read.
bool openKeyboard();
// 256 key states by scan code (0x80 = down) of the whole keyboard, whatever window has the
// focus; a key pressed since the last read reads as down even when it is up again (with XInput 2).
// False (states cleared) when reading fails.
bool readKeyboard(uint8_t states[256]);

// Mouse: raw motion counts of all pointing devices (rawEvents true), or, without XInput 2,
// differences of the pointer position (rawEvents false). False without a connection.
bool openMouse(bool& rawEvents);
// backgroundInput: learns which axes report positions rather than motion, so both read as counts.
bool setMouseFormat();
// backgroundInput: asks for the raw events of every device on the desktop window, whatever has the focus.
bool setMouseBackground();

struct MouseCounts {
    int32_t x, y, wheel;  // counts since the last read; the wheel in 120 a notch, away from the user positive
    uint8_t buttons[8];   // 0x80 = down: left, right, middle, then the side buttons
};
// Motion since the last read, from raw events and from changes of the pointer's position that no
// raw event shows (absolute XTest motion, warps); the buttons held now or pressed since the last
// read. False (all cleared) when reading fails.
bool readMouse(MouseCounts& counts);

} // namespace platform
