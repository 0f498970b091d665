// The surface of the engine's spanning window (the wallpaper, or the screensaver's run) on each
// output: a layer surface anchored to all four edges, or where a shell's extension started the
// process a toplevel the extension takes; each sized to its output's own pixels.

#include "platform/wayland/WaylandInternal.h"

#include "platform/system/ShellHost.h"

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <cstdio>

namespace platform::wayland {

namespace {

void emptyInput(wl_surface* surface)
{
    wl_region* none = wl_compositor_create_region(link.compositor);
    wl_surface_set_input_region(surface, none);
    wl_region_destroy(none);
}

// ---- The wallpaper's surfaces ----

// An output's surface takes the size it is configured to (the desktop is laid out anew when it
// changes) and gets its drawing surface with the first one.
void takeOutputSize(Output& output, int32_t w, int32_t h)
{
    if (!output.configured || w != output.width || h != output.height) {
        output.width = w;
        output.height = h;
        link.layoutChanged = true;
    }
    output.configured = true;
    if (output.eglWindow)
        wl_egl_window_resize(output.eglWindow, w, h, 0, 0);
    else
        makeOutputSurface(output);
}

// A layer surface is given its size in surface units; the meadow is drawn at the output's own
// pixels, so that it is as sharp as the output. At the compositor's preferred scale where it
// says one (a fraction, such as 1.5: the picture is shown at the surface's size through the
// viewport), else at the output's integer scale.
void sizeLayerSurface(Output& output)
{
    if (output.viewport && output.scale120 > 0) {
        wl_surface_set_buffer_scale(output.surface, 1);
        wp_viewport_set_destination(output.viewport, output.logicalWidth, output.logicalHeight);
        takeOutputSize(output, int32_t((int64_t(output.logicalWidth) * output.scale120 + 60) / 120),
                       int32_t((int64_t(output.logicalHeight) * output.scale120 + 60) / 120));
        return;
    }
    wl_surface_set_buffer_scale(output.surface, output.scale);
    takeOutputSize(output, output.logicalWidth * output.scale, output.logicalHeight * output.scale);
}

void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height)
{
    Output& output = *static_cast<Output*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    // No size given: the output's mode, in pixels.
    output.logicalWidth = width ? int32_t(width) : output.modeWidth / output.scale;
    output.logicalHeight = height ? int32_t(height) : output.modeHeight / output.scale;
    sizeLayerSurface(output);
}

void layerClosed(void* data, zwlr_layer_surface_v1*)
{
    // The compositor took the surface away (its output goes): the output's removal follows.
    outputGone(*static_cast<Output*>(data));
    link.layoutChanged = true;
}

const zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

void preferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120)
{
    Output& output = *static_cast<Output*>(data);
    if (scale120 == 0 || scale120 > 8 * 120 || scale120 == output.scale120)
        return;
    output.scale120 = scale120;
    if (output.configured)
        sizeLayerSurface(output);
}

const wp_fractional_scale_v1_listener fractionListener = {preferredScale};

void giveOutputAToplevel(Output& output);

} // namespace

void giveOutputASurface(Output& output)
{
    if (output.surface || !output.announced)
        return;
    if (!link.layerShell) {
        if (shellChild() && link.wmBase)
            giveOutputAToplevel(output);
        return;
    }
    const bool overlay = overlayRun();
    output.surface = wl_compositor_create_surface(link.compositor);
    if (!overlay)
        emptyInput(output.surface);
    if (link.fractions && link.viewporter) {
        output.fraction = wp_fractional_scale_manager_v1_get_fractional_scale(link.fractions, output.surface);
        wp_fractional_scale_v1_add_listener(output.fraction, &fractionListener, &output);
        output.viewport = wp_viewporter_get_viewport(link.viewporter, output.surface);
    }
    output.layer = zwlr_layer_shell_v1_get_layer_surface(
        link.layerShell, output.surface, output.output,
        overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
        overlay ? "screensaver" : "wallpaper");
    zwlr_layer_surface_v1_set_anchor(output.layer,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(output.layer, 0, 0);
    // Under any panels rather than pushed aside by them.
    zwlr_layer_surface_v1_set_exclusive_zone(output.layer, -1);
    // The screensaver's run has the keyboard from its start, whichever output it is on, and
    // keeps it until it ends: the first key of any keyboard ends it.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        output.layer, overlay ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_add_listener(output.layer, &layerListener, &output);
    wl_surface_commit(output.surface); // the first commit, without a picture, asks for the configure
}

namespace {

// ---- The wallpaper's surfaces in a shell's background ----
// Where the compositor has no background layer but a shell's extension started this process
// (GNOME Shell), each output's surface is a toplevel that the extension takes: it hides the
// window and shows its picture in the background of the output named by the title.

void outputToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*)
{
    Output& output = *static_cast<Output*>(data);
    output.pendingWidth = width;
    output.pendingHeight = height;
}

void outputToplevelClose(void*, xdg_toplevel*)
{
    // Only the extension could ask, and it ends the process instead.
}

const xdg_toplevel_listener outputToplevelListener = {outputToplevelConfigure, outputToplevelClose, nullptr,
                                                        nullptr};

void outputShellConfigure(void* data, xdg_surface* surface, uint32_t serial)
{
    Output& output = *static_cast<Output*>(data);
    xdg_surface_ack_configure(surface, serial);
    // The output's own size, whatever the window manager makes of a window that large (GNOME
    // Shell keeps it out from under its top bar): the extension shows the picture over the whole
    // output, not where the hidden window stands.
    takeOutputSize(output, output.modeWidth > 0 ? output.modeWidth : output.pendingWidth,
                   output.modeHeight > 0 ? output.modeHeight : output.pendingHeight);
}

const xdg_surface_listener outputShellListener = {outputShellConfigure};

void nameToplevel(Output& output)
{
    char title[64];
    std::snprintf(title, sizeof(title), "Palomire wallpaper %d %d", int(output.placeX), int(output.placeY));
    xdg_toplevel_set_title(output.toplevel, title);
}

void giveOutputAToplevel(Output& output)
{
    output.surface = wl_compositor_create_surface(link.compositor);
    emptyInput(output.surface);
    output.shellSurface = xdg_wm_base_get_xdg_surface(link.wmBase, output.surface);
    xdg_surface_add_listener(output.shellSurface, &outputShellListener, &output);
    output.toplevel = xdg_surface_get_toplevel(output.shellSurface);
    xdg_toplevel_add_listener(output.toplevel, &outputToplevelListener, &output);
    nameToplevel(output);
    xdg_toplevel_set_app_id(output.toplevel, "palomire-wallpaper");
    wl_surface_commit(output.surface);
}

} // namespace

void outputReady(Output& output)
{
    if (windowSpans())
        giveOutputASurface(output);
}

void outputChanged(Output& output)
{
    // Its scale changed: the next picture, at the new size, is committed with the new scale.
    if (output.layer && output.configured && !output.viewport && output.scale * output.logicalWidth != output.width)
        sizeLayerSurface(output);
    if (output.toplevel) {
        nameToplevel(output);
        wl_surface_commit(output.surface);
    }
}

void outputGone(Output& output)
{
    dropOutputSurface(output);
    if (output.frame)
        wl_callback_destroy(output.frame);
    output.frame = nullptr;
    if (output.fraction)
        wp_fractional_scale_v1_destroy(output.fraction);
    if (output.viewport)
        wp_viewport_destroy(output.viewport);
    output.fraction = nullptr;
    output.viewport = nullptr;
    output.scale120 = 0;
    if (output.layer)
        zwlr_layer_surface_v1_destroy(output.layer);
    if (output.toplevel)
        xdg_toplevel_destroy(output.toplevel);
    if (output.shellSurface)
        xdg_surface_destroy(output.shellSurface);
    if (output.surface)
        wl_surface_destroy(output.surface);
    output.layer = nullptr;
    output.toplevel = nullptr;
    output.shellSurface = nullptr;
    output.surface = nullptr;
    output.configured = false;
}

} // namespace platform::wayland
