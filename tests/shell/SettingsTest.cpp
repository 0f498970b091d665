// The settings record file and the dialogs' configuration lines, on real files in a temp folder.

#include <gtest/gtest.h>

#include <cstring>

#include "shell/settings/Settings.h"
#include "shell/settings/ShortPath.h"
#include "TempFolder.h"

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

TEST_F(SettingsFiles, FileNamesFollowTheProgramAndMatchExistingCase)
{
    // The engine's own "Palomire.ini" is the dialogs' configuration file.
    writeAll(temp / "Palomire.ini", "v_bpp 16\r\n");
    saveWallpaperSettings(program.c_str());
    EXPECT_EQ(readAll(temp / "Palomire.ini").substr(0, 8), "g_mute 0");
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
