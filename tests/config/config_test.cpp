#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Config.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base_log/StraceFaults.h"
#include "base_log/TempDir.h"
#include "files/FileManager.h"

namespace {

// The engine's entries in registration order, with the value text of each default.
struct EngineEntry {
    const char* name;
    // Compared with what valueText returns: empty for a command, 0 or 1 for a flag, and four
    // decimals for a fraction, so a default of 1 reads "1.0000".
    const char* value;
};
const EngineEntry engineEntries[] = {
    {"reset_config", ""},
    {"s_stop_engine", "0"},
    {"v_resolutin", "800x600"},
    {"v_bpp", "32"},
    {"v_fullscreen", "1"},
    {"v_frequency", "85"},
    {"v_brightness", "0.1000"},
    {"v_vsync", "1"},
    {"v_max_fps", "0"},
    {"v_battery_fps", "10"},
    {"change_video_mode", ""},
    {"r_cast_shadows", "1"},
    {"r_show_octree_nodes", "0"},
    {"r_show_faces_edges", "0"},
    {"r_show_faces_normals", "0"},
    {"r_texture_anisotropy", "1.0000"},
    {"r_render_scale", "1.0000"},
    {"r_keep_background", "1"},
    {"c_invert_mouse", "0"},
    {"c_smooth_mouse", "1"},
    {"c_mouse_sensitivity", "0.0100"},
    {"sc_take_screenshot", ""},
    {"sc_take_screenshot_igf", ""},
    {"sc_take_screenshot_tga", ""},
    {"sc_take_screenshot_jpg", ""},
    {"sc_take_screenshot_format", "1"},
    {"sc_start_movie_record", ""},
    {"sc_stop_movie_record", ""},
    {"t_engine_speed", "1.0000"},
    {"exit", ""},
};
// Also the index that the first entry registered by a test receives, since the engine's own
// entries are already in place after init.
constexpr int engineEntryCount = int(sizeof(engineEntries) / sizeof(engineEntries[0]));

// What save writes for the defaults (text mode: carriage return and line feed).
const char* const defaultFile =
    "v_resolutin 800x600\r\n"
    "v_bpp 32\r\n"
    "v_fullscreen 1\r\n"
    "v_frequency 85\r\n"
    "v_brightness 0.1000\r\n"
    "v_vsync 1\r\n"
    "v_max_fps 0\r\n"
    "v_battery_fps 10\r\n"
    "r_cast_shadows 1\r\n"
    "r_show_octree_nodes 0\r\n"
    "r_show_faces_edges 0\r\n"
    "r_show_faces_normals 0\r\n"
    "r_texture_anisotropy 1.0000\r\n"
    "r_render_scale 1.0000\r\n"
    "r_keep_background 1\r\n"
    "c_invert_mouse 0\r\n"
    "c_smooth_mouse 1\r\n"
    "c_mouse_sensitivity 0.0100\r\n"
    "sc_take_screenshot_format 1\r\n";

// Gives each test a fresh configuration with the engine's entries registered and no configuration
// file in its folder yet.
class ConfigTest : public ::testing::Test {
protected:
    // The order matters: each init is handed the objects set up before it, so messages come first
    // and config last.
    void SetUp() override
    {
        messages.init(dir.path().c_str(), "Palomire");
        memory.init(messages);
        files.init(messages, memory, dir.path().c_str());
        config.init(messages, memory, files, dir.path().c_str(), "Palomire");
    }
    // Runs in the reverse order of SetUp, so that nothing is released while an object that was
    // given it is still in use. It also runs after a test that has already released config itself.
    void TearDown() override
    {
        config.release();
        files.release();
        memory.release();
        messages.release();
    }
    // Counts only the messages of kind Error in the whole history, so a test can ask for "no error
    // so far" whatever else was logged. Each comparison adds 0 or 1.
    int errorCount()
    {
        int n = 0;
        for (int i = 0; i < messages.historyCount(); ++i)
            n += messages.historyKind(i) == Error;
        return n;
    }
    std::string ini() { return dir / "Palomire.ini"; }

    // Declared first and therefore destroyed last, after the objects that were given its path.
    TempDir dir;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Config config;
};

TEST_F(ConfigTest, EngineEntriesAreRegisteredInOrderWithTheirDefaults)
{
    // An assertion, not an expectation: with fewer entries than the table, the loop below would
    // dereference entries that do not exist.
    ASSERT_EQ(config.entryCount(), engineEntryCount);
    for (int i = 0; i < engineEntryCount; ++i) {
        EXPECT_STREQ(config.entry(i)->name, engineEntries[i].name);
        EXPECT_STREQ(config.valueText(engineEntries[i].name), engineEntries[i].value) << engineEntries[i].name;
        EXPECT_EQ(config.find(engineEntries[i].name), i);
        EXPECT_FALSE(config.isCommandIssued(engineEntries[i].name));
    }
    // Lookup ignores case but not spelling. The entry is third in the table, hence index 2; a name
    // that differs by one letter gives -1.
    EXPECT_EQ(config.find("V_ResolutIN"), 2);
    EXPECT_EQ(config.find("v_resolution"), -1);
    EXPECT_STREQ(config.valueText("no_such_entry"), "");
    EngineVariables& v = config.values();
    EXPECT_EQ(v.v_bpp, 32);
    EXPECT_FLOAT_EQ(v.v_brightness, 0.1f);
    EXPECT_FLOAT_EQ(v.t_engine_speed, 1.0f);
    EXPECT_STREQ(config.fileName(), (dir.path() + "\\Palomire.ini").c_str());
}

TEST_F(ConfigTest, ConfigurationLinesSetVariables)
{
    // Each case is a line, the entry to look at and its value afterwards. Numbers that do not
    // parse become 0 and too large ones stop at 2147483647; flags end up as 0 or 1, so 2 gives 1
    // and -5 gives 0. A text value ends at white space or at a double backslash, while a single
    // backslash belongs to it. Where a line must change nothing, the expected value is the
    // default.
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    } cases[] = {
        {"   V_BPP     16", "v_bpp", "16"},
        {"v_bpp\t\t24  trailing words", "v_bpp", "24"},
        {"\\v_frequency 60", "v_frequency", "60"},
        {"v_bpp abc", "v_bpp", "0"},
        {"v_bpp 99999999999", "v_bpp", "2147483647"},
        {"v_fullscreen 2", "v_fullscreen", "1"},
        {"v_fullscreen -5", "v_fullscreen", "0"},
        {"v_fullscreen", "v_fullscreen", "1"},    // no value: ignored
        {"v_fullscreen   ", "v_fullscreen", "1"}, // still no value
        {"s_stop_engine 1", "s_stop_engine", "0"}, // locked
        {"c_mouse_sensitivity 0.25", "c_mouse_sensitivity", "0.2500"},
        {"c_mouse_sensitivity 3e-2", "c_mouse_sensitivity", "0.0300"},
        {"v_resolutin 1024x768", "v_resolutin", "1024x768"},
        {"v_resolutin C:\\Program Files\\x", "v_resolutin", "C:\\Program"},
        {"v_resolutin a\\b\\\\c", "v_resolutin", "a\\b"},
        {"v_resolutin 50%d%s", "v_resolutin", "50%d%s"},
        {"no_such_entry 5", "no_such_entry", ""},
        {"", "v_bpp", "32"},
        {" \t ", "v_bpp", "32"},
    };
    for (const Case& c : cases) {
        // Without this a case would inherit the values of the one before it, and those expecting a
        // default, such as 32 for v_bpp, would fail.
        config.resetAll();
        config.executeLine(c.line);
        EXPECT_STREQ(config.valueText(c.name), c.value) << "line: " << c.line;
    }
    // Unknown names, missing values and numbers out of range are all passed over without an error
    // message.
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(ConfigTest, CommandLinesIssueCommands)
{
    // The leading backslash is optional, as the next command shows; case and any words after the
    // command's name make no difference either.
    config.executeLine("\\exit");
    EXPECT_TRUE(config.isCommandIssued("exit"));
    config.executeLine("  CHANGE_video_mode now please");
    EXPECT_TRUE(config.isCommandIssued("change_video_mode"));
    config.setCommandIssued("exit", false);
    EXPECT_FALSE(config.isCommandIssued("exit"));
    config.setCommandIssued("v_bpp", true); // a variable is no command
    EXPECT_FALSE(config.isCommandIssued("v_bpp"));
    config.setCommandIssued("no_such_entry", true);
    EXPECT_FALSE(config.isCommandIssued("no_such_entry"));
}

TEST_F(ConfigTest, LoadAppliesTheFileOverTheDefaults)
{
    // Covers what a file can hold beyond plain settings: a comment after a value, a line commented
    // out whole, a locked variable and a command. Here v_vsync must stay 1 and s_stop_engine 0,
    // while exit must be issued.
    writeWhole(ini(), "   V_BPP     16 // a comment\r\n"
                      "// v_vsync 0\r\n"
                      "s_stop_engine 1\r\n"
                      "v_brightness 0.5\r\n"
                      "\\exit\r\n"
                      "v_frequency 100"); // last line without a line feed
    config.executeLine("c_invert_mouse 1"); // load starts from the defaults
    config.load();
    EXPECT_EQ(config.values().v_bpp, 16);
    EXPECT_EQ(config.values().v_vsync, 1);
    EXPECT_EQ(config.values().s_stop_engine, 0);
    EXPECT_FLOAT_EQ(config.values().v_brightness, 0.5f);
    EXPECT_EQ(config.values().v_frequency, 100);
    EXPECT_EQ(config.values().c_invert_mouse, 0);
    EXPECT_TRUE(config.isCommandIssued("exit"));
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(ConfigTest, ReloadSetsTheVariablesAnewAndNamesTheChangedOnesButIssuesNoCommand)
{
    writeWhole(ini(), "v_bpp 16\r\nv_max_fps 20\r\n");
    config.load();
    // The file as a dialog leaves it under a running engine: a line changed, one gone (back to
    // its default), one the same, one new, and command lines that load would issue.
    writeWhole(ini(), "v_bpp 16\r\nv_battery_fps 0\r\n\\exit\r\nsc_take_screenshot\r\nv_brightness nan\r\n");
    std::vector<std::string> changed;
    const int32_t count = config.reloadVariables(
        [](const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); },
        &changed);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(changed, (std::vector<std::string>{"v_max_fps", "v_battery_fps"})) << "in registration order";
    EXPECT_EQ(config.values().v_bpp, 16);
    EXPECT_EQ(config.values().v_max_fps, 0);
    EXPECT_EQ(config.values().v_battery_fps, 0);
    EXPECT_FLOAT_EQ(config.values().v_brightness, 0.1f) << "a float that is no number keeps the default";
    EXPECT_FALSE(config.isCommandIssued("exit"));
    EXPECT_FALSE(config.isCommandIssued("sc_take_screenshot"));

    // Without a file every variable is its default again, as load leaves it.
    std::remove(ini().c_str());
    changed.clear();
    EXPECT_EQ(config.reloadVariables(nullptr, nullptr), 2); // v_bpp and v_battery_fps
    EXPECT_EQ(config.values().v_bpp, 32);
}

TEST_F(ConfigTest, OverlongLineIsIgnoredWholeWithAWarning)
{
    // The comment's tail past 255 characters would otherwise be a line of its own: \exit.
    const std::string comment = "// " + std::string(252, 'c') + " \\exit sc_take_screenshot";
    writeWhole(ini(), "v_bpp 16\r\n" + comment + "\r\nv_vsync 0 " + std::string(300, ' ') + "\r\nv_frequency 100\r\n");
    config.load();
    EXPECT_FALSE(config.isCommandIssued("exit"));
    EXPECT_FALSE(config.isCommandIssued("sc_take_screenshot"));
    EXPECT_EQ(config.values().v_bpp, 16);
    EXPECT_EQ(config.values().v_vsync, 1); // the long line is dropped even where its head is a setting
    EXPECT_EQ(config.values().v_frequency, 100);
    // Said once for both, with how many and where the first is.
    int warnings = 0;
    for (int i = 0; i < messages.historyCount(); ++i)
        if (messages.historyKind(i) == Warning) {
            ++warnings;
            EXPECT_NE(std::string(messages.historyText(i))
                          .find("2 lines of \"" + std::string(config.fileName()) +
                                "\" are longer than 255 characters: ignored (the first is line 2)"),
                      std::string::npos)
                << messages.historyText(i);
        }
    EXPECT_EQ(warnings, 1);
}

// A file of many bad lines gives a log of a few lines: ten values said one by one, then how many
// more; thousands of long lines, one line.
TEST_F(ConfigTest, AFileOfBadLinesIsSaidInAFewLines)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "v_brightness nan\r\n" + std::string(300, 'x') + "\r\n";
    writeWhole(ini(), text);
    config.load();
    std::vector<std::string> warnings;
    for (int i = 0; i < messages.historyCount(); ++i)
        if (messages.historyKind(i) == Warning)
            warnings.push_back(messages.historyText(i));
    ASSERT_EQ(warnings.size(), 12u);
    EXPECT_NE(warnings[0].find("v_brightness nan is no usable number"), std::string::npos);
    EXPECT_NE(warnings[10].find("3000 lines of"), std::string::npos) << warnings[10];
    EXPECT_NE(warnings[11].find("2990 more values of"), std::string::npos) << warnings[11];
    EXPECT_LT(readWhole(dir / "Palomire.html").size(), 4000u);
}

TEST_F(ConfigTest, FloatsThatAreNoNumbersOrOutOfBoundsKeepTheDefault)
{
    struct Case {
        const char* line;
        const char* name;
        const char* expected;
        bool warned;
    } cases[] = {
        {"v_brightness nan", "v_brightness", "0.1000", true},
        {"v_brightness -inf", "v_brightness", "0.1000", true},
        {"v_brightness 1e39", "v_brightness", "0.1000", true}, // beyond the float range
        {"v_brightness 1.5", "v_brightness", "1.5000", false}, // the window clamps it into 0 to 1
        {"t_engine_speed nan", "t_engine_speed", "1.0000", true},
        {"t_engine_speed inf", "t_engine_speed", "1.0000", true},
        {"t_engine_speed -1e30", "t_engine_speed", "1.0000", true},
        {"t_engine_speed -0.5", "t_engine_speed", "1.0000", true},
        {"t_engine_speed 2000", "t_engine_speed", "2000.0000", false},
        {"t_engine_speed 0", "t_engine_speed", "0.0000", false},
        {"t_engine_speed 1e31", "t_engine_speed", "1.0000", true},
        {"c_mouse_sensitivity 2", "c_mouse_sensitivity", "2.0000", false},
        {"c_mouse_sensitivity -2", "c_mouse_sensitivity", "-2.0000", false},
        {"c_mouse_sensitivity nan", "c_mouse_sensitivity", "0.0100", true},
        {"c_mouse_sensitivity 1e30", "c_mouse_sensitivity", "0.0100", true}, // counts times it overflow
        {"r_texture_anisotropy NAN", "r_texture_anisotropy", "1.0000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        config.executeLine((std::string(c.name) + " 0.5").c_str()); // something other than the default
        const int before = messages.historyCount();
        config.executeLine(c.line);
        EXPECT_STREQ(config.valueText(c.name), c.expected);
        bool warned = false;
        for (int i = before; i < messages.historyCount(); ++i)
            warned |= messages.historyKind(i) == Warning;
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(ConfigTest, MissingFileLeavesTheDefaultsSilently)
{
    // A value other than the default is set first, so the test can tell that load goes back to the
    // defaults even when there is no file to read.
    config.executeLine("v_bpp 16");
    config.load();
    EXPECT_EQ(config.values().v_bpp, 32);
    EXPECT_EQ(errorCount(), 0);
}

TEST_F(ConfigTest, SaveWritesSavedVariablesInRegistrationOrder)
{
    config.save();
    // The file holds neither commands nor the variables s_stop_engine and t_engine_speed: being a
    // variable is not enough, an entry must also be registered as saved.
    EXPECT_EQ(readWhole(ini()), defaultFile);

    // Scene-style entries after the engine's; an empty text is its name and one space, and
    // reading that line back leaves the default.
    uint8_t mute = 0;
    // Needs no initial value, because registration writes the default into it; the saved line with
    // the empty text depends on that.
    char path[258];
    config.registerEntry("g_mute", FlagVar, false, true, &mute, "0");
    config.registerEntry("g_user_soundtrack_path", TextVar, false, true, path, "", int32_t(sizeof(path)));
    // The percent signs show that a value is written and read as plain text; used as a print
    // format it would come out changed.
    config.executeLine("v_resolutin 50%s%d");
    // Saving rounds to four decimals, so 0.123456 is stored as 0.1235 and the further digits are
    // lost on the next load.
    config.executeLine("v_brightness 0.123456");
    config.save();
    std::string saved = readWhole(ini());
    EXPECT_NE(saved.find("v_resolutin 50%s%d\r\n"), std::string::npos);
    EXPECT_NE(saved.find("v_brightness 0.1235\r\n"), std::string::npos);
    const std::string sceneLines = "g_mute 0\r\ng_user_soundtrack_path \r\n";
    ASSERT_GT(saved.size(), sceneLines.size());
    EXPECT_EQ(saved.substr(saved.size() - sceneLines.size()), sceneLines);

    // Changes the storage behind the configuration's back. The saved line carries no value to undo
    // this, so the empty text must come from load restoring the defaults first.
    std::strcpy(path, "changed");
    config.load();
    EXPECT_STREQ(path, "");
    EXPECT_STREQ(config.valueText("v_resolutin"), "50%s%d");
    EXPECT_EQ(errorCount(), 0);
}

// Values the run cannot use are read, and saved back, as the value it uses in their place.
TEST_F(ConfigTest, OutOfRangeEngineValuesAreSavedAsTheValueInForce)
{
    struct Case {
        const char* line;
        const char* saved;
    } cases[] = {
        {"v_brightness 1e38", "v_brightness 1.0000\r\n"},
        {"v_brightness -3", "v_brightness 0.0000\r\n"},
        {"v_brightness 0.5", "v_brightness 0.5000\r\n"},
        {"v_bpp -1", "v_bpp 32\r\n"},
        {"v_bpp 24", "v_bpp 32\r\n"},
        {"v_bpp 16", "v_bpp 16\r\n"},
        {"v_max_fps -2147483648", "v_max_fps 0\r\n"},
        {"v_max_fps 45", "v_max_fps 45\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Read from the file, and set while the run goes on (a console line): both save the same.
        writeWhole(ini(), std::string(c.line) + "\r\n");
        config.load();
        config.save();
        EXPECT_NE(readWhole(ini()).find(c.saved), std::string::npos) << readWhole(ini());
        config.load();
        config.executeLine(c.line);
        config.save();
        EXPECT_NE(readWhole(ini()).find(c.saved), std::string::npos) << readWhole(ini());
    }
}

// Something other than a regular file in the configuration's place is never waited on: it is
// not read, and the log says why. A file larger than a configuration can be is not read either.
TEST_F(ConfigTest, AFifoOrAHugeFileIsNotReadAsTheConfiguration)
{
    ASSERT_EQ(mkfifo(ini().c_str(), 0600), 0);
    config.executeLine("v_bpp 16");
    config.load(); // a blocking open would never return
    EXPECT_EQ(config.values().v_bpp, 32);
    bool said = false;
    for (int i = 0; i < messages.historyCount(); ++i)
        said = said || std::string(messages.historyText(i)).find("is not a regular file: the configuration is not read") !=
                           std::string::npos;
    EXPECT_TRUE(said);
    std::remove(ini().c_str());

    std::string huge = "v_bpp 16\r\n";
    huge.resize(size_t(Config::largestFile) + 1, '\n');
    writeWhole(ini(), huge);
    config.load();
    EXPECT_EQ(config.values().v_bpp, 32);
}

TEST_F(ConfigTest, UnwritableFileIsReportedAsAnError)
{
    // A plain file takes the place of the parent folder, so no file can be opened below it. The
    // count of exactly 1 also shows that init with such a folder reports nothing by itself.
    writeWhole(dir / "blocker", "a file where a folder should be");
    Config blocked;
    std::string folder = dir / "blocker/sub";
    blocked.init(messages, memory, files, folder.c_str(), "Palomire");
    blocked.save();
    EXPECT_EQ(errorCount(), 1);
    // Done here because blocked shares the fixture's managers and must let go of them before
    // TearDown releases those.
    blocked.release();
}

// The child of the test below: one save of a changed setting over the folder's configuration.
TEST(ConfigSaveChild, SavesOnce)
{
    const std::string folder = stracefaults::childFolder();
    if (folder.empty())
        GTEST_SKIP() << "run by ConfigTest.AFailingSaveKeepsTheOldFileAndSaysWhy under strace";
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Config config;
    messages.init(folder.c_str(), "Palomire");
    memory.init(messages);
    files.init(messages, memory, folder.c_str());
    config.init(messages, memory, files, folder.c_str(), "Palomire");
    config.executeLine("v_bpp 16");
    config.save();
    config.release();
    files.release();
    memory.release();
    messages.release();
}

TEST_F(ConfigTest, AFailingSaveKeepsTheOldFileAndSaysWhy)
{
    if (!stracefaults::straceAvailable())
        GTEST_SKIP() << "strace is not installed";
    // The traced runs see the folder as the faulty ones do (no log yet: finding the name's case
    // reads the folder, which takes calls of its own).
    const std::string old = "v_bpp 32\r\nmy own line\r\n";
    writeWhole(ini(), old);
    std::remove((dir / "Palomire.html").c_str());
    const int firstWrite = stracefaults::callNumberOn("write", "ConfigSaveChild.*", dir.path(), "Palomire.ini.");
    ASSERT_NE(readWhole(ini()).find("v_bpp 16\r\n"), std::string::npos) << "the traced run saves for real";
    std::remove((dir / "Palomire.html").c_str());
    const int newFileClose = stracefaults::callNumberOn("close", "ConfigSaveChild.*", dir.path(), "Palomire.ini.");
    ASSERT_GT(firstWrite, 0);
    ASSERT_GT(newFileClose, 0);
    writeWhole(ini(), old);

    struct Case {
        std::string injection;
        const char* logged;
    } cases[] = {
        {"write:error=ENOSPC:when=" + std::to_string(firstWrite), "Failed to write 20 bytes to"},
        {"write:error=EIO:when=" + std::to_string(firstWrite + 5), "Failed to write 10 bytes to"},
        {"fsync:error=ENOSPC", "(fsync: No space left on device)"},
        {"close:error=EIO:when=" + std::to_string(newFileClose), "(close: Input/output error)"},
        {"rename:error=ENOSPC", "(rename: No space left on device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.injection);
        std::remove((dir / "Palomire.html").c_str());
        EXPECT_EQ(stracefaults::runChild("ConfigSaveChild.*", dir.path(), "-f -o /dev/null -e inject=" + c.injection), 0);
        EXPECT_EQ(readWhole(ini()), old) << "the old file stays whole";
        const std::string log = readWhole(dir / "Palomire.html");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log.substr(0, 2000);
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            entries += e.path().filename().string().rfind("Palomire.ini.", 0) == 0;
        EXPECT_EQ(entries, 0) << "no new file is left behind";
    }
}

TEST_F(ConfigTest, ResetConfigRestoresUnlockedEntriesAtTheNextFrame)
{
    config.executeLine("v_bpp 16");
    config.executeLine("v_resolutin 640x480");
    // Set directly in the storage, since a locked variable ignores a configuration line.
    config.values().s_stop_engine = 1;
    config.executeLine("exit");
    config.executeLine("reset_config");
    // The command only leaves a request; the values stay as they are until frame carries it out,
    // which also clears the commands issued so far.
    EXPECT_EQ(config.values().v_bpp, 16);
    config.frame();
    EXPECT_EQ(config.values().v_bpp, 32);
    EXPECT_STREQ(config.values().v_resolutin, "800x600");
    EXPECT_EQ(config.values().s_stop_engine, 1); // locked
    EXPECT_FALSE(config.isCommandIssued("exit"));
    EXPECT_FALSE(config.isCommandIssued("reset_config"));
    // A second change and frame prove that the request was used up: were it still pending, v_bpp
    // would return to 32.
    config.executeLine("v_bpp 16");
    config.frame(); // nothing pending
    EXPECT_EQ(config.values().v_bpp, 16);
}

TEST_F(ConfigTest, NameRegisteredTwiceFindsTheFirstAndBothGetDefaults)
{
    // Both start at -1 so that the defaults 7 and 9 can only come from registration. The names
    // differ in case alone and so count as the same: a line by that name reaches the first entry,
    // and the second keeps its own value.
    int32_t first = -1, second = -1;
    config.registerEntry("g_twice", IntVar, false, false, &first, "7");
    config.registerEntry("G_TWICE", IntVar, false, false, &second, "9");
    EXPECT_EQ(config.find("g_twice"), engineEntryCount);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 9);
    config.executeLine("g_twice 1");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 9);
}

TEST_F(ConfigTest, RegistrationStopsAt512Entries)
{
    // Indexed by entry number, so the slots below engineEntryCount stay unused and g_entry_511
    // takes the last one.
    static int32_t storage[Config::maxEntries];
    for (int i = engineEntryCount; i < Config::maxEntries; ++i) {
        std::string name = "g_entry_" + std::to_string(i);
        config.registerEntry(name.c_str(), IntVar, false, false, &storage[i], "5");
    }
    EXPECT_EQ(config.entryCount(), Config::maxEntries);
    EXPECT_EQ(errorCount(), 0);
    EXPECT_EQ(config.find("g_entry_511"), 511);
    int32_t extra = -1;
    config.registerEntry("g_one_too_many", IntVar, false, false, &extra, "5");
    EXPECT_EQ(config.entryCount(), Config::maxEntries);
    EXPECT_EQ(config.find("g_one_too_many"), -1);
    // The refused registration must not touch the caller's variable, not even to give it the
    // default.
    EXPECT_EQ(extra, -1);
    ASSERT_EQ(errorCount(), 1);
    EXPECT_STREQ(messages.historyText(messages.historyCount() - 1), "\nError: Failed to create config command!\n\n");
}

TEST_F(ConfigTest, TextValuesAreCutToTheirStorage)
{
    // The guard directly follows the text, so a write past its eight bytes would replace some of
    // the # characters. Seven characters and the terminator fit: "0123456789" becomes "0123456".
    struct {
        char text[8];
        char guard[8];
    } owner;
    std::memset(&owner, '#', sizeof(owner));
    config.registerEntry("g_short", TextVar, false, true, owner.text, "0123456789", int32_t(sizeof(owner.text)));
    EXPECT_STREQ(owner.text, "0123456");
    config.executeLine("g_short abcdefghijklmnop");
    EXPECT_STREQ(owner.text, "abcdefg");
    EXPECT_EQ(std::string(owner.guard, 8), "########");
    EXPECT_STREQ(config.valueText("g_short"), "abcdefg");

    config.executeLine(("v_resolutin " + std::string(300, 'r')).c_str());
    EXPECT_EQ(std::strlen(config.values().v_resolutin), 258u);
}

TEST_F(ConfigTest, ReleaseIsSafeBeforeInitAndTwice)
{
    // Every call on a configuration that was never initialised must return quietly. The fixture's
    // own config is then released twice here and once more by TearDown.
    Config never;
    never.release();
    never.executeLine("exit");
    never.load();
    never.save();
    EXPECT_FALSE(never.isCommandIssued("exit"));
    config.release();
    config.release();
    EXPECT_EQ(config.find("exit"), -1);
}

// Leaves table.init to the tests, since each picks its own size. The hash test never calls it, so
// release must also cope with a table that was not initialised.
class HashTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages.init(dir.path().c_str(), "Palomire");
        memory.init(messages);
    }
    void TearDown() override
    {
        table.release();
        memory.release();
        messages.release();
    }
    TempDir dir;
    MessageManager messages;
    MemoryManager memory;
    HashTable table;
};

TEST_F(HashTableTest, HashWeighsTheFirst32LowerCaseCharacters)
{
    // e*1 + x*3 + i*5 + t*7
    EXPECT_EQ(HashTable::hashOf("exit", 2048), (101u + 120u * 3 + 105u * 5 + 116u * 7) % 2048);
    EXPECT_EQ(HashTable::hashOf("EXIT", 2048), HashTable::hashOf("exit", 2048));
    // Both strings share their first 32 characters and differ only after them, so equal hashes
    // show that the rest is not counted.
    std::string a(32, 'a'), b = a;
    a += "tail one";
    b += "other tail";
    EXPECT_EQ(HashTable::hashOf(a.c_str(), 2048), HashTable::hashOf(b.c_str(), 2048));
    // The 32nd weight is 131: one step of the last character moves the sum by 131.
    std::string c(31, 'a');
    // The size of 1 << 30 is far above any sum 32 weighted characters can reach here, so the
    // modulus leaves the difference intact.
    EXPECT_EQ(HashTable::hashOf((c + "b").c_str(), 1 << 30) - HashTable::hashOf((c + "a").c_str(), 1 << 30), 131u);
    // High bytes count as unsigned.
    EXPECT_EQ(HashTable::hashOf("\xff", 100000), 255u);
}

TEST_F(HashTableTest, ProbingWrapsAndFullTableReports)
{
    // In four slots the home of "a" is 1, "c" 3, "d" 0, "g" 3.
    table.init(messages, memory, 4);
    // A home is the character code modulo 4: "c" is 99, which gives 3. A taken home sends the key
    // on to the next slot, so the order of these inserts decides where each key lands.
    table.insert("c", 30);
    table.insert("g", 70); // home 3 taken: wraps to 0
    table.insert("d", 40); // home 0 taken: 1
    EXPECT_EQ(table.findIndex("c"), 3);
    EXPECT_EQ(table.findIndex("G"), 0);
    EXPECT_EQ(table.findIndex("d"), 1);
    EXPECT_EQ(table.findIndex("a"), -1); // home 1 holds "d", slot 2 is empty
    int32_t value = -1;
    EXPECT_TRUE(table.lookup("D", value));
    EXPECT_EQ(value, 40);
    EXPECT_FALSE(table.lookup("a", value));
    // A failed lookup leaves the output as it was, here the 40 from the lookup before.
    EXPECT_EQ(value, 40);

    table.insert("a", 10); // the last free slot
    EXPECT_EQ(table.findIndex("a"), 2);
    // The home of "k" is 107 % 4 = 3, so the search visits 3, 0, 1 and 2. With no empty slot to
    // end it, it must stop after one full round.
    EXPECT_EQ(table.findIndex("k"), -1); // full table, key absent: the search comes round
    table.insert("k", 1);
    ASSERT_EQ(messages.historyCount(), 1);
    EXPECT_STREQ(messages.historyText(0), "\nError: Hash Table (size is 4): buffer buffer is overflowed!\n\n");
    EXPECT_EQ(table.findIndex("k"), -1);
}

TEST_F(HashTableTest, KeysSharingAHashAreTellApart)
{
    table.init(messages, memory, 2048);
    // These 32 characters use up all that the hash looks at, so the stem and both longer keys
    // share one home. Only comparing whole keys separates them, and the bare stem, never inserted,
    // must not match either.
    std::string stem(32, 'k');
    table.insert((stem + "1").c_str(), 1);
    table.insert((stem + "2").c_str(), 2);
    int32_t value = 0;
    EXPECT_TRUE(table.lookup((stem + "2").c_str(), value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(table.lookup((stem + "1").c_str(), value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(table.lookup(stem.c_str(), value));
}

} // namespace
