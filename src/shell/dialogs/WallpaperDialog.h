#pragma once
// The "Wallpaper settings" dialog: the sound settings of the wallpaper record. Opening shows
// the record; OK stores the controls into it and writes both settings files (result 1); Cancel,
// Escape and the close box leave everything as it was (result 2).

#include <QDialog>

#include "shell/dialogs/DialogParts.h"

namespace Ui {
class WallpaperDialog;
}

class WallpaperDialog : public QDialog {
    Q_OBJECT
public:
    // programPath names the settings files (nullptr: the running program's).
    explicit WallpaperDialog(const char* programPath = nullptr, QWidget* parent = nullptr);
    ~WallpaperDialog() override;

    void accept() override;
    void reject() override;

private:
    Ui::WallpaperDialog* ui;
    SoundControls sound;
    QByteArray programPath; // empty: the running program
};
