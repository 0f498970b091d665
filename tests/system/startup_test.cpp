// Start-up's own functions in-process, on the fake window system: the command line, the scene
// flags, the frame loop's one-message rule and the fatal-error handler.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "base_log/TempDir.h"
#include "platform/fake/Fake.h"
#include "shell/FrameLoop.h"
#include "shell/Lifecycle.h"
#include "shell/RunEnvironment.h"
#include "shell/StartUp.h"

namespace {

TEST(StartUp, CommandLineChoosesTheMode)
{
    struct Case {
        const char* text;
        CommandLineChoice::Kind kind;
        RunMode mode;
    } cases[] = {
        {"", CommandLineChoice::Mode, WallpaperSetup},
        {"/c", CommandLineChoice::Mode, WallpaperSetup},
        {"/C", CommandLineChoice::Mode, WallpaperSetup},
        {"/c:1234", CommandLineChoice::Mode, WallpaperSetup},
        {"/c 1234", CommandLineChoice::Mode, WallpaperSetup},
        {"c", CommandLineChoice::Mode, WallpaperSetup},
        {"s", CommandLineChoice::Mode, WallpaperSetup},
        {"-s", CommandLineChoice::Mode, WallpaperSetup},
        {"/s", CommandLineChoice::Mode, DesktopRun},
        {"/S 1234", CommandLineChoice::Mode, DesktopRun},
        {"/screensaver", CommandLineChoice::Mode, DesktopRun}, // only two characters count
        {"/p", CommandLineChoice::Mode, QuietRun},
        {"/R", CommandLineChoice::Mode, ScreensaverRun},
        {"/o", CommandLineChoice::Mode, ScreensaverSetup},
        {"/x", CommandLineChoice::Unknown, WallpaperSetup},
        {"/", CommandLineChoice::Unknown, WallpaperSetup},
        {"--help", CommandLineChoice::Help, WallpaperSetup},
        {"--version", CommandLineChoice::Version, WallpaperSetup},
        // The one-dash forms other programs take, alone and after a mode.
        {"-h", CommandLineChoice::Help, WallpaperSetup},
        {"-help", CommandLineChoice::Help, WallpaperSetup},
        {"-version", CommandLineChoice::Version, WallpaperSetup},
        {"/s -h", CommandLineChoice::Help, WallpaperSetup},
        {"-root -version", CommandLineChoice::Version, WallpaperSetup},
        {"-hh", CommandLineChoice::Mode, WallpaperSetup},
    };
    for (const Case& c : cases) {
        CommandLineChoice choice = parseCommandLine(c.text);
        EXPECT_EQ(choice.kind, c.kind) << "\"" << c.text << "\"";
        if (c.kind == CommandLineChoice::Mode) {
            EXPECT_EQ(choice.mode, c.mode) << "\"" << c.text << "\"";
        }
    }

    // From argv: no words is the dialog; a quoted word is split at its spaces as a text is.
    EXPECT_EQ(parseCommandLine(0, nullptr).mode, WallpaperSetup);
    const char* quoted[] = {"/S", "1234567890", " --frames  4 "};
    CommandLineChoice choice = parseCommandLine(3, quoted);
    EXPECT_EQ(choice.kind, CommandLineChoice::Mode);
    EXPECT_EQ(choice.mode, DesktopRun);
    EXPECT_EQ(choice.frames, 4);
    const char* badSlash[] = {"/x", "--preview"};
    choice = parseCommandLine(2, badSlash);
    EXPECT_EQ(choice.kind, CommandLineChoice::Unknown);
    EXPECT_STREQ(choice.problem, "unknown command line \"/x --preview\"");
}

TEST(StartUp, OneRasteriserThreadForACappedDesktopOfAtMostAMillionPixels)
{
    struct Case { int32_t fps, width, height; const char* threads; } cases[] = {
        {-1, 1024, 768, "1"},  {15, 1000, 1000, "1"}, {-1, 1000, 1001, "2"}, {-1, 1920, 1080, "2"},
        {0, 1024, 768, "2"},   {0, 640, 480, "2"},    {-1, 0, 0, "2"},       {-1, -5, 768, "2"},
        {-1, 65536, 65536, "2"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(rasteriserThreadsFor(c.fps, c.width, c.height), c.threads)
            << c.fps << " fps, " << c.width << " x " << c.height;
}

TEST(StartUp, SceneFlagsAndParameters)
{
    for (RunMode mode : {QuietRun, ScreensaverRun, ScreensaverSetup, DesktopRun, WallpaperSetup}) {
        EXPECT_EQ(exitRulesActive(mode), mode == ScreensaverRun) << mode;
        EXPECT_EQ(quietScene(mode), mode == QuietRun) << mode;
    }
    platform::fake::reset();
    EngineParams quiet = startUpParams(QuietRun);
    EXPECT_STREQ(quiet.applicationName, "Palomire");
    EXPECT_EQ(quiet.version, 100);
    EXPECT_EQ(quiet.logFolder, nullptr);
    EXPECT_EQ(quiet.configFolder, nullptr);
    EXPECT_EQ(quiet.packFolder, nullptr);
    EXPECT_EQ(quiet.showCursor, 1);
    // The preview is an ordinary, listed window; the screensaver's is neither.
    EXPECT_EQ(quiet.showInTaskbar, 1);
    EXPECT_EQ(quiet.framedWindow, 1);
    EXPECT_EQ(startUpParams(ScreensaverRun).showInTaskbar, 0);
    EXPECT_EQ(startUpParams(ScreensaverRun).framedWindow, 0);
    EXPECT_EQ(quiet.parentWindow, 0u);
    EXPECT_EQ(startUpParams(DesktopRun).parentWindow, platform::desktopWindow());
    // Without this line the comparison above would also hold if both sides were 0, the value that
    // means no parent for the quiet run.
    EXPECT_NE(startUpParams(DesktopRun).parentWindow, 0u);
}

// Start-up parameters with the log, configuration and pack folders, null by default, all pointed
// at the test's own directory. They carry bare pointers, so dir must outlive them and the engine
// that receives them. The tests declare the TempDir before the engine, which makes it the last of
// the two to be destroyed.
EngineParams paramsIn(const TempDir& dir, RunMode mode)
{
    EngineParams p = startUpParams(mode);
    p.logFolder = dir.path().c_str();
    p.configFolder = dir.path().c_str();
    p.packFolder = dir.path().c_str();
    return p;
}

TEST(StartUp, ClosingTheWindowEndsTheLoopWithoutAFurtherFrame)
{
    platform::fake::reset();
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    engine->init(paramsIn(dir, QuietRun));
    ASSERT_NE(platform::fake::windowHandle(), 0u);
    // Posted before the loop starts, so the close request is already waiting when the loop first
    // looks for messages.
    platform::postMessage(platform::fake::windowHandle(), platform::MessageClose, 0, 0);
    // Both values are read after init, so whatever init itself did to them does not count. The
    // time is later compared exactly, not within a tolerance, because without a frame the timer
    // must not move at all.
    int32_t swaps = platform::fake::swapCount();
    float time = engine->getTimer().time();
    runFrameLoop(*engine, QuietRun);
    EXPECT_TRUE(engine->isExitRequested());
    EXPECT_EQ(platform::fake::swapCount(), swaps);
    EXPECT_EQ(engine->getTimer().time(), time);
    engine->release();
    // The "Exiting" line belongs to a frame that finds the exit request, as in the next test. Its
    // absence is a second sign that no frame ran.
    EXPECT_EQ(readWhole(dir / "Palomire.html").find("Exiting"), std::string::npos);
}

TEST(StartUp, ExitFromTheConfigurationEndsTheLoopAfterOneFrame)
{
    platform::fake::reset();
    TempDir dir;
    // The exit command comes from the configuration, so it is in place before the loop begins. The
    // first frame finds it and logs the line that must appear exactly once below.
    writeWhole(dir / "Palomire.ini", "\\exit\r\n");
    auto engine = std::make_unique<Engine>();
    EXPECT_EQ(runEngineMode(*engine, paramsIn(dir, QuietRun), QuietRun), 0);
    std::string log = readWhole(dir / "Palomire.html");
    EXPECT_EQ(countOf(log, "<BR>Exiting...<BR><BR>"), 1u);
    EXPECT_EQ(platform::fake::liveWindows(), 0); // released
    // The file started out with the exit command at position 0. Finding the variable there instead
    // shows that the release rewrote the file rather than adding to its end.
    EXPECT_EQ(readWhole(dir / "Palomire.ini").find("v_resolutin 800x600\r\n"), 0u);
}

TEST(StartUp, FatalErrorReleasesTheEngineAndReportsThePlainText)
{
    // No display for the message box: the text goes to standard error instead.
    unsetenv("DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    platform::fake::reset();
    // Makes the fake refuse the window, so the failure comes in the middle of init, when the
    // display is already open and the log already begun. The checks at the end see that both were
    // still closed properly.
    platform::fake::failAt(platform::fake::CreateWindow);
    TempDir dir;
    auto engine = std::make_unique<Engine>();
    testing::internal::CaptureStderr();
    int status = runEngineMode(*engine, paramsIn(dir, QuietRun), QuietRun);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Failed to create window"), std::string::npos) << err;
    // The user gets the bare message; the "Program Aborting" wording around it is for the log
    // alone.
    EXPECT_EQ(err.find("Program Aborting"), std::string::npos) << err;

    std::string log = withoutDates(readWhole(dir / "Palomire.html"));
    size_t abort = log.find("!!! Program Aborting: Failed to create window !!!");
    ASSERT_NE(abort, std::string::npos) << log;
    EXPECT_LT(abort, log.find("Log end: DATE"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Palomire.ini")); // the release saved it
    EXPECT_EQ(platform::fake::liveWindows(), 0);
    EXPECT_FALSE(platform::fake::displayOpen());
}

// A wallpaper that finds another one running ends before reading or writing anything, and says
// who runs; one that is to replace it gives up when the other does not end in time.
TEST(StartUp, AWallpaperRunsOnlyWhereNoneRuns)
{
    struct Case {
        const char* argument;
        bool endsInTime;
        const char* message;
    } cases[] = {
        {"/s", true, "a wallpaper is already running on this display (process 4242); palomire /s --replace"},
        {"--replace", false, "the running wallpaper did not end within 5 seconds"},
    };
    for (const Case& c : cases) {
        platform::fake::reset();
        platform::fake::setWallpaperHolder(4242, c.endsInTime);
        char a0[] = "palomire", a1[] = "/s";
        std::string a2 = c.argument;
        char* argv[] = {a0, a1, a2.data(), nullptr};
        testing::internal::CaptureStderr();
        EXPECT_EQ(runStartUp(3, argv), 3) << c.argument; // a status of its own
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(platform::fake::wallpaperClaimed());
        EXPECT_FALSE(platform::fake::displayOpen()); // no engine was started
    }
}

// Another wallpaper taking the display ends the loop as the exit command does, with its line.
TEST(StartUp, BeingReplacedEndsTheLoop)
{
    platform::fake::reset();
    TempDir dir;
    // Three pairs are nested here: the claim on the display, the lifecycle, and the engine's init.
    // They are undone in reverse order below, the claim last, so the display is not given up while
    // the engine still uses it.
    ASSERT_TRUE(claimTheDisplay(false));
    ASSERT_TRUE(platform::fake::wallpaperClaimed());
    auto engine = std::make_unique<Engine>();
    beginLifecycle(*engine);
    engine->init(paramsIn(dir, DesktopRun));
    // Nothing else in this test asks for an exit. If the loop missed the replacement it would not
    // return, and the test would hang rather than fail.
    platform::fake::replaceWallpaper();
    runFrameLoop(*engine, DesktopRun);
    EXPECT_TRUE(engine->isExitRequested());
    engine->release();
    endLifecycle();
    releaseTheDisplay();
    EXPECT_FALSE(platform::fake::wallpaperClaimed());
    std::string log = readWhole(dir / "Palomire.html");
    EXPECT_EQ(countOf(log, "Another wallpaper takes this display: exiting"), 1u) << log;
}

} // namespace
