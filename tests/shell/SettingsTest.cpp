// The settings record file and the dialogs' configuration lines, on real files in a temp folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "shell/settings/ConfigLines.h"
#include "shell/settings/Autostart.h"
#include "shell/settings/Settings.h"
#include "shell/settings/ShortPath.h"
#include "TempFolder.h"
#include "base_log/StraceFaults.h"

namespace {

std::string le(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
    return s;
}

std::string pathField(const std::string& path)
{
    std::string s = path;
    s.resize(256, '\0');
    return s;
}

class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.path().empty());
        std::memset(&wallpaperSettings, 0, sizeof(wallpaperSettings));
        std::memset(&screensaverSettings, 0, sizeof(screensaverSettings));
        fillResolutionNames();
        program = temp / "palomire";
    }
    std::string record() const { return readAll(temp / "palomire.dat"); }
    std::string config() const { return readAll(temp / "palomire.ini"); }

    TempFolder temp;
    std::string program;
};

TEST_F(SettingsFiles, FirstStartWritesDefaultRecordAndThreeLines)
{
    loadWallpaperSettings(program.c_str());

    EXPECT_EQ(wallpaperSettings.mute, 0);
    EXPECT_EQ(wallpaperSettings.playOriginalSoundtrack, 1);
    EXPECT_STREQ(wallpaperSettings.userSoundtrackPath, "");
    EXPECT_EQ(record(), le(0) + le(1) + pathField(""));
    EXPECT_EQ(config(), "g_mute 0\r\ng_play_original_soundtrack 1\r\ng_user_soundtrack_path \r\n");
}

// A configuration file as a run of the engine leaves it, with a user's own values: 19 lines.
const char* const engineLines[] = {
    "v_resolutin 1024x768", "v_bpp 32", "v_fullscreen 0", "v_frequency 75", "v_brightness 0.3500",
    "v_vsync 1", "r_cast_shadows 1", "r_show_octree_nodes 0", "r_show_faces_edges 0",
    "r_show_faces_normals 0", "r_texture_anisotropy 4.0000", "c_invert_mouse 1", "c_smooth_mouse 1",
    "c_mouse_sensitivity 0.0200", "sc_take_screenshot_format 2", "g_mute 1", "g_play_original_soundtrack 0",
    "g_user_soundtrack_path /m/a.mp3", "g_screensaver_exist_on 1"};

std::string engineFile()
{
    std::string s;
    for (const char* line : engineLines)
        s += std::string(line) + "\r\n";
    return s;
}

std::string withLines(std::string file, const std::vector<std::pair<std::string, std::string>>& swaps)
{
    for (const auto& swap : swaps) {
        const size_t at = file.find(swap.first);
        if (at != std::string::npos)
            file.replace(at, swap.first.size(), swap.second);
    }
    return file;
}

TEST_F(SettingsFiles, FirstStartKeepsAnExistingConfigurationAndAddsOnlyMissingSoundLines)
{
    // A whole file: nothing to add, not a byte changes.
    writeAll(temp / "Palomire.ini", engineFile());
    loadWallpaperSettings(program.c_str());
    EXPECT_EQ(record(), le(0) + le(1) + pathField(""));
    EXPECT_EQ(readAll(temp / "Palomire.ini"), engineFile());

    // A file written by hand: its lines stay, the sound lines it lacks follow its last line,
    // which gets its own line end first.
    std::filesystem::remove(temp / "palomire.dat");
    writeAll(temp / "Palomire.ini", "// mine\nv_bpp 16\n  G_MUTE 1 // quiet\r\nv_brightness 0.5");
    loadWallpaperSettings(program.c_str());
    EXPECT_EQ(readAll(temp / "Palomire.ini"), "// mine\nv_bpp 16\n  G_MUTE 1 // quiet\r\nv_brightness 0.5\r\n"
                                              "g_play_original_soundtrack 1\r\ng_user_soundtrack_path \r\n");
}

TEST_F(SettingsFiles, OkInEitherDialogReplacesOnlyItsOwnLines)
{
    writeAll(temp / "Palomire.ini", engineFile());
    loadWallpaperSettings(program.c_str());
    EXPECT_EQ(readAll(temp / "Palomire.ini"), engineFile());

    wallpaperSettings.mute = 0;
    wallpaperSettings.playOriginalSoundtrack = 1;
    std::strcpy(wallpaperSettings.userSoundtrackPath, "/m/b%20c.mp3");
    saveWallpaperSettings(program.c_str());
    const std::string afterWallpaper =
        withLines(engineFile(), {{"g_mute 1\r\n", "g_mute 0\r\n"},
                                 {"g_play_original_soundtrack 0\r\n", "g_play_original_soundtrack 1\r\n"},
                                 {"g_user_soundtrack_path /m/a.mp3\r\n", "g_user_soundtrack_path /m/b%20c.mp3\r\n"}});
    EXPECT_EQ(readAll(temp / "Palomire.ini"), afterWallpaper);

    screensaverSettings.resolution = 3;
    screensaverSettings.colorDepth = 0;
    screensaverSettings.mute = 1;
    screensaverSettings.playOriginalSoundtrack = 1;
    screensaverSettings.exitOn = 2;
    saveScreensaverSettings(program.c_str());
    // The exit rule's line is the file's last: it loses its line feed, as the dialog writes it.
    const std::string afterScreensaver =
        withLines(afterWallpaper, {{"v_resolutin 1024x768\r\n", "v_resolutin 640x480\r\n"},
                                   {"v_bpp 32\r\n", "v_bpp 16\r\n"},
                                   {"g_mute 0\r\n", "g_mute 1\r\n"},
                                   {"g_user_soundtrack_path /m/b%20c.mp3\r\n", "g_user_soundtrack_path \r\n"},
                                   {"g_screensaver_exist_on 1\r\n", "g_screensaver_exist_on 2"}});
    EXPECT_EQ(readAll(temp / "Palomire.ini"), afterScreensaver);

    // A later line of the user's after the exit rule: that line is no longer last, so it ends in
    // CR LF, and the user's line stays as it is.
    writeAll(temp / "Palomire.ini", afterScreensaver + "\r\n// end");
    saveScreensaverSettings(program.c_str());
    EXPECT_EQ(readAll(temp / "Palomire.ini"), afterScreensaver + "\r\n// end");
}

TEST(ConfigLines, TheLinesOfANameAreFoundAsTheEngineReadsThem)
{
    const std::vector<ConfigLine> lines = {{"g_mute", "g_mute 0"}, {"v_bpp", "v_bpp 32"}};
    struct Case {
        const char* file;
        const char* replaced;
    } cases[] = {
        {"\\G_Mute 1\r\n", "g_mute 0\r\nv_bpp 32\r\n"},              // backslash and capitals
        {"\t g_mute\t1\n", "g_mute 0\r\nv_bpp 32\r\n"},              // white space before and inside
        {"// g_mute 1\n", "// g_mute 1\ng_mute 0\r\nv_bpp 32\r\n"},  // a comment names nothing
        {"g_muted 1\n", "g_muted 1\ng_mute 0\r\nv_bpp 32\r\n"},      // another name
        {"g_mute 1\nx 2\ng_mute 1\n", "g_mute 0\r\nx 2\ng_mute 0\r\nv_bpp 32\r\n"}, // each line of it
        {"v_bpp 16\n\n\ng_mute 1", "v_bpp 32\r\n\n\ng_mute 0\r\n"},  // empty lines stay
    };
    for (const Case& c : cases) {
        const std::string file = c.file;
        EXPECT_EQ(mergeConfigLines(&file, lines, ConfigMerge::Replace, false), c.replaced) << c.file;
    }
    EXPECT_EQ(mergeConfigLines(nullptr, lines, ConfigMerge::Replace, true), "g_mute 0\r\nv_bpp 32");
    const std::string hand = "v_bpp 16";
    EXPECT_EQ(mergeConfigLines(&hand, lines, ConfigMerge::AddMissing, false), "v_bpp 16\r\ng_mute 0\r\n");
}

TEST_F(SettingsFiles, TheConfigurationIsReplacedWholeThroughANewFile)
{
    const std::string path = temp / "palomire.ini";
    writeAll(path, engineFile());
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    saveWallpaperSettings(program.c_str());

    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's name";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    int files = 0;
    for (auto it = std::filesystem::directory_iterator(temp.path()); it != std::filesystem::directory_iterator(); ++it)
        ++files;
    EXPECT_EQ(files, 2) << "no temporary file is left behind";
}

TEST_F(SettingsFiles, ExistingRecordIsReadAndNothingIsWritten)
{
    writeAll(temp / "palomire.dat", le(1) + le(0) + pathField("/music/a%20b.mp3"));

    loadWallpaperSettings(program.c_str());

    EXPECT_EQ(wallpaperSettings.mute, 1);
    EXPECT_EQ(wallpaperSettings.playOriginalSoundtrack, 0);
    EXPECT_STREQ(wallpaperSettings.userSoundtrackPath, "/music/a%20b.mp3");
    EXPECT_FALSE(exists(temp / "palomire.ini"));
}

TEST_F(SettingsFiles, ShortRecordFileFillsWhatItHoldsAndKeepsZerosForTheRest)
{
    // Mute complete, the soundtrack flag cut after its first byte, no path at all.
    writeAll(temp / "palomire.dat", le(1) + std::string("\x01\x00", 2));

    loadWallpaperSettings(program.c_str());

    EXPECT_EQ(wallpaperSettings.mute, 1);
    EXPECT_EQ(wallpaperSettings.playOriginalSoundtrack, 1);
    EXPECT_STREQ(wallpaperSettings.userSoundtrackPath, "");
    EXPECT_EQ(record().size(), 6u) << "a short file is read, not replaced by defaults";
}

TEST_F(SettingsFiles, PathWithoutTerminatorIsCutAtTheFieldsEnd)
{
    writeAll(temp / "palomire.dat", le(0) + le(0) + std::string(256, 'x'));

    loadWallpaperSettings(program.c_str());

    EXPECT_EQ(std::strlen(wallpaperSettings.userSoundtrackPath), 255u);
}

TEST_F(SettingsFiles, ALineFeedInTheRecordsPathStaysInsideItsLine)
{
    // Written by anything but the dialog: the path holds a line feed and a carriage return that
    // would otherwise put an exit command of its own into the configuration.
    writeAll(temp / "palomire.dat", le(0) + le(0) + pathField("/music/a\nexit\rb.mp3"));
    loadWallpaperSettings(program.c_str());
    saveWallpaperSettings(program.c_str());
    const std::string lines = config();
    EXPECT_NE(lines.find("g_user_soundtrack_path /music/a%0Aexit%0Db.mp3\r\n"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    EXPECT_EQ(lines.find("\nexit"), std::string::npos);
}

// A damaged or hand-made record's path goes into its one line as a value the engine reads whole:
// a line feed, white space, a comment's "//" or the two backslashes that end a value would otherwise
// start a line or a command of their own (a record a fuzzer made did just that).
TEST_F(SettingsFiles, ARecordPathCannotAddLinesOrValuesToTheConfiguration)
{
    const std::string damaged = "/m/a\nexit //x \\\\y\t\x7f.mp3";
    writeAll(temp / "palomire.dat", le(0) + le(0) + pathField(damaged));
    loadWallpaperSettings(program.c_str());
    saveWallpaperSettings(program.c_str());
    const std::string value = "/m/a%0Aexit%20/%2Fx%20%5C%5Cy%09%7F.mp3";
    EXPECT_EQ(config(), "g_mute 0\r\ng_play_original_soundtrack 0\r\ng_user_soundtrack_path " + value + "\r\n");
    char back[256];
    ASSERT_TRUE(toLongPath(value.c_str(), back, sizeof(back)));
    EXPECT_EQ(std::string(back), "/m/a\nexit //x \\\\y\t\x7f.mp3");

    // The screensaver's writer does the same; a proper short form stays as it is.
    writeAll(temp / "palomire.dat", le(0) + le(0) + le(0) + le(0) + pathField("/m/b\nv_bpp 8") + le(0) + le(0));
    loadScreensaverSettings(program.c_str());
    saveScreensaverSettings(program.c_str());
    EXPECT_NE(config().find("\r\ng_user_soundtrack_path /m/b%0Av_bpp%208\r\n"), std::string::npos) << config();
    EXPECT_EQ(shortPathAsValue("/m/My%20Song.mp3"), "/m/My%20Song.mp3");
}

TEST_F(SettingsFiles, EachLoadReadsItsFieldsFromTheOtherDialogsRecord)
{
    // A screensaver record: 1024x768, 32 bit, muted, user soundtrack, Escape, cursor shown.
    std::string screensaver = le(5) + le(1) + le(1) + le(0) + pathField("/m/x.mp3") + le(2) +
                              std::string("\x01\0\0\0", 4);
    writeAll(temp / "palomire.dat", screensaver);
    loadWallpaperSettings(program.c_str());
    EXPECT_EQ(wallpaperSettings.mute, 1);
    EXPECT_EQ(wallpaperSettings.playOriginalSoundtrack, 0);
    EXPECT_STREQ(wallpaperSettings.userSoundtrackPath, "/m/x.mp3");

    // A wallpaper record gives the screensaver its sound and leaves the rest as it was.
    screensaverSettings.resolution = 3;
    screensaverSettings.exitOn = 1;
    writeAll(temp / "palomire.dat", le(0) + le(1) + pathField("/m/y.mp3"));
    loadScreensaverSettings(program.c_str());
    EXPECT_EQ(screensaverSettings.resolution, 3);
    EXPECT_EQ(screensaverSettings.mute, 0);
    EXPECT_EQ(screensaverSettings.playOriginalSoundtrack, 1);
    EXPECT_STREQ(screensaverSettings.userSoundtrackPath, "/m/y.mp3");
    EXPECT_EQ(screensaverSettings.exitOn, 1);

    writeAll(temp / "palomire.dat", screensaver);
    loadScreensaverSettings(program.c_str());
    EXPECT_EQ(screensaverSettings.resolution, 5);
    EXPECT_EQ(screensaverSettings.colorDepth, 1);
    EXPECT_EQ(screensaverSettings.mute, 1);
    EXPECT_EQ(screensaverSettings.exitOn, 2);
    EXPECT_EQ(screensaverSettings.showMouseCursor, 1);
}

TEST_F(SettingsFiles, ScreensaverWriterWritesItsRecordAndSixLines)
{
    screensaverSettings.resolution = 5;
    screensaverSettings.colorDepth = 1;
    screensaverSettings.mute = 1;
    screensaverSettings.playOriginalSoundtrack = 0;
    std::strcpy(screensaverSettings.userSoundtrackPath, "/m/My%20Song.mp3");
    screensaverSettings.exitOn = 2;
    screensaverSettings.showMouseCursor = 1;
    screensaverSettings.filler[1] = 7;

    saveScreensaverSettings(program.c_str());

    EXPECT_EQ(record(), le(5) + le(1) + le(1) + le(0) + pathField("/m/My%20Song.mp3") + le(2) +
                            std::string("\x01\0\0\0", 4));
    EXPECT_EQ(config(), "v_resolutin 1024x768\r\nv_bpp 32\r\ng_mute 1\r\n"
                        "g_play_original_soundtrack 0\r\ng_user_soundtrack_path /m/My%20Song.mp3\r\n"
                        "g_screensaver_exist_on 2");

    screensaverSettings.colorDepth = 0;
    screensaverSettings.resolution = 42; // damaged: the first mode is named
    saveScreensaverSettings(program.c_str());
    EXPECT_EQ(config().substr(0, 31), "v_resolutin 320x240\r\nv_bpp 16\r\n");
}

TEST_F(SettingsFiles, UnwritableRecordFileStopsBeforeTheConfiguration)
{
    std::filesystem::create_directory(temp / "palomire.dat");
    saveWallpaperSettings(program.c_str());
    saveScreensaverSettings(program.c_str());
    EXPECT_FALSE(exists(temp / "palomire.ini"));
}

// The child of the test below: the wallpaper dialog's OK for the program in the folder; what it
// says went wrong goes to problem.txt, after the save.
TEST(SettingsSaveChild, SavesOnce)
{
    const std::string folder = stracefaults::childFolder();
    if (folder.empty())
        GTEST_SKIP() << "run by SettingsFiles.AFailingSaveKeepsBothFilesAndSaysWhy under strace";
    wallpaperSettings.mute = 1;
    wallpaperSettings.playOriginalSoundtrack = 1;
    const std::string problem = saveWallpaperSettings((folder + "/palomire").c_str());
    writeAll(folder + "/problem.txt", problem);
}

TEST_F(SettingsFiles, AFailingSaveKeepsBothFilesAndSaysWhy)
{
    if (!stracefaults::straceAvailable())
        GTEST_SKIP() << "strace is not installed";
    const std::string oldRecord(264, 'r');
    const std::string oldConfig = "g_mute 0\r\nmy own line\r\n";
    auto restore = [&] {
        writeAll(temp / "palomire.dat", oldRecord);
        writeAll(temp / "palomire.ini", oldConfig);
    };
    restore();
    const int recordWrite = stracefaults::callNumberOn("write", "SettingsSaveChild.*", temp.path(), "palomire.dat.");
    const int configWrite = stracefaults::callNumberOn("write", "SettingsSaveChild.*", temp.path(), "palomire.ini.");
    ASSERT_GT(recordWrite, 0);
    ASSERT_GT(configWrite, recordWrite);
    EXPECT_EQ(readAll(temp / "problem.txt"), "") << "the traced runs save for real";

    struct Case {
        std::string injection;
        const char* said;
        bool recordKept; // the configuration's own failure comes after a record written well
    } cases[] = {
        {"write:error=ENOSPC:when=" + std::to_string(recordWrite), "palomire.dat (write: No space left on device)", true},
        {"write:error=ENOSPC:when=" + std::to_string(configWrite), "palomire.ini (write: No space left on device)", false},
        {"fsync:error=EIO:when=1", "palomire.dat (fsync: Input/output error)", true},
        {"fsync:error=EIO:when=2", "palomire.ini (fsync: Input/output error)", false},
        {"rename:error=ENOSPC:when=1", "palomire.dat (rename: No space left on device)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injection);
        restore();
        EXPECT_EQ(stracefaults::runChild("SettingsSaveChild.*", temp.path(), "-f -o /dev/null -e inject=" + c.injection), 0);
        const std::string problem = readAll(temp / "problem.txt");
        EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
        EXPECT_EQ(readAll(temp / "palomire.ini"), oldConfig);
        EXPECT_EQ(readAll(temp / "palomire.dat") == oldRecord, c.recordKept);
        int leftovers = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp.path())) {
            const std::string name = e.path().filename().string();
            leftovers += name.rfind("palomire.dat.", 0) == 0 || name.rfind("palomire.ini.", 0) == 0;
        }
        EXPECT_EQ(leftovers, 0) << "no new file is left behind";
    }
}

TEST_F(SettingsFiles, FileNamesFollowTheProgramAndMatchExistingCase)
{
    // The engine's own "Palomire.ini" is the dialogs' configuration file.
    writeAll(temp / "Palomire.ini", "v_bpp 16\r\n");
    saveWallpaperSettings(program.c_str());
    EXPECT_EQ(readAll(temp / "Palomire.ini").substr(0, 20), "v_bpp 16\r\ng_mute 0\r\n");
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(temp.path()))
        files += entry.path().extension() == ".ini";
    EXPECT_EQ(files, 1);

    char path[4096];
    ASSERT_TRUE(settingsRecordPath((temp / "palomire.bin").c_str(), path, sizeof(path)));
    EXPECT_EQ(std::string(path), temp / "palomire.dat");
    ASSERT_TRUE(settingsConfigPath((temp / "palomire").c_str(), path, sizeof(path)));
    EXPECT_EQ(std::string(path), temp / "Palomire.ini");
}

// ---- Short form of a path ----------------------------------------------------------------

TEST(ShortPath, EncodesWhatAConfigurationValueCannotHold)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "My Music/é");
    writeAll(temp / "My Music/é/100% a#b.mp3", "x");
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {temp / "My Music/é/100% a#b.mp3", temp.path() + "/My%20Music/%C3%A9/100%25%20a%23b.mp3"},
        {temp.path() + "//My Music///é", temp.path() + "/My%20Music/%C3%A9"},
    };
    for (const Case& c : cases) {
        char out[256];
        ASSERT_TRUE(toShortPath(c.path.c_str(), out, sizeof(out))) << c.path;
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_EQ(std::strpbrk(out, " \t\\"), nullptr);
        char back[256];
        ASSERT_TRUE(toLongPath(out, back, sizeof(back)));
        EXPECT_TRUE(std::filesystem::equivalent(back, c.path)) << back;
    }
}

TEST(ShortPath, FailsWithAnEmptyResult)
{
    // A path that fits the record's 256 bytes as typed, but not once its spaces are encoded.
    TempFolder temp;
    std::string spaced = temp / ("a" + std::string(100, ' ') + "b");
    ASSERT_LT(spaced.size(), 255u);
    writeAll(spaced, "x");
    const char* paths[] = {"", "/no/such/file.mp3", spaced.c_str()};
    for (const char* path : paths) {
        char out[256] = "stale";
        EXPECT_FALSE(toShortPath(path, out, sizeof(out))) << path;
        EXPECT_STREQ(out, "");
    }
    const char* malformed[] = {"/a%2", "/a%G0", "/a%00b"};
    for (const char* text : malformed) {
        char out[64] = "stale";
        EXPECT_FALSE(toLongPath(text, out, sizeof(out))) << text;
        EXPECT_STREQ(out, "");
    }
}

} // namespace

TEST(AutostartEntry, TheExecLineQuotesThePathAsTheDesktopReadsIt)
{
    struct Case {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/palomire", "\"/usr/bin/palomire\" /s"},
        {"/opt/My Apps/palomire", "\"/opt/My Apps/palomire\" /s"},
        // Inside the quotes " ` $ and \ take a backslash; the string value then doubles every
        // backslash, and % is doubled so as not to open a field code.
        {"/a\"b`c$d\\e%f/palomire", "\"/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f/palomire\" /s"},
        {"palomire", ""},          // relative: no session could find it
        {"/a\nb/palomire", ""},   // a line break ends the entry's line
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autostartExecValue(c.program), c.exec) << c.program;
}
