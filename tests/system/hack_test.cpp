// The screensaver hack: its command-line forms, parsed in-process, and real runs that draw into
// a window this test makes, handed over by number (-window-id) and through the environment
// (XSCREENSAVER_WINDOW with -root), as a screensaver daemon hands over its own.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/StartUp.h"
#include "system/ProgramFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run of the program folder's palomire in the background, with one more environment entry.
struct Background {
    pid_t pid = -1;

    Background(const ProgramFolder& program, const std::vector<std::string>& arguments, const std::string& environment)
    {
        std::vector<std::string> words{program.program().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const std::string work = program.workFolder().string();
        const std::string out = (program.folder() / "stdout.txt").string();
        const std::string err = (program.folder() / "stderr.txt").string();
        pid = fork();
        if (pid != 0)
            return;
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (!environment.empty())
            putenv(const_cast<char*>(environment.c_str()));
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (chdir(work.c_str()) != 0 || o < 0 || e < 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ~Background()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // SIGTERM, as the daemon ends its hacks; the exit status, or -1 when it did not end in time.
    int terminate(int milliseconds)
    {
        kill(pid, SIGTERM);
        return finish(milliseconds);
    }
    int finish(int milliseconds)
    {
        int status = 0;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, milliseconds))
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// The meadow as it looks from afar: sky (blue above red) along the top rows, grass (green above
// red and blue) along the bottom rows, each over most of the window's width.
bool showsMeadow(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    int sky = 0, grass = 0, samples = 0;
    for (int i = 1; i < 20; ++i) {
        const int x = width * i / 20;
        const unsigned long top = XGetPixel(image, x, height / 30);
        const unsigned long bottom = XGetPixel(image, x, height - 1 - height / 30);
        const int tr = int((top >> 16) & 0xff), tg = int((top >> 8) & 0xff), tb = int(top & 0xff);
        const int br = int((bottom >> 16) & 0xff), bg = int((bottom >> 8) & 0xff), bb = int(bottom & 0xff);
        sky += tb > tr + 20 && tb > 120 && tg > 80;
        grass += bg > br + 10 && bg > bb + 10;
        ++samples;
    }
    XDestroyImage(image);
    return sky * 10 >= samples * 7 && grass * 10 >= samples * 7;
}

// What a hack must leave alone: the first CRTC's mode and gamma ramp (red, green, blue).
std::vector<unsigned long> displayState(Display* display)
{
    std::vector<unsigned long> state;
    XRRScreenResources* res = XRRGetScreenResources(display, DefaultRootWindow(display));
    if (!res || res->ncrtc < 1) {
        if (res)
            XRRFreeScreenResources(res);
        return state;
    }
    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, res->crtcs[0])) {
        state.push_back(crtc->mode);
        XRRFreeCrtcInfo(crtc);
    }
    if (XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, res->crtcs[0])) {
        for (int i = 0; i < gamma->size; ++i)
            state.insert(state.end(), {gamma->red[i], gamma->green[i], gamma->blue[i]});
        XRRFreeGamma(gamma);
    }
    XRRFreeScreenResources(res);
    return state;
}

class HackWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X server";
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, 480, 320, 0, 0,
                                     BlackPixel(display, DefaultScreen(display)));
        XMapWindow(display, window);
        XSync(display, False);
        ASSERT_TRUE(program.copyFromBin("pack0.pak"));
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    std::string number() const
    {
        char text[32];
        std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(window));
        return text;
    }

    ProgramFolder program;
    Display* display = nullptr;
    Window window = 0;
};

} // namespace

// xscreensaver builds the hack's command line from the settings file: its command, then each
// option as the user set it. Every option of the file, all at once, must be understood.
TEST(HackCommandLine, EveryOptionOfTheSettingsFileIsUnderstood)
{
    const std::string xml = ProgramFolder::readPath(std::string(PALOMIRE_SOURCE_DIR) + "/data/xscreensaver/palomire.xml");
    ASSERT_FALSE(xml.empty());
    std::string line;
    int options = 0;
    for (const char* key : {"arg=\"", "arg-set=\""}) {
        for (size_t at = xml.find(key); at != std::string::npos; at = xml.find(key, at + 1)) {
            const size_t from = at + std::strlen(key);
            std::string option = xml.substr(from, xml.find('"', from) - from);
            const size_t percent = option.find('%');
            if (percent != std::string::npos)
                option.replace(percent, 1, "30"); // a slider's value
            line += (line.empty() ? "" : " ") + option;
            ++options;
        }
    }
    EXPECT_EQ(options, 4) << line; // the command, frame rate, music, figure
    CommandLineChoice choice = parseCommandLine(line.c_str());
    ASSERT_EQ(choice.kind, CommandLineChoice::Mode) << line << ": " << choice.problem;
    EXPECT_EQ(choice.mode, HackRun);
    EXPECT_EQ(choice.hack, HackRoot);
    EXPECT_EQ(choice.fps, 30);
    EXPECT_TRUE(choice.sound && choice.showFps) << line;
}

TEST(HackCommandLine, FormsOfTheHackProtocol)
{
    const struct {
        const char* text;
        HackTarget target;
        uint64_t windowId;
        bool showFps, sound;
        int32_t fps;
    } cases[] = {
        {"-root", HackRoot, 0, false, false, -1},
        {"--root", HackRoot, 0, false, false, -1},
        {"--root -fps", HackRoot, 0, true, false, -1},
        {"-root -sound --fps 20", HackRoot, 0, false, true, 20},
        {"-window-id 0x2a00007", HackWindowId, 0x2a00007, false, false, -1},
        {"--window-id 12345 --sound", HackWindowId, 12345, false, true, -1},
        {"-fps -window-id 0X1F", HackWindowId, 0x1f, true, false, -1},
        {"-window", HackOwnWindow, 0, false, false, -1},
        {"--window -fps --seed 3", HackOwnWindow, 0, true, false, -1},
        {"-root -root", HackRoot, 0, false, false, -1}, // the same target twice
        // The last window form wins: a settings preview appends -window-id to the saved command.
        {"--root --window-id 0x800E22", HackWindowId, 0x800e22, false, false, -1},
        {"-root -window-id 5", HackWindowId, 5, false, false, -1},
        {"-window-id 5 -window -root", HackRoot, 0, false, false, -1},
        {"-window -root", HackRoot, 0, false, false, -1},
    };
    for (const auto& c : cases) {
        CommandLineChoice choice = parseCommandLine(c.text);
        ASSERT_EQ(choice.kind, CommandLineChoice::Mode) << c.text << ": " << choice.problem;
        EXPECT_EQ(choice.mode, HackRun) << c.text;
        EXPECT_EQ(choice.hack, c.target) << c.text;
        EXPECT_EQ(choice.windowId, c.windowId) << c.text;
        EXPECT_EQ(choice.showFps != 0, c.showFps) << c.text;
        EXPECT_EQ(choice.sound != 0, c.sound) << c.text;
        EXPECT_EQ(choice.fps, c.fps) << c.text;
        EXPECT_EQ(quietScene(choice), !c.sound) << c.text;
        EXPECT_FALSE(exitRulesActive(choice.mode)) << c.text;
    }
    // The classic forms keep their meaning next to the new ones.
    EXPECT_EQ(parseCommandLine("-s").mode, WallpaperSetup);
    EXPECT_EQ(parseCommandLine("/p").mode, QuietRun);
    EXPECT_EQ(parseCommandLine("--root --help").kind, CommandLineChoice::Help);
    EXPECT_TRUE(quietScene(parseCommandLine("/p")));
    EXPECT_FALSE(quietScene(parseCommandLine("/s")));

    for (const char* text : {"-window-id", "-window-id 0", "-window-id 0x", "-window-id 12ab", "-window-id 0xzz",
                             "--window-id 0x100000000", "-root -window-id 0", "/s -root",
                             "--preview --window", "-fps", "/p -sound", "-root --replace", "-root -delay 3"}) {
        CommandLineChoice choice = parseCommandLine(text);
        EXPECT_EQ(choice.kind, CommandLineChoice::Unknown) << text;
        EXPECT_NE(choice.problem[0], '\0') << text;
    }
}

// The window handed over by number and through the environment: the meadow fills it at its size,
// follows it when it grows, and SIGTERM ends the run cleanly with the log ended.
TEST_F(HackWindow, DrawsTheMeadowIntoTheGivenWindowAndFollowsItsSize)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool throughEnvironment;
        bool virtualRoot;
    } ways[] = {
        {"-window-id", {"-window-id", number()}, false, false},
        // A screensaver's settings preview: the saved command with -window-id appended.
        {"--root --window-id", {"--root", "--window-id", number()}, false, false},
        {"XSCREENSAVER_WINDOW", {"-root"}, true, false},
        // A window manager's virtual root, as it marks it: a child of the root naming itself.
        {"__SWM_VROOT", {"--root"}, false, true},
    };
    const Atom vroot = XInternAtom(display, "__SWM_VROOT", False);
    const std::vector<unsigned long> before = displayState(display);
    ASSERT_GT(before.size(), 1u) << "the server shows no CRTC mode and gamma";
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.virtualRoot) {
            const unsigned long self = window;
            XChangeProperty(display, window, vroot, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&self), 1);
        }
        XResizeWindow(display, window, 480, 320);
        XClearWindow(display, window);
        XSync(display, False);
        {
            Background run(program, way.arguments, way.throughEnvironment ? "XSCREENSAVER_WINDOW=" + number() : "");
            ASSERT_GT(run.pid, 0);
            EXPECT_TRUE(waitFor([&] { return showsMeadow(display, window, 480, 320); }, 60000))
                << program.read("Palomire-hack.html").substr(0, 2000);
            EXPECT_EQ(displayState(display), before) << "the hack changed the display's mode or gamma";

            // The window grows: the new part shows the meadow too, the picture at the new size.
            XResizeWindow(display, window, 720, 400);
            XSync(display, False);
            EXPECT_TRUE(waitFor([&] { return showsMeadow(display, window, 720, 400); }, 30000));

            EXPECT_EQ(run.terminate(30000), 0) << program.read("stderr.txt");
        }
        const std::string log = program.read("Palomire-hack.html");
        EXPECT_NE(log.find("Drawing into the window " + number()), std::string::npos);
        EXPECT_NE(log.find("Size: 480x320"), std::string::npos);
        EXPECT_NE(log.find("Log end"), std::string::npos);
        EXPECT_EQ(log.find("Changing video settings"), std::string::npos);
        EXPECT_EQ(program.read("stderr.txt"), "");
        // The window is still the test's, alive and of the size the test gave it.
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(display, window, &a));
        EXPECT_EQ(a.width, 720);
        EXPECT_EQ(a.height, 400);
    }
}

// -fps prints the figure; -window opens a window of its own; a window that does not exist or a malformed XSCREENSAVER_WINDOW ends
// the run with status 1 and a line on standard error, never a box nobody can close.
TEST_F(HackWindow, FrameRateFigureAndWindowsThatCannotBeDrawnInto)
{
    {
        Background run(program, {"--window-id", number(), "-fps"}, "");
        ASSERT_GT(run.pid, 0);
        EXPECT_TRUE(waitFor([&] { return program.read("stdout.txt").find("frames a second") != std::string::npos; },
                            60000));
        EXPECT_EQ(run.terminate(30000), 0);
        float figure = 0.0f;
        const std::string out = program.read("stdout.txt");
        ASSERT_EQ(std::sscanf(out.c_str(), "palomire: %f frames a second", &figure), 1) << out;
        EXPECT_GT(figure, 0.0f);
    }
    {
        // -window: a window of its own, of the configured size, nothing adopted.
        Background run(program, {"-window", "--frames", "3"}, "");
        EXPECT_EQ(run.finish(60000), 0) << program.read("stderr.txt");
        const std::string log = program.read("Palomire-hack.html");
        EXPECT_EQ(log.find("Drawing into the window"), std::string::npos);
        EXPECT_NE(log.find("Log end"), std::string::npos);
    }
    {
        Background run(program, {"-root"}, "XSCREENSAVER_WINDOW=window");
        EXPECT_EQ(run.finish(30000), 1);
        EXPECT_NE(program.read("stderr.txt").find("no window to draw into"), std::string::npos);
    }
    {
        XDestroyWindow(display, window);
        XSync(display, False);
        Background run(program, {"-window-id", number()}, "");
        EXPECT_EQ(run.finish(30000), 1);
        EXPECT_NE(program.read("stderr.txt").find("Failed to create window"), std::string::npos)
            << program.read("stderr.txt");
    }
}
