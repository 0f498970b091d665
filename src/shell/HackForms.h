#pragma once
// The screensaver hack's side of start-up: the window number of -window-id and the frame rate
// figure of -fps. The parser (CommandLine.cpp) reads the number here; the frame loop counts frames.

#include <cstdint>

// A window number: decimal, or hexadecimal after 0x; false for 0, past 32 bits or a stray character.
bool parseWindowId(const char* word, uint64_t& value);

// The frame rate of -fps: drawn frames counted, the figure printed once a second. There is no
// text drawing in the engine, so the figure goes to standard output (a screensaver daemon keeps
// its hacks' output in its own log). Off: counts nothing, prints nothing.
class FrameRateFigure {
public:
    explicit FrameRateFigure(bool on);
    // Called by the frame loop after each drawn frame.
    void drawn();

private:
    bool on;
    int32_t frames;
    uint64_t start;
};
