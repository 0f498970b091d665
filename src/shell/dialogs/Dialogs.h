#pragma once

#include <cstdint>
// What start-up asks of the settings dialogs and the message box. No Qt in this header: the
// shell includes it and stays free of toolkit headers. Two libraries define these calls: the
// dialogs themselves (pal_shell_dialogs), and the program's forwarding calls, which open them
// as a module at the first dialog (DialogsModule.h). Without that module, the calls behave as
// without a display, after a line on standard error that names what is missing.
//
// programPath: the program's full path, after which the settings files are named (nullptr: the
// running program; see shell/settings/Settings.h).

// The "Wallpaper settings" dialog, modal, on the wallpaper record already loaded by start-up.
// Returns 1 after OK (both settings files written), 2 after Cancel or the close box, and 0
// without showing anything when no display can be reached (a line on standard error says so).
int runWallpaperSettingsDialog(const char* programPath = nullptr);

// The "Screensaver settings" dialog: reads the screensaver record from the record file first,
// then behaves like runWallpaperSettingsDialog.
int runScreensaverSettingsDialog(const char* programPath = nullptr);

// Called by start-up after the scene and the engine are released: shows text (plain, as the
// fatal error carried it) in a message box captioned "Fatal Error" with the error icon, and
// returns when the user closes it. Without a display the text goes to standard error instead.
void showFatalErrorBox(const char* text);


// Called by start-up before a dialog: how OK reaches the wallpaper running on this display, so
// that it reads the settings again (none, the default: it is not told).
using DialogsWallpaperTeller = bool (*)(const char* word, char* answer, int32_t size);
void setDialogsWallpaperTeller(DialogsWallpaperTeller teller);
