// The connection to the Wayland compositor: its globals (compositor, shells, seat, outputs),
// reading its events without blocking the frame loop, and the desktop the outputs make.

#include "platform/wayland/WaylandInternal.h"

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace platform::wayland {

// Keeps the one compositor connection that the whole Wayland layer shares. openDisplay connects
// and fills this object through the registry callbacks, and the later functions read it. Listener
// callbacks run only while events are dispatched, in readEvents or a round trip, so outputs
// appear, change and vanish at those points. Callbacks record a change in layoutChanged, which
// displayLayoutChanged hands out and clears. A connection that breaks after opening ends in
// connectionLost, while closeDisplay takes everything down in order and leaves the object ready
// for another openDisplay.
Connection link;

namespace {

char socketName[512] = "";

// ---- Outputs ----

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t)
{
    Output& output = *static_cast<Output*>(data);
    output.placeX = x;
    output.placeY = y;
}

// An output may report several modes; only the one flagged as current counts. A mode switch later
// on comes through here too, so the layout is marked as changed without waiting for outputDone.
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh)
{
    Output& output = *static_cast<Output*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT))
        return;
    output.modeWidth = width;
    output.modeHeight = height;
    output.refreshMilliHz = refresh;
    link.layoutChanged = true;
}

void outputDone(void* data, wl_output*)
{
    Output& output = *static_cast<Output*>(data);
    if (output.announced) {
        outputChanged(output);
        return;
    }
    output.announced = true;
    link.layoutChanged = true;
    outputReady(output);
}

// Taken with the next done event: a surface on the output is drawn at that many pixels a unit.
void outputScale(void* data, wl_output*, int32_t factor)
{
    static_cast<Output*>(data)->scale = factor >= 1 && factor <= 8 ? factor : 1;
}

// Bound at version 3: the name and description events (version 4) never come.
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

// Where an output lies in the compositor's layout. wlroots puts 0, 0 in every output's geometry
// event; the xdg-output description has the real place.
void placeLogical(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    Output& output = *static_cast<Output*>(data);
    output.hasLayoutPlace = true;
    output.layoutX = x;
    output.layoutY = y;
}
void sizeLogical(void*, zxdg_output_v1*, int32_t, int32_t) {}
void describedDone(void*, zxdg_output_v1*) {}
void describedName(void* data, zxdg_output_v1*, const char* name)
{
    std::snprintf(static_cast<Output*>(data)->connector, sizeof(Output::connector), "%s", name ? name : "");
}
void describedText(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener describedListener = {placeLogical, sizeLogical, describedDone, describedName,
                                                   describedText};

void describeOutput(Output& output)
{
    if (output.described || !link.outputPlaces)
        return;
    output.described = zxdg_output_manager_v1_get_xdg_output(link.outputPlaces, output.output);
    zxdg_output_v1_add_listener(output.described, &describedListener, &output);
}

void dropOutput(Output* output)
{
    if (output->described)
        zxdg_output_v1_destroy(output->described);
    if (output->output)
        wl_output_destroy(output->output);
    delete output;
}

// A client that leaves pings unanswered may be treated as hung, so events have to be dispatched
// regularly.
void wmPing(void*, xdg_wm_base* base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmListener = {wmPing};

// ---- Globals ----

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        link.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        link.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(link.wmBase, &wmListener, nullptr);
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        link.layerShell =
            static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        link.outputPlaces = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 2 ? version : 2));
        for (Output* output : link.outputs)
            describeOutput(*output);
    } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        link.fractions = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        link.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        link.decorations = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    } else if (coveringGlobal(name, interface, version)) {
    } else if (std::strcmp(interface, "gtk_shell1") == 0) {
        link.gtkShell = true;
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !link.seat) {
        link.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        seatAnnounced(link.seat);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 &&
               int32_t(link.outputs.size()) < maxOutputs) {
        Output* output = new Output();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, version < 3 ? version : 3));
        wl_output_add_listener(output->output, &outputListener, output);
        describeOutput(*output);
        link.outputs.push_back(output);
    }
}

void globalRemove(void*, wl_registry*, uint32_t name)
{
    for (size_t i = 0; i < link.outputs.size(); ++i) {
        Output* output = link.outputs[i];
        if (output->name != name)
            continue;
        outputGone(*output);
        dropOutput(output);
        link.outputs.erase(link.outputs.begin() + long(i));
        link.layoutChanged = true;
        return;
    }
}

const wl_registry_listener registryListener = {global, globalRemove};

void noteSocketPath()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        name = "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An absolute name is the path itself. Otherwise "wayland-1" under "/run/user/1000" gives
    // "/run/user/1000/wayland-1".
    if (name[0] == '/' || !runtime)
        std::snprintf(socketName, sizeof(socketName), "%s", name);
    else
        std::snprintf(socketName, sizeof(socketName), "%s/%s", runtime, name);
}

} // namespace

void connectionLost()
{
    ConnectionLostHandler handler = link.lostHandler;
    // Cleared before the call, so a handler that runs into the broken connection again goes
    // straight to the exit instead of being called twice.
    link.lostHandler = nullptr;
    if (handler)
        handler();
    // _exit skips the exit handlers and static destructors, and with them the usual flushing of
    // stdio, so it is done here.
    std::fflush(nullptr);
    _exit(1);
}

bool readEvents(int32_t timeoutMs)
{
    wl_display* d = link.display;
    if (!d) {
        // Without a connection the wait is still kept, so a caller's loop does not spin.
        if (timeoutMs > 0)
            poll(nullptr, 0, timeoutMs);
        return false;
    }
    if (wl_display_dispatch_pending(d) < 0)
        connectionLost();
    // prepare_read refuses while events are still queued, so they are dispatched until it
    // succeeds. From then on each path must either read or cancel.
    while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0)
            connectionLost();
    // EAGAIN means the socket is full: the rest stays buffered for a later flush.
    if (wl_display_flush(d) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(d);
        connectionLost();
    }
    pollfd fd{wl_display_get_fd(d), POLLIN, 0};
    // A signal ends the wait early (EINTR); the caller looks at its flags and comes back.
    const int ready = poll(&fd, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (ready > 0 && (fd.revents & POLLIN)) {
        if (wl_display_read_events(d) < 0)
            connectionLost();
    } else {
        wl_display_cancel_read(d);
        if (ready > 0 && (fd.revents & (POLLHUP | POLLERR)))
            connectionLost();
    }
    if (wl_display_dispatch_pending(d) < 0)
        connectionLost();
    return ready > 0;
}

void roundtrip()
{
    if (link.display && wl_display_roundtrip(link.display) < 0)
        connectionLost();
}

void layOutDesktop(int32_t& width, int32_t& height)
{
    // Outputs of 1920x1080 and 2560x1440 get left edges 0 and 1920 and make a desktop of
    // 4480x1440. The configured size wins over the mode once it is known.
    width = height = 0;
    for (Output* output : link.outputs) {
        if (!output->announced)
            continue;
        const int32_t w = output->configured ? output->width : output->modeWidth;
        const int32_t h = output->configured ? output->height : output->modeHeight;
        output->x = width;
        width += w;
        if (h > height)
            height = h;
    }
}

bool probe(bool& layerShell, bool& gnomeShell)
{
    layerShell = gnomeShell = false;
    if (!openDisplay())
        return false;
    layerShell = link.layerShell != nullptr;
    gnomeShell = link.gtkShell;
    return true;
}

const char* socketPath()
{
    noteSocketPath();
    return socketName;
}

// ---- Connection ----

bool openDisplay()
{
    if (link.display)
        return true;
    // wl_display_connect would fall back to a default name by itself; here an unset variable means
    // no Wayland session.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    link.display = wl_display_connect(nullptr);
    if (!link.display)
        return false;
    noteSocketPath();
    link.registry = wl_display_get_registry(link.display);
    wl_registry_add_listener(link.registry, &registryListener, nullptr);
    // The globals, then each output's description.
    if (wl_display_roundtrip(link.display) < 0 || wl_display_roundtrip(link.display) < 0 || !link.compositor) {
        closeDisplay();
        return false;
    }
    return true;
}

void closeDisplay()
{
    if (!link.display)
        return;
    seatGone();
    for (Output* output : link.outputs) {
        outputGone(*output);
        dropOutput(output);
    }
    link.outputs.clear();
    stopCovering(true);
    closeEgl();
    dropWindowFrames();
    if (link.layerShell)
        zwlr_layer_shell_v1_destroy(link.layerShell);
    if (link.outputPlaces)
        zxdg_output_manager_v1_destroy(link.outputPlaces);
    if (link.fractions)
        wp_fractional_scale_manager_v1_destroy(link.fractions);
    if (link.viewporter)
        wp_viewporter_destroy(link.viewporter);
    if (link.decorations)
        zxdg_decoration_manager_v1_destroy(link.decorations);
    if (link.wmBase)
        xdg_wm_base_destroy(link.wmBase);
    if (link.compositor)
        wl_compositor_destroy(link.compositor);
    if (link.registry)
        wl_registry_destroy(link.registry);
    wl_display_flush(link.display);
    wl_display_disconnect(link.display);
    ConnectionLostHandler handler = link.lostHandler;
    link = Connection{};
    link.lostHandler = handler;
}

WindowHandle desktopWindow()
{
    return openDisplay() ? desktopHandle : 0;
}

void onConnectionLost(ConnectionLostHandler handler)
{
    link.lostHandler = handler;
}

// ---- Monitors ----

int32_t listMonitors(MonitorRect* monitors, int32_t capacity)
{
    if (!link.display || !monitors || capacity <= 0)
        return 0;
    int32_t width = 0, height = 0;
    // Called for the left edges it stores in the outputs; the total size is not used here.
    layOutDesktop(width, height);
    int32_t count = 0;
    for (Output* output : link.outputs) {
        if (!output->announced || count >= capacity)
            continue;
        const int32_t w = output->configured ? output->width : output->modeWidth;
        const int32_t h = output->configured ? output->height : output->modeHeight;
        if (w > 0 && h > 0)
            monitors[count++] = {output->x, 0, w, h};
    }
    return count;
}

bool displayLayoutChanged()
{
    if (!link.display)
        return false;
    // Picks up pending output events first, so a change shows in this very call. Reading the flag
    // clears it, so each change is reported once.
    readEvents(0);
    const bool changed = link.layoutChanged;
    link.layoutChanged = false;
    return changed;
}

int32_t refreshRate()
{
    for (Output* output : link.outputs)
        if (output->announced && output->refreshMilliHz > 0)
            return (output->refreshMilliHz + 500) / 1000;
    return 0;
}

bool waitForMessage(int32_t timeoutMs)
{
    if (messageQueue.count() > 0)
        return true;
    const bool arrived = readEvents(timeoutMs);
    return arrived || messageQueue.count() > 0;
}

// The Wayland backend's table (Backend.h): a compositor keeps modes, gamma, the screen saver,
// other programs' surfaces and the stacking to itself, shows a surface's last buffer until
// another is attached, paces the swaps by its frame callbacks (a swap that waited would block
// on a hidden surface) and gives a client only the input of its own surfaces.
const Backend backend = {PAL_BACKEND_FUNCTIONS(PAL_BACKEND_ENTRY) Capabilities{},
                         PAL_CAPABILITY_FUNCTIONS(PAL_CAPABILITY_ABSENT)};

} // namespace platform::wayland
