#include "shell/dialogs/Dialogs.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "shell/dialogs/DialogParts.h"
#include "shell/dialogs/FatalErrorBox.h"
#include "shell/dialogs/ScreensaverDialog.h"
#include "shell/dialogs/WallpaperDialog.h"
#include "shell/settings/Settings.h"

namespace {

// The Qt application of one dialog call; when this call made it, it carries the program's icon.
class ProgramDialogApplication {
public:
    ProgramDialogApplication()
    {
        // An application that was already there keeps its own icon, and a build without embedded
        // resources sets none.
        if (application.ownsApplication() && registerDialogResources()) {
            QIcon icon;
            for (int size : {16, 32, 48, 64, 128, 256})
                icon.addFile(QStringLiteral(":/palomire/palomire-icon-%1.png").arg(size));
            QApplication::setWindowIcon(icon);
        }
    }

private:
    platform::DialogApplication application;
};

int noDisplay()
{
    std::fprintf(stderr, "palomire: no display to show the settings dialog on\n");
    return 0;
}

} // namespace

void setDialogsWallpaperTeller(DialogsWallpaperTeller teller)
{
    wallpaperTeller = teller;
}

int runWallpaperSettingsDialog(const char* programPath)
{
    if (!platform::isDisplayAvailable())
        return noDisplay();
    // Declared before the dialog so that it is destroyed after it: a QWidget needs a living
    // QApplication.
    ProgramDialogApplication application;
    WallpaperDialog dialog(programPath);
    return dialog.exec();
}

int runScreensaverSettingsDialog(const char* programPath)
{
    if (!platform::isDisplayAvailable())
        return noDisplay();
    // Has to precede the dialog, whose constructor copies the global record into its controls.
    loadScreensaverSettings(programPath);
    ProgramDialogApplication application;
    ScreensaverDialog dialog(programPath);
    return dialog.exec();
}

void configureFatalErrorBox(QMessageBox& box, const char* text)
{
    box.setWindowTitle(QStringLiteral("Fatal Error"));
    box.setIcon(QMessageBox::Critical);
    // Qt's default guesses the format, so a message with angle brackets could be rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromLocal8Bit(text ? text : ""));
    box.setStandardButtons(QMessageBox::Ok);
}

void showFatalErrorBox(const char* text)
{
    if (!platform::isDisplayAvailable()) {
        std::fprintf(stderr, "%s\n", text ? text : "");
        return;
    }
    ProgramDialogApplication application;
    QMessageBox box;
    configureFatalErrorBox(box, text);
    box.exec();
}
