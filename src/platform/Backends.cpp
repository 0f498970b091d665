// The choice between the display backends, made once at start, and the platform's functions,
// each handed to the chosen backend's table.

#include "platform/Backend.h"
#include "platform/system/PlasmaHost.h"
#include "platform/system/ShellHost.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Null until choose() has run, which makes it the mark that the choice is settled. Nothing here
// sets it back, so the first call that needs a backend decides for the rest of the process.
const Backend* active = nullptr;
DisplayServer server = ServerX11;
char serverLine[320] = "";
char refusal[320] = "";

// An unset variable reads as an empty one, so callers can test the first character or print the
// value without a null check.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether an X server answers at DISPLAY; the probe's connection is closed again.
bool x11Answers()
{
    if (!*environment("DISPLAY"))
        return false;
    const bool open = x11::openDisplay();
    x11::closeDisplay();
    return open;
}

// Qt's dialogs go to the server the engine uses, unless the user chose one for Qt.
void pointDialogsAt(DisplayServer chosen)
{
    // Qt reads this variable when its application object is made, so the choice has to come before
    // that to have an effect.
    if (*environment("QT_QPA_PLATFORM"))
        return;
    if (chosen == ServerWayland)
        setenv("QT_QPA_PLATFORM", "wayland", 1);
    else if (*environment("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
}

void choose(bool x11Only)
{
    const char* compositor = environment("WAYLAND_DISPLAY");
    const char* xDisplay = environment("DISPLAY");
    server = ServerX11;
    if (!*compositor) {
        std::snprintf(serverLine, sizeof(serverLine), "Display server: X11 (DISPLAY \"%s\")", xDisplay);
    } else if (x11Only && plasmaDesktopFound()) {
        std::snprintf(serverLine, sizeof(serverLine),
                      "Display server: X11 (DISPLAY \"%s\"), Plasma's Xwayland: Plasma at \"%s\" shows the "
                      "wallpaper's frames through Palomire's wallpaper plugin",
                      xDisplay, compositor);
    } else if (x11Only) {
        std::snprintf(serverLine, sizeof(serverLine), "Display server: X11 (DISPLAY \"%s\"), as --x11 asks", xDisplay);
    } else {
        bool layerShell = false, gnomeShell = false;
        if (!wayland::probe(layerShell, gnomeShell)) {
            std::snprintf(serverLine, sizeof(serverLine),
                          "Display server: X11 (DISPLAY \"%s\"): no Wayland compositor answers at \"%s\"", xDisplay,
                          compositor);
        } else if (layerShell) {
            server = ServerWayland;
            std::snprintf(serverLine, sizeof(serverLine),
                          "Display server: Wayland (\"%s\"), the wallpaper on its background layer", compositor);
        } else if (shellChild()) {
            server = ServerWayland;
            std::snprintf(serverLine, sizeof(serverLine),
                          "Display server: Wayland (\"%s\"), the wallpaper in the shell's background through its "
                          "extension",
                          compositor);
        } else {
            if (gnomeShell)
                std::snprintf(refusal, sizeof(refusal),
                              "GNOME Shell at \"%s\" draws the desktop's background itself: enable Palomire's "
                              "extension (gnome-extensions enable %s) and start palomire /s again",
                              compositor, gnomeExtensionUuid);
            else
                std::snprintf(refusal, sizeof(refusal),
                              "The Wayland compositor at \"%s\" offers no background layer (zwlr_layer_shell_v1): "
                              "the wallpaper cannot run there",
                              compositor);
            if (x11Answers()) {
                std::snprintf(serverLine, sizeof(serverLine),
                              "Display server: X11 (DISPLAY \"%s\"): the Wayland compositor at \"%s\" offers no "
                              "background layer",
                              xDisplay, compositor);
            } else {
                server = ServerWayland;
                std::snprintf(serverLine, sizeof(serverLine),
                              "Display server: Wayland (\"%s\"), without a background layer", compositor);
            }
        }
        if (server != ServerWayland)
            wayland::closeDisplay();
    }
    active = server == ServerWayland ? &wayland::backend : &x11::backend;
    pointDialogsAt(server);
}

const Backend& chosen()
{
    // A forwarded call or a query that comes before chooseDisplayServer() settles the choice as if
    // --x11 were not given; a later chooseDisplayServer(true) then changes nothing.
    if (!active)
        choose(false);
    return *active;
}

} // namespace

DisplayServer chooseDisplayServer(bool x11Only)
{
    if (!active)
        choose(x11Only);
    return server;
}

const char* displayServerLine()
{
    // Called for its side effect: the line is empty until the choice is made.
    chosen();
    return serverLine;
}

const char* wallpaperRefusal()
{
    chosen();
    return refusal[0] ? refusal : nullptr;
}

bool commandSocketPath(DisplayServer server, char* path, int32_t size)
{
    return server == ServerWayland ? wayland::commandSocketName(path, size) : x11::commandSocketName(path, size);
}

const Capabilities& capabilities()
{
    return chosen().has;
}

#define PAL_BACKEND_FORWARD(result, name, parameters, arguments)                                   \
    result name parameters { return chosen().name arguments; }
PAL_BACKEND_FUNCTIONS(PAL_BACKEND_FORWARD)
#undef PAL_BACKEND_FORWARD

// A function of a capability the backend lacks does nothing and answers false or 0.
#define PAL_CAPABILITY_FORWARD(capability, result, name, parameters, arguments)                    \
    result name parameters                                                                         \
    {                                                                                              \
        const Backend& backend = chosen();                                                         \
        return backend.has.capability ? backend.name arguments : result();                         \
    }
PAL_CAPABILITY_FUNCTIONS(PAL_CAPABILITY_FORWARD)
#undef PAL_CAPABILITY_FORWARD

} // namespace platform
