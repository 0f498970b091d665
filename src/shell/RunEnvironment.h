#pragma once
// What a run of the shell sets in its environment for the libraries it loads, in one place (the
// platform layer sets its own: QT_QPA_PLATFORM for the dialogs, ALSOFT_LOGLEVEL for the sound).

#include <cstdint>

#include "shell/CommandLine.h"

// Mesa's software rasteriser threads (LP_NUM_THREADS) for the wallpaper and the hack: "1" while
// the frames are capped (fps, -1 when not given, is not 0) and the desktop has at most a million
// pixels, "2" otherwise or when its size is unknown (0).
const char* rasteriserThreadsFor(int32_t fps, int32_t width, int32_t height);

// Set once the display server is chosen and before the engine starts: a variable the user set
// stays as it is.
void tuneEnvironment(const CommandLineChoice& choice);
