// What hides the wallpaper's outputs, where the compositor goes on asking for pictures of a
// surface that other windows cover whole. Frame callbacks alone say it on compositors that stop
// them under a covering window; sway asks on under a tiled window and KWin under a full-screen
// one, so the windows over each output are followed by what each offers its clients:
//
// - sway: its IPC socket ($SWAYSOCK, the user's own): window, workspace and output events, and
//   after each the tree, whose visible views give their areas (Covering.cpp). It is the only
//   account of tiled windows there is: the foreign toplevel list knows no places, and presentation
//   feedback calls a covered surface presented.
// - KWin: the Plasma window list (org_kde_plasma_window_management), which KWin gives only to
//   programs that a desktop entry of theirs names it for (the package installs one). Each
//   window's place and state, and the virtual desktops, tell what is shown.
//
// Where neither answers, nothing counts as covered.

#include "platform/system/Commands.h"
#include "platform/wayland/Covering.h"
#include "platform/wayland/WaylandInternal.h"

#include "plasma-virtual-desktop-client.h"
#include "plasma-window-management-client.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace platform::wayland {

namespace {

// Windows followed at most; beyond them the rest count as not covering.
constexpr int32_t mostAreas = 64;
// A message of sway's larger than this ends the following (its trees are a few hundred kB).
constexpr uint32_t largestMessage = 16u << 20;

// ---- sway ----

constexpr char ipcMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t ipcSubscribe = 2, ipcGetTree = 4, ipcEvent = 0x80000000u;

int ipc = -1;
std::vector<char> inbox;
bool treeAsked = false, treeStale = false, haveTree = false;
std::vector<Area> swayAreas;

bool sendIpc(uint32_t type, const char* payload)
{
    const uint32_t length = uint32_t(std::strlen(payload));
    std::vector<char> message(sizeof(ipcMagic) + 8 + length);
    std::memcpy(message.data(), ipcMagic, sizeof(ipcMagic));
    std::memcpy(message.data() + 6, &length, 4);
    std::memcpy(message.data() + 10, &type, 4);
    std::memcpy(message.data() + 14, payload, length);
    return sendAll(ipc, message.data(), message.size());
}

void closeIpc()
{
    if (ipc >= 0)
        close(ipc);
    ipc = -1;
    inbox.clear();
    treeAsked = treeStale = haveTree = false;
    swayAreas.clear();
}

void askTree()
{
    if (treeAsked) {
        treeStale = true;
        return;
    }
    if (!sendIpc(ipcGetTree, "")) {
        closeIpc();
        return;
    }
    treeAsked = true;
}

bool openIpc()
{
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path)
        return false;
    // Only the user's own compositor is believed.
    ipc = connectToThisUser(path, nullptr);
    if (ipc < 0)
        return false;
    if (!sendIpc(ipcSubscribe, "[\"window\",\"workspace\",\"output\"]")) {
        closeIpc();
        return false;
    }
    askTree();
    return ipc >= 0;
}

void takeMessage(uint32_t type, const char* payload, uint32_t length)
{
    if (type & ipcEvent) {
        askTree();
        return;
    }
    if (type != ipcGetTree)
        return;
    treeAsked = false;
    Area areas[mostAreas];
    const int32_t count = swayShownWindows(payload, length, areas, mostAreas);
    haveTree = count >= 0;
    swayAreas.assign(areas, areas + (count > 0 ? count : 0));
    if (treeStale) {
        treeStale = false;
        askTree();
    }
}

void readIpc()
{
    while (ipc >= 0) {
        char chunk[65536];
        const ssize_t n = recv(ipc, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            closeIpc(); // sway went, or broke the connection: nothing is known any more
            return;
        }
        inbox.insert(inbox.end(), chunk, chunk + n);
    }
    size_t at = 0;
    while (ipc >= 0 && inbox.size() - at >= 14) {
        uint32_t length, type;
        std::memcpy(&length, inbox.data() + at + 6, 4);
        std::memcpy(&type, inbox.data() + at + 10, 4);
        if (std::memcmp(inbox.data() + at, ipcMagic, sizeof(ipcMagic)) != 0 || length > largestMessage) {
            closeIpc();
            return;
        }
        if (inbox.size() - at - 14 < length)
            break;
        takeMessage(type, inbox.data() + at + 14, length);
        at += 14 + length;
    }
    if (ipc >= 0)
        inbox.erase(inbox.begin(), inbox.begin() + long(at));
}

// ---- KWin ----

constexpr uint32_t stateMinimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr uint32_t stateAllDesktops = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ON_ALL_DESKTOPS;
// The desktop's own windows and panels: never what hides the wallpaper whole.
constexpr uint32_t stateNotAWindow =
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR | ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_BELOW;

struct PlasmaWindow {
    org_kde_plasma_window* proxy = nullptr;
    uint32_t state = 0;
    Area place;
    uint32_t pid = 0;
    std::vector<std::string> desktops;
};

struct PlasmaDesktop {
    org_kde_plasma_virtual_desktop* proxy = nullptr;
    std::string id;
    bool active = false;
};

uint32_t managerName = 0, managerVersion = 0, desktopsName = 0, desktopsVersion = 0;
org_kde_plasma_window_management* manager = nullptr;
org_kde_plasma_virtual_desktop_management* desktopList = nullptr;
std::vector<PlasmaWindow*> plasmaWindows;
std::vector<PlasmaDesktop*> plasmaDesktops;
bool showingDesktop = false;

void forgetWindow(PlasmaWindow* w)
{
    for (size_t i = 0; i < plasmaWindows.size(); ++i)
        if (plasmaWindows[i] == w)
            plasmaWindows.erase(plasmaWindows.begin() + long(i));
    org_kde_plasma_window_destroy(w->proxy);
    delete w;
}

void windowState(void* data, org_kde_plasma_window*, uint32_t flags)
{
    static_cast<PlasmaWindow*>(data)->state = flags;
}

void windowGeometry(void* data, org_kde_plasma_window*, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    static_cast<PlasmaWindow*>(data)->place = Area{x, y, int32_t(width & 0x3fffffff), int32_t(height & 0x3fffffff)};
}

void windowPid(void* data, org_kde_plasma_window*, uint32_t pid)
{
    static_cast<PlasmaWindow*>(data)->pid = pid;
}

void windowEnteredDesktop(void* data, org_kde_plasma_window*, const char* id)
{
    static_cast<PlasmaWindow*>(data)->desktops.emplace_back(id ? id : "");
}

void windowLeftDesktop(void* data, org_kde_plasma_window*, const char* id)
{
    auto& desktops = static_cast<PlasmaWindow*>(data)->desktops;
    for (size_t i = 0; i < desktops.size(); ++i)
        if (id && desktops[i] == id) {
            desktops.erase(desktops.begin() + long(i));
            return;
        }
}

void windowUnmapped(void* data, org_kde_plasma_window*)
{
    forgetWindow(static_cast<PlasmaWindow*>(data));
}

void windowText(void*, org_kde_plasma_window*, const char*) {}
void windowNumber(void*, org_kde_plasma_window*, int32_t) {}
void windowNothing(void*, org_kde_plasma_window*) {}
void windowParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}

// Bound at version 8: the events of later versions never come.
const org_kde_plasma_window_listener windowListener = {
    windowText,    windowText,     windowState,   windowNumber,         windowText,        windowUnmapped,
    windowNothing, windowParent,   windowGeometry, windowNothing,       windowPid,         windowEnteredDesktop,
    windowLeftDesktop, nullptr,    nullptr,       nullptr,              nullptr};

void managerShowDesktop(void*, org_kde_plasma_window_management*, uint32_t state)
{
    showingDesktop = state == ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_ENABLED;
}

void managerWindow(void*, org_kde_plasma_window_management* m, uint32_t id)
{
    PlasmaWindow* w = new PlasmaWindow();
    w->proxy = org_kde_plasma_window_management_get_window(m, id);
    org_kde_plasma_window_add_listener(w->proxy, &windowListener, w);
    plasmaWindows.push_back(w);
}

const org_kde_plasma_window_management_listener managerListener = {managerShowDesktop, managerWindow, nullptr,
                                                                   nullptr, nullptr};

void desktopId(void*, org_kde_plasma_virtual_desktop*, const char*) {}
void desktopName(void*, org_kde_plasma_virtual_desktop*, const char*) {}
void desktopActivated(void* data, org_kde_plasma_virtual_desktop*)
{
    static_cast<PlasmaDesktop*>(data)->active = true;
}
void desktopDeactivated(void* data, org_kde_plasma_virtual_desktop*)
{
    static_cast<PlasmaDesktop*>(data)->active = false;
}
void desktopDone(void*, org_kde_plasma_virtual_desktop*) {}
void desktopRemoved(void* data, org_kde_plasma_virtual_desktop*)
{
    PlasmaDesktop* d = static_cast<PlasmaDesktop*>(data);
    for (size_t i = 0; i < plasmaDesktops.size(); ++i)
        if (plasmaDesktops[i] == d)
            plasmaDesktops.erase(plasmaDesktops.begin() + long(i));
    org_kde_plasma_virtual_desktop_destroy(d->proxy);
    delete d;
}
const org_kde_plasma_virtual_desktop_listener desktopListener = {desktopId,   desktopName, desktopActivated,
                                                                 desktopDeactivated, desktopDone, desktopRemoved};

void listCreated(void*, org_kde_plasma_virtual_desktop_management* list, const char* id, uint32_t)
{
    PlasmaDesktop* d = new PlasmaDesktop();
    d->id = id ? id : "";
    d->proxy = org_kde_plasma_virtual_desktop_management_get_virtual_desktop(list, id ? id : "");
    org_kde_plasma_virtual_desktop_add_listener(d->proxy, &desktopListener, d);
    plasmaDesktops.push_back(d);
}
void listRemoved(void*, org_kde_plasma_virtual_desktop_management*, const char*) {}
void listDone(void*, org_kde_plasma_virtual_desktop_management*) {}
void listRows(void*, org_kde_plasma_virtual_desktop_management*, uint32_t) {}
const org_kde_plasma_virtual_desktop_management_listener listListener = {listCreated, listRemoved, listDone,
                                                                         listRows};

// Whether a window is on the virtual desktop shown now (on all of them, or no desktops known).
bool onShownDesktop(const PlasmaWindow& w)
{
    if ((w.state & stateAllDesktops) || w.desktops.empty())
        return true;
    bool anyActive = false;
    for (const PlasmaDesktop* d : plasmaDesktops) {
        if (!d->active)
            continue;
        anyActive = true;
        for (const std::string& id : w.desktops)
            if (id == d->id)
                return true;
    }
    return !anyActive;
}

int32_t plasmaAreas(Area* areas, int32_t capacity)
{
    if (showingDesktop)
        return 0;
    const uint32_t self = uint32_t(getpid());
    int32_t count = 0;
    for (const PlasmaWindow* w : plasmaWindows) {
        if (count >= capacity)
            break;
        if ((w->state & (stateMinimized | stateNotAWindow)) || w->pid == self || !onShownDesktop(*w))
            continue;
        areas[count++] = w->place;
    }
    return count;
}

void dropPlasma()
{
    while (!plasmaWindows.empty())
        forgetWindow(plasmaWindows.back());
    for (PlasmaDesktop* d : plasmaDesktops) {
        org_kde_plasma_virtual_desktop_destroy(d->proxy);
        delete d;
    }
    plasmaDesktops.clear();
    if (manager)
        org_kde_plasma_window_management_destroy(manager);
    if (desktopList)
        org_kde_plasma_virtual_desktop_management_destroy(desktopList);
    manager = nullptr;
    desktopList = nullptr;
    showingDesktop = false;
}

} // namespace

bool coveringGlobal(uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0) {
        managerName = name;
        managerVersion = version;
        return true;
    }
    if (std::strcmp(interface, org_kde_plasma_virtual_desktop_management_interface.name) == 0) {
        desktopsName = name;
        desktopsVersion = version;
        return true;
    }
    return false;
}

void watchCovering()
{
    if (ipc < 0 && openIpc())
        return;
    if (manager || !managerName || managerVersion < 8 || !link.registry)
        return;
    manager = static_cast<org_kde_plasma_window_management*>(
        wl_registry_bind(link.registry, managerName, &org_kde_plasma_window_management_interface, 8));
    org_kde_plasma_window_management_add_listener(manager, &managerListener, nullptr);
    if (desktopsName) {
        desktopList = static_cast<org_kde_plasma_virtual_desktop_management*>(
            wl_registry_bind(link.registry, desktopsName, &org_kde_plasma_virtual_desktop_management_interface, 1));
        org_kde_plasma_virtual_desktop_management_add_listener(desktopList, &listListener, nullptr);
    }
    // The windows there are now, each with its first state and place.
    roundtrip();
    roundtrip();
}

void stopCovering(bool connectionCloses)
{
    closeIpc();
    dropPlasma();
    if (connectionCloses)
        managerName = managerVersion = desktopsName = desktopsVersion = 0;
}

void readCovering()
{
    readIpc();
}

bool outputCovered(const Output& output)
{
    if (otherBackgroundOver(output))
        return true;
    const Area target{output.hasLayoutPlace ? output.layoutX : output.placeX,
                      output.hasLayoutPlace ? output.layoutY : output.placeY,
                      output.logicalWidth > 0 ? output.logicalWidth : output.modeWidth / output.scale,
                      output.logicalHeight > 0 ? output.logicalHeight : output.modeHeight / output.scale};
    if (haveTree)
        return areaHidden(target, swayAreas.data(), int32_t(swayAreas.size()));
    if (!manager)
        return false;
    Area areas[mostAreas];
    return areaHidden(target, areas, plasmaAreas(areas, mostAreas));
}

} // namespace platform::wayland
