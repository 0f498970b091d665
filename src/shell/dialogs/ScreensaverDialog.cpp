#include "shell/dialogs/ScreensaverDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "shell/dialogs/DialogParts.h"
#include "shell/settings/Settings.h"
#include "ui_ScreensaverDialog.h"

namespace {

// A stored index the list does not hold (a damaged record) selects the first entry, so that OK
// always stores a value the writer and the engine know.
void selectEntry(QComboBox* list, int32_t index)
{
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
}

} // namespace

ScreensaverDialog::ScreensaverDialog(const char* path, QWidget* parent)
    : QDialog(parent, settingsDialogFlags),
      ui(new Ui::ScreensaverDialog), programPath(path)
{
    ui->setupUi(this);
    showDialogPicture(ui->picture);

    // The resolution list is the start-up's table of mode names.
    if (resolutionNames[0][0] == '\0')
        fillResolutionNames();
    ui->id1004->clear();
    for (int32_t i = 0; i < resolutionCount; ++i)
        ui->id1004->addItem(QString::fromLatin1(resolutionNames[i]));

    selectEntry(ui->id1004, screensaverSettings.resolution);
    selectEntry(ui->id1005, screensaverSettings.colorDepth);
    selectEntry(ui->id1008, screensaverSettings.exitOn);
    ui->id1014->setChecked(screensaverSettings.showMouseCursor != 0);
    sound = findSoundControls(this);
    showSoundSettings(sound, screensaverSettings.mute, screensaverSettings.playOriginalSoundtrack,
                      screensaverSettings.userSoundtrackPath);

    // Said before the user chooses anything: OK could not keep the choice.
    showSettingsFolderProblem(ui->problem, programPath.isEmpty() ? nullptr : programPath.constData());

    connect(ui->id1, &QPushButton::clicked, this, &ScreensaverDialog::accept);
    connect(ui->id2, &QPushButton::clicked, this, &ScreensaverDialog::reject);
    connect(ui->id4, &QPushButton::clicked, this, [] { openHelpFile("ss_help.chm"); });
    connect(ui->id1012, &QPushButton::clicked, this, [this] { chooseMusicFile(this, sound.path); });
}

ScreensaverDialog::~ScreensaverDialog()
{
    delete ui;
}

void ScreensaverDialog::accept()
{
    screensaverSettings.resolution = ui->id1004->currentIndex();
    screensaverSettings.colorDepth = ui->id1005->currentIndex();
    screensaverSettings.exitOn = ui->id1008->currentIndex();
    screensaverSettings.showMouseCursor = ui->id1014->isChecked() ? 1 : 0;
    storeSoundSettings(sound, screensaverSettings.mute, screensaverSettings.playOriginalSoundtrack,
                       screensaverSettings.userSoundtrackPath);
    if (!showSaveProblem(ui->problem, saveScreensaverSettings(programPath.isEmpty() ? nullptr : programPath.constData())))
        return;
    applyToRunningWallpaper(this);
    done(1);
}

void ScreensaverDialog::reject()
{
    done(2);
}
