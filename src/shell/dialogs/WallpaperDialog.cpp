#include "shell/dialogs/WallpaperDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "shell/settings/Autostart.h"
#include "shell/dialogs/DialogParts.h"
#include "shell/settings/Settings.h"
#include "ui_WallpaperDialog.h"

WallpaperDialog::WallpaperDialog(const char* path, QWidget* parent)
    : QDialog(parent, settingsDialogFlags),
      ui(new Ui::WallpaperDialog), programPath(path)
{
    ui->setupUi(this);
    showDialogPicture(ui->picture);
    // Works only after setupUi, which creates the controls and gives them the object names
    // searched for.
    sound = findSoundControls(this);
    showSoundSettings(sound, wallpaperSettings.mute, wallpaperSettings.playOriginalSoundtrack,
                      wallpaperSettings.userSoundtrackPath);

    ui->autostart->setChecked(autostartEntryExists());
    // Said before the user chooses anything: OK could not keep the choice.
    showSettingsFolderProblem(ui->problem, programPath.isEmpty() ? nullptr : programPath.constData());

    connect(ui->id1, &QPushButton::clicked, this, &WallpaperDialog::accept);
    connect(ui->id2, &QPushButton::clicked, this, &WallpaperDialog::reject);
    connect(ui->id4, &QPushButton::clicked, this, [] { openHelpFile("aw_help.chm"); });
    connect(ui->id1012, &QPushButton::clicked, this, [this] { chooseMusicFile(this, sound.path); });
}

WallpaperDialog::~WallpaperDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

void WallpaperDialog::showProblem(const QString& text)
{
    ui->problem->setText(text);
    ui->problem->setVisible(true);
}

void WallpaperDialog::accept()
{
    // The session's entry first: when it cannot be written or removed the dialog stays open with
    // the reason, and nothing else is stored.
    std::string problem;
    const char* program = programPath.isEmpty() ? nullptr : programPath.constData();
    const bool entryOk = ui->autostart->isChecked() ? writeAutostartEntry(program, problem)
                                                    : removeAutostartEntry(problem);
    if (!entryOk) {
        showProblem(QString::fromStdString(problem));
        return;
    }
    storeSoundSettings(sound, wallpaperSettings.mute, wallpaperSettings.playOriginalSoundtrack,
                       wallpaperSettings.userSoundtrackPath);
    if (!showSaveProblem(ui->problem, saveWallpaperSettings(program)))
        return;
    applyToRunningWallpaper(this);
    done(1);
}

// QDialog sends Escape and the close box here too, so they also end with 2; the base class's 0
// would read as no display.
void WallpaperDialog::reject()
{
    done(2);
}
