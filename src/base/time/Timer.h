#pragma once
// The time since the engine started and the frame time, the simulated length of the last frame:
// real seconds capped at 0.1 (a stall never jumps the animation), then scaled by the speed.
// Advanced once at the very end of each engine frame, so every manager of a frame sees the same.

#include <cstdint>

class Timer {
public:
    static constexpr double frameCap = 0.1; // seconds of real time per frame, before the speed

    Timer();

    // Called by the engine (fourth member): reads the clock; time and frame time start at 0.
    void init();
    // Called last in every engine frame with t_engine_speed; 0 freezes frame-time motion while
    // the time goes on.
    void frame(const float& speed);
    void release() {}

    float time() const { return seconds; }        // real seconds since init
    float frameTime() const { return simulated; } // seconds to advance in this frame

private:
    uint64_t frequency;
    uint64_t lastCounter;
    float seconds;
    float simulated;
};
