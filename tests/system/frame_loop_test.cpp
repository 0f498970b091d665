// The frame loop's pacing on the fake window system: the frame rate cap and where it comes
// from, nothing drawn while the window is unseen (the time going on meanwhile), frames back at
// the next turn once it is seen again, and the loop asleep rather than spinning in between.

#include <gtest/gtest.h>

#include <cstring>

#include <memory>

#include "base_log/TempDir.h"
#include "engine/Engine.h"
#include "platform/system/System.h"
#include "platform/fake/Fake.h"
#include "shell/FrameLoop.h"
#include "shell/FramePacer.h"
#include "shell/StartUp.h"

namespace fake = platform::fake;

namespace {

EngineParams paramsIn(const TempDir& dir, RunMode mode)
{
    EngineParams p = startUpParams(mode);
    p.logFolder = dir.path().c_str();
    p.configFolder = dir.path().c_str();
    p.packFolder = dir.path().c_str();
    return p;
}

double secondsSince(uint64_t start)
{
    return double(platform::counterNow() - start) / double(platform::counterFrequency());
}

// What the wait hook sees of a run; the hook runs inside the loop's sleeps.
struct Watch {
    Engine* engine = nullptr;
    uint64_t start = 0;
    int32_t swapsAtStart = 0;
    float timeAtStart = 0;
    // The unseen phase, up to the moment the window is uncovered.
    bool uncovered = false;
    int32_t unseenSwaps = -1, unseenWaits = -1, waitsAtUncover = 0;
    float unseenTime = 0, frameTimeAtUncover = 0;
    // Waits from the uncovering to the first drawn frame.
    int32_t waitsToFirstFrame = -1;
    // For the cap: when to close the window.
    double closeAfter = 0;
};
Watch watch;

void closeWindow()
{
    platform::postMessage(fake::windowHandle(), platform::MessageClose, 0, 0);
}

void uncoverAfterHalfASecond(int32_t)
{
    const int32_t swaps = fake::swapCount() - watch.swapsAtStart;
    if (!watch.uncovered) {
        if (secondsSince(watch.start) < 0.5)
            return;
        watch.uncovered = true;
        watch.unseenSwaps = swaps;
        watch.unseenWaits = fake::waitCount();
        watch.waitsAtUncover = fake::waitCount();
        watch.unseenTime = watch.engine->getTimer().time() - watch.timeAtStart;
        watch.frameTimeAtUncover = watch.engine->getTimer().frameTime();
        fake::setWindowUnseen(false);
        return;
    }
    if (swaps > 0 && watch.waitsToFirstFrame < 0)
        watch.waitsToFirstFrame = fake::waitCount() - watch.waitsAtUncover - 1;
    if (swaps >= 3)
        closeWindow();
}

void closeInTime(int32_t)
{
    if (secondsSince(watch.start) >= watch.closeAfter && fake::queuedMessages() == 0)
        closeWindow();
}

struct FrameLoopTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();

    void SetUp() override { fake::reset(); }
    void TearDown() override
    {
        fake::setWaitHook(nullptr);
        engine->release();
    }
    void start(RunMode mode, int32_t maxFps)
    {
        engine->init(paramsIn(dir, mode));
        engine->getConfig().values().v_max_fps = maxFps;
        watch = Watch{};
        watch.engine = engine.get();
        watch.start = platform::counterNow();
        watch.swapsAtStart = fake::swapCount();
        watch.timeAtStart = engine->getTimer().time();
    }
};

} // namespace

TEST_F(FrameLoopTest, AnUnseenWindowDrawsNothingSleepsAndItsTimeGoesOn)
{
    start(DesktopRun, 20);
    fake::setWindowUnseen(true);
    fake::setWaitHook(uncoverAfterHalfASecond);
    runFrameLoop(*engine, DesktopRun);

    ASSERT_TRUE(watch.uncovered);
    EXPECT_EQ(watch.unseenSwaps, 0) << "a frame was drawn while the window could not be seen";
    // Asleep in the wait: one wake a frame time (50 ms) at the most, not a spinning loop.
    EXPECT_LE(watch.unseenWaits, 20);
    EXPECT_GE(watch.unseenWaits, 3);
    // The scene's time went on at real speed, in steps the timer does not cut short.
    EXPECT_GE(watch.unseenTime, 0.45f);
    EXPECT_GT(watch.frameTimeAtUncover, 0.05f);
    // Seen again: the frame comes at the next turn, not after further sleeps.
    EXPECT_EQ(watch.waitsToFirstFrame, 0);
    EXPECT_EQ(fake::swapCount() - watch.swapsAtStart, 3);
}

TEST_F(FrameLoopTest, TheCapHoldsTheRateWithASleepBetweenFrames)
{
    start(QuietRun, 25);
    watch.closeAfter = 0.6;
    fake::setWaitHook(closeInTime);
    runFrameLoop(*engine, QuietRun);
    const double seconds = secondsSince(watch.start);
    const int32_t frames = fake::swapCount() - watch.swapsAtStart;
    // Never above the cap (a frame of slack for the beat's start); the fake's frames cost
    // nothing, so without the cap there would be thousands.
    EXPECT_LE(frames, int32_t(seconds * 25) + 2) << seconds << " s";
    EXPECT_GE(frames, 5);
    // Asleep between frames; on a loaded machine a frame that comes late finds the next one
    // due at once, so not every gap holds a sleep, but most do.
    EXPECT_GE(fake::waitCount(), frames / 2);
}

TEST_F(FrameLoopTest, WhereTheCapComesFrom)
{
    start(DesktopRun, 0);
    EngineVariables& v = engine->getConfig().values();
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 30);
    EXPECT_EQ(frameRateCap(*engine, QuietRun, -1), 0);
    EXPECT_EQ(frameRateCap(*engine, ScreensaverRun, -1), 0);
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, 8), 8); // the command line first
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, 0), 0); // --fps 0: no cap
    v.v_max_fps = 12;
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 12);
    EXPECT_EQ(frameRateCap(*engine, QuietRun, -1), 12);
    EXPECT_EQ(frameRateCap(*engine, QuietRun, 40), 40);
    v.v_max_fps = 0;
    // A display slower than 30 Hz holds the rate when swaps wait for it, and only then.
    fake::setRefreshRate(24);
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 24);
    v.v_vsync = 0;
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 30);
    v.v_vsync = 1;
    fake::setRefreshRate(0); // unknown
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 30);
}

TEST_F(FrameLoopTest, ASoftwareRasteriserDrawsTheWallpaperAtFifteen)
{
    fake::setGLStrings("Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6",
                       "GL_ARB_multitexture ");
    start(DesktopRun, 0);
    MessageManager& log = engine->getMessageManager();
    auto saysWhy = [&log] {
        for (int32_t i = 0; i < log.historyCount(); ++i)
            if (std::strstr(log.historyText(i), "Frame rate: the renderer (llvmpipe (LLVM 15.0.6, 256 bits)) is a "
                                                 "software rasteriser, so at most 15 frames a second"))
                return true;
        return false;
    };
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, 30), 30);
    EXPECT_FALSE(saysWhy()) << "--fps decides: no reason to give";
    EXPECT_EQ(frameRateCap(*engine, DesktopRun, -1), 15);
    EXPECT_TRUE(saysWhy()) << "the log says why the cap is 15";
}

TEST_F(FrameLoopTest, APausedPacerStepsNothingAnAsleepOneStepsUnseenAndEitherEndsAtOnce)
{
    start(DesktopRun, 0);
    FramePacer pacer(1000);
    const platform::WindowHandle window = engine->getGLWindow().windowHandle();
    EXPECT_EQ(pacer.nextTurn(window), FramePacer::Draw) << "the first frame is due at once";

    // Paused: every turn sleeps, however long it waits, so the scene's time stands still.
    pacer.setHold(FramePacer::Paused);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pacer.nextTurn(window), FramePacer::Sleep);
        pacer.sleep();
    }
    const uint64_t before = platform::counterNow();
    pacer.sleep();
    EXPECT_LE(double(platform::counterNow() - before) / double(platform::counterFrequency()), 0.5)
        << "a paused sleep still wakes for the commands";

    // Asleep (a locked session): unseen steps, the time going on, although the window is seen.
    pacer.setHold(FramePacer::Asleep);
    EXPECT_EQ(pacer.nextTurn(window), FramePacer::StepUnseen);

    // Lifting the hold makes a frame due at the very next turn.
    pacer.setHold(FramePacer::Awake);
    EXPECT_EQ(pacer.nextTurn(window), FramePacer::Draw);

    // A new cap takes effect at once: a frame now, the next one a beat later.
    pacer.setMaxFps(2);
    EXPECT_EQ(pacer.nextTurn(window), FramePacer::Draw);
    EXPECT_EQ(pacer.nextTurn(window), FramePacer::Sleep);
}
