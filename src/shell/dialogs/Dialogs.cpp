#include "shell/dialogs/Dialogs.h"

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

// The Qt application the dialogs need, made for the call when the process has none yet (the
// program itself; tests bring their own) and ended with it.
class DialogApplication {
public:
    DialogApplication()
    {
        if (QApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "palomire";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
        if (registerDialogResources()) {
            QIcon icon;
            for (int size : {16, 32, 48, 64, 128, 256})
                icon.addFile(QStringLiteral(":/palomire/palomire-icon-%1.png").arg(size));
            QApplication::setWindowIcon(icon);
        }
    }

private:
    std::unique_ptr<QApplication> own;
};

int noDisplay()
{
    std::fprintf(stderr, "palomire: no display to show the settings dialog on\n");
    return 0;
}

} // namespace

int runWallpaperSettingsDialog(const char* programPath)
{
    if (!isDisplayAvailable())
        return noDisplay();
    DialogApplication application;
    WallpaperDialog dialog(programPath);
    return dialog.exec();
}

int runScreensaverSettingsDialog(const char* programPath)
{
    if (!isDisplayAvailable())
        return noDisplay();
    loadScreensaverSettings(programPath);
    DialogApplication application;
    ScreensaverDialog dialog(programPath);
    return dialog.exec();
}

void configureFatalErrorBox(QMessageBox& box, const char* text)
{
    box.setWindowTitle(QStringLiteral("Fatal Error"));
    box.setIcon(QMessageBox::Critical);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromLocal8Bit(text ? text : ""));
    box.setStandardButtons(QMessageBox::Ok);
}

void showFatalErrorBox(const char* text)
{
    if (!isDisplayAvailable()) {
        std::fprintf(stderr, "%s\n", text ? text : "");
        return;
    }
    DialogApplication application;
    QMessageBox box;
    configureFatalErrorBox(box, text);
    box.exec();
}
