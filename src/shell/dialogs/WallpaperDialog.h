#pragma once
// The "Wallpaper settings" dialog: the sound settings of the wallpaper record and the "Start with
// the session" box. Opening shows the record, the box checked when the autostart entry exists,
// and a line saying so when the settings files cannot be written. OK writes or removes the
// autostart entry, then stores the controls into the record and writes both settings files
// (result 1); an entry that cannot be written or removed keeps the dialog open with the reason
// and stores nothing. Cancel, Escape and the close box leave everything as it was (result 2).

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
    void showProblem(const QString& text);

    Ui::WallpaperDialog* ui;
    SoundControls sound;
    QByteArray programPath; // empty: the running program
};
