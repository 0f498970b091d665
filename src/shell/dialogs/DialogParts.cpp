#include "shell/dialogs/DialogParts.h"

#include <QMessageBox>
#include <cstring>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include "platform/system/System.h"
#include "platform/system/UserFolders.h"
#include "shell/settings/Settings.h"
#include "shell/settings/ShortPath.h"

namespace {

constexpr int pictureWidth = 157;
constexpr int pictureHeight = 82;

// One chooser filter: the text the user reads, and the patterns behind it in Qt's syntax
// (space-separated; the file system here tells case apart, so the capitals are listed too).
struct MusicFilter {
    const char* text;
    const char* patterns;
};
const MusicFilter musicFilters[] = {
    {"Audio files (*.wav; *.mpa; *.mp2; *.mp3; *.au; *.aif; *.aiff; *.snd)",
     "*.wav *.mpa *.mp2 *.mp3 *.au *.aif *.aiff *.snd"},
    {"MIDI Files (*.mid, *.midi, *.rmi)", "*.mid *.midi *.rmi"},
    {"All Files (*.*)", "*"},
};

QString patternsWithCapitals(const char* patterns)
{
    QStringList all;
    for (const QString& pattern : QString::fromLatin1(patterns).split(u' ', Qt::SkipEmptyParts)) {
        all << pattern;
        if (pattern.toUpper() != pattern)
            all << pattern.toUpper();
    }
    return all.join(u' ');
}

} // namespace

// The picture and the icons are compiled into a resource library of their own (see
// CMakeLists.txt); a static library's resources are registered only when asked for by name.
// Q_INIT_RESOURCE has to stand outside any namespace.
bool registerDialogResources()
{
#ifdef PALOMIRE_DIALOG_PICTURE
    static bool done = false;
    if (!done) {
        Q_INIT_RESOURCE(dialog_picture);
        done = true;
    }
    return true;
#else
    return false;
#endif
}

SoundControls findSoundControls(QWidget* dialog)
{
    SoundControls controls;
    controls.path = dialog->findChild<QLineEdit*>(QStringLiteral("id1011"));
    controls.browse = dialog->findChild<QPushButton*>(QStringLiteral("id1012"));
    controls.original = dialog->findChild<QRadioButton*>(QStringLiteral("id1009"));
    controls.user = dialog->findChild<QRadioButton*>(QStringLiteral("id1010"));
    controls.mute = dialog->findChild<QCheckBox*>(QStringLiteral("id1006"));
    return controls;
}

void showSoundSettings(const SoundControls& controls, int32_t mute, int32_t playOriginal,
                       const char* shortPath)
{
    bool original = playOriginal == 1;
    controls.original->setChecked(original);
    controls.user->setChecked(!original);
    controls.mute->setChecked(mute != 0);

    char longPath[256];
    if (!toLongPath(shortPath, longPath, sizeof(longPath)))
        std::snprintf(longPath, sizeof(longPath), "%s", shortPath);
    controls.path->setText(QFile::decodeName(QByteArray(longPath)));
}

void storeSoundSettings(const SoundControls& controls, int32_t& mute, int32_t& playOriginal,
                        char (&shortPath)[256])
{
    playOriginal = controls.original->isChecked() ? 1 : 0;
    mute = controls.mute->isChecked() ? 1 : 0;
    // The whole field is cleared, so that the record carries no rest of an older path.
    QByteArray typed = QFile::encodeName(controls.path->text()).left(255);
    std::memset(shortPath, 0, sizeof(shortPath));
    toShortPath(typed.constData(), shortPath, sizeof(shortPath));
}

void configureMusicFileChooser(QFileDialog& chooser, const QString& initial)
{
    chooser.setWindowTitle(QStringLiteral("Open Media File..."));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    // The visible texts keep their own pattern lists; the last parenthesis, which Qt reads, is
    // the one it hides.
    chooser.setOption(QFileDialog::HideNameFilterDetails, true);
    chooser.setOption(QFileDialog::ReadOnly, true);
    QStringList filters;
    for (const MusicFilter& filter : musicFilters)
        filters << QStringLiteral("%1 (%2)").arg(QString::fromLatin1(filter.text),
                                                 patternsWithCapitals(filter.patterns));
    chooser.setNameFilters(filters);
    chooser.selectNameFilter(filters.first());
    QString proposed = initial.left(256);
    if (!proposed.isEmpty())
        chooser.selectFile(proposed);
}

void chooseMusicFile(QWidget* owner, QLineEdit* path)
{
    QFileDialog chooser(owner);
    configureMusicFileChooser(chooser, path->text());
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        path->setText(QDir::toNativeSeparators(chooser.selectedFiles().first()));
}

QString helpFilePath(const char* name, const char* folder)
{
    // The data folder of the program's layout, the one the engine reads its pack from.
    const char* program = folder ? folder : platform::programFolder();
    const QString programFolder = QFile::decodeName(QByteArray(program));
    QString systemFolder = programFolder;
    if (platform::installedLayoutOf(program))
        systemFolder = QDir::cleanPath(programFolder + QStringLiteral("/../share/palomire"));
    return systemFolder + QStringLiteral("/Orvane/Help/") + QString::fromLatin1(name);
}

QString helpPagePath(const char* name, const char* folder)
{
    // The HTML copy of "aw_help.chm" is the book's folder "aw" beside it, with its index page.
    QString book = helpFilePath(name, folder);
    if (book.endsWith(QStringLiteral(".chm"), Qt::CaseInsensitive))
        book.chop(4);
    if (book.endsWith(QStringLiteral("_help")))
        book.chop(5);
    const QString page = book + QStringLiteral("/index.html");
    return QFileInfo(page).isFile() ? page : QString();
}

bool openHelpFile(const char* name, const char* folder)
{
    const QString page = helpPagePath(name, folder);
    if (!page.isEmpty())
        return QProcess::startDetached(QStringLiteral("xdg-open"), {page});
    // A missing file is not handed to the desktop, whose opener might complain in a window.
    const QString path = helpFilePath(name, folder);
    return QFileInfo::exists(path) && QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

WallpaperTeller wallpaperTeller = nullptr;

std::string applyToRunningWallpaper(QWidget* dialog)
{
    char answer[512];
    if (!wallpaperTeller || !wallpaperTeller("reload", answer, int32_t(sizeof(answer))))
        return "";
    if (std::strstr(answer, "next start"))
        QMessageBox::information(dialog, dialog->windowTitle(),
                                 QString::fromUtf8("The running wallpaper has read the settings again: ") +
                                     QString::fromUtf8(answer) + ".");
    return answer;
}

bool showSaveProblem(QLabel* label, const std::string& problem)
{
    if (problem.empty())
        return true;
    label->setText(QString::fromStdString("The settings could not be saved: " + problem + ". That file is as it was."));
    label->setVisible(true);
    return false;
}

void showSettingsFolderProblem(QLabel* label, const char* programPath)
{
    const std::string problem = settingsFolderProblem(programPath);
    if (problem.empty())
        return;
    label->setText(QString::fromStdString(problem));
    label->setVisible(true);
}

void showDialogPicture(QLabel* picture)
{
    QPixmap pixmap;
    if (registerDialogResources())
        pixmap.load(QStringLiteral(":/palomire/palomire-dialog.png"));
    if (!pixmap.isNull()) {
        picture->setPixmap(pixmap);
        picture->setFrameShape(QFrame::NoFrame);
        picture->setFixedSize(pixmap.size());
    } else {
        picture->setFixedSize(pictureWidth, pictureHeight);
    }
}
