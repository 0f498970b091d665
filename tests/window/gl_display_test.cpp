// The window and its context on a real X server (Xvfb with Mesa), checked from a connection of
// the test's own.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Services.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"

namespace {

// Opens a real window through GLWindow and compares what the server holds with what was
// configured, asking over a second connection, `observer`, so that the answers don't come from the
// code under test. Each test writes its settings into the configuration first and then calls
// open(), where init reads them; later changes take effect through frame(). OpenGL calls in the
// tests go to the context that open() left current. Tests that wait for messages must pump them
// themselves, as no main loop runs here.
struct DisplayTest : ::testing::Test {
    Services s;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;
    Display* observer = nullptr;

    void SetUp() override
    {
        observer = XOpenDisplay(nullptr);
        ASSERT_NE(observer, nullptr) << "these tests need DISPLAY";
        s.v().v_fullscreen = 0;
    }
    void TearDown() override
    {
        // Released while the services, input and GL objects it was given still exist. Tests that
        // have already released the window come through here a second time.
        window.release();
        if (observer)
            XCloseDisplay(observer);
    }
    // A parent of 0 makes a top-level window; platform::desktopWindow() makes the wallpaper's
    // child. The two flags show the cursor and leave out the taskbar entry.
    void open(platform::WindowHandle parent = 0)
    {
        window.init(s.messages, s.memory, s.timer, s.config, input, gl, parent, "Test 1.00", true, false);
    }
    XWindowAttributes attributes(platform::WindowHandle w)
    {
        // Zeroed, so that a failed query gives a size of 0x0 and not stack garbage.
        XWindowAttributes a{};
        EXPECT_TRUE(XGetWindowAttributes(observer, static_cast<Window>(w), &a));
        return a;
    }
    // Gives the name of the window's type atom, or an empty string when the property is missing or
    // doesn't hold exactly one atom.
    std::string windowType(platform::WindowHandle w)
    {
        Atom type = XInternAtom(observer, "_NET_WM_WINDOW_TYPE", False);
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(observer, static_cast<Window>(w), type, 0, 1, False, XA_ATOM, &actual, &format, &count,
                               &after, &data) == Success &&
            data && count == 1) {
            // Xlib hands out format 32 properties as an array of longs, which is the size of an
            // Atom, so the cast reads one whole element. The name and the data are separate
            // allocations, each freed with XFree.
            char* text = XGetAtomName(observer, *reinterpret_cast<Atom*>(data));
            name = text;
            XFree(text);
        }
        if (data)
            XFree(data);
        return name;
    }
};

TEST_F(DisplayTest, A640x480WindowIsReally640x480WithAWorkingContext)
{
    std::strcpy(s.v().v_resolutin, "640x480");
    open();
    XWindowAttributes a = attributes(window.windowHandle());
    EXPECT_EQ(a.width, 640);
    EXPECT_EQ(a.height, 480);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(windowType(window.windowHandle()), "_NET_WM_WINDOW_TYPE_NORMAL");

    // The initial state is in force and a frame can be drawn and shown.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    GLint alignment = 0;
    // OpenGL starts with 4; with 1, texture rows of three-byte pixels need no padding whatever
    // their width.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.swapBuffers();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplayTest, AFrameDrawnAtHalfScaleIsStretchedOverTheWholeWindow)
{
    std::strcpy(s.v().v_resolutin, "640x480");
    s.v().r_render_scale = 0.5f;
    open();
    // The scale shows in the view after a frame: 640 x 0.5 = 320 and 480 x 0.5 = 240.
    window.frame();
    const ViewRect v = window.view(0);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 240);
    // What a camera would draw in its view: red on the left, blue on the right; the rest of the
    // window holds green, which must not show once the frame is stretched.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // glClear respects the scissor box, so two clears paint the halves of the 320x240 view without
    // any geometry. The seam at x = 160 lands on x = 320 once stretched.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 160, 240);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(160, 0, 160, 240);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    window.stretchDrawing();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the state is left as it was";
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    std::vector<uint8_t> rgb(640 * 480 * 3);
    // The picture is read before any swap, since a swap leaves the back buffer's contents
    // undefined.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // First byte of a pixel, with y counted from the bottom as glReadPixels delivers it: (5, 1)
    // starts at byte (640 + 5) * 3 = 1935.
    auto at = [&](int x, int y) { return &rgb[(size_t(y) * 640 + x) * 3]; };
    // Bottom, middle and top rows. Columns 315 and 325 stay five pixels off the seam, so blending
    // of the two colours there can't disturb the result.
    for (int y : {0, 240, 479}) {
        EXPECT_EQ(at(5, y)[0], 255) << y;
        EXPECT_EQ(at(315, y)[0], 255) << y;
        EXPECT_EQ(at(325, y)[2], 255) << y;
        EXPECT_EQ(at(639, y)[2], 255) << y;
    }
    // Green is the second byte of each triple. ASSERT stops at the first bad pixel instead of
    // reporting up to 307200 of them.
    for (size_t i = 1; i < rgb.size(); i += 3) ASSERT_EQ(rgb[i], 0) << "green at pixel " << i / 3;

    // Out of range: a scale below a quarter draws a quarter; a whole window is left alone.
    s.v().r_render_scale = 0.1f;
    window.frame();
    EXPECT_EQ(window.view(0).width, 160);
    // The configuration still says 0.1 here, so a full-width view proves which of the two scales
    // wins.
    window.setDrawScale(1.0f);
    window.frame();
    EXPECT_EQ(window.view(0).width, 640) << "the command line's scale counts before the configuration's";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplayTest, TheDriverReachesTheLog)
{
    open();
    // Matched in part, because the rest of a driver string changes with the Mesa release.
    EXPECT_EQ(s.countContaining("...Vendor: Mesa"), 1);
    EXPECT_EQ(s.countContaining("...Renderer: llvmpipe"), 1);
    EXPECT_EQ(s.countContaining("...Version: "), 1);
    EXPECT_EQ(s.count("......GL_ARB_multitexture"), 1);
    EXPECT_EQ(s.count("......GLX_ARB_create_context"), 1); // from the GLX part
    EXPECT_GT(gl.maxTextureSize(), 0);
    EXPECT_EQ(s.count("...Maximal texture size: " + std::to_string(gl.maxTextureSize())), 1);
    // Xvfb's software path offers no swap control: the log says so, and the run goes on.
    EXPECT_EQ(gl.hasSwapControl(), gl.hasExtension("GLX_EXT_swap_control") || gl.hasExtension("GLX_MESA_swap_control"));
    EXPECT_TRUE(gl.hasBorderClamp());
    EXPECT_TRUE(gl.hasAnisotropy());
    EXPECT_GE(gl.maxAnisotropy(), 2);
}

TEST_F(DisplayTest, AChildOfTheDesktopHasItsSizeAndStaysOutOfTheWay)
{
    open(platform::desktopWindow());
    const platform::WindowHandle w = window.windowHandle();
    XWindowAttributes root = attributes(DefaultRootWindow(observer));
    XWindowAttributes a = attributes(w);
    EXPECT_EQ(a.width, root.width);
    EXPECT_EQ(a.height, root.height);
    EXPECT_STREQ(window.currentMode().name, "child_mode");
    EXPECT_EQ(window.currentMode().width, root.width);
    EXPECT_EQ(windowType(w), "_NET_WM_WINDOW_TYPE_DESKTOP");
    XWMHints* hints = XGetWMHints(observer, static_cast<Window>(w));
    ASSERT_NE(hints, nullptr);
    // The input field means something only when this flag is set, so both are checked. Together
    // they tell the window manager not to give the window the keyboard.
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    Window focus;
    int revert;
    XGetInputFocus(observer, &focus, &revert);
    EXPECT_NE(focus, static_cast<Window>(w));
    // An empty input shape: clicks go to what lies below.
    int rectangles = -1, ordering = 0;
    // A window whose input shape was never set reports one rectangle covering it, so a count of 0
    // shows that an empty shape was really set. The count starts at -1 so that an untouched value
    // can't pass for empty.
    XRectangle* shape = XShapeGetRectangles(observer, static_cast<Window>(w), ShapeInput, &rectangles, &ordering);
    EXPECT_EQ(rectangles, 0);
    if (shape)
        XFree(shape);
}

TEST_F(DisplayTest, OneGLErrorIsReportedPerFrame)
{
    open();
    // An invalid enum raises GL_INVALID_ENUM, which stays pending until it is read; the next
    // frame() reads and logs it.
    glEnable(0x7FFF);
    window.frame();
    glLineWidth(-1.0f);
    window.frame();
    // No new error precedes this frame, so the total must stay at two: a reported error is not
    // repeated.
    window.frame();
    EXPECT_EQ(s.count("Error: OpenGL Subsystem GLenum argument out of range!"), 1);
    EXPECT_EQ(s.count("Error: OpenGL Subsystem numeric argument out of range!"), 1);
    EXPECT_EQ(s.countContaining("Error: OpenGL Subsystem"), 2);
}

TEST_F(DisplayTest, FullScreenFillsTheServersScreenAndBrightnessIsPutBack)
{
    // The test server lists one mode, its own size, with no refresh rate: an 800x600 run
    // switches nothing and fills the whole screen.
    s.v().v_fullscreen = 1;
    s.v().v_brightness = 1.0f;
    open();
    // The expected size is that of the test server's screen, so the server has to be started at
    // 1280x1024.
    EXPECT_EQ(s.count("......The display offers no 800x600 mode: the window fills the screen at 1280x1024"), 1);
    EXPECT_EQ(s.countContaining("......Resolution:"), 0);
    EXPECT_EQ(s.v().v_fullscreen, 1);
    XWindowAttributes a = attributes(window.windowHandle());
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 1024);
    EXPECT_EQ(window.currentMode().width, 1280);

    uint16_t shown[3][256];
    ASSERT_TRUE(platform::readGammaRamp(shown[0], shown[1], shown[2]));
    // Half of full scale raised to 0.1 is about 0.933, or some 61100 of 65535; a linear ramp would
    // hold about 32900 here.
    EXPECT_GT(shown[0][128], 60000); // exponent 0.1
    window.release();

    // Releasing the window closed its display connection, so the ramp is read over a new one,
    // closed again below.
    ASSERT_TRUE(platform::openDisplay());
    ASSERT_TRUE(platform::readGammaRamp(shown[0], shown[1], shown[2]));
    // The bounds enclose the linear ramp's 128 * 257 = 32896, so the brightened value can't pass.
    EXPECT_LT(shown[0][128], 33500);
    EXPECT_GT(shown[0][128], 32000);
    platform::closeDisplay();
}

// Takes the window's pending messages through its procedure, for up to the time given.
void pumpMessages(int milliseconds)
{
    // A pass sleeps 5 ms only when nothing is pending, so 2500 ms is 500 passes and a busy queue
    // ends sooner.
    for (int i = 0; i < milliseconds / 5; ++i) {
        platform::WindowMessage m{};
        if (!platform::peekMessage(m)) {
            usleep(5000);
            continue;
        }
        platform::translateMessage(m);
        platform::dispatchMessage(m);
    }
}

TEST_F(DisplayTest, TheScreensaverStaysOffWhileTheWindowIsActive)
{
    auto saverState = [this] {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        XScreenSaverQueryInfo(observer, DefaultRootWindow(observer), info);
        const int state = info->state;
        XFree(info);
        return state;
    };
    // A one-second screensaver for the length of the test.
    int timeout, interval, blanking, exposures;
    // These settings belong to the whole server, so they are saved here and put back at the end.
    // The checks between are EXPECTs, which let the test run on to that point even when they fail.
    XGetScreenSaver(observer, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(observer, 1, interval, blanking, exposures);
    XResetScreenSaver(observer);
    // Xlib buffers requests; this makes the server apply the short timeout before the window
    // opens.
    XSync(observer, False);

    open();
    pumpMessages(2500); // the focus arrives as a message; the saver would start after one second
    EXPECT_EQ(saverState(), ScreenSaverOff);
    window.release();
    // Well over the one-second timeout with no input, so the saver must start now that the window
    // no longer holds it off.
    usleep(2500 * 1000);
    EXPECT_EQ(saverState(), ScreenSaverOn);

    XSetScreenSaver(observer, timeout, interval, blanking, exposures);
    XResetScreenSaver(observer);
    XSync(observer, False);
}

TEST_F(DisplayTest, AWindowManagersCloseRequestBecomesTheExitCommand)
{
    open();
    const Window w = static_cast<Window>(window.windowHandle());
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(observer, "WM_PROTOCOLS", False);
    // Format 32 makes the server treat the data as longs: the protocol's atom first, then the
    // time.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(observer, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is how a window manager sends this request.
    XSendEvent(observer, w, False, NoEventMask, &ev);
    XSync(observer, False);

    bool closed = false;
    // Waits at most about a second, 200 passes of 5 ms, and stops as soon as the command shows up.
    for (int i = 0; i < 200 && !closed; ++i) {
        platform::WindowMessage m{};
        if (!platform::peekMessage(m)) {
            usleep(5000);
            continue;
        }
        platform::translateMessage(m);
        platform::dispatchMessage(m);
        closed = s.config.isCommandIssued("exit");
    }
    EXPECT_TRUE(closed);
}

} // namespace
