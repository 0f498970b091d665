#include "shell/StartUp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/SettingNames.h"
#include "engine/Engine.h"
#include "base/log/MessageManager.h"
#include "math/Numeric.h"
#include "scene/Scene.h"
#include "shell/FrameLoop.h"
#include "shell/Lifecycle.h"
#include "shell/RunEnvironment.h"
#include "shell/Steering.h"
#include "shell/dialogs/Dialogs.h"
#include "shell/settings/Settings.h"
#include "platform/system/PlasmaHost.h"
#include "platform/system/ShellHost.h"
#include "platform/system/Signals.h"
#include "platform/system/System.h"
#include "platform/system/UserFolders.h"
#include "platform/ui/Ui.h"

#include "platform/Platform.h"

const char* const benchProgramName = "palomire-bench";
const char* const benchStartVariable = "PALOMIRE_BENCH_STARTED";

namespace {

// The start of a run handed over by another program, taken out of the environment so that what
// this one starts does not see it; else now.
uint64_t startOfRun()
{
    if (const char* handedOver = std::getenv(benchStartVariable)) {
        char* end = nullptr;
        const unsigned long long ticks = std::strtoull(handedOver, &end, 10);
        const bool read = end != handedOver && *end == '\0';
        unsetenv(benchStartVariable);
        if (read)
            return uint64_t(ticks);
    }
    return platform::counterNow();
}

// Taken while the program's static objects are constructed, before main (the dynamic loader's
// work comes before).
const uint64_t programStart = startOfRun();

const char* const applicationName = "Palomire";
// From the project's version in CMakeLists.txt, in hundredths: 100 is shown as 1.00.
const int32_t applicationVersion = PALOMIRE_VERSION_NUMBER;

void printHelp()
{
    std::printf(
        "Usage: palomire [/s | /c | /p | /r | /o] [options]\n"
        "An animated 3-D meadow with a butterfly swarm, as desktop wallpaper.\n"
        "\n"
        "  /s   run as the desktop wallpaper, behind all windows, with music\n"
        "  /c   open the Wallpaper settings dialog (also: no argument, or an argument\n"
        "       that does not begin with a slash or with two dashes)\n"
        "  /p   preview in a window of its own: no music, no exit on user input\n"
        "  /r   screensaver run: ends on the user action chosen in the Screensaver settings\n"
        "  /o   open the Screensaver settings dialog\n"
        "\n"
        "Only the first two characters of a slash form count, in either case; the words\n"
        "after it (for example a window number after /s) are ignored, except options.\n"
        "\n"
        "Options, alone or after a slash form (/p --frames 300):\n"
        "  --wallpaper             like /s\n"
        "  --settings              like /c\n"
        "  --preview               like /p\n"
        "  --screensaver           like /r\n"
        "  --screensaver-settings  like /o\n"
        "  --frames N   render N frames (N >= 1), then end the run as the exit command does\n"
        "  --seed N     seed the random generator with N (0 to 4294967295) instead of the\n"
        "               clock, so that the swarm starts the same way every run\n"
        "  --bench N    run N frames (N >= 1) and print what each frame step costs, the\n"
        "               start-up time, peak memory and heap allocations per frame; a\n"
        "               screenshot Palomire.ini asks for is taken of the last frame (run\n"
        "               by palomire-bench, which lies beside the program)\n"
        "  --fps N      draw at most N frames a second (0: no cap); without it %s in\n"
        "               Palomire.ini counts, else the wallpaper draws 30 (15 on a software\n"
        "               renderer, no more than the display's refresh), the others no cap\n"
        "  --scale F    draw the scene at the fraction F (0.25 to 1) of the window's width and\n"
        "               height and stretch it over the window: fewer pixels to fill for a\n"
        "               software renderer, a softer picture; without it %s in\n"
        "               Palomire.ini counts (1: the window's own size)\n"
        "  --span       the wallpaper shows one view over all monitors, not one on each\n"
        "  --x11        use the X server (DISPLAY) even where a Wayland compositor runs\n"
        "  --replace    with /s: end the wallpaper running on this display and take its place\n"
        "  --help, -h, -help        show this text\n"
        "  --version, -version      show the program's name and version\n"
        "\n"
        "Commands to the wallpaper running on this display (of the same user), each answered\n"
        "with one line; exit status 1 when none runs:\n"
        "  --pause         draw nothing, keep the last picture, stop the scene's time and music\n"
        "  --resume        go on after --pause\n"
        "  --toggle-pause  --pause when running, --resume when paused\n"
        "  --mute          silence the music until --unmute (for this run)\n"
        "  --unmute        play the music again\n"
        "  --reload        read Palomire.ini again (the settings dialogs' OK does it too)\n"
        "  --quit          end the wallpaper as closing it does\n"
        "\n"
        "As a screensaver hack (xscreensaver and others), no exit rules, no music unless asked,\n"
        "ended by SIGTERM; the display's mode and gamma stay as they are:\n"
        "  -root, --root              draw into the window named by XSCREENSAVER_WINDOW,\n"
        "                             else the virtual root (__SWM_VROOT), else the root window\n"
        "  -window-id ID, --window-id ID  draw into the window ID (decimal or 0x hex)\n"
        "  -window, --window          draw into a window of its own\n"
        "  -fps                       print the frame rate once a second on standard output\n"
        "                             (with /s too)\n"
        "  -sound, --sound            play the music too\n"
        "Of several window forms the last one counts (a settings preview appends\n"
        "-window-id ID to the saved command).\n"
        "\n"
        "A run ends when the exit command is issued (closing its window, the user action\n"
        "of a screensaver run, --frames, a line \\%s in Palomire.ini, or SIGTERM, SIGINT\n"
        "or SIGHUP); the configuration is then saved and the display put back. F10 writes\n"
        "a screenshot into ScreenCaptures. One wallpaper runs per display.\n"
        "\n"
        "On GNOME Shell /s goes through Palomire's extension, which shows the meadow in the\n"
        "shell's background; enable it once: gnome-extensions enable palomire@palomire\n"
        "\n"
        "The logs (Palomire.html for /s, Palomire-preview.html, Palomire-screensaver.html,\n"
        "Palomire-hack.html), the configuration (palomire.ini), the settings record\n"
        "(palomire.dat), the data (pack0.pak, a Data folder) and ScreenCaptures lie in\n"
        "the folder that holds the program when that folder holds pack0.pak (a build\n"
        "tree, an unpacked copy). An installed program (its data in ../share/palomire\n"
        "beside its folder), whoever runs it, reads its data from there and keeps the\n"
        "configuration and the settings record in $XDG_CONFIG_HOME/palomire\n"
        "(~/.config/palomire), the log in $XDG_STATE_HOME/palomire (~/.local/state/palomire)\n"
        "and ScreenCaptures in the Pictures folder; it writes nothing below its prefix.\n"
        "\n"
        "Nothing is drawn while nothing of the window can be seen (covered, screen blanked);\n"
        "the swarm flies on meanwhile.\n"
        "\n"
        "Exit status: 0; 1 after a fatal error, when a dialog cannot be shown, when the\n"
        "connection to the X server or the Wayland compositor is lost, when the compositor\n"
        "offers no background layer for /s, when --bench finds no palomire-bench; 2 for a\n"
        "command line this program does not know; 3 when another wallpaper runs on the\n"
        "display (or does not end for --replace).\n",
        setting::v_max_fps, setting::r_render_scale, setting::exit);
}

} // namespace

bool exitRulesActive(RunMode mode)
{
    return mode == ScreensaverRun;
}

bool quietScene(RunMode mode)
{
    return mode == QuietRun;
}

bool quietScene(const CommandLineChoice& choice)
{
    return quietScene(choice.mode) || (choice.mode == HackRun && !choice.sound);
}

EngineParams startUpParams(RunMode mode)
{
    EngineParams params{};
    params.applicationName = applicationName;
    params.version = applicationVersion;
    params.logFolder = nullptr;
    params.configFolder = nullptr;
    params.packFolder = nullptr;
    // An installed program cannot write its own folder: the data then comes from the shared
    // folder, the configuration and the log from the user's own folders.
    if (platform::installedLayout()) {
        params.logFolder = platform::logFolder();
        params.configFolder = platform::configFolder();
        params.packFolder = platform::dataFolder();
    }
    params.showCursor = 1;
    params.showInTaskbar = 0;
    params.parentWindow = 0;
    if (mode == DesktopRun)
        params.parentWindow = platform::desktopWindow();
    // The preview is an ordinary window, listed with the others, that the user may move, resize
    // and close; the screensaver's video settings do not apply to it.
    if (mode == QuietRun) {
        params.framedWindow = 1;
        params.showInTaskbar = 1;
    }
    return params;
}

bool startUpParams(const CommandLineChoice& choice, EngineParams& params)
{
    params = startUpParams(choice.mode);
    if (choice.mode != HackRun)
        return true;
    switch (choice.hack) {
    case HackRoot:
        // A display that lets no client draw into another program's window has none to give.
        params.foreignWindow = platform::capabilities().foreignWindows ? platform::screensaverWindow() : 0;
        return params.foreignWindow != 0;
    case HackWindowId:
        params.foreignWindow = choice.windowId;
        return true;
    case HackOwnWindow:
    case HackNone:
        // Like the preview: an ordinary window the user may move, resize and close.
        params.framedWindow = 1;
        params.showInTaskbar = 1;
        return true;
    }
    return true;
}

namespace {

// A wallpaper refused by the display (a compositor without the background layer) is said in
// one line on standard error: a message box would only repeat it.
bool wallpaperRefused()
{
    return platform::wallpaperRefusal() != nullptr;
}

// The fatal message of a run without any display ("Failed to register the window class")
// tells a new user nothing about why: one line more says it.
void tellWhenNoDisplay(bool x11Only)
{
    if (platform::isDisplayAvailable())
        return;
    const char* display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    // With --x11 the compositor was never asked: only the X server's absence is known.
    if (x11Only)
        std::fprintf(stderr, "palomire: no display could be reached: --x11 asks for the X server, and DISPLAY (\"%s\") "
                             "names none that answers\n",
                     display);
    else
        std::fprintf(stderr, "palomire: no display could be reached: neither DISPLAY (\"%s\") nor WAYLAND_DISPLAY "
                             "(\"%s\") names a server that answers\n",
                     display, std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
}

} // namespace

int runEngineMode(Engine& engine, Scene& scene, const EngineParams& params, const CommandLineChoice& choice)
{
    beginLifecycle(engine);
    try {
        engine.init(params);
        // Loading the libraries and making the context ran code that no frame runs (a software
        // renderer's compiler starts then, about 50 MiB of it): out of the resident set before
        // the loads add their data, so that the two do not make the process's peak together.
        platform::releaseCodePages();
        // A seed of the user's replaces the tick count the engine has just seeded with, so the
        // scene's random draws repeat from run to run.
        if (choice.seeded)
            seedRandom(choice.seed);
        scene.init(engine, exitRulesActive(choice.mode), quietScene(choice));
        // What the loads needed and no frame does goes back to the system.
        engine.getMemoryManager().trim();
        // And the loads' own code (the readers and decoders of the pack's files), before the
        // first frame's shaders are compiled.
        platform::releaseCodePages();
        engine.getGLWindow().setSpanMonitors(choice.span != 0);
        frameLoop(engine, &scene, choice.frames, frameRateCap(engine, choice.mode, choice.fps), choice.showFps != 0,
                  choice.mode == DesktopRun ? &choice : nullptr);
        // The run ends the usual way now, whatever ended it: a signal from here on is not
        // waited for by anyone, and changes nothing.
        platform::stopEndWatchdog();
        scene.release();
        engine.release();
        endLifecycle();
        return 0;
    } catch (const SFatalErrorExceptionStruct& failure) {
        scene.release();
        engine.release();
        endLifecycle();
        // A hack has nobody in front of it to press OK (the screen may be locked): the daemon
        // keeps its hacks' standard error in its own log instead.
        if (choice.mode == HackRun || (choice.mode == DesktopRun && wallpaperRefused())) {
            std::fprintf(stderr, "palomire: %s\n", failure.text);
        } else {
            // The box must not outlive a SIGTERM.
            platform::restoreEndSignals();
            showFatalErrorBox(failure.text);
        }
        tellWhenNoDisplay(choice.x11 != 0);
        return 1;
    }
}

int runEngineMode(Engine& engine, const EngineParams& params, RunMode mode)
{
    CommandLineChoice choice = parseCommandLine("");
    choice.mode = mode;
    std::unique_ptr<Scene> scene(new Scene());
    return runEngineMode(engine, *scene, params, choice);
}

int runSettingsDialog(RunMode mode)
{
    // 1 after OK, 2 after Cancel, 0 when no display could be reached.
    int result = mode == ScreensaverSetup ? runScreensaverSettingsDialog() : runWallpaperSettingsDialog();
    return result == 0 ? 1 : 0;
}

namespace {

// An installed program's own folders, made before anything is written there. A folder that
// cannot be made or written is said once on stderr: the run goes on, keeping nothing there.
void prepareUserFolders()
{
    if (!platform::installedLayout())
        return;
    char problem[4200];
    if (!platform::makeUserFolder(platform::configFolder(), 0700, problem, sizeof(problem)))
        std::fprintf(stderr, "palomire: %s: the configuration and the settings will not be kept\n", problem);
    if (!platform::makeUserFolder(platform::logFolder(), 0700, problem, sizeof(problem)))
        std::fprintf(stderr, "palomire: %s: no log will be written\n", problem);
}

// One log per kind of run, so that runs that overlap (a wallpaper, a hack xscreensaver starts
// beside it, a preview, a screensaver run) never write into each other's: the wallpaper's is
// Palomire.html, the others Palomire-preview, -screensaver and -hack. A run of a kind whose log
// another running process holds (a hack started while the last one still ends) takes the next
// free one of its kind, Palomire-hack-2.html and so on.
void nameTheLog(EngineParams& params, RunMode mode)
{
    const char* base = mode == QuietRun         ? "Palomire-preview"
                       : mode == ScreensaverRun ? "Palomire-screensaver"
                       : mode == HackRun        ? "Palomire-hack"
                                                : "Palomire";
    const char* folder = params.logFolder ? params.logFolder : platform::programFolder();
    static char name[64];
    for (int instance = 1; instance <= 32; ++instance) {
        if (instance == 1)
            std::snprintf(name, sizeof(name), "%s", base);
        else
            std::snprintf(name, sizeof(name), "%s-%d", base, instance);
        char path[4200];
        const int n = std::snprintf(path, sizeof(path), "%s/%s.html", folder, name);
        if (n < 0 || size_t(n) >= sizeof(path) || platform::holdLogFile(path))
            break;
    }
    params.logName = name;
}

// The same command line run by the benchmark program of the program folder, which takes this
// process's place; the exit status when it cannot be started.
int handOverBench(int argc, char** argv)
{
    const std::string tool = std::string(platform::programFolder()) + "/" + benchProgramName;
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    if (argc > 0)
        words[0] = const_cast<char*>(tool.c_str());
    const std::string start = std::to_string(programStart);
    setenv(benchStartVariable, start.c_str(), 1);
    platform::runInstead(tool.c_str(), words.data());
    const int failure = errno;
    unsetenv(benchStartVariable);
    std::fprintf(stderr, "palomire: --bench is run by %s, which cannot be started (%s)\n", tool.c_str(),
                 std::strerror(failure));
    return 1;
}

// The start-up proper: settings record, engine and scene, then what the command line chose.
int startChosen(const CommandLineChoice& choice, BenchRun bench)
{
    // Help, version and a wrong command line only print: they read and write no file.
    switch (choice.kind) {
    case CommandLineChoice::Help:
        printHelp();
        return 0;
    case CommandLineChoice::Version:
        std::printf("%s %d.%02d\n", applicationName, applicationVersion / 100, applicationVersion % 100);
        return 0;
    case CommandLineChoice::Unknown:
        std::fprintf(stderr, "palomire: %s (see palomire --help)\n", choice.problem);
        return 2;
    case CommandLineChoice::Command:
        return runWallpaperCommand(choice.command, choice.x11 != 0);
    case CommandLineChoice::Mode:
        break;
    }

    prepareUserFolders();
    loadWallpaperSettings();
    EngineParams params = startUpParams(WallpaperSetup);
    // The engine is large (its members hold fixed tables), so it lives on the heap rather than
    // the stack; it is still one object holding every member by value.
    std::unique_ptr<Engine> engine(new Engine());
    std::unique_ptr<Scene> scene(new Scene());
    engine->getGLWindow().setDrawScale(choice.scale);
    fillResolutionNames();

    RunMode mode = choice.mode;
    if (choice.benchFrames > 0) {
        // Without a run mode the bench is a top-level window with music and no exit rules.
        const bool runMode = mode != ScreensaverSetup && mode != WallpaperSetup;
        params = startUpParams(runMode ? mode : QuietRun);
        nameTheLog(params, runMode ? mode : QuietRun);
        return bench(*engine, *scene, params, choice.benchFrames, runMode && exitRulesActive(mode),
                     runMode && quietScene(mode), choice.seeded ? &choice.seed : nullptr);
    }
    if (mode == ScreensaverSetup || mode == WallpaperSetup) {
        // OK makes a wallpaper that runs on this display read the settings again.
        setDialogsWallpaperTeller(tellRunningWallpaper);
        return runSettingsDialog(mode);
    }

    if (!startUpParams(choice, params)) {
        std::fprintf(stderr, "palomire: no window to draw into (XSCREENSAVER_WINDOW \"%s\", DISPLAY \"%s\")\n",
                     std::getenv("XSCREENSAVER_WINDOW") ? std::getenv("XSCREENSAVER_WINDOW") : "",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    nameTheLog(params, choice.mode);
    return runEngineMode(*engine, *scene, params, choice);
}

// The wallpaper through a shell's extension, given its own words: all but the mode word and
// what only this process decides (taking a running wallpaper's place, the choice of server).
// The run's exit status, or ShellNone when no extension listens.
int runThroughShell(int argc, char** argv, const CommandLineChoice& choice)
{
    std::vector<const char*> words;
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && argv[i][0] == '/')
            continue;
        if (std::strcmp(argv[i], "--replace") == 0 || std::strcmp(argv[i], "--x11") == 0)
            continue;
        words.push_back(argv[i]);
    }
    platform::catchEndSignals();
    const int status =
        platform::runInShell(choice.x11 != 0, choice.replace != 0, words.data(), int32_t(words.size()));
    platform::restoreEndSignals();
    return status;
}

} // namespace

uint64_t programStartTicks()
{
    return programStart;
}

int runStartUp(int argc, char** argv, BenchRun bench)
{
    CommandLineChoice choice = parseCommandLine(argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
    // Before anything else, so that the benchmark program starts as this one would have.
    if (choice.kind == CommandLineChoice::Mode && choice.benchFrames > 0 && !bench)
        return handOverBench(argc, argv);
    if (choice.kind == CommandLineChoice::Mode && choice.benchFrames == 0 && bench) {
        std::fprintf(stderr, "%s: runs palomire --bench N; give it --bench N (see palomire --help)\n",
                     benchProgramName);
        return 2;
    }
    // A shell that draws the desktop's background itself (GNOME Shell with Palomire's extension)
    // starts the wallpaper that draws, in its background; this one waits for its end.
    if (choice.kind == CommandLineChoice::Mode && choice.mode == DesktopRun && !platform::shellChild()) {
        const int status = runThroughShell(argc, argv, choice);
        if (status != platform::ShellNone)
            return status;
    }
    const bool wallpaper = choice.kind == CommandLineChoice::Mode && choice.mode == DesktopRun;
    // Before anything talks to a display, the one wallpaper per display included. Under Plasma
    // the wallpaper hands its frames to Plasma's plugin from a window it never shows: on Plasma's
    // Wayland that window is Xwayland's.
    if (choice.kind == CommandLineChoice::Mode)
        platform::chooseDisplayServer(choice.x11 != 0 || (wallpaper && platform::plasmaDesktop()));
    // One wallpaper per display, decided before anything is read or written: a second one must
    // not touch the files of the one that runs, and one that takes over starts only after the
    // other has saved its configuration and ended its log.
    if (wallpaper && !claimTheDisplay(choice.replace))
        return platform::anotherWallpaperStatus;
    tuneEnvironment(choice);
    const int status = startChosen(choice, bench);
    // The log has ended: the one that takes this display's place may write it.
    platform::releaseLogFile();
    if (wallpaper)
        releaseTheDisplay();
    return status;
}
