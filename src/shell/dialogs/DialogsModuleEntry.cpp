// The entry of libpalomire-dialogs.so: the dialogs of Dialogs.h behind a C table, on the
// program's settings records.
#include "shell/dialogs/DialogsModule.h"
#include "shell/dialogs/Dialogs.h"
#include "shell/dialogs/DialogParts.h"

#include <cstring>

namespace {

void bringIn(const DialogSettingsRecords* records)
{
    wallpaperSettings = *records->wallpaper;
    screensaverSettings = *records->screensaver;
    std::memcpy(resolutionNames, records->resolutionNames, sizeof(resolutionNames));
    wallpaperTeller = records->tellWallpaper;
}

void takeOut(DialogSettingsRecords* records)
{
    *records->wallpaper = wallpaperSettings;
    *records->screensaver = screensaverSettings;
    std::memcpy(records->resolutionNames, resolutionNames, sizeof(resolutionNames));
}

int wallpaper(const char* programPath, DialogSettingsRecords* records)
{
    bringIn(records);
    int result = runWallpaperSettingsDialog(programPath);
    takeOut(records);
    return result;
}

int screensaver(const char* programPath, DialogSettingsRecords* records)
{
    bringIn(records);
    int result = runScreensaverSettingsDialog(programPath);
    // Done whatever the result: after Cancel, too, the record as read from the file and any mode
    // names the dialog filled in reach the program.
    takeOut(records);
    return result;
}

// Filled by position: the two settings entries have the same signature, so swapping them would
// still compile and open the wrong dialog.
const DialogsModuleTable table = {
    dialogsModuleVersion, sizeof(DialogsModuleTable), wallpaper, screensaver, showFatalErrorBox,
};

} // namespace

// C linkage and default visibility keep the symbol findable under the text in dialogsModuleEntry.
extern "C" __attribute__((visibility("default"))) const DialogsModuleTable* palomireDialogsModule()
{
    return &table;
}
