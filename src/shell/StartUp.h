#pragma once
// The program's entry: the command line chooses a run mode; a dialog mode shows its settings
// dialog and ends, a run mode initialises the engine (and the scene), drives the frame loop until
// the exit command and releases everything. Every fatal error of a run ends up here.

#include <cstdint>

class Engine;
class Scene;
struct EngineParams;

enum RunMode : int32_t {
    QuietRun = 0,         // top-level window, cursor shown, no music, no exit on user input
    ScreensaverRun = 1,   // top-level window, the scene's exit rules active
    ScreensaverSetup = 2, // the "Screensaver settings" dialog
    DesktopRun = 3,       // child of the desktop window: the wallpaper
    WallpaperSetup = 4,   // the "Wallpaper settings" dialog
    HackRun = 5,          // a screensaver daemon's hack: draws into its window, music only when asked, no exit rules
};

// Where a hack run draws (the screensaver hack's own command-line forms).
enum HackTarget : int32_t {
    HackNone = 0,      // not a hack run
    HackRoot = 1,      // -root, --root: XSCREENSAVER_WINDOW, else the virtual root, else the root
    HackWindowId = 2,  // -window-id ID, --window-id ID: the window numbered ID
    HackOwnWindow = 3, // -window, --window: a window of its own, as the preview's
};

// What the command line asks for: a run mode (with the program's own run options), one of the
// program's informational options, or a command line it does not know.
struct CommandLineChoice {
    enum Kind : int32_t { Mode, Help, Version, Command, Unknown } kind;
    RunMode mode;      // for Mode
    int32_t frames;    // --frames N: exit after N frames; -1 runs until exit is issued otherwise
    uint8_t seeded;    // --seed N given
    uint32_t seed;     // the random generator's seed instead of the tick count
    int32_t benchFrames; // --bench N: a measured run of N frames (see Bench.h); 0 is none
    int32_t fps;       // --fps N: at most N frames a second, 0 no cap; -1: not given
    float scale;       // --scale F: the scene drawn at F (0.25 to 1) of the window's size; -1: not given
    uint8_t span;      // --span: one view over all monitors instead of one per monitor
    uint8_t replace;   // --replace: a wallpaper run takes the place of the one running on the display
    uint8_t x11;       // --x11: the X server even where a Wayland compositor runs
    HackTarget hack;   // for HackRun: where it draws
    uint64_t windowId; // for HackWindowId
    uint8_t showFps;   // -fps: the frame rate is shown once a second
    uint8_t sound;     // -sound, --sound: a hack run plays the music
    char command[16];  // for Command: the word sent to the running wallpaper ("pause", ...)
    char problem[128]; // for Unknown: what was not understood
};

// The argument text (the arguments joined by single spaces). The first word decides the mode by
// its first two characters: "/s" desktop run, "/c", empty or no leading slash the wallpaper
// dialog, "/p" quiet run, "/r" screensaver run, "/o" screensaver dialog, letters in either case;
// any other slash form is Unknown; the rest of a slash word and words that follow it are ignored,
// except options. Options begin with two dashes and stand alone or follow a slash form:
// --wallpaper, --settings, --preview, --screensaver, --screensaver-settings (the modes of /s, /c,
// /p, /r, /o), --frames N, --seed N, --bench N, --fps N, --scale F, --span, --x11, --replace (with /s
// only),
// --help, --version. A command to the running wallpaper, --pause, --resume, --toggle-pause,
// --mute, --unmute, --reload or --quit, makes a Command; it goes with --x11 alone. The screensaver hack's forms, alone or together, make a HackRun: -root or
// --root, -window-id ID or --window-id ID (decimal or 0x hex), -window or --window, with -fps
// (the frame rate shown) and -sound or --sound (music); they may come first. An unknown option, a missing or malformed number, a stray word among
// options, two different modes or --replace without the wallpaper mode make the choice Unknown.
CommandLineChoice parseCommandLine(const char* text);
// The argument text of a command line: argv[1 ..] joined by single spaces.
void joinArguments(int argc, char** argv, char* out, int32_t size);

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

// The frame rate cap of a run (0: none): the command line's --fps when given (>= 0), else
// v_max_fps when above 0, else the mode's own: for DesktopRun and HackRun 30 (15 on a software rasteriser),
// lowered to the display's refresh when swaps wait for it; no cap for the other modes.
// Needs the initialised engine (its configuration and context).
int32_t frameRateCap(Engine& engine, RunMode mode, int32_t commandLineFps);

// One message or else, when a frame is due, one engine frame, then the scene's, until the exit
// command is issued; at most maxFps frames a second (0: no cap), asleep in the message wait in
// between. While the window cannot be seen nothing is drawn: the engine's unseen frame and the
// scene's frame run ten times a second. With frameLimit >= 0 the loop issues exit itself after
// that many drawn frames; an end signal or another wallpaper taking the display issues it too
// (Lifecycle.h).
void runFrameLoop(Engine& engine, Scene& scene, int32_t frameLimit = -1, int32_t maxFps = 0);
// The loop of the engine alone, for a run without scene content, at the mode's frame rate cap.
void runFrameLoop(Engine& engine, RunMode mode);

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

// Mesa's software rasteriser threads (LP_NUM_THREADS) for the wallpaper and the hack: "1" while
// the frames are capped (fps, -1 when not given, is not 0) and the desktop has at most a million
// pixels, "2" otherwise or when its size is unknown (0).
const char* rasteriserThreadsFor(int32_t fps, int32_t width, int32_t height);

// The whole program: the exit status of main.
int runStartUp(int argc, char** argv);
