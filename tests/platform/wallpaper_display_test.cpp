// The wallpaper window among other clients' windows on a real X server: where it stands and
// whether anything of it can be seen. Other windows are made from a connection of the test's own.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace {

// Leaves every message to the default handling; the class has to be registered with some
// procedure, and the tests look only at stacking and visibility.
int64_t procedure(platform::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    return platform::defaultWindowProcedure(window, message, wParam, lParam);
}

// Two X connections are at work: the platform's own, which holds the wallpaper, and `other`, which
// plays the remaining clients. Requests on `other` are buffered, so the tests call XSync after a
// change before expecting the wallpaper to react.
struct WallpaperTest : ::testing::Test {
    Display* other = nullptr;
    platform::WindowHandle wallpaper = 0;
    int width = 0, height = 0;

    void SetUp() override
    {
        other = XOpenDisplay(nullptr);
        // A failed ASSERT here skips the test body, but TearDown still runs, which is why it
        // checks `other` before closing it.
        ASSERT_NE(other, nullptr) << "this test needs DISPLAY";
        width = DisplayWidth(other, DefaultScreen(other));
        height = DisplayHeight(other, DefaultScreen(other));
        ASSERT_TRUE(platform::registerWindowClass("Wallpaper test", procedure));
        platform::WindowDescription d{};
        d.className = "Wallpaper test";
        d.title = "wallpaper";
        d.kind = platform::ChildWindow;
        d.parent = platform::desktopWindow();
        d.width = width;
        d.height = height;
        d.toolWindow = true;
        d.colorBits = 24;
        d.depthBits = 24;
        d.stencilBits = 8;
        wallpaper = platform::createWindow(d);
        ASSERT_NE(wallpaper, 0u);
        platform::showWindow(wallpaper, false);
    }
    void TearDown() override
    {
        // The window goes before its class, and the platform's connection is closed after both.
        platform::destroyWindow(wallpaper);
        platform::unregisterWindowClass("Wallpaper test");
        platform::closeDisplay();
        if (other)
            XCloseDisplay(other);
    }

    // Hands the wallpaper's events on, as the frame loop does, until the condition holds.
    bool within(int milliseconds, const std::function<bool()>& condition)
    {
        // The condition is tested before the clock, so it is tried at least once and once more
        // after the last sleep. The steady clock keeps the limit right if the system time is
        // changed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            platform::WindowMessage m;
            // The queue is emptied before each test of the condition. Nothing else in this thread
            // hands events on, so without this the wallpaper would not hear of changes to other
            // windows.
            while (platform::peekMessage(m))
                platform::dispatchMessage(m);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool seen() { return platform::windowSeen(wallpaper); }

    Window window(int x, int y, int w, int h)
    {
        Window win = XCreateSimpleWindow(other, DefaultRootWindow(other), x, y, static_cast<unsigned>(w),
                                         static_cast<unsigned>(h), 0, 0, 0);
        // Mapping is only queued until XSync, which returns once the server has handled it.
        // Windows that a test does not destroy itself go when TearDown closes the connection.
        XMapWindow(other, win);
        XSync(other, False);
        return win;
    }
    // The index of each window among the root's children, bottom first; -1 when not one.
    int stackIndex(Window w)
    {
        // The pointer starts as null so that a failed query leaves nothing to free; a list that is
        // returned belongs to the caller and needs XFree.
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        int at = -1;
        if (XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &n))
            for (unsigned int i = 0; i < n; ++i)
                if (children[i] == w)
                    at = static_cast<int>(i);
        if (children)
            XFree(children);
        return at;
    }
};

TEST_F(WallpaperTest, IsUnmanagedTakesNoInputAndLiesBelowOtherWindows)
{
    Window before = window(0, 0, 50, 50);
    // SetUp created the wallpaper before either window. The first is mapped before the wallpaper
    // is known to be seen, the second afterwards, and it must lie below both.
    ASSERT_TRUE(within(2000, [&] { return seen(); }));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(other, static_cast<Window>(wallpaper), &a));
    EXPECT_TRUE(a.override_redirect) << "a window manager must not frame, tile or focus the wallpaper";
    EXPECT_LT(stackIndex(static_cast<Window>(wallpaper)), stackIndex(before));
    Window after = window(0, 0, 50, 50);
    EXPECT_LT(stackIndex(static_cast<Window>(wallpaper)), stackIndex(after));
}

TEST_F(WallpaperTest, IsUnseenOnlyWhileOtherWindowsCoverAllOfIt)
{
    ASSERT_TRUE(within(2000, [&] { return seen(); }));

    Window full = window(0, 0, width, height);
    EXPECT_TRUE(within(2000, [&] { return !seen(); })) << "a full-screen window covers it";
    XUnmapWindow(other, full);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return seen(); })) << "seen again when the window goes";

    Window left = window(0, 0, width / 2, height);
    EXPECT_TRUE(within(300, [&] { return !seen(); }) == false) << "half of it is still free";
    Window right = window(width / 2, 0, width - width / 2, height);
    EXPECT_TRUE(within(2000, [&] { return !seen(); })) << "two windows side by side cover it";
    XMoveWindow(other, right, width / 2 + 10, 0);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return seen(); })) << "a strip between them shows it";
    // A strip of a few pixels (a window manager's gap above its task bar) shows next to nothing.
    XMoveWindow(other, right, width / 2 + 3, 0);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return !seen(); })) << "a strip of 3 pixels counts as hidden";
    XDestroyWindow(other, left);
    XDestroyWindow(other, right);
    XDestroyWindow(other, full);
    XSync(other, False);
}

// A full-screen 32-bit window filled with one pixel value (its alpha in the top byte), drawn
// when it is mapped: the server keeps what it holds, since a window of a depth unlike its
// parent's is composited by the server itself.
Window argbWindow(Display* d, int width, int height, unsigned long pixel)
{
    XVisualInfo info;
    if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info))
        return 0;
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(d, DefaultRootWindow(d), info.visual, AllocNone);
    a.border_pixel = 0;
    a.background_pixel = pixel;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             0, 32, InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

TEST_F(WallpaperTest, CountsWindowsAsCoveringWhereTheyAreOpaqueToTheEye)
{
    ASSERT_TRUE(within(2000, [&] { return seen(); }));
    Window opaque = argbWindow(other, width, height, 0xFF204060);
    if (!opaque)
        GTEST_SKIP() << "the server offers no 32-bit visual";
    EXPECT_TRUE(within(2000, [&] { return !seen(); }))
        << "without a compositing manager the server ignores alpha: a 32-bit window covers";
    Window half = argbWindow(other, width, height, 0x80204060);
    XUnmapWindow(other, opaque);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return !seen(); })) << "a half-transparent one too, with nobody to blend it";

    // This connection takes the screen's compositing selection, as a compositing manager does:
    // from now on alpha and opacity blend.
    Window owner = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(within(3000, [&] { return seen(); })) << "a half-transparent window shows the meadow through it";
    XMapWindow(other, opaque);
    XSync(other, False);
    EXPECT_TRUE(within(3000, [&] { return !seen(); })) << "an opaque 32-bit window covers under a compositor";
    XUnmapWindow(other, opaque);
    XUnmapWindow(other, half);
    Window faded = window(0, 0, width, height);
    unsigned long opacity = 0x7FFFFFFF;
    XChangeProperty(other, faded, XInternAtom(other, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
    XUnmapWindow(other, faded); // mapped again with its opacity known from the start
    XMapWindow(other, faded);
    XSync(other, False);
    EXPECT_TRUE(within(3000, [&] { return seen(); })) << "a 24-bit window at half opacity is blended";

    XDestroyWindow(other, owner); // the compositing manager goes
    XSync(other, False);
    EXPECT_TRUE(within(3000, [&] { return !seen(); })) << "without a compositor the faded window covers";
    XDestroyWindow(other, faded);
    XDestroyWindow(other, half);
    XDestroyWindow(other, opaque);
    XSync(other, False);
}

TEST_F(WallpaperTest, IsUnseenWhileTheScreenSaverRuns)
{
    int eventBase, errorBase;
    // The extension is optional on a server, so its absence skips the test and does not fail it.
    if (!XScreenSaverQueryExtension(other, &eventBase, &errorBase))
        GTEST_SKIP() << "the server has no screen saver extension";
    ASSERT_TRUE(within(2000, [&] { return seen(); }));
    XForceScreenSaver(other, ScreenSaverActive);
    XSync(other, False);
    // An EXPECT, so that a failure still reaches the reset below and the screen saver is not left
    // running.
    EXPECT_TRUE(within(2000, [&] { return !seen(); }));
    XForceScreenSaver(other, ScreenSaverReset);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return seen(); }));
}

TEST_F(WallpaperTest, StandsRightAboveADesktopProgramsWindow)
{
    ASSERT_TRUE(within(2000, [&] { return seen(); }));
    // A desktop program's window: the whole screen, of the desktop type, mapped after the
    // wallpaper (so above it at first, as a desktop program started later is).
    Window desktop = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    Atom type = XInternAtom(other, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // Set before mapping, so the window already has its type when it appears. Xlib reads 32-bit
    // format data as an array of longs, which matches an Atom.
    XChangeProperty(other, desktop, XInternAtom(other, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XMapWindow(other, desktop);
    XSync(other, False);
    // (The wallpaper restacks itself when it next draws or is asked whether it can be seen.)
    EXPECT_TRUE(within(3000, [&] {
        // Asking seen() first gives the wallpaper its chance to restack before the indices are
        // read. The + 1 demands the place directly above the desktop, with no window between them.
        return seen() && stackIndex(static_cast<Window>(wallpaper)) == stackIndex(desktop) + 1;
    })) << "the wallpaper shows the desktop's icons itself, so it stands over the desktop's window (wallpaper at "
        << stackIndex(static_cast<Window>(wallpaper)) << ", desktop at " << stackIndex(desktop) << ", seen " << seen()
        << ")";

    // An application window still covers both.
    Window app = window(0, 0, width, height);
    EXPECT_TRUE(within(2000, [&] { return !seen(); }));
    XDestroyWindow(other, app);
    XDestroyWindow(other, desktop);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return seen(); }));
}

TEST_F(WallpaperTest, StaysBelowADesktopWindowWhoseBackgroundCannotBeTakenAway)
{
    ASSERT_TRUE(within(2000, [&] { return seen(); }));
    char drop[256];
    bool problem = false;
    while (platform::takeWindowNotice(drop, sizeof(drop), problem)) {
    }
    // A desktop window drawing a picture (stripes of many colours) and publishing none.
    Window desktop = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, 0);
    Atom type = XInternAtom(other, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(other, desktop, XInternAtom(other, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    XClassHint hint{const_cast<char*>("stripes"), const_cast<char*>("Stripes")};
    XSetClassHint(other, desktop, &hint);
    XSelectInput(other, desktop, ExposureMask);
    XMapWindow(other, desktop);
    XSync(other, False);
    // Drawn again whenever it is exposed, as a desktop program does.
    GC gc = XCreateGC(other, desktop, 0, nullptr);
    auto paint = [&] {
        for (int i = 0; i < 64; ++i) {
            XSetForeground(other, gc, static_cast<unsigned long>(i * 0x040302 + 0x101010));
            XFillRectangle(other, desktop, gc, i * width / 64, 0, static_cast<unsigned>(width / 64 + 1),
                           static_cast<unsigned>(height));
        }
        XSync(other, False);
    };
    auto drawWhenExposed = [&] {
        while (XPending(other)) {
            XEvent ev;
            XNextEvent(other, &ev);
            if (ev.type == Expose && ev.xexpose.count == 0)
                paint();
        }
    };
    paint();

    EXPECT_TRUE(within(3000, [&] {
        drawWhenExposed();
        return !seen() && stackIndex(static_cast<Window>(wallpaper)) < stackIndex(desktop);
    })) << "the wallpaper stays below a desktop window it cannot show the icons of (and sleeps there)";
    char line[256] = {};
    bool told = false;
    // Said once it has stayed impossible for a few seconds (a desktop program just started may
    // not have drawn yet: read blank before its first stripes, it was shown through), after any
    // other notice. The frame loop goes on asking whether the wallpaper is seen meanwhile.
    within(5000, [&] {
        drawWhenExposed();
        seen();
        return platform::takeWindowNotice(line, sizeof(line), problem) && problem &&
               (told = std::string(line).find("Stripes") != std::string::npos);
    });
    ASSERT_TRUE(told) << line;
    EXPECT_TRUE(problem);
    EXPECT_NE(std::string(line).find("Stripes's desktop window draws a wallpaper of its own"), std::string::npos)
        << line;
    XFreeGC(other, gc);
    XDestroyWindow(other, desktop);
    XSync(other, False);
    EXPECT_TRUE(within(2000, [&] { return seen(); }));
}

} // namespace
