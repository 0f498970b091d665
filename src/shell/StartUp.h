#pragma once
// The program's entry: the command line chooses a run mode; a dialog mode shows its settings
// dialog and ends, a run mode initialises the engine (and the scene), drives the frame loop until
// the exit command and releases everything. Every fatal error of a run ends up here.

#include <cstdint>

#include "shell/CommandLine.h"

class Engine;
class Scene;
struct EngineParams;

// The flags the scene receives.
bool exitRulesActive(RunMode mode); // only ScreensaverRun
bool quietScene(RunMode mode);      // only QuietRun
// A hack run is quiet unless -sound asked for the music.
bool quietScene(const CommandLineChoice& choice);

// "Palomire", version 100, every folder the program folder, cursor shown, no taskbar entry, and
// for DesktopRun the desktop window as parent.
EngineParams startUpParams(RunMode mode);
// The same for a choice: a hack run draws into the window its target names (a framed window of
// its own for -window). False when that window cannot be named (no display, a malformed
// XSCREENSAVER_WINDOW).
bool startUpParams(const CommandLineChoice& choice, EngineParams& params);

// A run mode from init to release inside the fatal-error handler: engine init, the seed of
// --seed when given, scene init with the mode's two flags, the frame loop, scene and engine
// release. After a fatal error the scene and the engine are released, the plain message is shown
// in the "Fatal Error" box (on standard error without a display or for a hack run), and the result is 1;
// otherwise 0. Meanwhile SIGTERM, SIGINT and SIGHUP issue exit, and a lost X connection saves the
// configuration, ends the log and ends the process with status 1.
int runEngineMode(Engine& engine, Scene& scene, const EngineParams& params, const CommandLineChoice& choice);
// The same for a bare mode, with a scene of its own and no run options.
int runEngineMode(Engine& engine, const EngineParams& params, RunMode mode);

// The settings dialog of a dialog mode; the exit status is 0 after OK or Cancel, 1 when no
// display could be reached.
int runSettingsDialog(RunMode mode);

// The whole program: the exit status of main.
int runStartUp(int argc, char** argv);
