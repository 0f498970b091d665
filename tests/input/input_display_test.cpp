// Background input on a real X server: keys and motion made through XTest (xdotool) reach the
// input devices although no window of theirs has the focus (none even exists).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "window/Services.h"
#include "input/InputDevices.h"

namespace {

bool xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

struct InputDisplayTest : ::testing::Test {
    Services s;
    InputDevices input;

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need DISPLAY";
        if (std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        s.v().c_smooth_mouse = 0;
        s.v().c_invert_mouse = 0;
        s.v().c_mouse_sensitivity = 1.0f;
        input.init(s.messages, s.timer, s.config, 0);
    }
    void TearDown() override { input.release(); }

    // Frames until the condition holds (the server delivers asynchronously), at most a second.
    template <typename Condition>
    bool within(Condition condition)
    {
        for (int i = 0; i < 100; ++i) {
            input.frame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(InputDisplayTest, KeysAreSeenWithoutFocusByTheirPosition)
{
    struct Case {
        const char* key;
        const char* name;
    } cases[] = {{"a", "A"}, {"F10", "F10"}, {"Escape", "ESCAPE"}, {"Up", "UPARROW"}, {"Control_R", "RCTRL"},
                 {"KP_Divide", "NP_DIVIDE"}, {"backslash", "\\"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        input.frame();
        EXPECT_FALSE(input.isKeyDown(c.name));
        ASSERT_TRUE(xdotool(std::string("keydown ") + c.key));
        EXPECT_TRUE(within([&] { return input.isKeyDown(c.name); }));
        ASSERT_TRUE(xdotool(std::string("keyup ") + c.key));
        EXPECT_TRUE(within([&] { return !input.isKeyDown(c.name); }));
    }
}

// Keys already held when the devices open are down from the first frame on, and the keys are
// followed one by one after that: releasing one leaves the other down.
TEST_F(InputDisplayTest, KeysHeldBeforeOpeningAndFollowedAfter)
{
    input.release();
    ASSERT_TRUE(xdotool("keydown Shift_L"));
    input.init(s.messages, s.timer, s.config, 0);
    input.frame();
    EXPECT_TRUE(input.isKeyDown("LSHIFT"));
    ASSERT_TRUE(xdotool("keydown b"));
    EXPECT_TRUE(within([&] { return input.isKeyDown("B"); }));
    EXPECT_TRUE(input.isKeyDown("LSHIFT"));
    ASSERT_TRUE(xdotool("keyup Shift_L"));
    EXPECT_TRUE(within([&] { return !input.isKeyDown("LSHIFT"); }));
    EXPECT_TRUE(input.isKeyDown("B"));
    ASSERT_TRUE(xdotool("keyup b"));
    EXPECT_TRUE(within([&] { return !input.isKeyDown("B"); }));
    // A press and a release between two frames: down in the next frame, so no tap is lost, and up
    // in the one after, as the server's key map has it. Buttons alike.
    ASSERT_TRUE(xdotool("keydown c keyup c"));
    ASSERT_TRUE(xdotool("mousedown 1 mouseup 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.frame();
    EXPECT_TRUE(input.isKeyDown("C"));
    EXPECT_TRUE(input.isKeyDown("MOUSE1"));
    input.frame();
    EXPECT_FALSE(input.isKeyDown("C"));
    EXPECT_FALSE(input.isKeyDown("MOUSE1"));
}

// Absolute XTest motion (what remote desktops inject) makes no raw events: it is seen in the
// pointer's position. Relative motion moves the pointer too, but is counted once.
TEST_F(InputDisplayTest, PointerMovesWithoutRawEventsCountAsMotion)
{
    ASSERT_TRUE(xdotool("mousemove 300 300"));
    within([] { return false; }); // drain
    ASSERT_TRUE(xdotool("mousemove 340 280"));
    float x = 0, y = 0;
    within([&] {
        x += input.mouseMovement().x;
        y += input.mouseMovement().y;
        return false;
    });
    EXPECT_FLOAT_EQ(x, -40.0f);
    EXPECT_FLOAT_EQ(y, 20.0f);

    x = y = 0;
    ASSERT_TRUE(xdotool("mousemove_relative -- 15 25"));
    within([&] {
        x += input.mouseMovement().x;
        y += input.mouseMovement().y;
        return false;
    });
    EXPECT_FLOAT_EQ(x, -15.0f);
    EXPECT_FLOAT_EQ(y, -25.0f);
}

TEST_F(InputDisplayTest, RelativeMotionArrivesAsCounts)
{
    // Away from the screen's edges, so that the pointer is not stopped there.
    ASSERT_TRUE(xdotool("mousemove 400 400"));
    within([] { return false; }); // drain what the jump produced
    ASSERT_TRUE(xdotool("mousemove_relative -- 30 -12"));
    float x = 0, y = 0;
    within([&] {
        x += input.mouseMovement().x;
        y += input.mouseMovement().y;
        return x != 0 && y != 0;
    });
    within([&] {
        x += input.mouseMovement().x;
        y += input.mouseMovement().y;
        return false;
    });
    // Both axes come out reversed by default.
    EXPECT_FLOAT_EQ(x, -30.0f);
    EXPECT_FLOAT_EQ(y, 12.0f);
}

TEST_F(InputDisplayTest, ButtonsInTheirOrder)
{
    ASSERT_TRUE(xdotool("mousedown 3"));
    EXPECT_TRUE(within([&] { return input.isKeyDown("MOUSE2"); }));
    EXPECT_FALSE(input.isKeyDown("MOUSE3"));
    ASSERT_TRUE(xdotool("mouseup 3"));
    EXPECT_TRUE(within([&] { return !input.isKeyDown("MOUSE2"); }));
    ASSERT_TRUE(xdotool("mousedown 8"));
    EXPECT_TRUE(within([&] { return input.isKeyDown("MOUSE4"); }));
    ASSERT_TRUE(xdotool("mouseup 8"));
    EXPECT_TRUE(within([&] { return !input.isKeyDown("MOUSE4"); }));
}

} // namespace
