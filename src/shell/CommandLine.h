#pragma once
// The command line: the run modes it chooses from and what it asks for.

#include <cstdint>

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

// The words of a command line (argv[1 ..]), each split again at its spaces, however many and
// however long. The first word decides the mode by its first two characters: "/s" desktop run,
// "/c", none or no leading slash the wallpaper dialog, "/p" quiet run, "/r" screensaver run, "/o"
// screensaver dialog, letters in either case; any other slash form is Unknown; the rest of a slash
// word and words that follow it are ignored, except options. Options begin with two dashes and
// stand alone or follow a slash form: --wallpaper, --settings, --preview, --screensaver,
// --screensaver-settings (the modes of /s, /c, /p, /r, /o), --frames N, --seed N, --bench N,
// --fps N, --scale F, --span, --x11, --replace (with /s only), --help, --version; of one given
// twice the last counts. A command to the running wallpaper, --pause, --resume, --toggle-pause,
// --mute, --unmute, --reload or --quit, makes a Command; it goes with --x11 alone. The screensaver
// hack's forms, alone or together, make a HackRun: -root or --root, -window-id ID or --window-id
// ID (decimal or 0x hex), -window or --window, with -fps (the frame rate shown) and -sound or
// --sound (music); they may come first. -h, -help and -version are --help and --version. An
// unknown option, a missing or malformed number, a stray word among options, two different modes
// or --replace without the wallpaper mode make the choice Unknown.
CommandLineChoice parseCommandLine(int32_t count, const char* const* words);
// The same for an argument text, as a shell would pass it in one quoted word.
CommandLineChoice parseCommandLine(const char* text);
