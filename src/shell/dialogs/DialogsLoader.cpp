// Dialogs.h as the program sees it: each call goes to libpalomire-dialogs.so (DialogsModule.h),
// opened at the first dialog, so that a run that shows none never maps the toolkit. Without the
// module the calls answer as without a display (nothing shown; the fatal error's text on
// standard error), and a line says what is missing.
#include "shell/dialogs/Dialogs.h"
#include "shell/dialogs/DialogsModule.h"

#include <cstdio>

#include "platform/system/Modules.h"

namespace {

platform::ProgramModule dialogsModule;
DialogsWallpaperTeller dialogsWallpaperTeller = nullptr;

const DialogsModuleTable* dialogs()
{
    return platform::openModuleTable<DialogsModuleTable>(dialogsModule, dialogsModuleFile, dialogsModuleEntry,
                                                         dialogsModuleVersion, "no dialog can be shown");
}

DialogSettingsRecords programRecords()
{
    return DialogSettingsRecords{&wallpaperSettings, &screensaverSettings, resolutionNames, dialogsWallpaperTeller};
}

} // namespace

void setDialogsWallpaperTeller(DialogsWallpaperTeller teller)
{
    dialogsWallpaperTeller = teller;
}

int runWallpaperSettingsDialog(const char* programPath)
{
    const DialogsModuleTable* table = dialogs();
    if (!table)
        return 0;
    DialogSettingsRecords records = programRecords();
    return table->runWallpaperSettings(programPath, &records);
}

int runScreensaverSettingsDialog(const char* programPath)
{
    const DialogsModuleTable* table = dialogs();
    if (!table)
        return 0;
    DialogSettingsRecords records = programRecords();
    return table->runScreensaverSettings(programPath, &records);
}

void showFatalErrorBox(const char* text)
{
    if (const DialogsModuleTable* table = dialogs())
        table->showFatalError(text);
    else
        std::fprintf(stderr, "%s\n", text ? text : "");
}
