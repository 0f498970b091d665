#include "shell/FramePacer.h"

#include <cmath>

#include "platform/system/System.h"

FramePacer::FramePacer(int32_t maxFps)
    : frameInterval(maxFps > 0 ? 1.0 / maxFps : 0.0), frequency(platform::counterFrequency()),
      due(platform::counterNow()), lastStep(0), unseen(false), held(Awake)
{
}

void FramePacer::setMaxFps(int32_t maxFps)
{
    frameInterval = maxFps > 0 ? 1.0 / maxFps : 0.0;
    due = platform::counterNow();
}

void FramePacer::setHold(Hold hold)
{
    if (hold == held)
        return;
    held = hold;
    due = platform::counterNow();
}

double FramePacer::secondsSince(uint64_t start, uint64_t now) const
{
    return now > start ? double(now - start) / double(frequency) : 0.0;
}

uint64_t FramePacer::ticksOf(double seconds) const
{
    return uint64_t(seconds * double(frequency));
}

FramePacer::Turn FramePacer::nextTurn(platform::WindowHandle window)
{
    const uint64_t now = platform::counterNow();
    if (now < due)
        return Sleep;
    if (held == Paused) {
        // Nothing at all until the hold is lifted, which makes the next turn due at once.
        due = now + ticksOf(longestSleepMs / 1000.0);
        return Sleep;
    }
    if (held == Awake && platform::windowSeen(window)) {
        unseen = false;
        // On the beat, so the average rate is the cap; a loop that fell more than a frame behind
        // starts the beat anew rather than racing to catch up.
        due += ticksOf(frameInterval);
        if (due + ticksOf(frameInterval) < now)
            due = now;
        return Draw;
    }
    // Unseen: visibility is looked at every frame time (ten times a second without a cap), so
    // the picture comes back within a frame; the scene steps ten times a second.
    const double check = frameInterval > 0.0 && frameInterval < unseenStep ? frameInterval : unseenStep;
    due = now + ticksOf(check);
    if (!unseen || secondsSince(lastStep, now) >= unseenStep - 0.001) {
        unseen = true;
        lastStep = now;
        return StepUnseen;
    }
    return Sleep;
}

void FramePacer::sleep() const
{
    const uint64_t now = platform::counterNow();
    const double left = now < due ? double(due - now) / double(frequency) : 0.0;
    int32_t ms = int32_t(std::ceil(left * 1000.0));
    if (ms > longestSleepMs)
        ms = longestSleepMs;
    platform::waitForMessage(ms);
}
