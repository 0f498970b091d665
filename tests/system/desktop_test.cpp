// The wallpaper on real desktops: Debian's window managers and desktop programs (openbox,
// pcmanfm, xfwm4 with xfdesktop, i3) run on the test's X server beside palomire /s, in both
// start orders, watched from a connection of the test's own: the meadow moves under the desktop
// program's icons, clicks reach the desktop program and the window manager, the wallpaper never
// has the focus and no window manager manages it.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/ProgramFolder.h"

namespace fs = std::filesystem;

namespace {

// "command -v" is built into the shell, so the question goes through std::system and only the exit
// status is used. The name is pasted in unquoted and must be a plain word.
bool installed(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// waitFor with a slower poll of 100 ms. The condition is tested once more after the time is up, so
// it may run later than the limit suggests.
bool within(int milliseconds, const std::function<bool()>& condition)
{
    return waitFor(condition, milliseconds, 100);
}

// An RGB picture read off the server.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Rows follow each other without padding, three bytes a pixel. In a picture 1920 wide, pixel
    // (2, 1) starts at byte (1 * 1920 + 2) * 3 = 5766. x and y must lie inside the picture;
    // nothing checks them.
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Reads width by height pixels from the drawable's top left corner. When the server refuses, for
// instance because the window has gone, it returns false and leaves out as it was.
bool grab(Display* d, Drawable drawable, int width, int height, Picture& out)
{
    XImage* image = XGetImage(d, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return false;
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, the usual
            // layout of a 24-bit X screen: 0x203040 becomes 0x20, 0x30, 0x40.
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &out.rgb[(static_cast<size_t>(y) * width + x) * 3];
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
        }
    XDestroyImage(image);
    return true;
}

// The largest difference in a single channel, from 0 to 255. White against (0x20, 0x30, 0x40)
// differs by 223, 207 and 191, so the result is 223.
int difference(const uint8_t* a, const uint8_t* b)
{
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(a[c]) - int(b[c])));
    return most;
}

// Gives each test its own user folder, session bus and X connection, starts the programs, and
// judges the result by querying the server. Tests begin with start() and startWallpaper(), wait
// for windows to appear, then call the expect methods.
struct DesktopTest : ::testing::Test {
    fs::path root;
    Display* x = nullptr;
    Window rootWindow = 0;
    int width = 0, height = 0;
    // Window managers and desktop programs in the order they were started. TearDown stops them
    // from the back, and runDesktop counts on the desktop program being last.
    std::vector<pid_t> processes;
    // Kept apart from processes because it is stopped first, and the bus last. -1 means none is
    // running, which stop() ignores.
    pid_t wallpaper = -1;
    pid_t bus = -1;

    // The environment is changed in the test process itself and reaches the programs through fork,
    // so it must be complete before the first of them starts. The next test's SetUp overwrites
    // these values with its own.
    void SetUp() override
    {
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr) << "this test needs DISPLAY";
        // Windows of the desktop programs come and go while the test looks at them: a request
        // about one that has just gone is an error to ignore, not the end of the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        rootWindow = DefaultRootWindow(x);
        width = DisplayWidth(x, DefaultScreen(x));
        height = DisplayHeight(x, DefaultScreen(x));

        char pattern[] = "/tmp/palomire-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A user of its own: home, desktop folder with a few icons, settings, a session bus.
        const fs::path home = root / "home";
        fs::create_directories(home / "Desktop" / "Projects");
        std::ofstream(home / "Desktop" / "notes.txt") << "notes\n";
        std::ofstream(home / "Desktop" / "report.pdf") << "%PDF-1.4\n";
        fs::create_directories(home / ".config" / "pcmanfm" / "default");
        // pcmanfm's desktop in one colour of our choosing.
        std::ofstream(home / ".config" / "pcmanfm" / "default" / "desktop-items-0.conf")
            << "[*]\nwallpaper_mode=color\ndesktop_bg=#203040\ndesktop_fg=#ffffff\ndesktop_shadow=#000000\n";
        // There are no exec or bar lines, so i3 starts nothing else that would put windows on the
        // test's screen.
        std::ofstream(home / "i3config") << "# i3 config file (v4)\nfont pango:monospace 8\n";
        fs::create_directories(root / "run");
        // The runtime folder named by XDG_RUNTIME_DIR must be open to its owner only; programs may
        // reject it otherwise.
        chmod((root / "run").c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        // Makes Mesa render on the processor, so the result does not depend on a graphics card.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        startBus();

        // The wallpaper runs from a copy, so files it writes beside itself vanish with root. A
        // missing file makes copy_file throw, which fails the test here.
        fs::create_directories(root / "program");
        fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "palomire", root / "program" / "palomire");
        fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "pack0.pak", root / "program" / "pack0.pak");
    }
    // The wallpaper goes first, then the desktop program before its window manager, and the bus
    // last because the others may use it. root is removed once nothing writes there any more. This
    // also runs after a SetUp that stopped early, hence the checks on bus and x.
    void TearDown() override
    {
        stopWallpaper();
        for (auto it = processes.rbegin(); it != processes.rend(); ++it)
            stop(*it);
        if (bus > 0)
            stop(bus);
        if (x)
            XCloseDisplay(x);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // A session bus that starts only the settings service xfdesktop and xfwm4 need: whatever
    // else this machine has installed (file managers answering for the desktop's folder, say)
    // stays out of the test's desktop.
    void startBus()
    {
        // The bus can start on demand only what this folder describes. Without the xfconf file it
        // stays empty, and the bus still runs for the other desktops.
        const fs::path services = root / "bus-services";
        fs::create_directories(services);
        const fs::path xfconf = "/usr/share/dbus-1/services/org.xfce.Xfconf.service";
        if (fs::exists(xfconf))
            fs::copy_file(xfconf, services / xfconf.filename());
        const std::string busConfig = (root / "bus.conf").string();
        std::ofstream(busConfig)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir=" << root.string() << "</listen>\n"
            << "  <servicedir>" << services.string() << "</servicedir>\n"
            << "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        // The daemon picks its own address under root and reports it through this pipe.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        bus = fork();
        if (bus == 0) {
            // --print-address=1 writes to descriptor 1, which is now the pipe. --nofork keeps the
            // daemon in this very process, so that bus is the pid to stop.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            // Its messages go to a file: an inherited standard error would keep the test's
            // runner waiting for a bus that outlives a test that died.
            int log = open((root / "dbus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(log, 2);
            execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + busConfig).c_str(), "--nofork",
                   "--print-address=1", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The test must give up its own writing end: while that stays open, read() would never see
        // the end of the pipe if the daemon failed to start, and the loop would hang.
        close(pipeFds[1]);
        char address[512] = {};
        ssize_t n = 0, got = 0;
        // The address may arrive in pieces, so reading goes on to the newline, the end of the pipe
        // or a full buffer. At most 511 bytes are stored; the last of the 512 stays zero, which
        // keeps strchr inside the buffer.
        while (got < static_cast<ssize_t>(sizeof(address)) - 1 &&
               (n = read(pipeFds[0], address + got, sizeof(address) - 1 - got)) > 0) {
            got += n;
            if (std::strchr(address, '\n'))
                break;
        }
        close(pipeFds[0]);
        if (char* end = std::strchr(address, '\n'))
            *end = '\0';
        ASSERT_GT(std::strlen(address), 0u) << "no session bus";
        // Only programs started after this line inherit the address, so startBus() has to come
        // before any start().
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    }

    // Starts a program with its output in root/logName and returns at once. A program that cannot
    // be executed shows up only as a child that exits with 127; callers notice because the
    // expected window never appears.
    pid_t spawn(const std::vector<std::string>& words, const std::string& logName)
    {
        const fs::path log = root / logName;
        pid_t pid = fork();
        if (pid == 0) {
            // Makes the child the leader of a new process group whose number is its pid. stop()
            // relies on that to reach the helpers the program starts as well.
            setsid();
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            chdir(root.c_str());
            std::vector<char*> argv;
            for (const std::string& w : words)
                argv.push_back(const_cast<char*>(w.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    static void stop(pid_t pid)
    {
        // This guard matters: kill() with -1 signals every process the user may signal, and with 0
        // the test's own group.
        if (pid <= 0)
            return;
        // Signals the group first, then the process itself. The bus was started without setsid and
        // leads no group, so for it only the second call has an effect.
        kill(-pid, SIGTERM);
        kill(pid, SIGTERM);
        int status = 0;
        // A successful waitpid also reaps the child, so it can succeed only once; within() stops
        // at the first success. After 3 seconds the program is killed and reaped with a blocking
        // wait.
        const bool ended = within(3000, [&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    void start(const std::vector<std::string>& words)
    {
        // The assertion leaves only this method, not the test. Callers still fail, because the
        // window or property they wait for next does not appear.
        ASSERT_TRUE(installed(words[0].c_str())) << words[0] << " is not installed (scripts/install-deps installs it)";
        processes.push_back(spawn(words, words[0] + ".log"));
    }
    void startWallpaper()
    {
        const std::string program = (root / "program" / "palomire").string();
        wallpaper = spawn({program, "/s"}, "palomire.log");
    }
    void stopWallpaper()
    {
        stop(wallpaper);
        // Forgets the pid, so that a second call does nothing and cannot signal a number that has
        // since been given to another process.
        wallpaper = -1;
    }

    // ---- What the test's own connection sees ----

    std::string className(Window w)
    {
        // A window without a class, or one that has just gone, yields an empty name, which simply
        // does not match "Palomire".
        XClassHint hint{};
        std::string name;
        if (XGetClassHint(x, w, &hint)) {
            if (hint.res_class)
                name = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }
    // The server lists children from the bottom of the stack to the top, and stackIndex() depends
    // on that order. The list is empty when the query fails.
    std::vector<Window> rootChildren()
    {
        Window r, p, *children = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(x, rootWindow, &r, &p, &children, &n))
            out.assign(children, children + n);
        if (children)
            XFree(children);
        return out;
    }
    // Viewable means that the window and all its ancestors are mapped. The attributes in a may be
    // used only when this returns true.
    bool viewable(Window w, XWindowAttributes& a) { return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable; }
    // Returns up to 1024 items of a 32-bit property, or nothing when it is absent, has another
    // type or the window has gone. Callers loop over the result, so a missing property adds no
    // checks.
    std::vector<unsigned long> longs(Window w, const char* property, Atom type)
    {
        Atom actual;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        std::vector<unsigned long> out;
        // Xlib hands over 32-bit items as an array of C longs, 8 bytes each on 64-bit Linux.
        // Reading them as uint32_t would split every item in two.
        if (XGetWindowProperty(x, w, XInternAtom(x, property, False), 0, 1024, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data)
            XFree(data);
        return out;
    }
    Window wallpaperWindow()
    {
        for (Window w : rootChildren()) {
            XWindowAttributes a;
            if (className(w) == "Palomire" && viewable(w, a))
                return w;
        }
        return 0;
    }
    // The desktop program's window (of the desktop type, the screen's size), anywhere below the root.
    Window desktopWindow(Window under = 0, int depth = 0)
    {
        // The default 0 stands for the root. The search covers three levels below it, because a
        // window manager may have put the desktop window inside windows of its own.
        if (!under)
            under = rootWindow;
        Window r, p, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (depth < 3 && XQueryTree(x, under, &r, &p, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                XWindowAttributes a;
                // A window that misses one condition is searched in turn for a match among its
                // children. The wallpaper's class is excluded since it is as large as the screen
                // too.
                const std::vector<unsigned long> types = longs(children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
                if (className(children[i]) != "Palomire" && viewable(children[i], a) && a.width == width &&
                    a.height == height && !types.empty() &&
                    types[0] == XInternAtom(x, "_NET_WM_WINDOW_TYPE_DESKTOP", False))
                    found = children[i];
                else
                    found = desktopWindow(children[i], depth + 1);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    // Climbs from parent to parent until the next step would be the root. An unframed window is
    // its own answer, a framed one gives its outermost frame. 0 means that a window on the way has
    // gone.
    Window rootChildHolding(Window w)
    {
        for (;;) {
            Window r, p, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(x, w, &r, &p, &children, &n))
                return 0;
            if (children)
                XFree(children);
            if (p == rootWindow)
                return w;
            w = p;
        }
    }
    // Position in the stack counted from 0 at the bottom, or -1 when w is not a direct child of
    // the root. Framed windows must go through rootChildHolding() first.
    int stackIndex(Window w)
    {
        std::vector<Window> children = rootChildren();
        auto it = std::find(children.begin(), children.end(), w);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }

    // ---- What every desktop must show ----

    void expectUnmanagedAndNeverFocused(Window wall)
    {
        Window r, parent, *children = nullptr;
        unsigned int n = 0;
        ASSERT_TRUE(XQueryTree(x, wall, &r, &parent, &children, &n));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, rootWindow) << "a window manager reparented (framed) the wallpaper";
        for (unsigned long c : longs(rootWindow, "_NET_CLIENT_LIST", XA_WINDOW))
            EXPECT_NE(c, wall) << "the window manager manages the wallpaper";
        // The server's input focus and the window manager's idea of the active window can differ,
        // so both are compared with the wallpaper.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        EXPECT_NE(focus, wall);
        for (unsigned long active : longs(rootWindow, "_NET_ACTIVE_WINDOW", XA_WINDOW))
            EXPECT_NE(active, wall);
    }

    // A right click on a free spot opens a menu there (the desktop program's or the window
    // manager's), a window of somebody else's; Escape closes it again.
    void expectMenuOnRightClick(int atX, int atY)
    {
        // Windows present before the click cannot be the menu; only one missing from this list
        // counts.
        std::vector<Window> before = rootChildren();
        XTestFakeMotionEvent(x, -1, atX, atY, CurrentTime);
        XTestFakeButtonEvent(x, 3, True, CurrentTime);
        XTestFakeButtonEvent(x, 3, False, CurrentTime);
        XSync(x, False);
        Window menu = 0;
        EXPECT_TRUE(within(4000, [&] {
            for (Window w : rootChildren()) {
                // A new window counts as the menu when its corner is within 8 pixels of the click
                // and it measures at least 50 by 50, which leaves out small helper windows and
                // ones opened elsewhere.
                XWindowAttributes a;
                if (std::find(before.begin(), before.end(), w) == before.end() && viewable(w, a) &&
                    className(w) != "Palomire" && a.width >= 50 && a.height >= 50 && std::abs(a.x - atX) <= 8 &&
                    std::abs(a.y - atY) <= 8) {
                    menu = w;
                    return true;
                }
            }
            return false;
        })) << "no menu opened at the click";
        // Sent even when no menu was found, so that an open menu does not cover the screen or hold
        // the input during the checks that follow.
        const KeyCode escape = XKeysymToKeycode(x, XK_Escape);
        XTestFakeKeyEvent(x, escape, True, CurrentTime);
        XTestFakeKeyEvent(x, escape, False, CurrentTime);
        XSync(x, False);
    }

    // What the screen shows of the desktop program's window: its icons' solid pixels shown as
    // they are, its background pixels replaced by the meadow, and how much moves.
    struct Composition {
        // iconsShown is a part of iconPixels and meadowShown a part of backgroundPixels, while
        // moving is counted over the whole screen. All zero means that nothing could be measured,
        // and good() is then false.
        long iconPixels = 0, iconsShown = 0, backgroundPixels = 0, meadowShown = 0, moving = 0;
        bool good(long screen) const
        {
            // Multiplying before dividing keeps the integer limits right: 1000 icon pixels need
            // 900 shown. On a 1920 by 1080 screen, more than 2073 pixels must have changed.
            return iconPixels > 200 && iconsShown >= iconPixels * 9 / 10 && meadowShown >= backgroundPixels * 9 / 10 &&
                   moving > screen / 1000;
        }
    };
    // Compares the desktop window's own contents with its plain background to classify each pixel,
    // then looks at what the screen shows there. If a grab fails, the zero counts make the caller
    // try again.
    Composition measure(Window desktop, const Picture& background)
    {
        Composition c;
        Picture icons, first, second;
        if (!grab(x, desktop, width, height, icons) || // its own contents: the wallpaper keeps it composited
            !grab(x, rootWindow, width, height, first))
            return c;
        // The pause gives the meadow time to change between the two pictures; without it, moving
        // would stay near zero.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        if (!grab(x, rootWindow, width, height, second))
            return c;
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx) {
                const uint8_t* d = icons.at(xx, yy);
                // Differences from 1 to 160 count as neither icon nor background, as with soft
                // edges and shadows. On pcmanfm's #203040 a white label differs by 223 and is
                // solid, while a black shadow differs by 64 and is skipped.
                const int fromBackground = difference(d, background.at(xx, yy));
                if (fromBackground > 160) { // the solid body of an icon or a label
                    ++c.iconPixels;
                    // Up to 16 per channel still passes as the same colour. The same limit decides
                    // below whether the background has been replaced and whether a pixel moved.
                    if (difference(first.at(xx, yy), d) <= 16)
                        ++c.iconsShown;
                } else if (fromBackground == 0) {
                    ++c.backgroundPixels;
                    if (difference(first.at(xx, yy), d) > 16)
                        ++c.meadowShown;
                }
                if (difference(first.at(xx, yy), second.at(xx, yy)) > 16)
                    ++c.moving;
            }
        return c;
    }

    // The screen shows the desktop program's icons as they are, the meadow where its background
    // was, and the meadow moves. background: the desktop's own picture (the pixels it draws where
    // no icon is). Looked at again for a while: the desktop program may still be drawing.
    void expectMeadowUnderIcons(Window desktop, const Picture& background)
    {
        const long screen = static_cast<long>(width) * height;
        Composition c;
        // c keeps the latest measurement, so the messages below report the final state. One
        // measurement takes at least 800 ms because of its pause.
        within(15000, [&] { return (c = measure(desktop, background)).good(screen); });
        // These checks repeat the limits of good() one at a time, so that a failure says which
        // part is wrong. Change both together.
        EXPECT_GT(c.iconPixels, 200) << "the desktop program shows no icons to test with";
        EXPECT_GE(c.iconsShown, c.iconPixels * 9 / 10) << "icons shown: " << c.iconsShown << " of " << c.iconPixels;
        EXPECT_GE(c.meadowShown, c.backgroundPixels * 9 / 10)
            << "the desktop's own background still shows: meadow on " << c.meadowShown << " of " << c.backgroundPixels;
        EXPECT_GT(c.moving, screen / 1000) << "the meadow does not move";
    }

    // Waits until the wallpaper stands right above the desktop program's window.
    Window waitForComposition(Window& wall)
    {
        Window desktop = 0;
        const bool ready = within(30000, [&] {
            // Both windows are looked up afresh on every poll, since a restarted desktop program
            // has a new one. The caller's wall is updated along with them.
            wall = wallpaperWindow();
            desktop = desktopWindow();
            if (!wall || !desktop)
                return false;
            // With the desktop's outermost window at index 4, the wallpaper must be at 5: nothing
            // may stand between them.
            return stackIndex(wall) == stackIndex(rootChildHolding(desktop)) + 1;
        });
        EXPECT_TRUE(ready) << "wallpaper " << wall << ", desktop window " << desktop;
        // The icons are read as the desktop program draws them: give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // 0 tells the caller that the stacking was never reached; runDesktop ends the test on it.
        return ready ? desktop : 0;
    }

    Picture solid(uint8_t r, uint8_t g, uint8_t b)
    {
        Picture p;
        p.width = width;
        p.height = height;
        p.rgb.resize(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < p.rgb.size(); i += 3) {
            p.rgb[i] = r;
            p.rgb[i + 1] = g;
            p.rgb[i + 2] = b;
        }
        return p;
    }
    Picture publishedRootPicture()
    {
        Picture p;
        // The root property _XROOTPMAP_ID names the pixmap holding the desktop background. That
        // gives the exact picture to compare with, whatever image the desktop program chose.
        std::vector<unsigned long> ids = longs(rootWindow, "_XROOTPMAP_ID", XA_PIXMAP);
        EXPECT_FALSE(ids.empty()) << "the desktop program publishes no root picture";
        if (!ids.empty()) {
            EXPECT_TRUE(grab(x, static_cast<Pixmap>(ids[0]), width, height, p));
        }
        return p;
    }

    // The common course of the pcmanfm and xfdesktop tests. The window manager always comes first;
    // the flags choose which of the other two follows and whether the desktop program is restarted
    // under a running wallpaper.
    void runDesktop(const std::vector<std::string>& windowManager, const std::vector<std::string>& desktopProgram,
                    bool wallpaperFirst, bool restartDesktop, const std::function<Picture()>& background)
    {
        start(windowManager);
        // Window managers set this root property once they are in charge. Waiting for it keeps the
        // next programs from mapping windows before anyone manages them.
        ASSERT_TRUE(within(10000, [&] { return !longs(rootWindow, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }))
            << windowManager[0] << " did not start";
        if (wallpaperFirst) {
            startWallpaper();
            ASSERT_TRUE(within(30000, [&] { return wallpaperWindow() != 0; })) << "the wallpaper did not start";
            start(desktopProgram);
        } else {
            start(desktopProgram);
            ASSERT_TRUE(within(20000, [&] { return desktopWindow() != 0; })) << desktopProgram[0] << " did not start";
            startWallpaper();
        }
        Window wall = 0;
        Window desktop = waitForComposition(wall);
        ASSERT_NE(desktop, 0u);
        // background is a function because the picture can be fetched only once the desktop
        // program has drawn it, and must be fetched again after a restart.
        expectMeadowUnderIcons(desktop, background());
        expectUnmanagedAndNeverFocused(wall);
        expectMenuOnRightClick(width / 2, height / 4);
        // Repeated because the click itself might have moved the focus to the wallpaper.
        expectUnmanagedAndNeverFocused(wall);

        if (restartDesktop) {
            stop(processes.back());
            // stop() has already reaped this pid; left in the list, TearDown would signal a number
            // that may belong to another process by then.
            processes.pop_back();
            // Without this wait, waitForComposition() could find the old window and accept it as
            // the new one.
            ASSERT_TRUE(within(10000, [&] { return desktopWindow() == 0; }));
            start(desktopProgram);
            desktop = waitForComposition(wall);
            ASSERT_NE(desktop, 0u);
            expectMeadowUnderIcons(desktop, background());
        }
    }
};

TEST_F(DesktopTest, PcmanfmStartedFirstShowsItsIconsOverTheMeadow)
{
    // The colour must equal desktop_bg=#203040 in SetUp: only pixels that match it exactly count
    // as background.
    runDesktop({"openbox"}, {"pcmanfm", "--desktop"}, false, false, [&] { return solid(0x20, 0x30, 0x40); });
}

TEST_F(DesktopTest, PcmanfmStartedAfterTheWallpaperAndRestartedShowsItsIconsOverTheMeadow)
{
    runDesktop({"openbox"}, {"pcmanfm", "--desktop"}, true, true, [&] { return solid(0x20, 0x30, 0x40); });
}

TEST_F(DesktopTest, XfdesktopStartedFirstShowsItsIconsOverTheMeadow)
{
    // No colour is set for xfdesktop, so its background is read from the picture it publishes.
    runDesktop({"xfwm4"}, {"xfdesktop"}, false, false, [&] { return publishedRootPicture(); });
}

TEST_F(DesktopTest, XfdesktopStartedAfterTheWallpaperShowsItsIconsOverTheMeadow)
{
    runDesktop({"xfwm4"}, {"xfdesktop"}, true, false, [&] { return publishedRootPicture(); });
}

// No desktop program runs here, so the menu has to come from the window manager: the right click
// must get past the wallpaper, which covers the root.
TEST_F(DesktopTest, OpenboxOpensItsRootMenuThroughTheWallpaper)
{
    start({"openbox"});
    ASSERT_TRUE(within(10000, [&] { return !longs(rootWindow, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }));
    startWallpaper();
    Window wall = 0;
    ASSERT_TRUE(within(30000, [&] { return (wall = wallpaperWindow()) != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    expectUnmanagedAndNeverFocused(wall);
    expectMenuOnRightClick(width / 2, height / 4);
    expectUnmanagedAndNeverFocused(wall);
}

TEST_F(DesktopTest, I3NeitherTilesNorFocusesTheWallpaper)
{
    start({"i3", "-c", (root / "home" / "i3config").string()});
    ASSERT_TRUE(within(10000, [&] { return !longs(rootWindow, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }));
    startWallpaper();
    Window wall = 0;
    ASSERT_TRUE(within(30000, [&] { return (wall = wallpaperWindow()) != 0; }));
    // An application window opened on the workspace is tiled over the wallpaper, which keeps the
    // whole screen to itself below.
    Window app = XCreateSimpleWindow(x, rootWindow, 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(x, app);
    XSync(x, False);
    // An ordinary window starts as a direct child of the root. Once i3 puts it inside a frame, its
    // outermost window is no longer itself, which shows that i3 has taken it over.
    ASSERT_TRUE(within(5000, [&] { return rootChildHolding(app) != app; })) << "i3 did not manage an ordinary window";
    // A lower index is further down, so the wallpaper must lie below the frame of the application
    // window.
    EXPECT_LT(stackIndex(wall), stackIndex(rootChildHolding(app)));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, wall, &a));
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, width);
    EXPECT_EQ(a.height, height);
    // Clicking the wallpaper's free area gives the focus to nobody new: never to the wallpaper.
    XDestroyWindow(x, app);
    XSync(x, False);
    XTestFakeMotionEvent(x, -1, width / 2, height / 2, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
    // That nothing happens cannot be waited for as an event, so i3 gets a fixed time to react to
    // the click before the focus is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectUnmanagedAndNeverFocused(wall);
}

} // namespace
