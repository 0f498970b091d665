// The built palomire run as a user runs it: from another working folder, against the test's X
// server (or with none), its files read back from the program folder afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "system/ProgramFolder.h"

namespace {

// What a run saves: the engine's entries, then the scene's (registered once the engine is up).
const std::string engineEntries =
    "v_resolutin 800x600\r\n"
    "v_bpp 32\r\n"
    "v_fullscreen 0\r\n"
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
const std::string savedEntries = engineEntries +
    "g_mute 0\r\n"
    "g_play_original_soundtrack 1\r\n"
    "g_user_soundtrack_path \r\n"
    "g_screensaver_exist_on 3\r\n"
    "g_mute_when_others_play 1\r\n";

// A complete log: its head, the managers' lines between, and its end (checked apart: the middle
// is long and grows with every manager).
const std::regex logHead(
    "<HTML><HEAD><TITLE>Palomire Log</TITLE></HEAD><BODY bgcolor=\"#000000\"><FONT color=\"#FFFFFF\">"
    "<FONT color=\"#FFFFFF\">======== </FONT><FONT color=\"#00FF00\">Palomire Log: [A-Z][a-z]{2} [^<]{20}</FONT>"
    "<FONT color=\"#FFFFFF\"> ========<BR><BR></FONT>Initialization of File Manager\\.\\.\\.<BR>");
const std::regex logEnd(
    "<FONT color=\"#FFFFFF\"><BR>======== </FONT><FONT color=\"#00FF00\">Log end: [A-Z][a-z]{2} [^<]{20}</FONT>"
    "<FONT color=\"#FFFFFF\"> ========<BR></FONT></FONT></BODY></HTML>");

bool isCompleteLog(const std::string& log)
{
    std::smatch head, end;
    return std::regex_search(log, head, logHead, std::regex_constants::match_continuous) &&
           std::regex_search(log, end, logEnd) && end.suffix().length() == 0 && end.position() > head.length();
}

// A program folder set up before (settings record present, so start-up keeps the configuration
// file) whose configuration ends the run after its first frame; windowed, so the test server's
// screen mode is left alone.
void prepareExitingFolder(ProgramFolder& program)
{
    program.copyFromBin("pack0.pak");
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\n\\exit\r\n");
}

TEST(ProgramRun, EveryRunFormWritesTheLogAndTheConfigurationInTheProgramFolder)
{
    // Each kind of run its own log, so that runs that overlap never write each other's.
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"/s"}, "Palomire.html"}, {{"/S", "1234"}, "Palomire.html"}, {{"/p"}, "Palomire-preview.html"},
        {{"/r"}, "Palomire-screensaver.html"}};
    for (const auto& [form, logName] : runs) {
        ProgramFolder program;
        prepareExitingFolder(program);
        ProgramFolder::Result run = program.run(form);
        ASSERT_FALSE(run.timedOut) << form[0];
        EXPECT_EQ(run.status, 0) << form[0] << ": " << run.err;
        for (const char* other : {"Palomire.html", "Palomire-preview.html", "Palomire-screensaver.html"})
            EXPECT_EQ(program.exists(other), other == logName) << form[0] << ": " << other;

        std::string log = program.read(logName);
        EXPECT_TRUE(isCompleteLog(log)) << form[0] << ": " << log;
        // The first frame itself finds exit issued: window bookkeeping events never hold it back.
        EXPECT_NE(log.find("<BR>Exiting...<BR>"), std::string::npos) << form[0] << ": " << log;
        EXPECT_EQ(program.read("Palomire.ini"), savedEntries) << form[0];
        EXPECT_TRUE(std::filesystem::is_empty(program.workFolder())) << form[0];
    }
}

TEST(ProgramRun, AFirstStartKeepsAConfigurationBroughtAlong)
{
    // Every saved line of another machine's run, most values other than the defaults; no record.
    const std::string brought =
        "v_resolutin 1024x768\r\nv_bpp 32\r\nv_fullscreen 0\r\nv_frequency 75\r\nv_brightness 0.3500\r\n"
        "v_vsync 0\r\nv_max_fps 12\r\nv_battery_fps 5\r\nr_cast_shadows 0\r\nr_show_octree_nodes 0\r\nr_show_faces_edges 0\r\n"
        "r_show_faces_normals 0\r\nr_texture_anisotropy 4.0000\r\nr_render_scale 0.5000\r\nr_keep_background 0\r\n"
        "c_invert_mouse 1\r\n"
        "c_smooth_mouse 0\r\nc_mouse_sensitivity 0.0200\r\nsc_take_screenshot_format 2\r\ng_mute 1\r\n"
        "g_play_original_soundtrack 1\r\ng_user_soundtrack_path \r\ng_screensaver_exist_on 1\r\n"
        "g_mute_when_others_play 0\r\n";
    ProgramFolder program;
    program.copyFromBin("pack0.pak");
    program.write("Palomire.ini", brought);
    ProgramFolder::Result run = program.run({"/p", "--frames", "2"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(program.read("palomire.dat"), ProgramFolder::wallpaperRecord()) << "the default record";
    EXPECT_EQ(program.read("Palomire.ini"), brought) << "read, used and saved back unchanged";
}

TEST(ProgramRun, AnIncorrectResolutionIsSavedAsTheModeTheRunUsed)
{
    ProgramFolder program;
    prepareExitingFolder(program);
    program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 1366x768\r\n\\exit\r\n");
    ProgramFolder::Result run = program.run({"/p"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(program.read("Palomire.ini"), savedEntries);
    const std::string log = program.read("Palomire-preview.html");
    const std::string report = "Resolution 1366x768 is incorrect. Setting default...";
    const size_t at = log.find(report);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(report, at + 1), std::string::npos) << "reported once";
}

TEST(ProgramRun, OptionsAndUnknownFormsNeverStartTheEngine)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out; // expected start of standard output
        std::string err; // expected piece of standard error
    } cases[] = {
        {{"--version"}, 0, "Palomire 1.00\n", ""},
        {{"--help"}, 0, "Usage: palomire", ""},
        {{"/x"}, 2, "", "/x"},
        {{"/"}, 2, "", "palomire --help"},
    };
    for (const Case& c : cases) {
        ProgramFolder program;
        ProgramFolder::Result run = program.run(c.arguments, 30);
        ASSERT_FALSE(run.timedOut) << c.arguments[0];
        EXPECT_EQ(run.status, c.status) << c.arguments[0];
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << c.arguments[0];
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.arguments[0] << ": " << run.err;
        EXPECT_FALSE(program.exists("Palomire.html")) << c.arguments[0];
    }
}

TEST(ProgramRun, DialogFormsWithoutADisplayEndWithoutTheEngine)
{
    for (std::string form : {"", "/c", "c", "/c:1234", "/o"}) {
        ProgramFolder program;
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
        program.write("Palomire.ini", "\\exit\r\n");
        std::vector<std::string> arguments;
        if (!form.empty())
            arguments.push_back(form);
        ProgramFolder::Result run = program.run(arguments, 30, false);
        ASSERT_FALSE(run.timedOut) << form;
        EXPECT_EQ(run.status, 1) << form;
        EXPECT_FALSE(run.err.empty()) << form;
        EXPECT_FALSE(program.exists("Palomire.html")) << form;
        EXPECT_EQ(program.read("Palomire.ini"), "\\exit\r\n") << form;
    }
}

// A program folder without the modules opened on first use: the wallpaper runs as before, a
// recording and the settings dialog say which file is missing, and nothing crashes.
TEST(ProgramRun, WithoutItsModulesTheRunGoesOnAndSaysWhatIsMissing)
{
    ProgramFolder program;
    for (const char* module : {"libpalomire-movie.so", "libpalomire-movie-dialog.so", "libpalomire-dialogs.so"})
        std::filesystem::remove(program.folder() / module);
    program.copyFromBin("pack0.pak");
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\n\\sc_start_movie_record\r\n");
    ProgramFolder::Result run = program.run({"/r", "--frames", "10"});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string log = program.read("Palomire-screensaver.html");
    EXPECT_TRUE(isCompleteLog(log)) << log;
    EXPECT_NE(log.find("AVI recording is not available: libpalomire-movie.so is missing"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(program.folder() / "ScreenCaptures"));

    ProgramFolder::Result dialog = program.run({"/c"}, 30);
    ASSERT_FALSE(dialog.timedOut);
    EXPECT_EQ(dialog.status, 1);
    EXPECT_NE(dialog.err.find("no dialog can be shown: libpalomire-dialogs.so is missing"), std::string::npos)
        << dialog.err;
}

TEST(ProgramRun, FatalErrorWithoutADisplayIsReportedAndTheRunReleased)
{
    ProgramFolder program;
    prepareExitingFolder(program);
    ProgramFolder::Result run = program.run({"/s"}, 60, false);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    std::string log = program.read("Palomire.html");
    std::smatch abort;
    ASSERT_TRUE(std::regex_search(log, abort, std::regex("!!! Program Aborting: ([^<]*) !!!"))) << log;
    // The plain message on standard error, the decorated one in the log only.
    EXPECT_NE(run.err.find(abort[1].str()), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Program Aborting"), std::string::npos) << run.err;
    EXPECT_NE(log.find("Log end: "), std::string::npos);
    // The engine stopped before the scene registered its entries.
    EXPECT_EQ(program.read("Palomire.ini"), engineEntries);
}

} // namespace
