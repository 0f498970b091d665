// The timer on the real monotonic clock. Sleeps only give lower bounds of elapsed time, so every
// check either holds for any longer frame or branches on the measured length.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time/Timer.h"

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(Timer, StartsAtZero)
{
    Timer timer;
    timer.init();
    EXPECT_EQ(timer.time(), 0.0f);
    EXPECT_EQ(timer.frameTime(), 0.0f);
}

TEST(Timer, LongFrameAdvancesTimeFullyButFrameTimeByTheCap)
{
    Timer timer;
    timer.init();
    sleepMs(300);
    float speed = 1.0f;
    timer.frame(speed);
    EXPECT_GE(timer.time(), 0.3f);
    EXPECT_FLOAT_EQ(timer.frameTime(), 0.1f);

    sleepMs(250);
    float before = timer.time();
    speed = 2.0f;
    timer.frame(speed);
    EXPECT_GE(timer.time() - before, 0.25f);
    EXPECT_FLOAT_EQ(timer.frameTime(), 0.2f);
}

TEST(Timer, SpeedScalesFrameTimeAfterTheCap)
{
    // A 60 ms frame at speed 2 advances 0.12 s: the cap applies to the real time, not the product.
    Timer timer;
    timer.init();
    float speed = 2.0f;
    timer.frame(speed);
    float before = timer.time();
    sleepMs(60);
    timer.frame(speed);
    float dt = timer.time() - before;
    ASSERT_GE(dt, 0.06f);
    if (dt < 0.1f) {
        EXPECT_NEAR(timer.frameTime(), 2.0f * dt, 1e-4f);
        EXPECT_GT(timer.frameTime(), 0.1f);
    } else {
        EXPECT_FLOAT_EQ(timer.frameTime(), 0.2f); // a loaded machine slept past the cap
    }
}

TEST(Timer, SpeedZeroFreezesMotionWhileTimeRuns)
{
    Timer timer;
    timer.init();
    float speed = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sleepMs(20);
        float before = timer.time();
        timer.frame(speed);
        EXPECT_EQ(timer.frameTime(), 0.0f);
        EXPECT_GT(timer.time(), before);
    }
}

} // namespace
