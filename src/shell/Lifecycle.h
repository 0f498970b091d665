#pragma once
// How a run ends besides its exit command, and who may run: the end signals and another
// wallpaper taking this one's place issue exit, so the run is released as after a closed window;
// a lost connection to the X server saves what it can and ends the process with status 1; and
// one wallpaper runs per display.

#include <cstdint>

class Engine;

// Called by start-up before the engine's init: catches the end signals and takes the lost X
// connection in hand for this engine. endLifecycle, called once the engine is released, gives
// both up again: the signals end the process at once from then on.
void beginLifecycle(Engine& engine);
void endLifecycle();

// Called by the frame loop at the top of every turn: issues exit once an end signal has arrived
// or another wallpaper has taken the display, with one line in the log saying why.
void issueExitOnEnd(Engine& engine);

// Called by start-up before a wallpaper run reads or writes any file. True when this process may
// run: it is now the display's wallpaper (with replace, after the running one has ended), or no
// display can be asked (the run then fails on its own). False, with one line on standard error,
// when another wallpaper runs or does not end in time.
bool claimTheDisplay(bool replace);
// Called by start-up after the run is released, log and configuration written.
void releaseTheDisplay();
