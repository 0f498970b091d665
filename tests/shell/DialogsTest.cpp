// The two settings dialogs, the music file chooser and the "Fatal Error" box, driven through
// their widgets on Qt's offscreen platform; the settings files are real files in a temp folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "shell/dialogs/DialogParts.h"
#include "shell/dialogs/Dialogs.h"
#include "platform/ui/Ui.h"
#include "shell/dialogs/FatalErrorBox.h"
#include "shell/dialogs/ScreensaverDialog.h"
#include "shell/dialogs/WallpaperDialog.h"
#include "shell/settings/Autostart.h"
#include "shell/settings/Settings.h"
#include "shell/settings/ShortPath.h"
#include "TempFolder.h"

namespace {

// Finds a descendant by its object name, at any depth. ASSERT_NE needs a void function, so an
// unknown id is reported with EXPECT_NE and null is returned; callers use the result directly and
// rely on the id being there.
template <typename T>
T* control(QWidget* dialog, const char* id)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(id));
    EXPECT_NE(found, nullptr) << id;
    return found;
}

// Presses a push button the way a user does and waits for the dialog to close.
int clickAndWait(QDialog& dialog, const char* id)
{
    // The dialogs answer 1 for OK and 2 for Cancel, so -1 can only mean that finished was never
    // emitted.
    int result = -1;
    // The lambda writes to a local variable, so the dialog has to finish before this function
    // returns.
    QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
    dialog.show();
    // QTest delivers the press and release directly to the button, so the click handler has run by
    // the next line and no event loop is needed.
    QTest::mouseClick(control<QPushButton>(&dialog, id), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    return result;
}

// Gives each test its own folder, a real song file and cleared settings. The dialogs work on the
// globals wallpaperSettings and screensaverSettings and on files placed by the program path, so a
// test sets globals, builds a dialog, works its widgets and then compares globals and files.
class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no path is ever built on
        // an empty root.
        ASSERT_FALSE(temp.path().empty());
        // These structures live as long as the process; without clearing, one test's choices would
        // show up in the next one's dialog. Zero stands for sound on, the user's own file chosen
        // and an empty path.
        std::memset(&wallpaperSettings, 0, sizeof(wallpaperSettings));
        std::memset(&screensaverSettings, 0, sizeof(screensaverSettings));
        // The resolution names are compared with the combo box entries later, so the table is
        // filled before a dialog is built.
        fillResolutionNames();
        // OK writes or removes the session's autostart entry: never the real user's.
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        // No program is created here: the path only tells the dialogs where they belong.
        // palomire.dat and palomire.ini are expected in the same folder, where record() and
        // config() read them.
        program = (temp / "palomire");
        // The spaces in the folder and file names make the long path differ from the short form,
        // which must hold none.
        std::filesystem::create_directories(temp / "My Music");
        song = temp / "My Music/Summer Song.mp3";
        writeAll(song, "ID3");
        // The same size as the path field in the stored record, so whatever fits here can also be
        // copied into userSoundtrackPath.
        char out[256];
        ASSERT_TRUE(toShortPath(song.c_str(), out, sizeof(out)));
        shortSong = out;
    }
    std::string record() const { return readAll(temp / "palomire.dat"); }
    std::string config() const { return readAll(temp / "palomire.ini"); }

    TempFolder temp;
    std::string program, song, shortSong;
};

// The first case stores the short form and expects the long path in the edit box, the second
// expects an empty path to stay empty, and the third a path that cannot be turned back.
TEST_F(SettingsDialogs, WallpaperOpeningShowsTheStoredValuesWithTheLongPath)
{
    struct Case {
        int32_t mute, original;
        const char* path;
        QString shown;
    } cases[] = {
        {1, 0, shortSong.c_str(), QString::fromStdString(song)},
        {0, 1, "", QString()},
        {0, 1, "/bad%escape", QStringLiteral("/bad%escape")}, // no long form: shown as stored
    };
    // A new dialog is built for each case because the widgets take their values from the globals
    // on construction.
    for (const Case& c : cases) {
        wallpaperSettings.mute = c.mute;
        wallpaperSettings.playOriginalSoundtrack = c.original;
        std::strcpy(wallpaperSettings.userSoundtrackPath, c.path);
        WallpaperDialog dialog(program.c_str());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wallpaper settings"));
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(control<QCheckBox>(&dialog, "id1006")->isChecked(), c.mute == 1);
        EXPECT_EQ(control<QRadioButton>(&dialog, "id1009")->isChecked(), c.original == 1);
        // The two radio buttons are opposites: playOriginalSoundtrack 1 selects id1009, and 0
        // selects id1010.
        EXPECT_EQ(control<QRadioButton>(&dialog, "id1010")->isChecked(), c.original == 0);
        EXPECT_EQ(control<QLineEdit>(&dialog, "id1011")->text(), c.shown);
    }
}

// The edit box receives the long path, while the global, the binary record and the text file must
// all end up with the short one.
TEST_F(SettingsDialogs, WallpaperOkStoresTheShortFormInBothFiles)
{
    // Starts from the other choice, so that the click on id1010 is a real change and the stored 0
    // is not just the cleared value.
    wallpaperSettings.playOriginalSoundtrack = 1;
    WallpaperDialog dialog(program.c_str());
    control<QRadioButton>(&dialog, "id1010")->click();
    control<QCheckBox>(&dialog, "id1006")->setChecked(true);
    control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(song));

    EXPECT_EQ(clickAndWait(dialog, "id1"), 1);

    EXPECT_EQ(shortSong.find(' '), std::string::npos);
    // The record is two 4-byte integers and a 256-byte path: 4 + 4 + 256 = 264. Mute is 1, so byte
    // 0 is 1 in little-endian order; bytes 4 to 7 stay zero for the user's own file; the path
    // starts at byte 8 and zeros fill the rest.
    std::string expected(264, '\0');
    expected[0] = 1;
    std::memcpy(&expected[8], shortSong.data(), shortSong.size());
    EXPECT_EQ(record(), expected);
    EXPECT_EQ(config(), "g_mute 1\r\ng_play_original_soundtrack 0\r\ng_user_soundtrack_path " +
                            shortSong + "\r\n");
}

TEST_F(SettingsDialogs, OkWithAMissingFileStoresAnEmptyPath)
{
    // A valid path is stored first, so an empty result shows that OK replaced it and did not
    // merely leave the field alone.
    std::strcpy(wallpaperSettings.userSoundtrackPath, shortSong.c_str());
    WallpaperDialog dialog(program.c_str());
    control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(temp / "gone.mp3"));

    EXPECT_EQ(clickAndWait(dialog, "id1"), 1);

    EXPECT_STREQ(wallpaperSettings.userSoundtrackPath, "");
    // All 256 bytes must be zero, not only the first: nothing of the earlier path may linger
    // behind the terminator.
    EXPECT_EQ(record().substr(8), std::string(256, '\0'));
    // The key and its space are still written when the value is empty, so the line keeps its place
    // in the file.
    EXPECT_NE(config().find("g_user_soundtrack_path \r\n"), std::string::npos);
}

TEST_F(SettingsDialogs, CancelEscapeAndCloseBoxChangeNoFile)
{
    // Contents that no dialog would write make any rewrite or removal visible.
    writeAll(temp / "palomire.dat", "old record");
    writeAll(temp / "palomire.ini", "old lines");
    // Way 0 clicks the Cancel button, way 1 presses Escape and way 2 closes the window.
    for (int way = 0; way < 3; ++way) {
        WallpaperDialog dialog(program.c_str());
        control<QCheckBox>(&dialog, "id1006")->setChecked(true);
        control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(song));
        int result = -1;
        QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
        dialog.show();
        if (way == 0)
            QTest::mouseClick(control<QPushButton>(&dialog, "id2"), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        // All three ways must give 2. Qt's own rejection code is 0, so the dialog has to supply
        // this result itself for Escape and the close box too.
        EXPECT_EQ(result, 2) << way;
        EXPECT_EQ(wallpaperSettings.mute, 0) << way;
        EXPECT_EQ(record(), "old record") << way;
        EXPECT_EQ(config(), "old lines") << way;
    }
}

TEST_F(SettingsDialogs, StartWithTheSessionWritesAndRemovesTheAutostartEntry)
{
    // SetUp points XDG_CONFIG_HOME at the temp folder's config, which is why the entry is looked
    // for here.
    const std::string entry = temp / "config/autostart/palomire.desktop";
    // A program path that needs quoting: a space, a dollar sign and a quote.
    const std::string odd = temp / "my \"apps\" $HOME/palomire";
    // Its folder exists, so that OK can also keep the settings beside it.
    ASSERT_EQ(mkdir((temp / "my \"apps\" $HOME").c_str(), 0755), 0);
    // Round 0 finds no entry, checks the box and expects OK to create the file. Round 1 must open
    // with the box checked because of that file, then clears it and expects OK to remove it.
    for (int round = 0; round < 2; ++round) {
        WallpaperDialog dialog(odd.c_str());
        QCheckBox* box = control<QCheckBox>(&dialog, "autostart");
        EXPECT_EQ(box->text(), QStringLiteral("Start with the session"));
        EXPECT_EQ(box->isChecked(), round == 1) << "checked when the entry exists";
        box->setChecked(round == 0);
        EXPECT_EQ(clickAndWait(dialog, "id1"), 1);
        EXPECT_EQ(exists(entry), round == 0);
    }
    // Written once more, it names the program in the quoted form the desktop reads.
    WallpaperDialog dialog(odd.c_str());
    control<QCheckBox>(&dialog, "autostart")->setChecked(true);
    EXPECT_EQ(clickAndWait(dialog, "id1"), 1);
    const std::string text = readAll(entry);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // group header is the first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=" + autostartExecValue(odd) + "\n"), std::string::npos) << text;

    // Cancel leaves the entry as it is.
    WallpaperDialog cancelled(odd.c_str());
    // The box is cleared before Cancel, so a dialog that applied its state on every way out would
    // delete the entry and fail below.
    control<QCheckBox>(&cancelled, "autostart")->setChecked(false);
    EXPECT_EQ(clickAndWait(cancelled, "id2"), 2);
    EXPECT_TRUE(exists(entry));
}

TEST_F(SettingsDialogs, AFolderThatCannotBeWrittenIsSaidInTheDialog)
{
    // A file where the configuration folder should be: nothing can be made under it (even
    // for root, which every permission lets through).
    writeAll(temp / "config", "not a folder");
    WallpaperDialog dialog(program.c_str());
    control<QCheckBox>(&dialog, "autostart")->setChecked(true);
    control<QCheckBox>(&dialog, "id1006")->setChecked(true);
    int result = -1;
    QObject::connect(&dialog, &QDialog::finished, [&](int r) { result = r; });
    dialog.show();
    QLabel* problem = control<QLabel>(&dialog, "problem");
    EXPECT_FALSE(problem->isVisible()) << "the settings folder itself is writable";
    QTest::mouseClick(control<QPushButton>(&dialog, "id1"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains(QString::fromStdString(temp / "config/autostart"))) << problem->text().toStdString();
    EXPECT_FALSE(exists(temp / "palomire.dat")) << "nothing stored while the dialog stays open";

    // An installed program (its data in ../share/palomire) keeps its settings in the
    // configuration folder, which here cannot be made: the dialog says so on opening.
    std::filesystem::create_directories(temp / "prefix/bin");
    std::filesystem::create_directories(temp / "prefix/share/palomire");
    const std::string installedProgram = temp / "prefix/bin/palomire";
    WallpaperDialog wallpaper(installedProgram.c_str());
    ScreensaverDialog screensaver(installedProgram.c_str());
    for (QDialog* installed : {static_cast<QDialog*>(&wallpaper), static_cast<QDialog*>(&screensaver)}) {
        QLabel* line = control<QLabel>(installed, "problem");
        EXPECT_FALSE(line->isHidden());
        EXPECT_TRUE(line->text().contains(QString::fromStdString(temp / "config/palomire")))
            << line->text().toStdString();
    }
}

TEST_F(SettingsDialogs, HelpOpensTheHtmlCopyWithXdgOpenTakingThePathAsOneArgument)
{
    // A stand-in xdg-open first on PATH records its arguments, one a line.
    std::filesystem::create_directories(temp / "tools");
    const std::string log = temp / "opened.txt";
    writeAll(temp / "tools/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\n");
    std::filesystem::permissions(temp / "tools/xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string before setenv, since the pointer from getenv may no longer hold the old
    // value once PATH is changed.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((temp / "tools") + ":" + path).c_str(), 1);

    // A folder name a shell would act on.
    const std::string folder = temp / "a b;touch pwned";
    std::filesystem::create_directories(folder + "/Orvane/Help/aw");
    EXPECT_FALSE(openHelpFile("aw_help.chm", folder.c_str())) << "no book yet";
    writeAll(folder + "/Orvane/Help/aw/index.html", "<html></html>");
    EXPECT_TRUE(openHelpFile("aw_help.chm", folder.c_str()));
    // The script runs as a separate process and may write after openHelpFile has returned. The
    // loop waits up to 250 x 20 ms = 5 s and stops as soon as the log has text.
    for (int i = 0; i < 250 && readAll(log).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    setenv("PATH", path.c_str(), 1);
    // The script prints one line per argument, so a single line holding the whole path proves that
    // it arrived unsplit.
    EXPECT_EQ(readAll(log), folder + "/Orvane/Help/aw/index.html\n");
    EXPECT_FALSE(exists(temp / "pwned"));
    // Only the aw page was created, so the other book has no page to open and yields an empty
    // path.
    EXPECT_TRUE(helpPagePath("ss_help.chm", folder.c_str()).isEmpty());
}

// What a running wallpaper hears from the dialogs' OK, and what it answers.
std::string toldWord;
const char* wallpaperAnswer = nullptr;
bool answeringWallpaper(const char* word, char* answer, int32_t size)
{
    toldWord = word;
    if (!wallpaperAnswer)
        return false;
    std::snprintf(answer, size_t(size), "%s", wallpaperAnswer);
    return true;
}

TEST_F(SettingsDialogs, OkTellsTheRunningWallpaperAndShowsWhatWaitsForItsNextStart)
{
    setDialogsWallpaperTeller(answeringWallpaper);
    struct Case {
        const char* answer; // none: no wallpaper runs
        bool box;
    } cases[] = {
        {nullptr, false},
        {"settings read again: g_mute", false},
        {"settings read again: g_mute; the video mode (v_resolutin) takes effect at the next start", true},
    };
    for (const Case& c : cases) {
        wallpaperAnswer = c.answer;
        toldWord.clear();
        QString shown;
        // The box is modal over the dialog: read and close it from the event loop it runs.
        QTimer::singleShot(200, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        ScreensaverDialog dialog(program.c_str());
        control<QComboBox>(&dialog, "id1004")->setCurrentText(QStringLiteral("1024x768"));
        EXPECT_EQ(clickAndWait(dialog, "id1"), 1);
        EXPECT_EQ(toldWord, "reload") << "after the files were written";
        EXPECT_NE(config().find("v_resolutin 1024x768"), std::string::npos);
        if (c.box)
            EXPECT_TRUE(shown.contains(QStringLiteral("v_resolutin) takes effect at the next start"))) << shown.toStdString();
        else
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        QTest::qWait(250); // the timer of a case without a box has fired
    }
    setDialogsWallpaperTeller(nullptr);
}

TEST_F(SettingsDialogs, ScreensaverOpeningShowsTheRecord)
{
    // The stored numbers are combo box positions: resolution 7 is 1600x1200, colour depth 1 is 32
    // bit, and exit rule 3 is any key, after mouse move (0), mouse click (1) and Escape (2).
    screensaverSettings.resolution = 7;
    screensaverSettings.colorDepth = 1;
    screensaverSettings.exitOn = 3;
    screensaverSettings.showMouseCursor = 1;
    screensaverSettings.playOriginalSoundtrack = 1;
    ScreensaverDialog dialog(program.c_str());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Screensaver settings"));

    QComboBox* resolutions = control<QComboBox>(&dialog, "id1004");
    // Fatal on a mismatch, so the loop below never asks for entries that are not there.
    ASSERT_EQ(resolutions->count(), resolutionCount);
    for (int i = 0; i < resolutionCount; ++i)
        EXPECT_EQ(resolutions->itemText(i), QString::fromLatin1(resolutionNames[i]));
    EXPECT_EQ(resolutions->currentText(), QStringLiteral("1600x1200"));
    EXPECT_EQ(control<QComboBox>(&dialog, "id1005")->currentText(), QStringLiteral("True Color (32 bit)"));
    EXPECT_EQ(control<QComboBox>(&dialog, "id1008")->currentText(), QStringLiteral("Any Key Pressed"));
    EXPECT_TRUE(control<QCheckBox>(&dialog, "id1014")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "id1009")->isChecked());

    // A damaged record selects the first entries rather than nothing.
    screensaverSettings.resolution = 9;
    screensaverSettings.exitOn = -1;
    ScreensaverDialog damaged(program.c_str());
    EXPECT_EQ(control<QComboBox>(&damaged, "id1004")->currentIndex(), 0);
    EXPECT_EQ(control<QComboBox>(&damaged, "id1008")->currentText(), QStringLiteral("Mouse Move"));
}

TEST_F(SettingsDialogs, ScreensaverOkWritesItsLines)
{
    ScreensaverDialog dialog(program.c_str());
    control<QComboBox>(&dialog, "id1004")->setCurrentText(QStringLiteral("1024x768"));
    control<QComboBox>(&dialog, "id1005")->setCurrentText(QStringLiteral("True Color (32 bit)"));
    control<QComboBox>(&dialog, "id1008")->setCurrentText(QStringLiteral("Escape Key Pressed"));
    control<QRadioButton>(&dialog, "id1010")->click();
    control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(song));
    control<QCheckBox>(&dialog, "id1014")->setChecked(true);

    EXPECT_EQ(clickAndWait(dialog, "id1"), 1);

    // When the file is written from nothing, the exit rule comes last and has no line end, unlike
    // the lines before it. The mouse cursor choice has no line here; it is kept only in the
    // record.
    EXPECT_EQ(config(), "v_resolutin 1024x768\r\nv_bpp 32\r\ng_mute 0\r\ng_play_original_soundtrack 0\r\n"
                        "g_user_soundtrack_path " + shortSong + "\r\ng_screensaver_exist_on 2");
    std::string bytes = record();
    // The path occupies bytes 16 to 271, the exit rule starts at 272 and the cursor flag at 276,
    // which gives 276 + 4 = 280 bytes.
    ASSERT_EQ(bytes.size(), 280u);
    // 1024x768 is entry 5 of the resolution list, and the record stores that position rather than
    // the text.
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes.substr(16, shortSong.size()), shortSong);
    EXPECT_EQ(bytes[272], 2);
    // The length is given because a string built from the bare literal would end at its first zero
    // byte.
    EXPECT_EQ(bytes.substr(276), std::string("\x01\0\0\0", 4));
}

// Both dialogs share one text file, so each may replace only the lines it owns. The wallpaper
// dialog runs first and the screensaver dialog then works on its result; lines that neither knows
// must survive both, in the same order.
TEST_F(SettingsDialogs, OkInEachDialogKeepsEveryOtherLineOfTheConfiguration)
{
    // As a run leaves it: nineteen lines, the sound lines and the exit rule's last.
    const char* const head =
        "v_resolutin 640x480\r\nv_bpp 16\r\nv_fullscreen 0\r\nv_frequency 75\r\nv_brightness 0.3500\r\n"
        "v_vsync 0\r\nr_cast_shadows 1\r\nr_show_octree_nodes 0\r\nr_show_faces_edges 0\r\n"
        "r_show_faces_normals 0\r\nr_texture_anisotropy 4.0000\r\nc_invert_mouse 1\r\nc_smooth_mouse 0\r\n"
        "c_mouse_sensitivity 0.0200\r\nsc_take_screenshot_format 2\r\n";
    writeAll(temp / "palomire.ini", std::string(head) +
                                        "g_mute 1\r\ng_play_original_soundtrack 1\r\ng_user_soundtrack_path \r\n"
                                        "g_screensaver_exist_on 0\r\n");
    {
        WallpaperDialog dialog(program.c_str());
        control<QRadioButton>(&dialog, "id1010")->click();
        control<QCheckBox>(&dialog, "id1006")->setChecked(false);
        control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(song));
        EXPECT_EQ(clickAndWait(dialog, "id1"), 1);
    }
    // The wallpaper dialog changes its three sound lines and leaves the exit rule after them as it
    // was, line end included.
    EXPECT_EQ(config(), std::string(head) + "g_mute 0\r\ng_play_original_soundtrack 0\r\ng_user_soundtrack_path " +
                            shortSong + "\r\ng_screensaver_exist_on 0\r\n");
    {
        ScreensaverDialog dialog(program.c_str());
        control<QComboBox>(&dialog, "id1004")->setCurrentText(QStringLiteral("1024x768"));
        control<QComboBox>(&dialog, "id1005")->setCurrentText(QStringLiteral("True Color (32 bit)"));
        control<QComboBox>(&dialog, "id1008")->setCurrentText(QStringLiteral("Escape Key Pressed"));
        control<QRadioButton>(&dialog, "id1009")->click();
        control<QCheckBox>(&dialog, "id1006")->setChecked(true);
        control<QLineEdit>(&dialog, "id1011")->setText(QString());
        EXPECT_EQ(clickAndWait(dialog, "id1"), 1);
    }
    std::string expected = head;
    // The screensaver dialog also owns the first two lines. The new text is one character longer
    // (1024x768 for 640x480), so it is put in with replace and not written over the old bytes.
    expected.replace(0, std::strlen("v_resolutin 640x480\r\nv_bpp 16"), "v_resolutin 1024x768\r\nv_bpp 32");
    // The exit rule's line ended in a line feed before; after the screensaver dialog's OK it is
    // the last text in the file, with none.
    EXPECT_EQ(config(), expected + "g_mute 1\r\ng_play_original_soundtrack 1\r\ng_user_soundtrack_path \r\n"
                                   "g_screensaver_exist_on 2");
}

TEST_F(SettingsDialogs, ScreensaverSettingsModeReadsItsRecordFirst)
{
    // Through the start-up entry, so the record is read before the dialog opens; the dialog is
    // answered with Cancel as soon as it shows.
    std::string stored(280, '\0');
    // Position 2 is 512x384, and the 1 at byte 272 is the mouse click. SetUp cleared the globals,
    // so a dialog opened without reading the file would show the first entry in both boxes.
    stored[0] = 2;
    stored[272] = 1;
    writeAll(temp / "palomire.dat", stored);
    QString shown;
    // The call below blocks until the dialog is answered, so the answer is queued beforehand and
    // runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        // The dialog is made inside the called function and no pointer to it comes back, so it is
        // looked for among the application's windows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<ScreensaverDialog*>(window); dialog && dialog->isVisible()) {
                shown = control<QComboBox>(dialog, "id1004")->currentText() + " " +
                        control<QComboBox>(dialog, "id1008")->currentText();
                // This ends the dialog's event loop; without it the call under test would not
                // return.
                dialog->reject();
            }
        }
    });
    EXPECT_EQ(runScreensaverSettingsDialog(program.c_str()), 2);
    EXPECT_EQ(shown, QStringLiteral("512x384 Mouse Click"));
    EXPECT_EQ(record(), stored);
}

TEST_F(SettingsDialogs, BrowseReplacesTheEditBoxTextAndStoresNothing)
{
    std::string other = temp / "My Music/Other Song.mp3";
    writeAll(other, "ID3");
    WallpaperDialog dialog(program.c_str());
    control<QLineEdit>(&dialog, "id1011")->setText(QString::fromStdString(song));
    QString proposed;
    // The click on Browse returns only after the chooser closes, so its handling is queued first.
    // The chooser is found as a child of the settings dialog.
    QTimer::singleShot(0, [&] {
        auto* chooser = dialog.findChild<QFileDialog*>();
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Open Media File..."));
        // Read before another file is selected: the chooser must open on the file named in the
        // edit box.
        proposed = chooser->selectedFiles().value(0);
        chooser->selectFile(QString::fromStdString(other));
        // QFileDialog's accept is a protected slot, so it is called by name through the
        // meta-object.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    QTest::mouseClick(control<QPushButton>(&dialog, "id1012"), Qt::LeftButton);

    EXPECT_EQ(proposed, QString::fromStdString(song));
    EXPECT_EQ(control<QLineEdit>(&dialog, "id1011")->text(), QString::fromStdString(other));
    // Browse changes only the edit box; the record waits for OK.
    EXPECT_FALSE(exists(temp / "palomire.dat"));
}

TEST(MusicFileChooser, ShowsTheFiltersAsWrittenAndAcceptsOnlyExistingFiles)
{
    QFileDialog chooser;
    configureMusicFileChooser(chooser, QStringLiteral("/tmp/song.mp3"));
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Open Media File..."));
    EXPECT_EQ(chooser.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(chooser.testOption(QFileDialog::ReadOnly));

    // The list the user reads holds the texts as written; Qt filters by the hidden patterns.
    QComboBox* types = chooser.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    EXPECT_EQ(shown, QStringList({
                         QStringLiteral("Audio files (*.wav; *.mpa; *.mp2; *.mp3; *.au; *.aif; *.aiff; *.snd)"),
                         QStringLiteral("MIDI Files (*.mid, *.midi, *.rmi)"),
                         QStringLiteral("All Files (*.*)"),
                     }));
    EXPECT_EQ(types->currentIndex(), 0);
    QString audio = chooser.nameFilters().first();
    // Each pattern is listed in lower and upper case, so that SONG.MP3 is offered as well on a
    // file system that tells the two apart.
    EXPECT_TRUE(audio.endsWith(QStringLiteral("(*.wav *.WAV *.mpa *.MPA *.mp2 *.MP2 *.mp3 *.MP3 "
                                              "*.au *.AU *.aif *.AIF *.aiff *.AIFF *.snd *.SND)")))
        << audio.toStdString();
    // The list reads *.*, but the pattern in force is a bare *, which also matches names without a
    // dot.
    EXPECT_TRUE(chooser.nameFilters().last().endsWith(QStringLiteral("(*)")));
}

TEST(DialogPicture, FillsItsPlaceWithThePictureOrAnEmptyFrame)
{
    WallpaperDialog wallpaper;
    ScreensaverDialog screensaver;
    for (QDialog* dialog : {static_cast<QDialog*>(&wallpaper), static_cast<QDialog*>(&screensaver)}) {
        QLabel* picture = control<QLabel>(dialog, "picture");
        EXPECT_EQ(picture->size(), QSize(157, 82));
        QPixmap shown = picture->pixmap();
        // The result tells whether the picture is available to the program. The label must keep
        // its 157 by 82 size both with the picture and without it, so the dialog's layout does not
        // depend on it.
        if (registerDialogResources())
            EXPECT_EQ(shown.size(), QSize(157, 82));
        else
            EXPECT_TRUE(shown.isNull());
    }
}

TEST(HelpFiles, LieInTheSystemFoldersStandIn)
{
    // In a build tree the program folder holds Orvane/Help with both compiled books.
    for (const char* name : {"aw_help.chm", "ss_help.chm"}) {
        QString path = helpFilePath(name, PALOMIRE_BIN_DIR);
        EXPECT_EQ(path, QStringLiteral(PALOMIRE_BIN_DIR "/Orvane/Help/") + QString::fromLatin1(name));
        EXPECT_EQ(readAll(path.toStdString()).substr(0, 4), "ITSF") << name;
    }
    // Installed, the program lies in <prefix>/bin and the help in <prefix>/share/palomire.
    TempFolder temp;
    std::filesystem::create_directory(temp / "bin");
    std::filesystem::create_directories(temp / "share/palomire");
    EXPECT_EQ(helpFilePath("ss_help.chm", (temp / "bin").c_str()),
              QString::fromStdString(temp / "share/palomire/Orvane/Help/ss_help.chm"));
}

TEST(FatalErrorBox, ShowsThePlainTextUnderItsCaption)
{
    QMessageBox box;
    // The tags are there on purpose: by default Qt guesses the format and would show the word in
    // bold, while an error text must appear exactly as given.
    configureFatalErrorBox(box, "Failed to create window <b>now</b>");
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Fatal Error"));
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), QStringLiteral("Failed to create window <b>now</b>"));
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
}

TEST(FatalErrorBox, WithoutADisplayTheTextGoesToStandardError)
{
    // main sets the platform for the whole process, so both values are kept here and put back at
    // the end for whatever runs afterwards.
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    EXPECT_FALSE(platform::isDisplayAvailable());
    testing::internal::CaptureStderr();
    showFatalErrorBox("Failed to create window");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create window\n");
    // With no display the settings dialog is not opened and the call returns 0, which is neither
    // the OK (1) nor the Cancel (2) result.
    EXPECT_EQ(runWallpaperSettingsDialog("/nonexistent/palomire"), 0);
    qputenv("QT_QPA_PLATFORM", platform);
    // qgetenv gives an empty value for an unset variable; putting that back would define DISPLAY
    // where it did not exist before.
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

} // namespace

int main(int argc, char** argv)
{
    // Hermetic: the widgets never need an X server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication picks its platform while it is constructed, so the variable is set first. The
    // object must exist before any test makes a widget and outlive them all; its main event loop
    // is never started, and queued timers run only inside modal dialogs.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
