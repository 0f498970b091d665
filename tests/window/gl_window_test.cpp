// The window, its modes, gamma and failures, over the fake display layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Services.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"
#include "platform/fake/Fake.h"

namespace fake = platform::fake;

namespace {

struct WindowTest : ::testing::Test {
    Services s;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;

    void SetUp() override
    {
        fake::reset();
        s.v().v_fullscreen = 0;
    }
    void TearDown() override
    {
        window.release();
        input.release();
    }
    void open(platform::WindowHandle parent = 0, bool showCursor = true, bool showInTaskbar = true)
    {
        window.init(s.messages, s.memory, s.timer, s.config, input, gl, parent, "Test 1.00", showCursor,
                    showInTaskbar);
    }
    void setResolution(const char* name) { std::strcpy(s.v().v_resolutin, name); }
};

TEST_F(WindowTest, ModeNamesAreMatchedWithoutCaseAndWrongOnesFallBackToTheDefault)
{
    struct Case {
        const char* configured;
        const char* mode;
        int32_t width, height;
        bool reported;
    } cases[] = {
        {"1024X768", "1024x768", 1024, 768, false},
        {"320x240", "320x240", 320, 240, false},
        {"1366x768", "800x600", 800, 600, true},
        {"child_mode", "800x600", 800, 600, true}, // not selectable by name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        fake::reset();
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = 0;
        std::strcpy(local.v().v_resolutin, c.configured);
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
        EXPECT_STREQ(w.currentMode().name, c.mode);
        EXPECT_EQ(fake::window().width, c.width);
        EXPECT_EQ(fake::window().height, c.height);
        const std::string report = std::string("Resolution ") + c.configured + " is incorrect. Setting default...";
        EXPECT_EQ(local.count(report), c.reported ? 1 : 0);
        EXPECT_STREQ(local.config.valueText("v_resolutin"), c.reported ? "800x600" : c.configured);
        // The scene reads the file again after the window is made: the name comes back, and the
        // next frame puts the name of the mode the window runs in its place, without a report.
        std::strcpy(local.v().v_resolutin, c.configured);
        local.v().v_bpp = 24;
        w.frame();
        EXPECT_STREQ(local.config.valueText("v_resolutin"), c.reported ? "800x600" : c.configured);
        EXPECT_EQ(local.v().v_bpp, 32);
        EXPECT_EQ(local.count(report), c.reported ? 1 : 0);
        w.release();
    }
}

TEST_F(WindowTest, ColourDepthOtherThan16Or32BecomesTheDefault)
{
    for (int32_t bpp : {24, 8, 0}) {
        fake::reset();
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = 0;
        local.v().v_bpp = bpp;
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
        EXPECT_EQ(local.v().v_bpp, 32) << bpp;
        EXPECT_EQ(fake::window().colorBits, 32) << bpp;
        w.release();
    }
    fake::reset();
    s.v().v_bpp = 16;
    open();
    EXPECT_EQ(s.v().v_bpp, 16);
}

TEST_F(WindowTest, FullScreenTakesAModeOfTheConfiguredSizeOrFillsTheScreen)
{
    using platform::DisplayMode;
    struct Case {
        const char* name;
        std::vector<DisplayMode> listed;
        const char* resolution;
        int32_t bpp, frequency;
        int32_t width, height, hz; // expected switch; width 0: none suitable
    } cases[] = {
        {"last of equal sizes", {{640, 480, 32, 60, 0}, {800, 600, 32, 60, 0}, {800, 600, 32, 75, 0}, {1024, 768, 32, 60, 0}},
         "800x600", 32, 85, 800, 600, 75},
        {"refresh above the limit", {{800, 600, 32, 60, 0}, {800, 600, 32, 75, 0}}, "800x600", 32, 70, 800, 600, 60},
        {"only larger modes", {{1280, 1024, 32, 60, 0}, {1024, 768, 32, 60, 0}, {1600, 1200, 32, 60, 0}},
         "800x600", 32, 85, 0, 0, 0},
        {"the size wherever it is listed", {{1280, 1024, 32, 60, 0}, {1024, 768, 32, 60, 0}, {1600, 1200, 32, 60, 0}},
         "1024x768", 32, 85, 1024, 768, 60},
        {"depth must match", {{800, 600, 16, 60, 0}, {1024, 768, 32, 60, 0}}, "800x600", 32, 85, 0, 0, 0},
        {"no mode of the depth", {{800, 600, 32, 60, 0}, {1024, 768, 32, 60, 0}}, "800x600", 16, 85, 0, 0, 0},
        {"no mode listed at all", {}, "1024x768", 32, 85, 0, 0, 0},
        {"none large enough", {{640, 480, 32, 60, 0}}, "800x600", 32, 85, 0, 0, 0},
        {"a refresh of 0 (unknown) is within any limit", {{1280, 1024, 32, 0, 0}}, "1280x1024", 32, 85, 1280, 1024, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        fake::setDisplayModes(c.listed.data(), static_cast<int32_t>(c.listed.size()));
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = 1;
        local.v().v_bpp = c.bpp;
        local.v().v_frequency = c.frequency;
        std::strcpy(local.v().v_resolutin, c.resolution);
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
        const platform::DisplayMode* switched = fake::switchedMode();
        const int32_t errors = local.count("Error: The requested fullscreen mode is not supported! Use windowed mode!");
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(local.v().v_fullscreen, 1);
        EXPECT_EQ(fake::window().kind, platform::PopupWindow);
        EXPECT_STREQ(w.currentMode().name, c.resolution);
        if (c.width == 0) {
            // No mode to switch to: the display keeps its own, and the window covers all of it.
            EXPECT_EQ(switched, nullptr);
            EXPECT_EQ(fake::window().width, 1280);
            EXPECT_EQ(fake::window().height, 1024);
            EXPECT_EQ(local.count(std::string("......The display offers no ") + c.resolution +
                                  " mode: the window fills the screen at 1280x1024"), 1);
        } else {
            ASSERT_NE(switched, nullptr);
            EXPECT_EQ(switched->width, c.width);
            EXPECT_EQ(switched->height, c.height);
            EXPECT_EQ(switched->frequency, c.hz);
            EXPECT_EQ(local.count(std::string("......Resolution: ") + c.resolution), 1);
            EXPECT_EQ(local.count("......Frequency: " + std::to_string(c.hz)), 1);
            EXPECT_EQ(fake::window().width, std::atoi(c.resolution));
        }
        EXPECT_EQ(fake::window().width, w.currentMode().width);
        EXPECT_EQ(fake::window().height, w.currentMode().height);
        w.release();
        EXPECT_EQ(fake::switchedMode(), nullptr);
    }

    // Not even the screen's size can be read: a window of the mode's size, as the error says.
    fake::reset();
    fake::setDisplayModes(nullptr, 0);
    fake::setDesktopSize(0, 0);
    Services local;
    GLSubsystem localGl;
    GLWindow w;
    local.v().v_fullscreen = 1;
    w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
    EXPECT_EQ(local.count("Error: The requested fullscreen mode is not supported! Use windowed mode!"), 1);
    EXPECT_EQ(local.v().v_fullscreen, 0);
    EXPECT_EQ(fake::window().kind, platform::NormalWindow);
    EXPECT_EQ(fake::window().width, 800);
    w.release();
}

TEST_F(WindowTest, AFramedWindowIsTheUsersToMoveAndResize)
{
    // Full screen configured for the screensaver: the framed window takes no notice of it.
    s.v().v_fullscreen = 1;
    setResolution("640x480");
    window.init(s.messages, s.memory, s.timer, s.config, input, gl, 0, "T", true, true, true);
    fake::WindowState w = fake::window();
    EXPECT_EQ(w.kind, platform::NormalWindow);
    EXPECT_FALSE(w.topmost);
    EXPECT_TRUE(w.focused);
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 480);
    EXPECT_EQ(fake::modeSwitches(), 0);
    EXPECT_EQ(s.v().v_fullscreen, 1) << "the screensaver's setting is saved as it was";

    // The user makes it larger: from the next frame on, the picture is drawn at that size.
    platform::placeWindow(fake::windowHandle(), 30, 40, 1000, 700, false);
    EXPECT_EQ(window.currentMode().width, 640);
    window.frame();
    EXPECT_STREQ(window.currentMode().name, "640x480");
    EXPECT_EQ(window.currentMode().width, 1000);
    EXPECT_EQ(window.currentMode().height, 700);

    // A change of video mode sizes it as configured, still framed and never switching the display.
    setResolution("800x600");
    s.config.setCommandIssued("change_video_mode", true);
    window.frame();
    w = fake::window();
    EXPECT_EQ(w.kind, platform::NormalWindow);
    EXPECT_FALSE(w.topmost);
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(window.currentMode().width, 800);
    EXPECT_EQ(fake::modeSwitches(), 0);
}

TEST_F(WindowTest, FrequencyIsKeptWithin60And240AndSavedSo)
{
    for (auto [given, kept] : {std::pair{30, 60}, std::pair{500, 240}, std::pair{100, 100}}) {
        fake::reset();
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = 1;
        local.v().v_frequency = given;
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
        EXPECT_EQ(local.v().v_frequency, kept);
        EXPECT_STREQ(local.config.valueText("v_frequency"), std::to_string(kept).c_str());
        w.release();
    }
}

TEST_F(WindowTest, ModesFailingTheSwitchTestAreSkipped)
{
    const platform::DisplayMode listed[] = {{800, 600, 32, 60, 0}, {800, 600, 32, 75, 0}};
    fake::setDisplayModes(listed, 2);
    fake::refuseModeTest(1);
    s.v().v_fullscreen = 1;
    open();
    ASSERT_NE(fake::switchedMode(), nullptr);
    EXPECT_EQ(fake::switchedMode()->frequency, 60);
}

TEST_F(WindowTest, ThreeKindsOfWindow)
{
    // A child of the desktop: its size, no mode change, no focus, never topmost, no brightness.
    fake::setDesktopSize(1920, 1080);
    s.v().v_fullscreen = 1;
    open(platform::desktopWindow(), true, false);
    fake::WindowState w = fake::window();
    EXPECT_EQ(w.kind, platform::ChildWindow);
    EXPECT_EQ(w.parent, platform::desktopWindow());
    EXPECT_EQ(w.width, 1920);
    EXPECT_EQ(w.height, 1080);
    EXPECT_STREQ(window.currentMode().name, "child_mode");
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.focused);
    EXPECT_FALSE(w.topmost);
    EXPECT_EQ(fake::modeSwitches(), 0);
    EXPECT_EQ(fake::gammaWrites(), 0);
    EXPECT_EQ(s.count("...Changing video settings..."), 0);
    window.release();
    // Nothing of ours to undo: a ramp another program set meanwhile stays.
    EXPECT_EQ(fake::gammaWrites(), 0);
    EXPECT_EQ(s.count("...Restoring video mode..."), 0);

    // Full screen: a pop-up above the others with the focus.
    fake::reset();
    s.v().v_fullscreen = 1;
    open();
    w = fake::window();
    EXPECT_EQ(w.kind, platform::PopupWindow);
    EXPECT_TRUE(w.topmost);
    EXPECT_TRUE(w.focused);
    EXPECT_FALSE(w.toolWindow);
    EXPECT_STREQ(w.title, "Test 1.00");
    window.release();

    // Windowed, without a taskbar entry and with the cursor hidden until release.
    fake::reset();
    s.v().v_fullscreen = 0;
    open(0, false, false);
    w = fake::window();
    EXPECT_EQ(w.kind, platform::NormalWindow);
    EXPECT_TRUE(w.topmost);
    EXPECT_TRUE(w.toolWindow);
    EXPECT_FALSE(fake::cursorVisible());
    window.release();
    EXPECT_TRUE(fake::cursorVisible());
}

TEST_F(WindowTest, BrightnessRampAndItsRestore)
{
    // The default 0.1 gives exponent 1: a linear ramp ending at 255/256 of full scale.
    open();
    const uint16_t* shown = fake::gammaRamp(0);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[128], 32767);
    EXPECT_EQ(shown[255], 65279);
    for (int c = 1; c < 3; ++c)
        EXPECT_EQ(std::memcmp(fake::gammaRamp(c), shown, 512), 0);
    window.release();
    EXPECT_EQ(fake::gammaWrites(), 2); // the brightness, then the saved ramp back
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(fake::gammaRamp(1)[i], i * 257) << i;

    // 1.5 is stored back as 1: exponent 0.1, far brighter; 0 gives 1.1, a little darker.
    fake::reset();
    s.v().v_brightness = 1.5f;
    open();
    EXPECT_EQ(s.v().v_brightness, 1.0f);
    EXPECT_EQ(fake::gammaRamp(0)[64], static_cast<uint16_t>(std::pow(0.25, 0.1) * 65535.0));
    EXPECT_GT(fake::gammaRamp(0)[1], 37000);
    window.release();

    fake::reset();
    s.v().v_brightness = -2.0f;
    open();
    EXPECT_EQ(s.v().v_brightness, 0.0f);
    EXPECT_LT(fake::gammaRamp(0)[128], 32767);
    EXPECT_GT(fake::gammaRamp(0)[128], 30000);
    window.release();

    // No number passes no range check; it gives the default's linear ramp, not a black one.
    fake::reset();
    s.v().v_brightness = std::nanf("");
    open();
    EXPECT_FLOAT_EQ(s.v().v_brightness, 0.1f);
    EXPECT_EQ(fake::gammaRamp(0)[128], 32767);
    EXPECT_EQ(fake::gammaRamp(0)[255], 65279);
}

TEST_F(WindowTest, ARefusedGammaRampGivesOneWarningAndTheRunGoesOn)
{
    const std::string warning =
        "Warning: The display does not accept a gamma ramp; brightness stays as it is!";
    fake::failAt(fake::WriteGamma);
    open();
    EXPECT_EQ(s.count(warning), 1);
    s.config.setCommandIssued("change_video_mode", true);
    window.frame();
    EXPECT_EQ(s.count(warning), 1);
    EXPECT_TRUE(fake::contextCurrent());
    window.release();

    fake::reset();
    Services local;
    GLSubsystem localGl;
    GLWindow w;
    local.v().v_fullscreen = 0;
    fake::failAt(fake::ReadGamma);
    fake::failAt(fake::WriteGamma);
    w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
    EXPECT_EQ(local.count(warning), 1);
    w.release();
}

TEST_F(WindowTest, EachFailingStepIsFatalAndReleaseCleansUpAfterIt)
{
    struct Case {
        fake::Step step;
        const char* text;
    } cases[] = {
        {fake::RegisterClass, "Failed to register the window class"},
        {fake::OpenDisplay, "Failed to register the window class"},
        {fake::CreateWindow, "Failed to create window"},
        {fake::DeviceContext, "Failed to create a OpenGL device context"},
        {fake::ChoosePixelFormat, "Failed to search a suitable pixel format"},
        {fake::SetPixelFormat, "Failed to setup the pixel format"},
        {fake::CreateContext, "Failed to create a OpenGL rendering context"},
        {fake::MakeCurrent, "Failed to activation the OpenGL rendering context"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake::reset();
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = 1; // so that a display mode is in force when the step fails
        fake::failAt(c.step);
        bool thrown = false;
        try {
            w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", false, true);
        } catch (const SFatalErrorExceptionStruct& e) {
            thrown = true;
            EXPECT_STREQ(e.text, c.text);
        }
        EXPECT_TRUE(thrown);
        w.release();
        EXPECT_EQ(fake::liveWindows(), 0);
        EXPECT_FALSE(fake::classRegistered(GLWindow::className));
        EXPECT_FALSE(fake::contextExists());
        EXPECT_EQ(fake::switchedMode(), nullptr);
        EXPECT_TRUE(fake::cursorVisible());
        EXPECT_FALSE(fake::displayOpen());
        EXPECT_EQ(local.count("...Restoring video mode..."), 1);
        w.release(); // twice is harmless
    }
}

// A display that can hold no wallpaper (a Wayland compositor without the background layer)
// refuses the desktop's child with its own words and makes nothing; other windows still open.
TEST_F(WindowTest, ARefusedWallpaperFailsWithTheDisplaysReasonAndMakesNothing)
{
    const char* why = "The Wayland compositor at \"w\" offers no background layer";
    fake::refuseWallpaper(why);
    bool thrown = false;
    try {
        open(platform::desktopWindow());
    } catch (const SFatalErrorExceptionStruct& e) {
        thrown = true;
        EXPECT_STREQ(e.text, why);
    }
    EXPECT_TRUE(thrown);
    window.release();
    EXPECT_EQ(fake::liveWindows(), 0);
    EXPECT_FALSE(fake::contextExists());

    open();
    EXPECT_NE(fake::windowHandle(), 0u);
    EXPECT_EQ(s.count("...Display server: the test's fake"), 2);
}

TEST_F(WindowTest, ReleaseWithoutInitDoesNothing)
{
    GLWindow never;
    never.release();
    EXPECT_EQ(fake::gammaWrites(), 0);
    EXPECT_FALSE(fake::displayOpen());
}

TEST_F(WindowTest, ChangeVideoModeSwitchesBetweenWindowedAndFullScreen)
{
    open(0, true, false);
    ASSERT_EQ(fake::window().kind, platform::NormalWindow);
    s.v().v_fullscreen = 1;
    setResolution("1024x768");
    s.config.setCommandIssued("change_video_mode", true);
    window.frame();
    EXPECT_FALSE(s.config.isCommandIssued("change_video_mode"));
    fake::WindowState w = fake::window();
    EXPECT_EQ(w.kind, platform::PopupWindow);
    EXPECT_EQ(w.width, 1024);
    EXPECT_EQ(w.height, 768);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.topmost);
    EXPECT_FALSE(w.toolWindow); // the tool-window form is made at creation only
    ASSERT_NE(fake::switchedMode(), nullptr);
    EXPECT_EQ(fake::switchedMode()->width, 1024);

    s.v().v_fullscreen = 0;
    setResolution("640x480");
    s.config.setCommandIssued("change_video_mode", true);
    window.frame();
    EXPECT_EQ(fake::window().kind, platform::NormalWindow);
    EXPECT_EQ(fake::window().width, 640);
    EXPECT_EQ(fake::switchedMode(), nullptr);
}

TEST_F(WindowTest, SwapIntervalFollowsVsyncWhenTheDriverHasSwapControl)
{
    s.v().v_vsync = 0;
    open();
    EXPECT_TRUE(gl.hasSwapControl());
    EXPECT_EQ(fake::swapInterval(), 0);
    s.v().v_vsync = 1;
    s.config.setCommandIssued("change_video_mode", true);
    window.frame();
    EXPECT_EQ(fake::swapInterval(), 1);
    window.swapBuffers();
    EXPECT_EQ(fake::swapCount(), 1);
}

int64_t send(platform::WindowHandle w, uint32_t message, uint64_t wParam = 0)
{
    platform::postMessage(w, message, wParam, 0);
    platform::WindowMessage m{};
    EXPECT_TRUE(platform::peekMessage(m));
    platform::translateMessage(m);
    return platform::dispatchMessage(m);
}

TEST_F(WindowTest, WindowProcedure)
{
    input.init(s.messages, s.timer, s.config, 0);
    open();
    const platform::WindowHandle w = window.windowHandle();

    send(w, platform::MessageKeyDown, 0x79);
    KeyEvent e = input.lastKeyEvent();
    EXPECT_TRUE(e.present);
    EXPECT_FALSE(e.character);
    EXPECT_EQ(e.code, 0x79);

    send(w, platform::MessageChar, 'y');
    e = input.lastKeyEvent();
    EXPECT_TRUE(e.character);
    EXPECT_EQ(e.code, 'y');
    send(w, platform::MessageChar, 13); // control characters are no key events
    EXPECT_EQ(input.lastKeyEvent().code, 'y');

    // Alt and F10 arrive as system keys and still reach the input devices.
    send(w, platform::MessageSysKeyDown, 0x12);
    EXPECT_EQ(input.lastKeyEvent().code, 0x12);

    for (uint64_t blocked : {platform::CommandMaximize, platform::CommandTaskList, platform::CommandScreenSave,
                             platform::CommandHotKey, platform::CommandMonitorPower})
        EXPECT_EQ(send(w, platform::MessageSysCommand, blocked), 0);
    EXPECT_FALSE(s.config.isCommandIssued("exit"));

    send(w, platform::MessageActivate, 1);
    EXPECT_TRUE(fake::screenSaverHeld());
    send(w, platform::MessageActivate, 0);
    EXPECT_FALSE(fake::screenSaverHeld());

    window.minimize();
    platform::WindowMessage m{};
    ASSERT_TRUE(platform::peekMessage(m));
    platform::dispatchMessage(m);
    EXPECT_TRUE(fake::window().minimized);
    EXPECT_TRUE(fake::cursorVisible());

    send(w, platform::MessageSysCommand, platform::CommandClose);
    EXPECT_TRUE(s.config.isCommandIssued("exit"));
    s.config.setCommandIssued("exit", false);
    send(w, platform::MessageClose);
    EXPECT_TRUE(s.config.isCommandIssued("exit"));
}

// A display without modes, gamma, a screen saver to hold or stacking of its own (a Wayland
// compositor) is never asked for them, and the run writes the log it wrote where a display had
// them and refused: the same lines in the same order.
TEST_F(WindowTest, WhatTheDisplayLacksIsSkippedWithTheLogOfARefusal)
{
    auto run = [this](bool lacking, int32_t fullscreen, std::vector<std::string>& log) {
        fake::reset();
        if (lacking) {
            fake::setCapabilities(platform::Capabilities{});
        } else {
            fake::setDisplayModes(nullptr, 0);
            fake::failAt(fake::ReadGamma);
            fake::failAt(fake::WriteGamma);
        }
        fake::setContextExtensions(""); // no context layer of GLX: no swap control either way
        Services local;
        GLSubsystem localGl;
        GLWindow w;
        local.v().v_fullscreen = fullscreen;
        local.v().v_frequency = 300;
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true);
        EXPECT_TRUE(platform::windowSeen(w.windowHandle())) << "a window shows without being shown";
        EXPECT_EQ(fake::window().topmost, !lacking);
        send(w.windowHandle(), platform::MessageActivate, 1);
        EXPECT_EQ(fake::screenSaverHeld(), !lacking);
        local.config.setCommandIssued("change_video_mode", true);
        w.frame();
        EXPECT_EQ(fake::window().width, fullscreen ? 1280 : 800);
        if (fullscreen) {
            EXPECT_EQ(local.v().v_frequency, 240) << "the saved refresh is kept within its range all the same";
        }
        w.release();
        EXPECT_EQ(fake::gammaWrites(), 0);
        for (int32_t i = 0; i < local.messages.historyCount(); ++i)
            log.push_back(local.line(i));
    };
    for (int32_t fullscreen : {1, 0}) {
        SCOPED_TRACE(fullscreen ? "full screen" : "a window");
        std::vector<std::string> refused, lacked;
        run(false, fullscreen, refused);
        run(true, fullscreen, lacked);
        EXPECT_EQ(fake::absentCalls(), 0);
        EXPECT_EQ(lacked, refused);
        EXPECT_EQ(std::count(lacked.begin(), lacked.end(),
                             "Warning: The display does not accept a gamma ramp; brightness stays as it is!"),
                  1);
    }

    // A window of another program cannot be drawn into there.
    fake::reset();
    fake::setCapabilities(platform::Capabilities{});
    Services local;
    GLSubsystem localGl;
    GLWindow w;
    try {
        w.init(local.messages, local.memory, local.timer, local.config, input, localGl, 0, "T", true, true, false,
               0x400001);
        ADD_FAILURE() << "init returned";
    } catch (const SFatalErrorExceptionStruct& e) {
        EXPECT_STREQ(e.text, "Failed to create window");
    }
    w.release();
    EXPECT_EQ(fake::absentCalls(), 0);
}

} // namespace

// The wallpaper draws one view per monitor, in glViewport's terms (from the bottom-left corner),
// clipped to the window; it follows the desktop when the monitors or the size change, and
// spanning or a top-level window keeps one view of the whole window.
TEST_F(WindowTest, TheWallpaperHasAViewPerMonitorAndFollowsTheDesktop)
{
    auto same = [](const ViewRect& r, ViewRect e) {
        return r.x == e.x && r.y == e.y && r.width == e.width && r.height == e.height;
    };
    fake::setDesktopSize(2304, 1024);
    // A tall monitor at the left, a smaller one at the right's top, a third reaching past the desktop.
    const platform::MonitorRect monitors[] = {{0, 0, 1280, 1024}, {1280, 0, 1024, 768}, {2000, 900, 600, 400}};
    fake::setMonitors(monitors, 3);
    open(platform::desktopWindow());
    ASSERT_EQ(window.viewCount(), 3);
    EXPECT_TRUE(same(window.view(0), {0, 0, 1280, 1024}));
    EXPECT_TRUE(same(window.view(1), {1280, 256, 1024, 768}));
    EXPECT_TRUE(same(window.view(2), {2000, 0, 304, 124}));
    EXPECT_TRUE(same(window.view(3), {0, 0, 2304, 1024})); // past the last: the whole window

    window.setSpanMonitors(true);
    ASSERT_EQ(window.viewCount(), 1);
    EXPECT_TRUE(same(window.view(0), {0, 0, 2304, 1024}));
    window.setSpanMonitors(false);

    // A monitor unplugged and the desktop shrunk: within the next frame.
    fake::setDesktopSize(1280, 1024);
    fake::setMonitors(monitors, 1);
    window.frame();
    EXPECT_EQ(window.currentMode().width, 1280);
    EXPECT_EQ(fake::window().width, 1280);
    ASSERT_EQ(window.viewCount(), 1);
    EXPECT_TRUE(same(window.view(0), {0, 0, 1280, 1024}));
    window.release();

    // A top-level window is one picture whatever the monitors.
    fake::setMonitors(monitors, 3);
    setResolution("1024x768");
    open();
    ASSERT_EQ(window.viewCount(), 1);
    EXPECT_TRUE(same(window.view(0), {0, 0, 1024, 768}));
}
