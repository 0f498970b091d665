#pragma once
// The pieces both settings dialogs share: the sound group, the music file chooser, the help
// files and the picture. Qt widgets; included only by the dialogs and their tests.

#include <QString>
#include <Qt>
#include <cstdint>
#include <string>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// A caption and a close box, nothing to minimise or maximise.
constexpr Qt::WindowFlags settingsDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The sound group's controls, found in a dialog by their ids (object names id1006 .. id1012).
struct SoundControls {
    QLineEdit* path = nullptr;        // 1011
    QPushButton* browse = nullptr;    // 1012
    QRadioButton* original = nullptr; // 1009
    QRadioButton* user = nullptr;     // 1010
    QCheckBox* mute = nullptr;        // 1006
};
SoundControls findSoundControls(QWidget* dialog);

// Opening: the radio pair from playOriginal, the check box from mute, and the path in its long
// form (the stored text as it is when it has none).
void showSoundSettings(const SoundControls& controls, int32_t mute, int32_t playOriginal,
                       const char* shortPath);
// OK: reads the controls back; the path (at most 255 bytes of the edit box) in its short form,
// empty when that cannot be made (no such file).
void storeSoundSettings(const SoundControls& controls, int32_t& mute, int32_t& playOriginal,
                        char (&shortPath)[256]);

// Browse: the chooser's title, filters and conditions, with initial (the edit box text, at most
// 256 characters) as the proposed file.
void configureMusicFileChooser(QFileDialog& chooser, const QString& initial);
// Browse: shows the chooser owned by owner; a confirmed choice replaces the edit box text.
void chooseMusicFile(QWidget* owner, QLineEdit* path);

// Where the help file name lies: <system folder>/Orvane/Help/name, the system folder being
// the program folder when it holds Orvane/ (a build tree), else <prefix>/share/palomire with
// the program in <prefix>/bin. programFolder nullptr: the running program's.
QString helpFilePath(const char* name, const char* programFolder = nullptr);
// The HTML copy of the compiled help book name ("aw_help.chm"): <system folder>/Orvane/Help/
// aw_help/index.html beside helpFilePath's file; empty when that page is not there.
QString helpPagePath(const char* name, const char* programFolder = nullptr);
// Help: opens the HTML copy in the desktop's browser through xdg-open, the page's path handed
// as an argument (no shell reads it); without one, the compiled file with the desktop's default
// handler. Returns false when neither file is there or the opener cannot be started.
// programFolder nullptr: the running program's.
bool openHelpFile(const char* name, const char* programFolder = nullptr);

// Both dialogs on opening: shows in label the line saying that the settings files of
// programPath (nullptr: the running program) cannot be written; leaves it hidden when they can.
void showSettingsFolderProblem(QLabel* label, const char* programPath);
// Called by a dialog's OK after its save: shows what failed (the dialog then stays open, the old
// files whole) and returns false; true when problem is empty.
bool showSaveProblem(QLabel* label, const std::string& problem);

// Sends a command word to the wallpaper running on this display and takes its answer line; true
// when one answered. The program hands its own to the module (DialogsModule.h); none in-process.
using WallpaperTeller = bool (*)(const char* word, char* answer, int32_t size);
extern WallpaperTeller wallpaperTeller;
// Called by both dialogs' OK once the files are written: a running wallpaper reads them again at
// once. When its answer names lines that wait for its next start, a message box over the dialog
// says so. Returns the answer ("" when no wallpaper runs).
std::string applyToRunningWallpaper(QWidget* dialog);

// Makes the embedded picture and icons (":/palomire/...") available; false when the build had
// none to embed.
bool registerDialogResources();

// The picture beside the controls (157 x 82); an empty frame of that size when the build had
// no picture to embed.
void showDialogPicture(QLabel* picture);
