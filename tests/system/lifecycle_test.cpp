// How whole runs end besides their exit command, each on an X server of the test's own (so that
// the test may press keys, change the gamma ramp, run wallpapers and even kill the server):
// signals, a lost server, one wallpaper per display, taps and injected motion of the exit rules.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/ProgramFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A private Xvfb like scripts/with-xvfb starts, stopped (or killed by the test) at the end.
class OwnServer {
public:
    OwnServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "+extension", "GLX",
                   "+extension", "RANDR", "+extension", "XInputExtension", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name = ":" + number;
        if (!name.empty())
            observer = XOpenDisplay(name.c_str());
    }
    ~OwnServer()
    {
        if (observer && alive)
            XCloseDisplay(observer);
        stop();
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void stop()
    {
        if (pid > 0 && alive) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        alive = false;
    }
    // The server's own connection may not outlive it: Xlib would end the test on its next use.
    void killServer()
    {
        if (observer)
            XCloseDisplay(observer);
        observer = nullptr;
        stop();
    }

    std::string name; // ":N"; empty when Xvfb did not start
    Display* observer = nullptr;

private:
    pid_t pid = -1;
    bool alive = true;
};

// A run of palomire in the background against the test's server.
struct Launch {
    pid_t pid = -1;
    std::string errPath;

    // Exit status, 128 + signal when killed by one, or -1 still running after the time given
    // (it is then killed).
    int finish(int milliseconds)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        int status = 0;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (Clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
};

struct LifecycleTest : ::testing::Test {
    OwnServer server;
    ProgramFolder program;

    void SetUp() override
    {
        ASSERT_FALSE(server.name.empty()) << "Xvfb did not start";
        ASSERT_NE(server.observer, nullptr);
        program.copyFromBin("pack0.pak");
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
        program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 320x240\r\n");
    }

    Launch start(const std::vector<std::string>& arguments, const std::string& errName = "err.txt")
    {
        // Each kind of run writes a log of its own: log() reads the one of the last started.
        const std::string form = arguments.empty() ? "" : arguments[0];
        logName = form == "/p" ? "Palomire-preview.html" : form == "/r" ? "Palomire-screensaver.html" : "Palomire.html";
        Launch run;
        run.errPath = (program.workFolder() / errName).string();
        std::vector<std::string> words{program.program().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        run.pid = fork();
        if (run.pid == 0) {
            if (chdir(program.workFolder().c_str()) != 0)
                _exit(126);
            int err = open(run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(err, 2);
            setenv("DISPLAY", server.name.c_str(), 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return run;
    }

    // True once the run's engine window shows a drawn frame: the frame loop runs, and the input
    // devices, opened before it, see what happens from now on.
    bool shown(const Launch& run, int milliseconds = 30000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        const Window w = windowOf(run, milliseconds);
        while (w && Clock::now() < end) {
            if (XImage* image = XGetImage(server.observer, w, 10, 10, 1, 1, AllPlanes, ZPixmap)) {
                const unsigned long pixel = XGetPixel(image, 0, 0);
                XDestroyImage(image);
                if (pixel & 0xffffff)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The run's viewable window, 0 when none shows up in time.
    Window windowOf(const Launch& run, int milliseconds)
    {
        Display* d = server.observer;
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end) {
            Window root, parent, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count && !found; ++i) {
                    Atom actual;
                    int format;
                    unsigned long n, after;
                    unsigned char* data = nullptr;
                    XWindowAttributes a;
                    if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &actual, &format, &n,
                                           &after, &data) == Success &&
                        data && n == 1 && *reinterpret_cast<long*>(data) == run.pid &&
                        XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                        found = children[i];
                    if (data)
                        XFree(data);
                }
                if (children)
                    XFree(children);
            }
            if (found)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // The gamma ramp of the server's first CRTC.
    std::vector<unsigned short> ramp()
    {
        Display* d = server.observer;
        XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
        std::vector<unsigned short> values;
        if (res && res->ncrtc > 0) {
            if (XRRCrtcGamma* g = XRRGetCrtcGamma(d, res->crtcs[0])) {
                values.assign(g->red, g->red + g->size);
                values.insert(values.end(), g->green, g->green + g->size);
                values.insert(values.end(), g->blue, g->blue + g->size);
                XRRFreeGamma(g);
            }
        }
        if (res)
            XRRFreeScreenResources(res);
        return values;
    }
    // Sets a ramp of its own to the first CRTC, as a night-light tool does; its entries are
    // step * index, so that each step gives a ramp of its own.
    void setRamp(int step)
    {
        Display* d = server.observer;
        XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
        ASSERT_TRUE(res && res->ncrtc > 0);
        const int size = XRRGetCrtcGammaSize(d, res->crtcs[0]);
        ASSERT_GT(size, 1);
        XRRCrtcGamma* g = XRRAllocGamma(size);
        for (int i = 0; i < size; ++i)
            g->red[i] = g->green[i] = g->blue[i] = static_cast<unsigned short>(i * step);
        XRRSetCrtcGamma(d, res->crtcs[0], g);
        XRRFreeGamma(g);
        XRRFreeScreenResources(res);
        XSync(d, False);
    }

    bool xdotool(const std::string& arguments)
    {
        return std::system(("DISPLAY=" + server.name + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::string log() const { return program.read(logName); }
    std::string logName = "Palomire.html";
    std::string errors(const Launch& run) const { return ProgramFolder::readPath(run.errPath); }
};

bool endsTheLog(const std::string& log)
{
    const std::string tail = "</FONT></FONT></BODY></HTML>";
    return log.find("Log end: ") != std::string::npos && log.size() >= tail.size() &&
           log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
}

// Each end signal ends each run mode as a closed window does: status 0, the log ended, the
// configuration saved, a gamma ramp of the run's own put back; the wallpaper, which never sets
// one, leaves alone the ramp another program set meanwhile. The bound here only tells an ended
// run from a hung one; how fast it ends is measured by bench/signal-exit.sh.
TEST_F(LifecycleTest, EndSignalsEndTheRunAsAClosedWindowDoes)
{
    struct Case {
        const char* mode;
        int signal;
        const char* name;
    } cases[] = {{"/s", SIGTERM, "SIGTERM"}, {"/r", SIGTERM, "SIGTERM"}, {"/p", SIGINT, "SIGINT"},
                 {"/p", SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        // A brightness of its own, so that a screensaver run changes the ramp; no exit rule.
        program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 320x240\r\nv_brightness 0.9\r\n"
                                      "g_screensaver_exist_on 9\r\n");
        setRamp(200);
        const std::vector<unsigned short> before = ramp();
        Launch run = start({c.mode});
        ASSERT_TRUE(shown(run)) << errors(run);
        std::vector<unsigned short> expected = before;
        if (std::string(c.mode) == "/r") {
            EXPECT_NE(ramp(), before); // the run's brightness shows
        } else if (std::string(c.mode) == "/s") {
            setRamp(150); // a night-light tool changes it while the wallpaper runs
            expected = ramp();
        }
        kill(run.pid, c.signal);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        const std::string text = log();
        EXPECT_TRUE(endsTheLog(text)) << text;
        EXPECT_NE(text.find(std::string(c.name) + " received: exiting"), std::string::npos);
        EXPECT_NE(program.read("Palomire.ini").find("v_brightness 0.9000\r\n"), std::string::npos);
        EXPECT_NE(program.read("Palomire.ini").find("g_screensaver_exist_on 9\r\n"), std::string::npos);
        EXPECT_EQ(ramp(), expected);
    }
}

// The size of the mode the server's first CRTC shows.
std::pair<unsigned, unsigned> shownModeSize(Display* d)
{
    std::pair<unsigned, unsigned> size{0, 0};
    XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
    if (res && res->ncrtc > 0)
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, res->crtcs[0])) {
            size = {crtc->width, crtc->height};
            XRRFreeCrtcInfo(crtc);
        }
    if (res)
        XRRFreeScreenResources(res);
    return size;
}

// An 800 x 600 mode on the server's output (Xvfb lists only its own size), so that a
// full-screen run of that size switches the display to it.
void add800x600Mode(Display* d)
{
    XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
    ASSERT_TRUE(res && res->noutput > 0);
    char name[] = "800x600_crash";
    XRRModeInfo info{};
    info.width = 800;
    info.height = 600;
    info.dotClock = 40000000;
    info.hSyncStart = 840;
    info.hSyncEnd = 968;
    info.hTotal = 1056;
    info.vSyncStart = 601;
    info.vSyncEnd = 605;
    info.vTotal = 628;
    info.name = name;
    info.nameLength = sizeof(name) - 1;
    const RRMode mode = XRRCreateMode(d, DefaultRootWindow(d), &info);
    XRRAddOutputMode(d, res->outputs[0], mode);
    XRRFreeScreenResources(res);
    XSync(d, False);
}

// A crash cannot end the run the usual way, yet the display must not keep the run's mode and
// ramp: each fatal signal puts back the mode and the ramp shown when the run started, and the
// signal still ends the process (128 + its number).
TEST_F(LifecycleTest, ACrashPutsBackTheModeAndRampShownAtTheStart)
{
    add800x600Mode(server.observer);
    const auto startSize = shownModeSize(server.observer);
    ASSERT_NE(startSize, std::make_pair(800u, 600u));
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) {
        SCOPED_TRACE(number);
        program.write("Palomire.ini", "v_resolutin 800x600\r\nv_brightness 0.9\r\ng_screensaver_exist_on 9\r\n");
        setRamp(200 + number);
        const std::vector<unsigned short> before = ramp();
        Launch run = start({"/r"});
        ASSERT_TRUE(shown(run)) << errors(run);
        EXPECT_NE(ramp(), before);
        EXPECT_EQ(shownModeSize(server.observer), std::make_pair(800u, 600u));
        kill(run.pid, number);
        EXPECT_EQ(run.finish(10000), 128 + number) << errors(run);
        EXPECT_EQ(ramp(), before);
        EXPECT_EQ(shownModeSize(server.observer), startSize);
    }
}

// A brightness that is no number passes no range check: the run shows the default's ramp, the
// linear one, not the black ramp it would otherwise compute.
TEST_F(LifecycleTest, ABrightnessThatIsNoNumberGivesTheDefaultRamp)
{
    program.write("Palomire.ini", "v_resolutin 320x240\r\nv_brightness nan\r\ng_screensaver_exist_on 9\r\n");
    setRamp(100);
    Launch run = start({"/r"});
    ASSERT_TRUE(shown(run)) << errors(run);
    const std::vector<unsigned short> shownRamp = ramp();
    ASSERT_EQ(shownRamp.size() % 3, 0u);
    const size_t size = shownRamp.size() / 3;
    ASSERT_GT(size, 1u);
    // Exponent 1: entry j of the CRTC's table is about j/size of full scale.
    for (size_t j = 0; j < size; j += size / 8)
        EXPECT_NEAR(shownRamp[j], 65535.0 * double(j) / double(size), 600.0) << j;
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.finish(10000), 0) << errors(run);
    EXPECT_NE(log().find("v_brightness nan is no usable number"), std::string::npos);
    EXPECT_NE(program.read("Palomire.ini").find("v_brightness 0.1000\r\n"), std::string::npos);
}

TEST_F(LifecycleTest, ALostServerSavesTheConfigurationEndsTheLogAndExitsWithOne)
{
    program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 320x240\r\nv_brightness 0.3\r\n");
    Launch run = start({"/p"});
    ASSERT_TRUE(shown(run)) << errors(run);
    server.killServer();
    EXPECT_EQ(run.finish(10000), 1) << errors(run);
    const std::string text = log();
    EXPECT_TRUE(endsTheLog(text)) << text;
    const size_t lost = text.find("Error: The connection to the X server was lost!");
    ASSERT_NE(lost, std::string::npos) << text;
    EXPECT_LT(lost, text.find("Log end: "));
    EXPECT_NE(program.read("Palomire.ini").find("v_brightness 0.3000\r\n"), std::string::npos);
    EXPECT_NE(program.read("Palomire.ini").find("g_screensaver_exist_on 3\r\n"), std::string::npos);
    EXPECT_NE(errors(run).find("the connection to the X server was lost"), std::string::npos);
}

TEST_F(LifecycleTest, OneWallpaperPerDisplayAndReplaceTakesOver)
{
    Launch first = start({"/s"}, "first.txt");
    ASSERT_TRUE(shown(first)) << errors(first);
    const std::string firstLog = log(), firstIni = program.read("Palomire.ini");

    // A second one says who runs and touches none of the first one's files.
    Launch second = start({"/s"}, "second.txt");
    EXPECT_EQ(second.finish(10000), 3);
    EXPECT_NE(errors(second).find("a wallpaper is already running on this display (process " +
                                  std::to_string(first.pid) + ")"),
              std::string::npos)
        << errors(second);
    EXPECT_EQ(log(), firstLog);
    EXPECT_EQ(program.read("Palomire.ini"), firstIni);

    // --replace ends the first one cleanly and runs in its place.
    Launch third = start({"/s", "--replace"}, "third.txt");
    EXPECT_EQ(first.finish(10000), 0) << errors(first);
    ASSERT_TRUE(shown(third)) << errors(third);
    kill(third.pid, SIGTERM);
    EXPECT_EQ(third.finish(10000), 0) << errors(third);
    EXPECT_TRUE(endsTheLog(log()));
    // The log is the third run's: it started after the first had ended.
    EXPECT_EQ(log().find("Another wallpaper takes this display"), std::string::npos);
    EXPECT_NE(log().find("SIGTERM received: exiting"), std::string::npos);

    // With nobody running, --replace simply starts.
    Launch fourth = start({"/s", "--replace"}, "fourth.txt");
    ASSERT_TRUE(shown(fourth)) << errors(fourth);
    kill(fourth.pid, SIGTERM);
    EXPECT_EQ(fourth.finish(10000), 0);
}

// The process whose window owns the display's wallpaper selection; 0 while nobody owns it.
long selectionHolder(Display* d)
{
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, "_PALOMIRE_WALLPAPER_S0", False));
    if (owner == None)
        return 0;
    Atom actual;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1; // owned, by a window that names no process
    if (XGetWindowProperty(d, owner, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &actual,
                           &format, &n, &after, &data) == Success &&
        data && n == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// Ten --replace started together while one runs, under a real window manager: each round leaves
// exactly one wallpaper, the one that owns the selection, which never goes ownerless while any
// of them runs; a later /s is refused in its name. PALOMIRE_STORM_ROUNDS repeats it more often.
TEST_F(LifecycleTest, TenConcurrentReplacesLeaveOneWallpaper)
{
    if (std::system("command -v openbox >/dev/null") != 0)
        GTEST_SKIP() << "openbox is not installed";
    // Whatever a failed round leaves running ends with the test.
    struct Reaper {
        std::vector<pid_t> pids;
        ~Reaper()
        {
            // Only children not yet reaped: their process ids cannot have been reused.
            for (pid_t pid : pids)
                if (waitpid(pid, nullptr, WNOHANG) == 0) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
        }
    } reaper;
    const pid_t manager = fork();
    if (manager == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", server.name.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    reaper.pids.push_back(manager);
    Display* d = server.observer;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    EXPECT_TRUE(waitFor(
        [&] {
            Atom actual;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &actual, &format, &n, &after,
                               &data);
            const bool set = data && n == 1;
            if (data)
                XFree(data);
            return set;
        },
        20000));

    const char* given = std::getenv("PALOMIRE_STORM_ROUNDS");
    const int rounds = given && std::atoi(given) > 0 ? std::atoi(given) : 2;
    Launch running = start({"/s"}, "running.txt");
    reaper.pids.push_back(running.pid);
    ASSERT_TRUE(shown(running)) << errors(running);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Launch> takers;
        for (int i = 0; i < 10; ++i)
            takers.push_back(start({"/s", "--replace"}, "taker" + std::to_string(round) + "-" + std::to_string(i)));
        for (const Launch& taker : takers)
            reaper.pids.push_back(taker.pid);
        std::vector<bool> ended(takers.size(), false);
        bool ownerless = false;
        int left = int(takers.size());
        waitFor(
            [&] {
                for (size_t i = 0; i < takers.size(); ++i) {
                    int status;
                    if (!ended[i] && waitpid(takers[i].pid, &status, WNOHANG) == takers[i].pid) {
                        ended[i] = true;
                        --left;
                        // 0: replaced in its turn; 3: another taker came first.
                        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3))
                            << WEXITSTATUS(status) << ": " << errors(takers[i]);
                    }
                }
                ownerless = ownerless || selectionHolder(d) == 0;
                return left <= 1;
            },
            60000, 20);
        EXPECT_FALSE(ownerless) << "the selection had no owner while a wallpaper ran";
        EXPECT_EQ(running.finish(10000), 0) << errors(running);
        ASSERT_EQ(left, 1);
        size_t survivor = 0;
        while (ended[survivor])
            ++survivor;
        running = takers[survivor];
        ASSERT_TRUE(shown(running)) << errors(running);
        EXPECT_EQ(selectionHolder(d), long(running.pid));
        // A later /s is refused in the survivor's name, and the survivor runs on.
        Launch later = start({"/s"}, "later" + std::to_string(round));
        EXPECT_EQ(later.finish(10000), 3);
        EXPECT_NE(errors(later).find("already running on this display (process " + std::to_string(running.pid)),
                  std::string::npos)
            << errors(later);
        EXPECT_EQ(waitpid(running.pid, nullptr, WNOHANG), 0);
        EXPECT_EQ(selectionHolder(d), long(running.pid));
    }
    kill(running.pid, SIGTERM);
    EXPECT_EQ(running.finish(10000), 0) << errors(running);
}

// The most the process ever held in memory, in kB (VmHWM); 0 when it cannot be read.
long peakResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Another client's desktop window is read only where it lies on the screen, and not at all past
// the size limit, however large it claims to be; its class name, escape sequences and all, reaches
// stderr and the log with its control bytes shown, not sent.
TEST_F(LifecycleTest, AHugeForeignDesktopWindowIsReadClippedAndItsNameShown)
{
    struct Case {
        int side;
        const char* said; // the log's line about the window
    } cases[] = {{6000, "Showing the icons of Evil\\x1b[2J\\x1b]0;pwned\\x07's desktop window"},
                 {20000, "Evil\\x1b[2J\\x1b]0;pwned\\x07's desktop window is larger than 16384 pixels"}};
    Display* d = server.observer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x203040;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, c.side, c.side, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&desktop), 1);
        char name[] = "desktop", klass[] = "Evil\x1b[2J\x1b]0;pwned\x07";
        XClassHint hint{name, klass};
        XSetClassHint(d, w, &hint);
        XMapWindow(d, w);
        XSync(d, False);

        // Under a window it cannot show through, the wallpaper's own pixels are hidden.
        Launch run = start({"/s"});
        ASSERT_NE(windowOf(run, 30000), 0u) << errors(run);
        const bool said = waitFor([&] { return log().find(c.said) != std::string::npos; }, 20000);
        const long peak = peakResidentKb(run.pid);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        EXPECT_TRUE(said) << log();
        // A 6000 x 6000 window read whole holds about half a gigabyte.
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 300 * 1024) << peak << " kB";
        EXPECT_EQ(log().find('\x1b'), std::string::npos);
        EXPECT_EQ(errors(run).find('\x1b'), std::string::npos) << errors(run);
        XDestroyWindow(d, w);
        XSync(d, False);
    }
}

// A FIFO in the place of the music, the configuration or the settings record would hold the run in
// open() before anything shows, beyond SIGTERM: each is refused with a message, the run goes on,
// and SIGTERM ends it as usual, the ramp of a screensaver run put back. (How fast:
// bench/signal-exit.sh.)
TEST_F(LifecycleTest, AFifoInAFilesPlaceIsRefusedAndTheRunStillEnds)
{
    const std::string song = (program.workFolder() / "song.mp3").string();
    struct Case {
        const char* mode;
        std::string fifo;  // the name made a FIFO, in the program folder unless a full path
        const char* said;  // where the message is: "log" or "err"
        std::string text;
    } cases[] = {
        {"/r", song, "log", "\"" + song + "\" is not a regular file: the music is not played"},
        {"/s", song, "log", "\"" + song + "\" is not a regular file: the music is not played"},
        {"/r", "Palomire.ini", "log", "is not a regular file: the configuration is not read"},
        {"/s", "palomire.dat", "err", "palomire.dat is not a regular file: the settings are not read from it"},
        {"/r", "palomire.dat", "err", "palomire.dat is not a regular file: the settings are not read from it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.fifo);
        program.write("palomire.dat", ProgramFolder::wallpaperRecord());
        program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 320x240\r\nv_brightness 0.9\r\n"
                                      "g_screensaver_exist_on 9\r\ng_play_original_soundtrack 0\r\n"
                                      "g_user_soundtrack_path " + song + "\r\n");
        const std::filesystem::path fifo = c.fifo[0] == '/' ? std::filesystem::path(c.fifo) : program.folder() / c.fifo;
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        setRamp(200);
        const std::vector<unsigned short> before = ramp();
        // Not ASSERT: the run must be ended below whatever happens (a hung one would stay).
        Launch run = start({c.mode});
        EXPECT_TRUE(shown(run)) << errors(run);
        EXPECT_TRUE(waitFor(
            [&] { return (std::string(c.said) == "log" ? log() : errors(run)).find(c.text) != std::string::npos; },
            10000))
            << errors(run) << log().substr(0, 3000);
        if (std::string(c.mode) == "/r") {
            EXPECT_NE(ramp(), before);
        }
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        EXPECT_TRUE(endsTheLog(log()));
        EXPECT_EQ(ramp(), before);
        std::filesystem::remove(fifo);
    }
}

// Links where the run makes files: a link at the log's name is not followed (its target keeps
// its bytes, and stderr says why no log is written).
TEST_F(LifecycleTest, ALinkAtTheLogsNameIsNotFollowed)
{
    const std::filesystem::path target = program.workFolder() / "precious.txt";
    std::ofstream(target) << "precious";
    std::filesystem::remove(program.folder() / "Palomire.html");
    std::filesystem::create_symlink(target, program.folder() / "Palomire.html");
    Launch run = start({"/s"});
    EXPECT_TRUE(shown(run)) << errors(run);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.finish(10000), 0) << errors(run);
    EXPECT_EQ(ProgramFolder::readPath(target), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(program.folder() / "Palomire.html"));
    EXPECT_NE(errors(run).find("Palomire.html cannot be written (a symbolic link has its name"), std::string::npos)
        << errors(run);
}

// At the first start (no settings record) the configuration is read only up to what one can
// hold: an endless device or a huge sparse file in its place is refused at once, and the run
// stays as small as a first start with no configuration at all (reading it whole took GBs).
// The measure is that run's own peak, not a fixed figure: the driver's threads make a start's
// peak differ from one machine to the next.
TEST_F(LifecycleTest, AnEndlessOrHugeConfigurationIsNotReadAtTheFirstStart)
{
    std::filesystem::remove(program.folder() / "palomire.dat");
    std::filesystem::remove(program.folder() / "Palomire.ini");
    long usual = 0;
    {
        Launch run = start({"/s"});
        EXPECT_TRUE(shown(run, 20000)) << errors(run);
        usual = peakResidentKb(run.pid);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        ASSERT_GT(usual, 0);
    }
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"/dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"1 GB sparse", [](const std::filesystem::path& p) {
             std::ofstream(p).put('\n');
             std::filesystem::resize_file(p, 1ull << 30);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(program.folder() / "palomire.dat");
        const std::filesystem::path ini = program.folder() / "Palomire.ini";
        std::filesystem::remove(ini);
        c.make(ini);
        Launch run = start({"/s"});
        EXPECT_TRUE(shown(run, 20000)) << errors(run);
        const long peak = peakResidentKb(run.pid);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, usual + 32 * 1024) << peak << " kB against " << usual << " kB with no configuration";
        std::filesystem::remove(ini);
    }
}

// A second end signal while the run shuts down changes nothing: whichever comes, however many,
// the run ends with status 0 and a complete log.
TEST_F(LifecycleTest, SignalsDuringTheShutdownChangeNothing)
{
    for (int second : {SIGTERM, SIGINT, SIGHUP}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::to_string(second) + " round " + std::to_string(round));
            Launch run = start({"/p"});
            EXPECT_TRUE(shown(run)) << errors(run);
            kill(run.pid, SIGTERM);
            // More signals until the process is gone (then kill fails: it is a zombie no more
            // only once reaped, so the loop ends on the exit it sees).
            int status = 0;
            pid_t ended = 0;
            const auto end = Clock::now() + std::chrono::seconds(10);
            while ((ended = waitpid(run.pid, &status, WNOHANG)) == 0 && Clock::now() < end) {
                kill(run.pid, second);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            if (ended != run.pid) {
                ADD_FAILURE() << "still running";
                run.finish(0);
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status)));
            EXPECT_TRUE(endsTheLog(log()));
        }
    }
}

// The software rasteriser's threads of a run (Mesa names them llvmpipe-N).
int rasteriserThreads(pid_t pid)
{
    int n = 0;
    std::error_code failed;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        n += name.rfind("llvmpipe-", 0) == 0;
    }
    return n;
}

// The wallpaper runs for hours at a capped rate: the rasteriser threads of its screen's size
// draw it (one up to a million pixels), not one for every core, and two without the cap; a
// number the user chose stays.
TEST_F(LifecycleTest, TheWallpaperDrawsWithTheRasteriserThreadsOfItsScreen)
{
    Display* display = XOpenDisplay(server.name.c_str());
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const long pixels = long(DisplayWidth(display, screen)) * DisplayHeight(display, screen);
    const int capped = pixels <= 1000000 ? 1 : 2;
    XCloseDisplay(display);
    struct Case { const char* given; bool uncapped; int threads; } cases[] = {
        {nullptr, false, capped}, {nullptr, true, 2}, {"3", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given ? c.given : "unset") + (c.uncapped ? ", --fps 0" : ""));
        if (c.given)
            setenv("LP_NUM_THREADS", c.given, 1);
        else
            unsetenv("LP_NUM_THREADS");
        Launch run = c.uncapped ? start({"/s", "--fps", "0"}) : start({"/s"});
        const bool drawn = shown(run);
        const int threads = rasteriserThreads(run.pid);
        kill(run.pid, SIGTERM);
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        unsetenv("LP_NUM_THREADS");
        ASSERT_TRUE(drawn) << errors(run);
        if (threads == 0)
            GTEST_SKIP() << "the renderer is not Mesa's llvmpipe";
        EXPECT_EQ(threads, c.threads);
    }
}

// A quick tap (press and release between two frames) and motion injected through XTest end a
// screensaver run whose exit rule asks for them; anything else does not.
TEST_F(LifecycleTest, TapsAndInjectedMotionEndAScreensaverRun)
{
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    struct Case {
        int rule;
        const char* ignored; // an action the rule does not count
        const char* action;  // the one that ends the run
    } cases[] = {
        // Press and release at once: both fall between two frames however fast frames come.
        {2, "key a", "key --delay 0 Escape"},
        // Absolute XTest motion, as remote desktops make it, brings no raw motion events.
        {0, "key Escape", "mousemove 500 400"},
        {1, "click 8", "click 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_TRUE(xdotool("mousemove 10 10"));
        program.write("Palomire.ini", "v_fullscreen 0\r\nv_resolutin 320x240\r\ng_screensaver_exist_on " +
                                          std::to_string(c.rule) + "\r\n");
        Launch run = start({"/r"});
        ASSERT_TRUE(shown(run)) << errors(run);
        ASSERT_TRUE(xdotool(c.ignored));
        EXPECT_EQ(run.finish(1500), -1) << "ended by " << c.ignored; // killed: still running
        if (HasFailure())
            continue;
        run = start({"/r"});
        ASSERT_TRUE(shown(run)) << errors(run);
        ASSERT_TRUE(xdotool(c.action));
        EXPECT_EQ(run.finish(10000), 0) << errors(run);
        EXPECT_TRUE(endsTheLog(log()));
    }
}

} // namespace
