#pragma once
// Shared by the parts of the Wayland layer; never included outside this folder.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <vector>

#include "platform/Backend.h"
#include "platform/MessageQueue.h"

struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct zxdg_output_manager_v1;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewporter;
struct wp_viewport;
struct zxdg_decoration_manager_v1;
struct zxdg_output_v1;

namespace platform::wayland {

// The desktop: all outputs side by side, left to right in the compositor's order.
constexpr WindowHandle desktopHandle = 1;
constexpr int32_t maxOutputs = 8;

// One output of the compositor and the wallpaper's surface on it.
struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0; // the registry's name for it
    int32_t modeWidth = 0, modeHeight = 0, refreshMilliHz = 0;
    bool announced = false; // its description is complete (the first done event)
    int32_t placeX = 0, placeY = 0; // where the compositor puts it (its geometry event)
    zxdg_output_v1* described = nullptr; // its place in the layout, where the compositor says it
    bool hasLayoutPlace = false;
    int32_t layoutX = 0, layoutY = 0;      // its top left corner in the layout, in surface units
    char connector[32] = "";               // the compositor's name for it (HEADLESS-1, DP-2)

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* shellSurface = nullptr; // for a shell's extension: a toplevel it puts in its background
    xdg_toplevel* toplevel = nullptr;
    wl_egl_window* eglWindow = nullptr;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    int32_t scale = 1;             // the output's integer scale: pixels a surface unit
    wp_fractional_scale_v1* fraction = nullptr; // where offered: the scale the compositor prefers
    wp_viewport* viewport = nullptr;             // shows a picture of any size at the surface's
    uint32_t scale120 = 0;                       // the preferred scale in 120ths; 0 until told
    int32_t logicalWidth = 0, logicalHeight = 0; // a layer surface's size in surface units
    int32_t width = 0, height = 0; // the picture's size in pixels, as the surface is configured
    int32_t pendingWidth = 0, pendingHeight = 0; // a toplevel's size, until its surface's configure
    bool configured = false;
    wl_callback* frame = nullptr; // the compositor has not yet asked for the next picture
    int32_t x = 0;                // its left edge on the desktop
};

struct Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    zxdg_output_manager_v1* outputPlaces = nullptr;
    wp_fractional_scale_manager_v1* fractions = nullptr;
    wp_viewporter* viewporter = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr; // the compositor frames windows it is asked to
    bool gtkShell = false; // the compositor is GNOME Shell's (it offers gtk_shell1)
    wl_seat* seat = nullptr;
    std::vector<Output*> outputs;
    bool layoutChanged = true; // the first question is answered with a change
    ConnectionLostHandler lostHandler = nullptr;
};
extern Connection link;

// Reads what the compositor has sent, waiting up to timeoutMs for it (0: only what is there);
// true when something arrived. A broken connection ends the process (connectionLost).
bool readEvents(int32_t timeoutMs);
// A round trip: every request so far has been answered.
void roundtrip();
// Calls the handler of onConnectionLost and ends the process with status 1.
[[noreturn]] void connectionLost();
// The outputs side by side: each one's left edge, and the desktop's size.
void layOutDesktop(int32_t& width, int32_t& height);

// ---- Windows (WaylandWindow.cpp) ----
// Whether a window of the engine has a surface on each output: the wallpaper, or the
// screensaver's run.
bool windowSpans();
// Whether that window is the screensaver's run: over everything on the overlay layer, taking
// the keyboard and the pointer, rather than under everything.
bool overlayRun();
// Gives back what drawing windows' own frames needed (before the connection closes).
void dropWindowFrames();
// Every event of the engine's windows, as a message, and the messages posted to them
// (WaylandWindow.cpp).
extern MessageQueue messageQueue;
// The engine window whose surface this is; 0 for any other.
WindowHandle windowOfSurface(wl_surface* surface);
// Asks for the frame callback of the picture about to be committed on a surface; the slot goes
// back to nullptr when the compositor wants the next one.
void requestFrame(wl_surface* surface, wl_callback*& slot);
// What the context needs of an engine window; false when the window is unknown.
bool windowSurface(WindowHandle window, wl_surface*& surface, wl_egl_window**& eglWindow, int32_t& width,
                   int32_t& height, wl_callback**& frame, bool& wallpaper);

// ---- The spanning window's surface on each output (WaylandOutputSurfaces.cpp) ----
// Gives an announced output that has none its surface: on the background layer (the overlay
// layer for the screensaver's run), or a toplevel that a shell's extension takes.
void giveOutputASurface(Output& output);
// An output is complete (new, or the first one at start): the wallpaper gets a surface on it.
void outputReady(Output& output);
// An output's description changed (its place, its mode): a toplevel in a shell's background is
// named anew after its place.
void outputChanged(Output& output);
// An output has gone: the wallpaper's surface on it goes first.
void outputGone(Output& output);

// ---- Other programs on the background layer (WaylandOtherBackground.cpp) ----
// Called once the wallpaper's surfaces are made: another program that draws the compositor's
// background (swaybg) is said in one line, on standard error and in the log.
void noteOtherBackground();
// Whether another program that draws the compositor's background (swaybg) is over the output, so
// that nothing of the wallpaper there can be seen. Looked at again every two seconds.
bool otherBackgroundOver(const Output& output);

// ---- Context (WaylandContext.cpp) ----
// Gives a configured output of the wallpaper its EGL surface once the context's format is known.
void makeOutputSurface(Output& output);
void dropOutputSurface(Output& output);
// The drawing surface of an engine window (an xdg toplevel) at its size; resized in place.
EGLSurface makeWindowSurface(wl_surface* surface, wl_egl_window*& eglWindow, int32_t width, int32_t height);
void dropWindowSurface(EGLSurface& surface, wl_egl_window*& eglWindow);
// Ends EGL's use of the connection (before it closes); the surfaces are gone by then.
void closeEgl();
// The wallpaper's picture of the whole desktop is resized to the desktop's size.
void resizeDesktopPicture(int32_t width, int32_t height);

// ---- What covers the wallpaper (WaylandCover.cpp) ----
// Takes note of a global the following needs (KWin's window list); false for any other.
bool coveringGlobal(uint32_t name, const char* interface, uint32_t version);
// Starts following the windows over the outputs (sway's IPC, KWin's window list), where the
// compositor offers a way; with none, no output counts as covered.
void watchCovering();
// Ends the following; the connection's globals are forgotten too when it closes.
void stopCovering(bool connectionCloses);
// Takes in what sway has said meanwhile, without waiting (KWin's comes with the connection's).
void readCovering();
// Whether the windows shown hide every part of the output.
bool outputCovered(const Output& output);

// ---- Input (WaylandInput.cpp) ----
void seatAnnounced(wl_seat* seat);
void seatGone();

} // namespace platform::wayland
