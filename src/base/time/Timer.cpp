/*
 * Turns the platform's tick counter into a running total of real seconds and a capped, scaled
 * frame time.
 */
#include "base/time/Timer.h"

#include "platform/system/System.h"

Timer::Timer() : frequency(0), lastCounter(0), seconds(0.0f), simulated(0.0f) {}

void Timer::init()
{
    frequency = platform::counterFrequency();
    lastCounter = platform::counterNow();
    seconds = 0.0f;
    simulated = 0.0f;
}

void Timer::frame(const float& speed)
{
    uint64_t now = platform::counterNow();
    // Unsigned difference: a counter that never runs backwards gives the elapsed ticks.
    double dt = frequency ? double(now - lastCounter) / double(frequency) : 0.0;
    lastCounter = now;
    seconds = float(double(seconds) + dt);
    // A 0.25 s stall at speed 2 gives 0.1 * 2 = 0.2, while seconds grows by 0.25.
    simulated = speed * float(dt < frameCap ? dt : frameCap);
}
