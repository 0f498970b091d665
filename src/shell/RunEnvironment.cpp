#include "shell/RunEnvironment.h"

#include <cstdlib>

#include "platform/Platform.h"

const char* rasteriserThreadsFor(int32_t fps, int32_t width, int32_t height)
{
    constexpr int64_t oneThreadPixels = 1000000;
    const int64_t pixels = width > 0 && height > 0 ? int64_t(width) * int64_t(height) : 0;
    return fps != 0 && pixels > 0 && pixels <= oneThreadPixels ? "1" : "2";
}

namespace {

// The desktop's size for the choice above; 0 x 0 when it cannot be known.
const char* rasteriserThreads(int32_t fps)
{
    int32_t width = 0, height = 0;
    const platform::WindowHandle desktop = platform::desktopWindow();
    if (!desktop || !platform::windowSize(desktop, width, height))
        width = height = 0;
    return rasteriserThreadsFor(fps, width, height);
}

} // namespace

void tuneEnvironment(const CommandLineChoice& choice)
{
    // The wallpaper and the hack run for hours at a modest rate. Mesa's software rasteriser
    // starts a thread for every core, and the more threads share a frame of ours the more CPU it
    // costs: on a screen of up to a million pixels one rasteriser thread beside the program's
    // own keeps the capped rate of 15 with the least; a larger screen, or no cap (--fps 0),
    // takes two. Only that rasteriser reads the variable; a number the user set stays.
    if (choice.kind == CommandLineChoice::Mode && (choice.mode == DesktopRun || choice.mode == HackRun))
        setenv("LP_NUM_THREADS", rasteriserThreads(choice.fps), 0);
}
