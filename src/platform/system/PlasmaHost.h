#pragma once
// The wallpaper under KDE Plasma. plasmashell draws the desktop's background into its own
// desktop window, under its folder view's icons and its panels, on X11 and on Wayland alike: no
// window of ours can lie between that background and the icons. Palomire's wallpaper plugin for
// Plasma (shells/plasma/org.palomire.meadow, chosen in "Configure Desktop and Wallpaper") shows
// frames that the wallpaper hands over instead: the wallpaper draws into a window it never maps
// (on Wayland through Xwayland) and writes each finished frame into a folder of the user's own,
// $XDG_RUNTIME_DIR/palomire-plasma-<display>/, as frame-<number>.bmp, whole through a rename.
// The plugin watches that folder and shows the newest. While Plasma shows another wallpaper, the
// wallpaper says once how to choose Palomire's and sleeps; while windows cover the plugin, it
// sleeps too.

#include <cstdint>

namespace platform {

// The plugin's name, as Plasma's configuration and its scripting know it.
constexpr const char* plasmaPluginId = "org.palomire.meadow";

// True when a plasmashell of this user runs on the display this process would use (its
// WAYLAND_DISPLAY, else DISPLAY, is ours). Decided once, at the first call.
bool plasmaDesktop();
// True once plasmaDesktop has found one; never looks itself.
bool plasmaDesktopFound();

// Called by the display layer when the wallpaper window is made under plasmaDesktop: from then
// on the frames go to Plasma. False when they cannot (no XDG_RUNTIME_DIR, the folder cannot be
// made); the reason is said through takePlasmaNotice.
bool plasmaHostStart();
// True between plasmaHostStart and plasmaHostStop.
bool plasmaHosting();
// Removes the frames; the folder stays (the plugin watches it).
void plasmaHostStop();

// Whether Plasma shows the frames: a Palomire plugin is the wallpaper of a desktop and can be
// seen (no maximised or full-screen window of that screen over it); each such plugin holds a
// shared lock on shown.lock in the folder. Looked at again at most once a second. The frame
// loop draws nothing while it is false.
bool plasmaShowsMeadow();

// How many frame pixels the plugin wants for each pixel of the X screen the wallpaper draws on:
// 2 on Plasma's Wayland at output scale 2, where Xwayland's screen is the desktop's logical size
// (the plugin writes it into "scale" in the folder; 1 when it has not, and always on X11). Read
// with the lock.
int32_t plasmaFrameScale();
// True once after plasmaFrameScale changed.
bool plasmaFrameScaleChanged();

// Hands a finished frame over: width x height pixels, 4 bytes each in the order blue, green,
// red, unused, rows from the bottom up (as OpenGL reads them with GL_BGRA). False when the file
// cannot be written (said once through takePlasmaNotice).
bool plasmaHandOver(const uint8_t* pixels, int32_t width, int32_t height);

// A line about the wallpaper under Plasma, once per change (the plugin chosen or not, a frame
// that cannot be written); problem: it wants the user's attention (standard error too).
bool takePlasmaNotice(char* text, int32_t size, bool& problem);

// ---- Parts that tests reach ----

// Writes the frame as a 32-bit BMP into path (through a new file renamed over it); false on
// failure.
bool writeFrameBmp(const char* path, const uint8_t* pixels, int32_t width, int32_t height);
// The folder's name for a runtime folder and a display name (its last part after '/'); false
// when it does not fit.
bool plasmaFrameFolder(const char* runtime, const char* display, char* path, int32_t size);

} // namespace platform
