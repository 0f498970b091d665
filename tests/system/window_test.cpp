// Whole-program runs of the engine window: palomire copied into a private program folder, run
// against the test's X server (or none), watched from a connection of the test's own.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A file that is missing or empty comes back as an empty string, not as an error.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log of a kind of run (the wallpaper's by default) without its HTML markup.
std::string plainLog(const fs::path& folder, const char* name = "Palomire.html")
{
    std::string html = readAll(folder / name), text;
    bool tag = false;
    for (char c : html) {
        if (c == '<')
            tag = true;
        else if (c == '>')
            tag = false;
        else if (!tag)
            text += c;
    }
    return text;
}

// One started process and the file that receives its standard error. The file has the same name
// for every run in a folder and is truncated at each start, so read it before starting the next
// run.
struct ProgramRun {
    pid_t pid = -1;
    fs::path errors;
};

// Gives each test a program folder of its own and, on demand, one X connection. Runs within a test
// share the folder, so files left by one run are there for the next.
struct ProgramTest : ::testing::Test {
    fs::path folder;
    Display* observer = nullptr;

    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/palomire-run-XXXXXX";
        folder = mkdtemp(pattern);
        fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "palomire", folder / "palomire");
        if (fs::exists(fs::path(PALOMIRE_BIN_DIR) / "pack0.pak"))
            fs::copy_file(fs::path(PALOMIRE_BIN_DIR) / "pack0.pak", folder / "pack0.pak");
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion, so the connection is closed and the folder
        // removed either way. Closing the connection also destroys the windows a test made through
        // it.
        if (observer)
            XCloseDisplay(observer);
        fs::remove_all(folder);
    }

    // Starts the program; display: the DISPLAY to give it, nullptr for none.
    ProgramRun start(const char* argument, const char* display)
    {
        // Returns as soon as the child is forked, without waiting for the program to come up. The
        // redirections and DISPLAY are set in the child only, so the test's own streams and
        // environment stay as they are. Each run has to be passed to finish, which collects the
        // process.
        ProgramRun run;
        run.errors = folder / "stderr.txt";
        run.pid = fork();
        if (run.pid == 0) {
            int fd = open(run.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (display)
                setenv("DISPLAY", display, 1);
            else
                unsetenv("DISPLAY");
            const std::string program = (folder / "palomire").string();
            execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
            // Reached only when execl fails; 127 is the shell's status for a command that could
            // not be run. _exit skips the exit handlers and buffered output the child inherited
            // from the test process.
            _exit(127);
        }
        return run;
    }
    // Exit status, or -1 when the program still runs after the time given (it is then killed).
    int finish(ProgramRun& run, int milliseconds)
    {
        // Polls every 20 milliseconds. A death by signal is reported as 128 plus its number, so
        // SIGSEGV (11) gives 139 and cannot pass for a normal 0 or 1. Call it once per run:
        // afterwards the process has been collected and its id may be given to another.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(run.pid, &status, WNOHANG) == run.pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(run.pid, SIGKILL);
        // Waits without WNOHANG, so the killed process is gone before TearDown removes its folder.
        waitpid(run.pid, &status, 0);
        return -1;
    }
    // Settings made before the run (a first run without a display writes the files).
    void configure(const std::string& lines)
    {
        ProgramRun first = start("/p", nullptr);
        // This leaves only the helper when it fails; the failure is recorded, but the calling test
        // goes on.
        ASSERT_EQ(finish(first, 20000), 1);
        std::ofstream(folder / "palomire.ini", std::ios::app) << "\n" << lines;
    }
    Display* watch()
    {
        // Opened at first use, so a test that needs no display does not ask for one. The result
        // may be null, and the helpers below pass it straight to Xlib, so a test asserts it once
        // before using them.
        if (!observer)
            observer = XOpenDisplay(nullptr);
        return observer;
    }
    // The process that made the window (other tests' engine windows share the class name).
    pid_t ownerOf(Window w)
    {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Stays -1 when the window has no such property: the call still succeeds then, but with a
        // count of 0.
        pid_t pid = -1;
        if (XGetWindowProperty(watch(), w, XInternAtom(watch(), "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &actual, &format, &count, &after, &data) == Success &&
            data && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
        if (data)
            XFree(data);
        return pid;
    }
    // The run's window, once it is shown.
    Window findWindow(const ProgramRun& run, int milliseconds)
    {
        // Looks through the root's direct children every 50 milliseconds until one has the class
        // name, belongs to this run and is viewable. A window that exists but is not yet mapped is
        // passed over and tried again in the next round. The result is 0 when the time runs out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            Window root, parent, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(watch(), DefaultRootWindow(watch()), &root, &parent, &children, &count)) {
                Window found = 0;
                for (unsigned int i = 0; i < count && !found; ++i) {
                    XClassHint hint{};
                    XWindowAttributes a;
                    if (XGetClassHint(watch(), children[i], &hint)) {
                        // The order matters: a is filled by XGetWindowAttributes, so map_state may
                        // be read only after that call has succeeded.
                        if (hint.res_class && std::strcmp(hint.res_class, "Palomire") == 0 &&
                            ownerOf(children[i]) == run.pid && XGetWindowAttributes(watch(), children[i], &a) &&
                            a.map_state == IsViewable)
                            found = children[i];
                        XFree(hint.res_name);
                        XFree(hint.res_class);
                    }
                }
                if (children)
                    XFree(children);
                if (found)
                    return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }
    void requestClose(Window w)
    {
        // The message a window manager sends when the user closes a window. It asks the program to
        // end by itself, so its normal release runs and can be checked in the log.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(watch(), "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(watch(), "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client selected.
        XSendEvent(watch(), w, False, NoEventMask, &ev);
        // Pushes the request out to the server; otherwise it could sit in Xlib's buffer while
        // finish waits for the program.
        XSync(watch(), False);
    }
};

TEST_F(ProgramTest, WithoutADisplayTheFirstStepFailsCleanly)
{
    // Two ways to have no display: the variable unset, and a display number where no server is
    // expected. The cast gives both elements the type const char*, without which the list's type
    // could not be deduced.
    for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
        SCOPED_TRACE(display ? display : "DISPLAY unset");
        ProgramRun run = start("/s", display);
        EXPECT_EQ(finish(run, 20000), 1);
        EXPECT_NE(readAll(run.errors).find("Failed to register the window class"), std::string::npos);
        const std::string log = plainLog(folder);
        EXPECT_NE(log.find("!!! Program Aborting: Failed to register the window class !!!"), std::string::npos);
        // The clean-up lines are expected although no window was ever made: the release runs after
        // a failure in the first step too.
        EXPECT_NE(log.find("OpenGL window destroying:"), std::string::npos);
        EXPECT_NE(log.find("...Unregistering class..."), std::string::npos);
    }
}

TEST_F(ProgramTest, AWindowedRunHasTheConfiguredSizeAndEndsOnTheWindowManagersCloseRequest)
{
    ASSERT_NE(watch(), nullptr) << "this test needs DISPLAY";
    configure("v_fullscreen 0\nv_resolutin 640x480\n");
    ProgramRun run = start("/p", std::getenv("DISPLAY"));
    const Window w = findWindow(run, 20000);
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(watch(), w, &a));
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(watch(), w, &title));
    EXPECT_STREQ(title, "Palomire 1.00");
    XFree(title);

    requestClose(w);
    EXPECT_EQ(finish(run, 20000), 0);
    const std::string log = plainLog(folder, "Palomire-preview.html");
    // The loop ended on the message itself: no frame found exit, so no "Exiting..." line.
    EXPECT_EQ(log.find("Exiting..."), std::string::npos);
    EXPECT_NE(log.find("...Restoring video mode..."), std::string::npos);
    EXPECT_NE(readAll(folder / "palomire.ini").find("v_resolutin 640x480"), std::string::npos);
}

TEST_F(ProgramTest, TheWallpaperCoversTheDesktopBelowEverything)
{
    ASSERT_NE(watch(), nullptr) << "this test needs DISPLAY";
    // A window that is there before the wallpaper starts stays above it.
    Window other = XCreateSimpleWindow(watch(), DefaultRootWindow(watch()), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(watch(), other);
    // Waits until the server has mapped the window. Without this the program could be started
    // first, and the order of the two windows would be left to chance.
    XSync(watch(), False);
    ProgramRun run = start("/s", std::getenv("DISPLAY"));
    const Window w = findWindow(run, 20000);
    ASSERT_NE(w, 0u);
    XWindowAttributes a, root;
    ASSERT_TRUE(XGetWindowAttributes(watch(), w, &a));
    ASSERT_TRUE(XGetWindowAttributes(watch(), DefaultRootWindow(watch()), &root));
    EXPECT_EQ(a.width, root.width);
    EXPECT_EQ(a.height, root.height);

    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Asks for one item of the window's type list; the count of 1 checked below shows that the
    // property is there before its value is read.
    ASSERT_EQ(XGetWindowProperty(watch(), w, XInternAtom(watch(), "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                                 &actual, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<Atom*>(data), XInternAtom(watch(), "_NET_WM_WINDOW_TYPE_DESKTOP", False));
    XFree(data);

    Window r, p, *children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(watch(), DefaultRootWindow(watch()), &r, &p, &children, &n));
    int wallpaperAt = -1, otherAt = -1;
    for (unsigned int i = 0; i < n; ++i) {
        if (children[i] == w)
            wallpaperAt = static_cast<int>(i);
        if (children[i] == other)
            otherAt = static_cast<int>(i);
    }
    XFree(children);
    EXPECT_LT(wallpaperAt, otherAt); // bottom first

    requestClose(w);
    EXPECT_EQ(finish(run, 20000), 0);
    // Unlike the windowed run above, whose log must contain this line, a wallpaper run leaves no
    // trace of a video mode being restored.
    EXPECT_EQ(plainLog(folder).find("...Restoring video mode..."), std::string::npos);
}

} // namespace
