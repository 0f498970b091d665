#pragma once
// The settings dialogs and the "Fatal Error" box as a module the program opens when it first
// shows one (platform/system/Modules.h): libpalomire-dialogs.so, which holds them with the toolkit
// they need. The program links the forwarding calls of DialogsLoader.cpp in their place.
//
// The module has its own copy of the settings code, so it works on its own records: each call
// brings the program's records (loaded by start-up) in and takes them back out when the dialog
// ends, as the in-process dialogs read and write them.

#include <cstdint>

#include "shell/settings/Settings.h"

constexpr const char* dialogsModuleFile = "libpalomire-dialogs.so";
constexpr const char* dialogsModuleEntry = "palomireDialogsModule";
// Raised whenever the table below, or a type it passes, changes.
constexpr uint32_t dialogsModuleVersion = 2;

extern "C" {

// The program's records of Settings.h, copied into the module and back.
struct DialogSettingsRecords {
    WallpaperSettings* wallpaper;
    ScreensaverSettings* screensaver;
    char (*resolutionNames)[256]; // resolutionCount entries
    // The program's way to the wallpaper running on this display (Steering.h): OK makes it read
    // the settings again. None: no wallpaper is told.
    bool (*tellWallpaper)(const char* word, char* answer, int32_t size);
};

struct DialogsModuleTable {
    uint32_t version; // dialogsModuleVersion
    uint32_t size;    // sizeof(DialogsModuleTable)
    int (*runWallpaperSettings)(const char* programPath, DialogSettingsRecords* records);
    int (*runScreensaverSettings)(const char* programPath, DialogSettingsRecords* records);
    void (*showFatalError)(const char* text);
};

} // extern "C"
