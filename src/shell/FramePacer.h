#pragma once
// When the frame loop draws, steps an unseen scene or sleeps: frames no closer than the frame
// rate cap allows, nothing drawn while nothing of the window can be seen (the scene's time still
// stepped ten times a second), and between the two a sleep in the window-message wait.

#include <cstdint>

#include "platform/Platform.h"

class FramePacer {
public:
    // A signal's flag is looked at again after at most this long asleep.
    static constexpr int32_t longestSleepMs = 100;
    // Seconds between the scene's steps while unseen: the timer's cap on one frame, so the
    // swarm keeps flying at real speed.
    static constexpr double unseenStep = 0.1;

    // What the loop does in a turn without a pending message.
    enum Turn : int32_t { Draw, StepUnseen, Sleep };

    // Why the loop draws nothing although the window might be seen: Awake draws as usual,
    // Asleep as when nothing of the window can be seen (the scene's time goes on), Paused draws
    // nothing and steps nothing (the scene's time stands still).
    enum Hold : int32_t { Awake, Asleep, Paused };

    // Start of the frame loop: at most maxFps frames a second, 0 for no cap. The first frame is
    // due at once.
    explicit FramePacer(int32_t maxFps);

    // Called by the wallpaper's steering when the cap changes (settings read again, battery):
    // the next frame follows the new beat.
    void setMaxFps(int32_t maxFps);
    // Called by the wallpaper's steering: the reason to draw nothing, if any. Leaving Paused or
    // Asleep makes a frame due at once.
    void setHold(Hold hold);

    // Called by the frame loop when no message is pending: Draw when a frame is due and the
    // window can be seen, StepUnseen when it is due but unseen and the scene's next step has
    // come, Sleep otherwise. Asks windowSeen only when something is due.
    Turn nextTurn(platform::WindowHandle window);
    // Called on Sleep: waits for a message or until the next turn is due, at most longestSleepMs.
    void sleep() const;

    double interval() const { return frameInterval; }

private:
    double secondsSince(uint64_t start, uint64_t now) const;
    uint64_t ticksOf(double seconds) const;

    double frameInterval; // seconds; 0: no cap
    uint64_t frequency;
    uint64_t due;         // counter value at which the next turn is due
    uint64_t lastStep;    // counter value of the last unseen step
    bool unseen;
    Hold held;
};
