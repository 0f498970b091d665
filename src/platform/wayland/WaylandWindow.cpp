// The engine's windows on a Wayland compositor, and their messages.
//
// The wallpaper is one surface per output on the layer shell's background layer, anchored to
// all four edges, taking no keyboard and no clicks (its input region is empty). Together they
// make one engine window: the engine draws the whole desktop (the outputs side by side, each
// one its own view) and each output's surface shows its part (WaylandContext.cpp). Outputs
// that come and go gain and lose their surfaces (WaylandOutputSurfaces.cpp) while the run goes
// on. Any other window is an xdg toplevel: framed by the compositor, or full screen for a popup
// window.
//
// The compositor says by a frame callback when a surface's next picture is wanted; it gives
// none while nothing of the surface can be seen. A window is seen when a surface of it has no
// callback outstanding, or gets its callback within a short wait once a frame is due: the
// frame loop draws only then, so a covered wallpaper costs nothing, and a loop without a cap
// runs at the compositor's pace.

#include "platform/wayland/WaylandInternal.h"

#include "platform/WindowClasses.h"
#include "platform/system/ShellHost.h"

#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <libdecor.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace platform::wayland {

namespace {

constexpr int32_t maxWindows = 4;
// Longest wait for the compositor's request of a due frame: more than a refresh at 24 Hz.
constexpr int64_t callbackWaitMs = 50;

struct Window {
    WindowHandle handle = 0;
    WindowProcedure procedure = nullptr;
    bool wallpaper = false;
    bool spans = false; // one surface on each output, each showing its part of one picture
    wl_surface* surface = nullptr;
    xdg_surface* shellSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor_frame* drawnFrame = nullptr; // a frame of our own, where the compositor draws none
    bool framedByCompositor = false; // its title bar and border are the compositor's
    wl_egl_window* eglWindow = nullptr;
    int32_t width = 0, height = 0;
    wl_callback* frame = nullptr;
};

WindowClasses classes;
Window windows[maxWindows];
WindowHandle nextHandle = 0x100;

Window* find(WindowHandle handle)
{
    for (Window& w : windows)
        if (handle && w.handle == handle)
            return &w;
    return nullptr;
}

// The window with a surface on each output: the wallpaper, or the screensaver's run.
Window* spanningWindow()
{
    for (Window& w : windows)
        if (w.handle && w.spans)
            return &w;
    return nullptr;
}

// ---- Toplevels ----

// The toplevel's configure (its size) came just before; the surface takes it with its next picture.
void shellConfigure(void*, xdg_surface* surface, uint32_t serial)
{
    xdg_surface_ack_configure(surface, serial);
}
const xdg_surface_listener shellListener = {shellConfigure};

void toplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*)
{
    Window& w = *static_cast<Window*>(data);
    // 0 leaves the size to the client: the window keeps its own.
    if (width > 0 && height > 0 && (width != w.width || height != w.height)) {
        w.width = width;
        w.height = height;
        if (w.eglWindow)
            wl_egl_window_resize(w.eglWindow, width, height, 0, 0);
    }
}

void toplevelClose(void* data, xdg_toplevel*)
{
    messageQueue.post(static_cast<Window*>(data)->handle, MessageClose, 0, 0);
}

// The shell is bound at version 1: the bounds and capabilities events (4, 5) never come.
const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, nullptr, nullptr};

// ---- Frames of our own (libdecor), where the compositor draws none ----

libdecor* frameLibrary = nullptr;

void frameLibraryError(libdecor*, libdecor_error, const char* message)
{
    std::fprintf(stderr, "palomire: window frames: %s\n", message ? message : "");
}
libdecor_interface frameLibraryInterface = {frameLibraryError, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr};

void drawnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data)
{
    Window& w = *static_cast<Window*>(data);
    int width = 0, height = 0;
    // No size given: the window keeps its own.
    if (libdecor_configuration_get_content_size(configuration, frame, &width, &height) && width > 0 &&
        height > 0 && (width != w.width || height != w.height)) {
        w.width = width;
        w.height = height;
        if (w.eglWindow)
            wl_egl_window_resize(w.eglWindow, width, height, 0, 0);
    }
    libdecor_state* state = libdecor_state_new(w.width, w.height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
}

void drawnFrameClose(libdecor_frame*, void* data)
{
    messageQueue.post(static_cast<Window*>(data)->handle, MessageClose, 0, 0);
}

void drawnFrameCommit(libdecor_frame*, void* data)
{
    wl_surface_commit(static_cast<Window*>(data)->surface);
}

void drawnFrameDismiss(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface drawnFrameInterface = {drawnFrameConfigure, drawnFrameClose, drawnFrameCommit,
                                                drawnFrameDismiss, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The compositor says who draws the window's frame, after it was asked to.
void decorationConfigure(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode)
{
    static_cast<Window*>(data)->framedByCompositor = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}
const zxdg_toplevel_decoration_v1_listener decorationListener = {decorationConfigure};

void frameDone(void* data, wl_callback* callback, uint32_t);
const wl_callback_listener frameListener = {frameDone};

void frameDone(void* data, wl_callback* callback, uint32_t)
{
    wl_callback** slot = static_cast<wl_callback**>(data);
    if (*slot == callback)
        *slot = nullptr;
    wl_callback_destroy(callback);
}

} // namespace

// ---- Shared with the other parts ----

bool windowSpans()
{
    return spanningWindow() != nullptr;
}

// The spanning window is the screensaver's run: over everything on the overlay layer, taking
// the keyboard and the pointer, rather than under everything.
bool overlayRun()
{
    const Window* w = spanningWindow();
    return w && !w->wallpaper;
}

void dropWindowFrames()
{
    if (frameLibrary)
        libdecor_unref(frameLibrary);
    frameLibrary = nullptr;
}

MessageQueue messageQueue;

WindowHandle windowOfSurface(wl_surface* surface)
{
    for (Window& w : windows)
        if (w.handle && surface && w.surface == surface)
            return w.handle;
    if (Window* w = spanningWindow())
        for (Output* output : link.outputs)
            if (surface && output->surface == surface)
                return w->handle;
    return 0;
}

// Asks for the frame callback of the picture about to be committed on a surface.
void requestFrame(wl_surface* surface, wl_callback*& slot)
{
    if (slot)
        wl_callback_destroy(slot);
    slot = wl_surface_frame(surface);
    wl_callback_add_listener(slot, &frameListener, &slot);
}

// What the context needs of a window: its surface, its size, whether it is the wallpaper.
bool windowSurface(WindowHandle handle, wl_surface*& surface, wl_egl_window**& eglWindow, int32_t& width,
                   int32_t& height, wl_callback**& frame, bool& wallpaper)
{
    Window* w = find(handle);
    if (!w)
        return false;
    surface = w->surface;
    eglWindow = &w->eglWindow;
    width = w->width;
    height = w->height;
    frame = &w->frame;
    wallpaper = w->spans;
    return true;
}

// ---- Messages ----

bool peekMessage(WindowMessage& message)
{
    if (messageQueue.count() == 0 && link.display)
        readEvents(0);
    return messageQueue.take(message);
}

int64_t dispatchMessage(const WindowMessage& message)
{
    Window* w = find(message.window);
    if (!w || !w->procedure)
        return 0;
    return w->procedure(message.window, message.message, message.wParam, message.lParam);
}

int64_t defaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t wParam, int64_t)
{
    Window* w = find(window);
    if (!w)
        return 0;
    if (message == MessageClose || (message == MessageSysCommand && (wParam & 0xFFF0) == CommandClose)) {
        destroyWindow(window);
    } else if (message == MessageSysCommand && (wParam & 0xFFF0) == CommandMinimize) {
        if (w->toplevel)
            xdg_toplevel_set_minimized(w->toplevel);
        else if (w->drawnFrame)
            libdecor_frame_set_minimized(w->drawnFrame);
    }
    return 0;
}

void postMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    messageQueue.post(window, message, wParam, lParam);
}

// ---- Classes and windows ----

bool registerWindowClass(const char* className, WindowProcedure procedure)
{
    return className && procedure && openDisplay() && classes.add(className, procedure);
}

void unregisterWindowClass(const char* className)
{
    classes.remove(className);
}

WindowHandle createWindow(const WindowDescription& d)
{
    const WindowProcedure procedure = classes.find(d.className);
    if (!procedure || !link.display)
        return 0;
    Window* w = nullptr;
    for (Window& slot : windows)
        if (!slot.handle) {
            w = &slot;
            break;
        }
    if (!w)
        return 0;
    const bool wallpaper = d.kind == ChildWindow && (d.parent == 0 || d.parent == desktopHandle);
    if (d.kind == ChildWindow && !wallpaper)
        return 0; // no window of ours is placed inside another program's here
    if (wallpaper && ((!link.layerShell && !(shellChild() && link.wmBase)) || spanningWindow()))
        return 0;
    // The screensaver's run covers every output where the layer shell is offered; elsewhere it
    // is a full-screen toplevel on the output the compositor picks.
    const bool spans = wallpaper || (d.kind == PopupWindow && link.layerShell && !spanningWindow());
    if (!spans && !link.wmBase)
        return 0;
    *w = Window{};
    w->handle = nextHandle++;
    w->procedure = procedure;
    w->wallpaper = wallpaper;
    w->spans = spans;
    w->width = d.width > 0 ? d.width : 640;
    w->height = d.height > 0 ? d.height : 480;
    if (spans) {
        for (Output* output : link.outputs)
            giveOutputASurface(*output);
        // Each output's first configure gives its size, which the desktop's is made of.
        for (int turn = 0; turn < 4; ++turn) {
            bool all = true;
            for (Output* output : link.outputs)
                all = all && (!output->surface || output->configured);
            if (all)
                break;
            roundtrip();
        }
        int32_t width = 0, height = 0;
        layOutDesktop(width, height);
        if (width > 0 && height > 0) {
            w->width = width;
            w->height = height;
        }
        if (wallpaper) {
            noteOtherBackground();
            watchCovering();
        }
        return w->handle;
    }
    w->surface = wl_compositor_create_surface(link.compositor);
    // A compositor that draws no frames (no decoration protocol): the window draws its own title
    // bar and border, through libdecor and the plugin it finds.
    if (!link.decorations && d.kind != PopupWindow) {
        if (!frameLibrary)
            frameLibrary = libdecor_new(link.display, &frameLibraryInterface);
        if (frameLibrary)
            w->drawnFrame = libdecor_decorate(frameLibrary, w->surface, &drawnFrameInterface, w);
        if (w->drawnFrame) {
            libdecor_frame_set_title(w->drawnFrame, d.title ? d.title : "");
            libdecor_frame_set_app_id(w->drawnFrame, "palomire");
            libdecor_frame_map(w->drawnFrame);
            roundtrip(); // the first configure
            roundtrip();
            return w->handle;
        }
    }
    w->shellSurface = xdg_wm_base_get_xdg_surface(link.wmBase, w->surface);
    xdg_surface_add_listener(w->shellSurface, &shellListener, w);
    w->toplevel = xdg_surface_get_toplevel(w->shellSurface);
    xdg_toplevel_add_listener(w->toplevel, &toplevelListener, w);
    xdg_toplevel_set_title(w->toplevel, d.title ? d.title : "");
    xdg_toplevel_set_app_id(w->toplevel, "palomire");
    // A window with a title bar and a border, which the compositor draws where it offers to.
    if (link.decorations) {
        w->decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(link.decorations, w->toplevel);
        zxdg_toplevel_decoration_v1_add_listener(w->decoration, &decorationListener, w);
        zxdg_toplevel_decoration_v1_set_mode(w->decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (d.kind == PopupWindow)
        xdg_toplevel_set_fullscreen(w->toplevel, nullptr);
    wl_surface_commit(w->surface);
    roundtrip(); // the first configure: a full-screen window learns its size
    return w->handle;
}

void destroyWindow(WindowHandle handle)
{
    Window* w = find(handle);
    if (!w)
        return;
    if (w->spans) {
        stopCovering(false);
        for (Output* output : link.outputs)
            outputGone(*output);
    } else {
        if (w->frame)
            wl_callback_destroy(w->frame);
        if (w->decoration)
            zxdg_toplevel_decoration_v1_destroy(w->decoration);
        if (w->drawnFrame)
            libdecor_frame_unref(w->drawnFrame);
        if (w->toplevel)
            xdg_toplevel_destroy(w->toplevel);
        if (w->shellSurface)
            xdg_surface_destroy(w->shellSurface);
        if (w->surface)
            wl_surface_destroy(w->surface);
    }
    if (link.display)
        wl_display_flush(link.display);
    *w = Window{};
}

void setWindowKind(WindowHandle handle, WindowKind kind)
{
    Window* w = find(handle);
    if (w && w->drawnFrame && kind != ChildWindow) {
        if (kind == PopupWindow)
            libdecor_frame_set_fullscreen(w->drawnFrame, nullptr);
        else
            libdecor_frame_unset_fullscreen(w->drawnFrame);
        return;
    }
    if (!w || !w->toplevel || kind == ChildWindow)
        return;
    if (kind == PopupWindow)
        xdg_toplevel_set_fullscreen(w->toplevel, nullptr);
    else
        xdg_toplevel_unset_fullscreen(w->toplevel);
}

void placeWindow(WindowHandle handle, int32_t, int32_t, int32_t width, int32_t height, bool)
{
    Window* w = find(handle);
    if (!w || width <= 0 || height <= 0)
        return;
    w->width = width;
    w->height = height;
    if (w->spans)
        resizeDesktopPicture(width, height);
    else if (w->eglWindow)
        wl_egl_window_resize(w->eglWindow, width, height, 0, 0);
}

bool windowSize(WindowHandle handle, int32_t& width, int32_t& height)
{
    if (handle == desktopHandle && link.display) {
        int32_t w = 0, h = 0;
        layOutDesktop(w, h);
        if (w <= 0 || h <= 0)
            return false;
        width = w;
        height = h;
        return true;
    }
    Window* w = find(handle);
    if (!w)
        return false;
    width = w->width;
    height = w->height;
    return true;
}

bool windowSeen(WindowHandle handle)
{
    Window* w = find(handle);
    if (!w)
        return true;
    // Inside a shell's background the surfaces are hidden windows, which the compositor may go
    // on asking pictures of: the extension says whether the meadow is seen.
    if (w->wallpaper && shellChild() && !shellSaysSeen())
        return false;
    // An output that other windows hide whole is not asked, whatever its frame callbacks say.
    const auto wanted = [w] {
        if (!w->spans)
            return w->frame == nullptr;
        for (Output* output : link.outputs)
            if (output->eglSurface != EGL_NO_SURFACE && !output->frame && !outputCovered(*output))
                return true;
        return false;
    };
    readEvents(0);
    if (w->spans) {
        readCovering();
        bool open = false;
        for (Output* output : link.outputs)
            open = open || (output->eglSurface != EGL_NO_SURFACE && !outputCovered(*output));
        if (!open)
            return false;
    }
    if (wanted())
        return true;
    // A frame is due and the compositor has not yet asked for it: it does within a refresh
    // while the surface is shown, so it is waited for that long (a wait, not a spin); a
    // compositor that stays silent does not show the surface.
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= callbackWaitMs || messageQueue.count() > 0)
            return wanted();
        readEvents(int32_t(callbackWaitMs - waited));
        if (wanted())
            return true;
    }
}

} // namespace platform::wayland
