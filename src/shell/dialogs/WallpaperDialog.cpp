#include "shell/dialogs/WallpaperDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include "shell/settings/Settings.h"
#include "ui_WallpaperDialog.h"

WallpaperDialog::WallpaperDialog(const char* path, QWidget* parent)
    : QDialog(parent, settingsDialogFlags),
      ui(new Ui::WallpaperDialog), programPath(path)
{
    ui->setupUi(this);
    showDialogPicture(ui->picture);
    sound = findSoundControls(this);
    showSoundSettings(sound, wallpaperSettings.mute, wallpaperSettings.playOriginalSoundtrack,
                      wallpaperSettings.userSoundtrackPath);

    connect(ui->id1, &QPushButton::clicked, this, &WallpaperDialog::accept);
    connect(ui->id2, &QPushButton::clicked, this, &WallpaperDialog::reject);
    connect(ui->id4, &QPushButton::clicked, this, [] { openHelpFile("aw_help.chm"); });
    connect(ui->id1012, &QPushButton::clicked, this, [this] { chooseMusicFile(this, sound.path); });
}

WallpaperDialog::~WallpaperDialog()
{
    delete ui;
}

void WallpaperDialog::accept()
{
    storeSoundSettings(sound, wallpaperSettings.mute, wallpaperSettings.playOriginalSoundtrack,
                       wallpaperSettings.userSoundtrackPath);
    saveWallpaperSettings(programPath.isEmpty() ? nullptr : programPath.constData());
    done(1);
}

void WallpaperDialog::reject()
{
    done(2);
}
