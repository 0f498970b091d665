// The whole picture as a user starts it: palomire /p --frames 300 --seed 1 in a window of the
// test's X server, F10 pressed through xdotool while it runs, then the files the run left behind.
// With the generated data (pack0.pak) the scene is drawn from it; without it every model is the
// internal cube and each missing file is reported when it is asked for, not once a frame.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "system/ProgramFolder.h"

namespace {

size_t countOf(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// The engine window's id, once it is mapped; 0 when none shows within the time.
unsigned long waitForWindow(int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        std::string id = shell("xdotool search --onlyvisible --name '^Palomire 1.00$' 2>/dev/null | head -n 1");
        if (!id.empty())
            return std::stoul(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// How many different colours the window shows (sampled on a grid): a cleared or failed picture
// shows one or two.
size_t coloursIn(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    XWindowAttributes a{};
    std::set<unsigned long> colours;
    if (XGetWindowAttributes(display, window, &a) && a.width > 0 && a.height > 0) {
        if (XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
            for (int y = 0; y < a.height; y += 8)
                for (int x = 0; x < a.width; x += 8)
                    colours.insert(XGetPixel(image, x, y) & 0xffffff);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return colours.size();
}

struct SceneRun {
    ProgramFolder::Result result;
    unsigned long window = 0;
    size_t colours = 0;
    bool keySent = false;
    std::string keyOutput; // what xdotool said
};

// Runs palomire /p --frames N --seed 1 windowed, at most 60 frames a second, so that the window
// is still on show however cheap the frames are; two seconds after the start (once the window
// shows) F10 goes to the window. (Uncapped, the generated scene's 300 frames could all be drawn
// before the window was looked at.)
SceneRun runScene(ProgramFolder& program, int frames = 300)
{
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 800x600\r\n");
    SceneRun run;
    const auto started = std::chrono::steady_clock::now();
    std::thread runner([&] { run.result = program.run({"/p", "--frames", std::to_string(frames), "--fps", "60", "--seed", "1"}, 240); });
    run.window = waitForWindow(60);
    if (run.window) {
        std::this_thread::sleep_until(started + std::chrono::seconds(2));
        run.colours = coloursIn(run.window);
        const std::string id = std::to_string(run.window);
        run.keyOutput = shell("xdotool windowfocus --sync " + id + " key F10 2>&1; echo status $?");
        run.keySent = run.keyOutput.find("status 0") != std::string::npos;
    }
    runner.join();
    return run;
}

void expectCleanEnd(const ProgramFolder& program, const SceneRun& run)
{
    ASSERT_FALSE(run.result.timedOut) << "the run must end by itself after its frames";
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    const std::string log = program.read("Palomire-preview.html");
    EXPECT_NE(log.find("Releasing lens flare manager"), std::string::npos);
    EXPECT_NE(log.find("Releasing model manager"), std::string::npos);
    const size_t end = log.rfind("Log end: ");
    ASSERT_NE(end, std::string::npos) << "incomplete log";
    EXPECT_NE(log.find("</BODY></HTML>", end), std::string::npos);
    EXPECT_EQ(log.find("Program Aborting"), std::string::npos);
    // Rewritten at release with every saved variable, the scene's four among them.
    const std::string ini = program.read("Palomire.ini");
    EXPECT_EQ(ini.find("v_resolutin 800x600\r\n"), 0u) << ini;
    for (const char* line : {"g_mute 0\r\n", "g_play_original_soundtrack 1\r\n", "g_user_soundtrack_path \r\n",
                             "g_screensaver_exist_on 3\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in " << ini;
}

void expectScreenshot(const ProgramFolder& program, const SceneRun& run)
{
    EXPECT_TRUE(run.keySent) << run.keyOutput;
#if __has_include("capture/CaptureManager.h")
    const std::filesystem::path captures = program.folder() / "ScreenCaptures";
    ASSERT_TRUE(std::filesystem::exists(captures)) << "F10 wrote no screenshot";
    EXPECT_FALSE(std::filesystem::is_empty(captures));
#else
    (void)program; // the screenshot is written by the capture manager, once the build has one
#endif
}

} // namespace

TEST(SceneRun, TheMeadowFromTheGeneratedData)
{
    ProgramFolder program;
    if (!program.copyFromBin("pack0.pak"))
        GTEST_SKIP() << "no generated data in the build's program folder";
    SceneRun run = runScene(program);
    ASSERT_NE(run.window, 0u) << "no window: " << run.result.err;
    expectCleanEnd(program, run);
    expectScreenshot(program, run);
    EXPECT_GT(run.colours, 64u) << "a drawn meadow has many colours";

    const std::string log = program.read("Palomire-preview.html");
    for (const char* name : {"floor.mlf", "grass.mlf", "sky_0.mlf", "sky_1.mlf", "sun.lff", "butterfly"})
        EXPECT_EQ(log.find(std::string(name) + " file"), std::string::npos) << name << " reported missing";
}

TEST(SceneRun, WithoutDataTheCubesStandInAndEachLoadReportsOnce)
{
    ProgramFolder program;
    SceneRun run = runScene(program, 600);
    ASSERT_NE(run.window, 0u) << "no window: " << run.result.err;
    expectCleanEnd(program, run);
    expectScreenshot(program, run);
    EXPECT_GT(run.colours, 1u) << "the cubes are drawn over the clear colour";

    // One report per load, not per frame: the four stage models and the sun once each, and one
    // for each of the 24 butterflies whatever variants they drew.
    const std::string log = program.read("Palomire-preview.html");
    for (const char* name : {"floor.mlf", "grass.mlf", "sky_0.mlf", "sky_1.mlf", "sun.lff"})
        EXPECT_EQ(countOf(log, name), 1u) << name;
    size_t butterflies = 0;
    for (int n = 0; n <= 10; ++n)
        butterflies += countOf(log, "butterfly" + std::to_string(n) + ".mlf");
    EXPECT_EQ(butterflies, 24u);
}

TEST(SceneRun, AScreensaverRunEndsOnAKeyOfTheUser)
{
    // The default exit rule: any key. Held for half a second, so that a frame sees it down.
    ProgramFolder program;
    program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    program.write("Palomire.ini", "v_fullscreen 0\r\ng_mute 1\r\n");
    ProgramFolder::Result result;
    std::thread runner([&] { result = program.run({"/r"}, 60); });
    const unsigned long window = waitForWindow(30);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string said = shell("xdotool keydown space sleep 0.5 keyup space 2>&1; echo status $?");
    runner.join();
    ASSERT_NE(window, 0u) << result.err;
    EXPECT_NE(said.find("status 0"), std::string::npos) << said;
    EXPECT_FALSE(result.timedOut) << "the key did not end the run";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(program.read("Palomire-screensaver.html").find("Log end: "), std::string::npos);
}
