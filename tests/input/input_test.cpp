// Key states, mouse movement and the key event, over the fake display layer.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "window/Services.h"
#include "input/InputDevices.h"
#include "platform/fake/Fake.h"

namespace fake = platform::fake;

namespace {

struct InputTest : ::testing::Test {
    Services s;
    InputDevices input;

    void SetUp() override
    {
        fake::reset();
        s.v().c_mouse_sensitivity = 0.5f;
        s.v().c_invert_mouse = 0;
        s.v().c_smooth_mouse = 1;
    }
    void TearDown() override { input.release(); }
    void open() { input.init(s.messages, s.timer, s.config, 0); }
    Vector2 frameWith(int32_t x, int32_t y)
    {
        fake::addMouseMotion(x, y, 0);
        input.frame();
        return input.mouseMovement();
    }
};

TEST_F(InputTest, KeysAndButtonsByNameWhateverTheCase)
{
    open();
    fake::setKey(1, true);   // ESCAPE
    fake::setKey(157, true); // RCTRL
    // The fake layer numbers buttons from 0 while the names start at 1, so button 1 is MOUSE2.
    fake::setMouseButton(1, true);
    input.frame();
    EXPECT_TRUE(input.isKeyDown("ESCAPE"));
    EXPECT_TRUE(input.isKeyDown("escape"));
    EXPECT_TRUE(input.isKeyDown("RCtrl"));
    EXPECT_TRUE(input.isKeyDown("MOUSE2"));
    EXPECT_FALSE(input.isKeyDown("MOUSE1"));
    EXPECT_FALSE(input.isKeyDown("LCTRL"));
    // An unknown or empty name is simply not down; it raises no error.
    EXPECT_FALSE(input.isKeyDown("NOT_A_KEY"));
    EXPECT_FALSE(input.isKeyDown(""));

    fake::setKey(1, false);
    input.frame();
    EXPECT_FALSE(input.isKeyDown("ESCAPE"));
}

// Without background input (Wayland) the steps that set it up are said and not taken: they
// cannot fail, and the keys and the mouse are read all the same.
TEST_F(InputTest, WithoutBackgroundInputItsStepsAreSaidAndNotTaken)
{
    auto logOf = [](Services& services) {
        std::vector<std::string> log;
        for (int32_t i = 0; i < services.messages.historyCount(); ++i)
            log.push_back(services.line(i));
        return log;
    };
    open();
    const std::vector<std::string> withIt = logOf(s);
    input.release();

    fake::reset();
    platform::Capabilities ownWindowsOnly = platform::capabilities();
    ownWindowsOnly.backgroundInput = false;
    fake::setCapabilities(ownWindowsOnly);
    for (fake::Step step : {fake::Keyboard, fake::MouseFormat, fake::MouseBackground})
        fake::failAt(step);
    Services local;
    InputDevices without;
    without.init(local.messages, local.timer, local.config, 0);
    EXPECT_EQ(logOf(local), withIt);
    EXPECT_EQ(fake::absentCalls(), 0);
    fake::setKey(1, true);
    fake::setMouseButton(0, true);
    without.frame();
    EXPECT_TRUE(without.isKeyDown("ESCAPE"));
    EXPECT_TRUE(without.isKeyDown("MOUSE1"));
    without.release();
}

// A press and release between two frames is down in the next frame and up after it; a key held
// across frames stays down; a tap during a hold changes nothing.
TEST_F(InputTest, ATapBetweenTwoFramesIsDownForOneFrame)
{
    open();
    // The key is up again by the time the frame runs, so its current state alone would miss the
    // tap. The press itself has to be remembered until the next frame.
    fake::setKey(1, true); // ESCAPE tapped
    fake::setKey(1, false);
    fake::setMouseButton(0, true); // MOUSE1 clicked
    fake::setMouseButton(0, false);
    fake::setKey(30, true); // A held
    input.frame();
    EXPECT_TRUE(input.isKeyDown("ESCAPE"));
    EXPECT_TRUE(input.isKeyDown("MOUSE1"));
    EXPECT_TRUE(input.isKeyDown("A"));
    // Nothing new arrives before this frame: the taps end, while A stays down because it was never
    // released.
    input.frame();
    EXPECT_FALSE(input.isKeyDown("ESCAPE"));
    EXPECT_FALSE(input.isKeyDown("MOUSE1"));
    EXPECT_TRUE(input.isKeyDown("A"));
    fake::setKey(30, false);
    input.frame();
    EXPECT_FALSE(input.isKeyDown("A"));
}

// Spot checks at fixed indices: an entry inserted, removed or moved in front of them shifts the
// names and fails here.
TEST_F(InputTest, TheKeyNameTableKeepsItsOrderAndCodes)
{
    const KeyName* names = InputDevices::keyNames();
    EXPECT_STREQ(names[0].name, "MOUSE1");
    EXPECT_EQ(names[7].code, 263);
    EXPECT_STREQ(names[51].name, "ESCAPE");
    EXPECT_EQ(names[51].code, 1);
    EXPECT_STREQ(names[94].name, "F10");
    EXPECT_EQ(names[94].code, 68);
    EXPECT_STREQ(names[105].name, "\\");
    EXPECT_STREQ(names[107].name, "'");
    EXPECT_EQ(names[107].code, 40);
    // A code has to stay below keyStateCount to be usable as an index into that many key states.
    for (int i = 0; i < InputDevices::keyNameCount; ++i)
        EXPECT_LT(names[i].code, InputDevices::keyStateCount) << names[i].name;
}

TEST_F(InputTest, MovementIsSmoothedNegatedAndScaled)
{
    open();
    // Small motions are passed at once, only negated and scaled.
    Vector2 m = frameWith(3, -2);
    EXPECT_FLOAT_EQ(m.x, -1.5f);
    EXPECT_FLOAT_EQ(m.y, 1.0f);

    // A steady motion reaches its own value once the history is full of it.
    for (int frame = 1; frame <= 10; ++frame) {
        // Full strength would be 50 * 0.5 = 25. The first of these frames must stay under 60
        // percent of that, 15, because the history still holds little of the new motion; the tenth
        // must have arrived at 25.
        m = frameWith(50, 20);
        if (frame == 1) {
            EXPECT_LT(std::fabs(m.x), 0.5f * 50 * 0.6f);
        }
    }
    EXPECT_NEAR(m.x, -25.0f, 1e-4f);
    EXPECT_NEAR(m.y, -10.0f, 1e-4f);
}

TEST_F(InputTest, LargeMotionsAreClampedOnlyWhenSmoothed)
{
    open();
    Vector2 m = frameWith(500, 0);
    EXPECT_NEAR(m.x, -0.40243334f * 100 * 0.5f, 1e-4f);

    fake::reset();
    InputDevices raw;
    s.v().c_smooth_mouse = 0;
    raw.init(s.messages, s.timer, s.config, 0);
    fake::addMouseMotion(500, -7, 0);
    raw.frame();
    EXPECT_FLOAT_EQ(raw.mouseMovement().x, -250.0f);
    EXPECT_FLOAT_EQ(raw.mouseMovement().y, 3.5f);
    raw.release();
}

// Inverting concerns y alone: from the same 10 counts x still comes out as -5, y as +5.
TEST_F(InputTest, InvertingKeepsTheRawSignOfY)
{
    s.v().c_invert_mouse = 1;
    s.v().c_smooth_mouse = 0;
    open();
    Vector2 m = frameWith(10, 10);
    EXPECT_FLOAT_EQ(m.x, -5.0f);
    EXPECT_FLOAT_EQ(m.y, 5.0f);
}

// The age of an event is measured by the timer's time, not by the number of input frames, so a
// second frame at the same time keeps it.
TEST_F(InputTest, AKeyEventLivesForTheFrameAfterItArrived)
{
    open();
    input.recordKeyEvent(false, 0x79);
    input.frame();
    KeyEvent e = input.lastKeyEvent();
    EXPECT_TRUE(e.present);
    EXPECT_FALSE(e.character);
    EXPECT_EQ(e.code, 0x79);
    input.frame(); // no timer update between: still the same frame's time
    EXPECT_TRUE(input.lastKeyEvent().present);

    // The sleep makes sure that the timer's next update yields a later time; otherwise the event
    // could still count as current.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    s.timer.frame(1.0f);
    input.frame();
    EXPECT_FALSE(input.lastKeyEvent().present);

    // A new event can be read at once, before another frame has run.
    input.recordKeyEvent(true, 'y');
    e = input.lastKeyEvent();
    EXPECT_TRUE(e.present && e.character);
    EXPECT_EQ(e.code, 'y');
}

TEST_F(InputTest, AFailedReadCountsAsNothingDown)
{
    open();
    fake::setKey(30, true);
    fake::setMouseButton(0, true);
    fake::addMouseMotion(40, 40, 0);
    // The key, the button and the motion are all in place, so only the failed reads can explain
    // why nothing is seen.
    fake::failAt(fake::ReadKeyboard);
    fake::failAt(fake::ReadMouse);
    input.frame();
    EXPECT_FALSE(input.isKeyDown("A"));
    EXPECT_FALSE(input.isKeyDown("MOUSE1"));
    EXPECT_FLOAT_EQ(input.mouseMovement().x, 0.0f);
    fake::failAt(fake::ReadKeyboard, false);
    fake::failAt(fake::ReadMouse, false);
    // No new press is made here: the next successful read finds the keys still held, so one
    // failure does not put the devices out of use.
    input.frame();
    EXPECT_TRUE(input.isKeyDown("A"));
    EXPECT_TRUE(input.isKeyDown("MOUSE1"));
}

TEST_F(InputTest, LogLinesAndTheMouseFallbackWarning)
{
    // Has to come before open(), as the missing extension is noticed and logged during init.
    fake::setRawMouse(false);
    open();
    const char* lines[] = {"Initialization of DirectInput devices...", "...Keyboard:", "......Creating a DirectInput object...",
                           "......Obtaining an interface to the system keyboard device...", "......Setting the data format...",
                           "......Setting the cooperativity level...", "...Mouse:", "......Creating a DirectInput object...",
                           "......Obtaining an interface to the system mouse device..."};
    const int32_t first = s.indexOf(lines[0]);
    ASSERT_GE(first, 0);
    // The lines must follow each other directly; another message between them fails the test.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.line(first + i), lines[i]) << i;
    EXPECT_EQ(s.countContaining("Warning: XInput 2 is missing"), 1);
    input.release();
    EXPECT_EQ(s.count("DirectInput devices destroying:"), 1);
    EXPECT_EQ(s.count("...DirectInput object..."), 1);
    EXPECT_FALSE(fake::inputOpen());
}

TEST_F(InputTest, EachFailingStepIsFatalAndReleaseIsSafeAfterIt)
{
    struct Case {
        fake::Step step;
        const char* text;
    } cases[] = {
        {fake::InputConnection, "Failed to create a DirectInput object"},
        {fake::Keyboard, "Failed to obtain an interface to the system keyboard device"},
        {fake::MouseFormat, "Failed to set the data format"},
        {fake::MouseBackground, "Failed to set the cooperativity level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake::reset();
        fake::failAt(c.step);
        InputDevices devices;
        try {
            devices.init(s.messages, s.timer, s.config, 0);
            ADD_FAILURE() << "init returned";
        } catch (const SFatalErrorExceptionStruct& e) {
            EXPECT_STREQ(e.text, c.text);
        }
        devices.release();
        EXPECT_FALSE(fake::inputOpen());
        devices.release();
    }
    InputDevices never;
    never.release();
    never.frame();
    EXPECT_FALSE(never.isKeyDown("ESCAPE"));
}

} // namespace
