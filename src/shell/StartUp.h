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

// The measured run of --bench N, from engine init to release, as the benchmark tool brings it
// (tools/bench): the frame count, whether the scene has exit rules and is quiet, the seed of
// --seed or null. Its result is the exit status.
using BenchRun = int (*)(Engine& engine, Scene& scene, const EngineParams& params, int32_t frames, bool exitRules,
                         bool quiet, const uint32_t* seed);

// The program that runs a command line with --bench in place of this one: palomire-bench in the
// program's own folder.
extern const char* const benchProgramName;
// The environment variable that carries the start of the run (platform::counterNow ticks, in
// decimal) to the benchmark program.
extern const char* const benchStartVariable;

// When the running program was started, as near as it can see it: taken while its static
// objects are constructed, or, in the benchmark program run for palomire --bench, the time the
// program that handed the run over was started.
uint64_t programStartTicks();

// The whole program: the exit status of main. Without bench, a command line with --bench N is
// handed to the benchmark program beside this one (the same words; status 1 with a message
// when it is not there); with it, the run is measured here, and a command line without --bench
// is refused with status 2.
int runStartUp(int argc, char** argv, BenchRun bench = nullptr);
