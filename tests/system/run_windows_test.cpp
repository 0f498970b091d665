// The top-level windows of the two runs on a server of the test's own: the screensaver covers
// the whole screen whatever modes the server offers, and the preview is an ordinary window that
// a window manager (openbox) frames, resizes and closes with its close button.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/ProgramFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A process of the test (a server, a window manager, a run), ended when the test ends.
struct Child {
    pid_t pid = -1;

    // Exit status, 128 + signal, or -1 when still running after the time given (then killed).
    int finish(int milliseconds)
    {
        int status = 0;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, milliseconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            finish(5000);
        }
    }
};

Child spawn(const std::vector<std::string>& words, const std::string& display, const std::string& log,
            const std::string& folder = "/")
{
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        std::vector<char*> argv;
        for (const std::string& w : words)
            argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

struct RunWindowsTest : ::testing::Test {
    ProgramFolder program;
    Child server, manager, run;
    std::string display;
    Display* x = nullptr;

    // An Xvfb of the given screen size, as scripts/with-xvfb starts one.
    void startServer(const char* screen)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server.pid = fork();
        if (server.pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "+extension", "GLX",
                   "+extension", "RANDR", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
    }
    void SetUp() override
    {
        program.copyFromBin("pack0.pak");
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
    }
    void TearDown() override
    {
        run.stop();
        manager.stop();
        if (x)
            XCloseDisplay(x);
        server.stop();
    }
    void startRun(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words{program.program().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        run = spawn(words, display, (program.workFolder() / "run.txt").string(), program.workFolder().string());
    }

    Atom atom(const char* name) { return XInternAtom(x, name, False); }
    // A window property of 32-bit items (CARDINAL, ATOM, WINDOW); empty when there is none.
    std::vector<long> property(Window w, const char* name, Atom type)
    {
        std::vector<long> items;
        Atom actual;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, w, atom(name), 0, 64, False, type, &actual, &format, &count, &after, &data) ==
                Success &&
            data && format == 32)
            items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        return items;
    }
    // The viewable window of the run (the client window, below any frame).
    Window runWindow(Window under)
    {
        Window found = 0, root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x, under, &root, &parent, &children, &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            const std::vector<long> pid = property(children[i], "_NET_WM_PID", XA_CARDINAL);
            XWindowAttributes a;
            if (pid.size() == 1 && pid[0] == run.pid && XGetWindowAttributes(x, children[i], &a) &&
                a.map_state == IsViewable)
                found = children[i];
            else
                found = runWindow(children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }
    Window waitForRunWindow()
    {
        Window w = 0;
        waitFor([&] { return (w = runWindow(DefaultRootWindow(x))) != 0; }, 30000);
        return w;
    }
    // The screen's pixel at (px, py) as 0xRRGGBB.
    unsigned long pixelAt(Window w, int px, int py)
    {
        XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p & 0xffffff;
    }
    static bool grass(unsigned long p)
    {
        const int r = int(p >> 16 & 0xff), g = int(p >> 8 & 0xff), b = int(p & 0xff);
        return g > 60 && g > r + 20 && g > b + 20;
    }
    static bool sky(unsigned long p)
    {
        const int r = int(p >> 16 & 0xff), b = int(p & 0xff);
        return b > 120 && b > r + 10;
    }
    // Until the run has drawn grass at every one of the points (or the time is up).
    bool grassAt(Window w, const std::vector<std::pair<int, int>>& points, int milliseconds)
    {
        return waitFor(
            [&] {
                for (const auto& [px, py] : points)
                    if (!grass(pixelAt(w, px, py)))
                        return false;
                return true;
            },
            milliseconds);
    }
};

TEST_F(RunWindowsTest, TheScreensaverCoversTheScreenWhateverModesItOffers)
{
    // The server offers 1024x768 only. Not offered: the window fills the screen without a
    // switch. Offered: the server is switched to it (it already runs it) and it is covered too.
    for (const char* resolution : {"800x600", "1024x768"}) {
        SCOPED_TRACE(resolution);
        startServer("1024x768x24");
        program.write("Palomire.ini", std::string("v_resolutin ") + resolution + "\r\n");
        startRun({"/r"});
        const Window w = waitForRunWindow();
        ASSERT_NE(w, 0u);
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
        int sx = -1, sy = -1;
        Window child;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &sx, &sy, &child);
        EXPECT_EQ(sx, 0);
        EXPECT_EQ(sy, 0);
        EXPECT_EQ(a.width, 1024);
        EXPECT_EQ(a.height, 768);
        // The picture reaches the far corner of the screen: grass beyond 800 x 600 too.
        EXPECT_TRUE(grassAt(DefaultRootWindow(x), {{1010, 760}, {900, 700}, {20, 760}}, 30000))
            << std::hex << pixelAt(DefaultRootWindow(x), 1010, 760);

        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(20000), 0);
        const std::string log = program.read("Palomire-screensaver.html");
        if (std::string(resolution) == "800x600") {
            EXPECT_NE(log.find("The display offers no 800x600 mode: the window fills the screen at 1024x768"),
                      std::string::npos);
            EXPECT_EQ(log.find("Resolution: 800x600"), std::string::npos);
        } else {
            EXPECT_NE(log.find("......Resolution: 1024x768"), std::string::npos);
        }
        EXPECT_EQ(log.find("not supported"), std::string::npos);
        // Still a full-screen run: the configuration keeps saying so.
        EXPECT_NE(program.read("Palomire.ini").find("v_fullscreen 1\r\n"), std::string::npos);
        XCloseDisplay(x);
        x = nullptr;
        server.stop();
    }
}

TEST_F(RunWindowsTest, ThePreviewIsAWindowTheWindowManagerFramesResizesAndCloses)
{
    startServer("1280x1024x24");
    manager = spawn({"openbox"}, display, (program.workFolder() / "openbox.txt").string());
    ASSERT_TRUE(waitFor([&] { return !property(DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); },
                        20000))
        << "openbox did not start";
    // The screensaver's settings (full screen, 640x480) do not make the preview full screen.
    program.write("Palomire.ini", "v_fullscreen 1\r\nv_resolutin 640x480\r\n");
    startRun({"/p"});
    const Window w = waitForRunWindow();
    ASSERT_NE(w, 0u);

    // Framed by the manager (a title bar above it), not kept above other windows, listed.
    std::vector<long> extents;
    ASSERT_TRUE(waitFor([&] { return !(extents = property(w, "_NET_FRAME_EXTENTS", XA_CARDINAL)).empty(); }, 10000));
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_GT(extents[2], 10) << "a title bar";
    for (long state : property(w, "_NET_WM_STATE", XA_ATOM)) {
        EXPECT_NE(Atom(state), atom("_NET_WM_STATE_ABOVE"));
        EXPECT_NE(Atom(state), atom("_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_NE(Atom(state), atom("_NET_WM_STATE_FULLSCREEN"));
    }
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_TRUE(grassAt(w, {{600, 470}}, 30000));
    // Where the land begins down the middle column, as a share of the window's height.
    auto horizonShare = [&](int width, int height) {
        for (int row = 0; row < height; row += 2)
            if (grass(pixelAt(w, width / 2, row)))
                return double(row) / height;
        return -1.0;
    };
    const double before = horizonShare(640, 480);
    ASSERT_GT(before, 0.1);
    ASSERT_LT(before, 0.9);

    // Resized through the manager, as dragging the frame's edge does: the whole picture
    // follows, sky at the new top right corner, grass at the new bottom right corner.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom("_NET_MOVERESIZE_WINDOW");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12); // width and height given, from the user
    ev.xclient.data.l[3] = 1000;
    ev.xclient.data.l[4] = 750;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(x, False);
    ASSERT_TRUE(waitFor([&] { return XGetWindowAttributes(x, w, &a) && a.width == 1000 && a.height == 750; }, 10000));
    EXPECT_TRUE(waitFor([&] { return sky(pixelAt(w, 990, 10)) && grass(pixelAt(w, 990, 740)); }, 30000))
        << std::hex << pixelAt(w, 990, 10) << " " << pixelAt(w, 990, 740);
    // Scaled, not cropped: the horizon keeps its place as a share of the height (cropped, the
    // old picture would stay in the bottom 480 rows and its horizon move down to a share of
    // 0.36 + 0.64 x the old one).
    const double share = horizonShare(a.width, a.height);
    EXPECT_NEAR(share, before, 0.04) << "before the resize " << before;

    // The close button, pressed with the pointer: the right-most button of openbox's title bar
    // (its layout "NLIMC" puts close last), half way down the bar.
    int ax = 0, ay = 0;
    Window child;
    ASSERT_TRUE(XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &ax, &ay, &child));
    extents = property(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    ASSERT_EQ(extents.size(), 4u);
    const int buttonX = ax + a.width + int(extents[1]) - 11;
    const int buttonY = ay - int(extents[2]) / 2;
    XTestFakeMotionEvent(x, -1, buttonX, buttonY, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, 50);
    XSync(x, False);
    EXPECT_EQ(run.finish(20000), 0);
    EXPECT_NE(program.read("Palomire.ini").find("v_fullscreen 1\r\n"), std::string::npos);
}

} // namespace
