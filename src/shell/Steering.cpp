#include "shell/Steering.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/SettingNames.h"
#include "engine/Engine.h"
#include "scene/Scene.h"
#include "shell/FrameLoop.h"
#include "shell/StartUp.h"
#include "platform/media/OtherSound.h"
#include "platform/system/Commands.h"
#include "platform/system/SessionState.h"
#include "platform/system/System.h"

#include "platform/Platform.h"

namespace {

const char* const commandWords[] = {"pause", "resume", "toggle-pause", "mute", "unmute", "reload", "quit"};

// The command sockets a wallpaper of this display may listen on, the compositor's first: under
// GNOME Shell the wallpaper that draws is on the compositor while a caller's own choice would be
// Xwayland, so both are tried.
int32_t commandSockets(bool x11Only, char (*paths)[108], int32_t capacity)
{
    int32_t count = 0;
    if (!x11Only && count < capacity && platform::commandSocketPath(platform::ServerWayland, paths[count], 108))
        ++count;
    if (count < capacity && platform::commandSocketPath(platform::ServerX11, paths[count], 108))
        ++count;
    return count;
}

bool sendToWallpaper(const char* word, bool x11Only, char* answer, int32_t size)
{
    char paths[2][108];
    const int32_t count = commandSockets(x11Only, paths, 2);
    for (int32_t i = 0; i < count; ++i) {
        const platform::CommandResult result = platform::sendCommand(paths[i], word, commandAnswerWaitMs, answer, size);
        if (result == platform::CommandAnswered)
            return true;
        if (result == platform::CommandNoAnswer) {
            std::snprintf(answer, size_t(size), "the wallpaper did not answer");
            return true;
        }
    }
    return false;
}

// The settings whose change reaches the wallpaper only at its next start.
bool needsRestart(const char* name)
{
    return std::strcmp(name, setting::v_resolutin) == 0 || std::strcmp(name, setting::v_bpp) == 0 ||
           std::strcmp(name, setting::v_fullscreen) == 0 || std::strcmp(name, setting::v_frequency) == 0;
}

bool isMusicSetting(const char* name)
{
    return std::strcmp(name, setting::g_mute) == 0 || std::strcmp(name, setting::g_play_original_soundtrack) == 0 ||
           std::strcmp(name, setting::g_user_soundtrack_path) == 0;
}

struct Changes {
    std::string live;    // names read again, in the file's order of registration
    std::string restart; // names that wait for the next start
    bool music = false;
    bool cap = false;
    bool othersSetting = false;
};

void noteChange(const char* name, void* context)
{
    Changes& changes = *static_cast<Changes*>(context);
    std::string& list = needsRestart(name) ? changes.restart : changes.live;
    if (!list.empty())
        list += ", ";
    list += name;
    if (isMusicSetting(name))
        changes.music = true;
    if (std::strcmp(name, setting::v_max_fps) == 0 || std::strcmp(name, setting::v_battery_fps) == 0 ||
        std::strcmp(name, setting::v_vsync) == 0)
        changes.cap = true;
    if (std::strcmp(name, setting::g_mute_when_others_play) == 0)
        changes.othersSetting = true;
}

} // namespace

bool isWallpaperCommand(const char* word)
{
    for (const char* known : commandWords)
        if (std::strcmp(word, known) == 0)
            return true;
    return false;
}

int runWallpaperCommand(const char* word, bool x11Only)
{
    char answer[512];
    if (!sendToWallpaper(word, x11Only, answer, int32_t(sizeof(answer)))) {
        std::fprintf(stderr, "palomire: %s\n", noWallpaperLine);
        return 1;
    }
    std::printf("%s\n", answer);
    return 0;
}

bool tellRunningWallpaper(const char* word, char* answer, int32_t size)
{
    return sendToWallpaper(word, false, answer, size);
}

// ---- The wallpaper's side ---------------------------------------------------------------------

void Steering::begin(Engine& engine_, Scene& scene_, FramePacer& pacer_, int32_t mode_, int32_t mainsCap_,
                     int32_t commandLineFps_)
{
    mainsCap = mainsCap_;
    engine = &engine_;
    scene = &scene_;
    pacer = &pacer_;
    mode = mode_;
    commandLineFps = commandLineFps_;
    active = true;
    MessageManager& messages = engine->getMessageManager();
    if (platform::watchSessionState()) {
        battery = platform::onBattery();
        locked = platform::sessionLocked();
        messages.info("Power and session: followed on the system bus (%s, session %s)",
                      battery ? "on battery" : "on mains", locked ? "locked" : "not locked");
    } else {
        messages.info("Power and session: no system bus, so neither battery nor a locked session is followed");
    }
    watchSound(scene->g_mute_when_others_play != 0);
    cap = -1;
    applyCap();
    applyHold();
    lastTurn = platform::counterNow();
}

void Steering::end()
{
    if (!active)
        return;
    watchSound(false);
    platform::unwatchSessionState();
    active = false;
}

void Steering::watchSound(bool on)
{
    if (on == watchingSound || !engine)
        return;
    MessageManager& messages = engine->getMessageManager();
    if (!on) {
        platform::unwatchOtherSound();
        watchingSound = false;
        othersPlaying = false;
        return;
    }
    // A quiet run has no music to give way.
    if (scene->quiet)
        return;
    watchingSound = platform::watchOtherSound();
    if (watchingSound)
        messages.info("Music: gives way while other programs play sound (%s 1)", setting::g_mute_when_others_play);
    else
        messages.info("Music: no sound server answers, so other programs' sound is not followed");
}

void Steering::turn()
{
    if (!active)
        return;
    takeCommands();
    followStates();
    steerMusic();
}

void Steering::takeCommands()
{
    char word[32];
    while (platform::nextCommand(word, int32_t(sizeof(word))))
        answer(word);
}

void Steering::answer(const char* word)
{
    MessageManager& messages = engine->getMessageManager();
    char line[512];
    const bool batteryPause = battery && engine->getConfig().values().v_battery_fps == 0;
    if (std::strcmp(word, "toggle-pause") == 0)
        word = userPaused ? "resume" : "pause";
    if (std::strcmp(word, "pause") == 0) {
        std::snprintf(line, sizeof(line), userPaused ? "already paused" : "paused");
        if (!userPaused)
            messages.info("Paused by a command: nothing is drawn and the scene's time stands still");
        userPaused = true;
    } else if (std::strcmp(word, "resume") == 0) {
        if (!userPaused)
            std::snprintf(line, sizeof(line), "not paused");
        else if (batteryPause)
            std::snprintf(line, sizeof(line), "resumed, but it stays paused on battery (%s 0)", setting::v_battery_fps);
        else
            std::snprintf(line, sizeof(line), "resumed");
        if (userPaused)
            messages.info("Resumed by a command");
        userPaused = false;
    } else if (std::strcmp(word, "mute") == 0) {
        std::snprintf(line, sizeof(line), commandMuted ? "already muted" : "muted");
        if (!commandMuted)
            messages.info("Music: muted by a command");
        commandMuted = true;
    } else if (std::strcmp(word, "unmute") == 0) {
        std::snprintf(line, sizeof(line), commandMuted ? "unmuted" : "not muted");
        if (commandMuted)
            messages.info("Music: unmuted by a command");
        commandMuted = false;
    } else if (std::strcmp(word, "reload") == 0) {
        reload(line, int32_t(sizeof(line)));
    } else if (std::strcmp(word, "quit") == 0) {
        std::snprintf(line, sizeof(line), "ending");
        messages.info("\nA command asks the wallpaper to end: exiting\n");
        engine->requestExit();
    } else {
        std::snprintf(line, sizeof(line), "unknown command \"%s\"", word);
    }
    platform::answerCommand(line);
    applyHold();
    steerMusic();
}

void Steering::reload(char* out, int32_t size)
{
    // What the music plays (nothing when muted), before and after: a change of a music line
    // that leaves it as it was does not start it over.
    const auto musicNamed = [this]() -> std::string {
        if (scene->g_mute)
            return "";
        return scene->g_play_original_soundtrack ? Scene::soundtrackFile : scene->g_user_soundtrack_path;
    };
    const std::string musicBefore = musicNamed();
    Changes changes;
    engine->getConfig().reloadVariables(noteChange, &changes);
    MessageManager& messages = engine->getMessageManager();
    messages.info("Settings read again from \"%s\": %s", engine->getConfig().fileName(),
                  changes.live.empty() && changes.restart.empty() ? "nothing changed" : changes.live.c_str());
    if (changes.music && musicNamed() != musicBefore) {
        const bool on = !scene->g_mute;
        messages.info(on ? "Music: starts again as the settings name it" : "Music: muted in the settings, it stops");
        scene->restartMusic(on);
        level = 1.0f;
        musicHeld = false;
    }
    if (changes.othersSetting)
        watchSound(scene->g_mute_when_others_play != 0);
    if (changes.cap) {
        mainsCap = frameRateCap(*engine, RunMode(mode), commandLineFps);
        applyCap();
    }
    if (!changes.restart.empty())
        messages.info("Settings: %s take effect at the next start", changes.restart.c_str());
    int n = std::snprintf(out, size_t(size), "settings read again: %s",
                          changes.live.empty() ? "nothing changed" : changes.live.c_str());
    if (!changes.restart.empty() && n > 0 && n < size)
        std::snprintf(out + n, size_t(size - n), "; the video mode (%s) takes effect at the next start",
                      changes.restart.c_str());
}

void Steering::followStates()
{
    platform::pumpSessionState();
    MessageManager& messages = engine->getMessageManager();
    const bool nowBattery = platform::onBattery();
    if (nowBattery != battery) {
        battery = nowBattery;
        messages.info(battery ? "Power: the machine runs on battery" : "Power: the machine runs on mains again");
        applyCap();
    }
    const bool nowLocked = platform::sessionLocked();
    if (nowLocked != locked) {
        locked = nowLocked;
        messages.info(locked ? "Session: locked, nothing is drawn" : "Session: unlocked");
    }
    if (watchingSound) {
        const bool nowOthers = platform::otherSoundPlaying();
        if (nowOthers != othersPlaying) {
            othersPlaying = nowOthers;
            messages.info(othersPlaying ? "Music: another program plays sound, the music fades out"
                                        : "Music: the other sound has ended, the music fades back in");
        }
    }
    applyHold();
}

void Steering::applyCap()
{
    const int32_t mains = mainsCap;
    const int32_t batteryFps = engine->getConfig().values().v_battery_fps;
    int32_t wanted = mains;
    if (battery && batteryFps > 0 && (mains == 0 || batteryFps < mains))
        wanted = batteryFps;
    if (wanted == cap)
        return;
    const bool first = cap < 0;
    cap = wanted;
    pacer->setMaxFps(cap);
    if (!first || cap != mainsCap) {
        const std::string reason =
            battery && batteryFps > 0 ? std::string(" on battery (") + setting::v_battery_fps + ")" : std::string();
        engine->getMessageManager().info("Frame rate: at most %d frames a second%s", cap, reason.c_str());
    }
}

void Steering::applyHold()
{
    const bool batteryPause = battery && engine->getConfig().values().v_battery_fps == 0;
    FramePacer::Hold wanted = FramePacer::Awake;
    if (userPaused || batteryPause)
        wanted = FramePacer::Paused;
    else if (locked)
        wanted = FramePacer::Asleep;
    if (wanted == hold)
        return;
    if (batteryPause && !userPaused && wanted == FramePacer::Paused)
        engine->getMessageManager().info("Power: paused on battery (%s 0)", setting::v_battery_fps);
    // Paused, the picture on show must outlast whatever passes over it.
    // Where the display keeps a window's last picture itself, there is nothing to ask.
    if ((wanted == FramePacer::Paused) != (hold == FramePacer::Paused) && platform::capabilities().pictureKeeping)
        platform::keepPicture(engine->getGLWindow().windowHandle(), wanted == FramePacer::Paused);
    hold = wanted;
    pacer->setHold(hold);
}

void Steering::steerMusic()
{
    const uint64_t now = platform::counterNow();
    const double seconds = double(now - lastTurn) / double(platform::counterFrequency());
    lastTurn = now;
    MusicPlayer& music = engine->getMusicPlayer();
    if (!music.isOpen())
        return;
    const bool silenced = hold == FramePacer::Paused || commandMuted;
    const bool givesWay = othersPlaying && scene->g_mute_when_others_play;
    if (silenced) {
        level = givesWay ? 0.0f : 1.0f; // where the fade would stand when the music comes back
        if (!musicHeld) {
            music.hold(true);
            musicHeld = true;
        }
        return;
    }
    const float target = givesWay ? 0.0f : 1.0f;
    if (level != target) {
        const float step = float(seconds / fadeSeconds);
        level = target > level ? (level + step < target ? level + step : target)
                               : (level - step > target ? level - step : target);
    }
    if (level <= 0.0f) {
        // Faded out: held, so that nothing is decoded while the other sound plays.
        if (!musicHeld) {
            music.hold(true);
            musicHeld = true;
        }
        return;
    }
    music.setVolume(level);
    if (musicHeld) {
        music.hold(false);
        musicHeld = false;
    }
}
