#pragma once
// The "Screensaver settings" dialog: video mode, colour depth, sound, exit rule and mouse cursor
// of the screensaver record. Opening shows the record; OK stores the controls into it and
// writes both settings files (result 1); Cancel, Escape and the close box store nothing (2).

#include <QDialog>

#include "shell/dialogs/DialogParts.h"

namespace Ui {
class ScreensaverDialog;
}

class ScreensaverDialog : public QDialog {
    Q_OBJECT
public:
    // programPath names the settings files (nullptr: the running program's).
    explicit ScreensaverDialog(const char* programPath = nullptr, QWidget* parent = nullptr);
    ~ScreensaverDialog() override;

    void accept() override;
    void reject() override;

private:
    Ui::ScreensaverDialog* ui;
    SoundControls sound;
    QByteArray programPath; // empty: the running program
};
