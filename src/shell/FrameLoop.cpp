#include "shell/FrameLoop.h"

#include "config/SettingNames.h"
#include "engine/Engine.h"
#include "scene/Scene.h"
#include "shell/FramePacer.h"
#include "shell/HackForms.h"
#include "shell/Lifecycle.h"
#include "shell/MessagePump.h"
#include "shell/Steering.h"
#include "platform/system/System.h"

#include "platform/Platform.h"

namespace {

// A few seconds into the frames, the OpenGL driver has compiled what the scene draws with: the
// code that only the loads and those first frames ran (most of a software renderer's compiler)
// leaves the resident set. The code a frame runs comes back at its first use. The start-up
// releases what it ran before the frames (see runEngineMode), and the first frame, which
// compiles nearly every shader the scene draws with (about 35 MiB of a software renderer's
// compiler), its own right after it: each leaves before the next adds to the process's peak.
constexpr int32_t settleSeconds = 3;

void releaseStartUpCode(Engine& engine)
{
    const size_t code = platform::releaseCodePages();
    engine.getMessageManager().info("Memory: %d KiB of code run by start-up released", int32_t(code / 1024));
}

} // namespace

// Messages always come before frames: at most one between two exit checks.
void frameLoop(Engine& engine, Scene* scene, int32_t frameLimit, int32_t maxFps, bool showFps,
               const CommandLineChoice* steered)
{
    if (maxFps > 0)
        engine.getMessageManager().info("Frame rate: at most %d frames a second", maxFps);
    FramePacer pacer(maxFps);
    // The wallpaper is steered from outside: commands, battery, a locked session, other sound.
    Steering steering;
    if (steered && scene)
        steering.begin(engine, *scene, pacer, steered->mode, maxFps, steered->fps);
    FrameRateFigure figure(showFps);
    int32_t frames = 0;
    const uint64_t settled = platform::counterNow() + uint64_t(settleSeconds) * platform::counterFrequency();
    bool released = false;
    bool firstDrawn = false;
    for (;;) {
        issueExitOnEnd(engine);
        steering.turn();
        if (!dispatchOneMessage(engine)) {
            switch (pacer.nextTurn(engine.getGLWindow().windowHandle())) {
            case FramePacer::Draw:
                engine.frame();
                if (scene)
                    scene->frame();
                figure.drawn();
                if (!firstDrawn) {
                    firstDrawn = true;
                    platform::releaseCodePages();
                }
                if (!released && platform::counterNow() >= settled) {
                    released = true;
                    releaseStartUpCode(engine);
                }
                if (frameLimit >= 0 && ++frames >= frameLimit)
                    engine.requestExit();
                break;
            case FramePacer::StepUnseen:
                engine.frameUnseen();
                if (scene)
                    scene->frame();
                break;
            case FramePacer::Sleep:
                pacer.sleep();
                break;
            }
        }
        if (engine.isExitRequested())
            break;
    }
    steering.end();
}

int32_t frameRateCap(Engine& engine, RunMode mode, int32_t commandLineFps)
{
    if (commandLineFps >= 0)
        return commandLineFps;
    const EngineVariables& v = engine.getConfig().values();
    if (v.v_max_fps > 0)
        return v.v_max_fps;
    // The wallpaper and a screensaver's hack run for hours: they keep a modest rate.
    if (mode != DesktopRun && mode != HackRun)
        return 0;
    int32_t cap = 30;
    if (engine.getGLSubsystem().isSoftwareRenderer()) {
        // Every pixel is filled by the CPU: a frame of a software renderer costs tens of
        // milliseconds of several cores, so the wallpaper draws half as often.
        cap = 15;
        engine.getMessageManager().info(
            "Frame rate: the renderer (%s) is a software rasteriser, so at most %d frames a second "
            "(--fps or %s set another cap; --scale or %s draw fewer pixels)",
            platform::glString(platform::GLRenderer), cap, setting::v_max_fps, setting::r_render_scale);
    }
    // A swap that waits for the retrace already holds the rate to the refresh.
    if (v.v_vsync && engine.getGLSubsystem().hasSwapControl()) {
        const int32_t refresh = platform::refreshRate();
        if (refresh > 0 && refresh < cap)
            cap = refresh;
    }
    return cap;
}

void runFrameLoop(Engine& engine, Scene& scene, int32_t frameLimit, int32_t maxFps)
{
    frameLoop(engine, &scene, frameLimit, maxFps);
}

void runFrameLoop(Engine& engine, RunMode mode)
{
    frameLoop(engine, nullptr, -1, frameRateCap(engine, mode, -1));
}
