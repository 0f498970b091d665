#pragma once
// The running wallpaper steered from outside: the same user's commands (pause, resume, mute,
// reload, quit: platform/system/Commands.h), the machine on battery and the session locked (the
// system bus), and other programs' sound (the sound server). Each turn of the frame loop it takes
// what has come and tells the frame pacer why to draw nothing, if anything, and at what rate, and
// the music how loud to play. It also holds the caller's side: `palomire --pause` and its kind.

#include <cstdint>

#include "shell/FramePacer.h"

class Engine;
class Scene;

// How long a command's caller waits for the wallpaper's answer.
constexpr int32_t commandAnswerWaitMs = 3000;
// The line of a command that finds no wallpaper.
constexpr const char* noWallpaperLine = "no wallpaper is running on this display";

// The command words a caller may send ("pause", "resume", "toggle-pause", "mute", "unmute",
// "reload", "quit"): true for one of them.
bool isWallpaperCommand(const char* word);

// The caller's side: sends word to the wallpaper of this display (x11Only: the X server's, even
// where a compositor runs) and prints its answer on standard output; with none running, the line
// above on standard error. Returns the exit status: 0 answered, 1 otherwise.
int runWallpaperCommand(const char* word, bool x11Only);
// The same without printing, for the settings dialogs' OK: true with the answer when a wallpaper
// took the command.
bool tellRunningWallpaper(const char* word, char* answer, int32_t size);

class Steering {
public:
    // Seconds the music takes to fade out or back in when other sound starts or stops.
    static constexpr double fadeSeconds = 1.0;

    // Called by the frame loop of a wallpaper run before its first turn: starts watching the
    // system bus and, when the settings ask for it, the sound server. mainsCap is the cap the
    // loop starts with; commandLineFps the --fps of the command line (-1: none), which stays the
    // cap on mains when the settings are read again.
    void begin(Engine& engine, Scene& scene, FramePacer& pacer, int32_t mode, int32_t mainsCap,
               int32_t commandLineFps);
    // Called at the top of every turn, after the end checks: commands, states, cap and music.
    void turn();
    // Called when the frame loop ends: stops watching.
    void end();

    // The settings file read again (the reload command, a dialog's OK): applies what changed
    // and returns the answer line in out.
    void reload(char* out, int32_t size);

private:
    void takeCommands();
    void answer(const char* word);
    void followStates();
    void applyCap();
    void applyHold();
    void steerMusic();
    void watchSound(bool on);

    Engine* engine = nullptr;
    Scene* scene = nullptr;
    FramePacer* pacer = nullptr;
    int32_t mode = 0;
    int32_t commandLineFps = -1;
    bool active = false;

    bool userPaused = false;
    bool commandMuted = false;
    bool battery = false;
    bool locked = false;
    bool othersPlaying = false;
    bool watchingSound = false;
    int32_t mainsCap = 0;
    int32_t cap = -1;
    FramePacer::Hold hold = FramePacer::Awake;

    float level = 1.0f;       // the music's loudness now
    bool musicHeld = false;   // the music is paused by us (silent, or the wallpaper paused)
    uint64_t lastTurn = 0;
};
