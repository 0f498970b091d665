#pragma once
// The screensaver's own content on top of the engine: its four user settings, the camera, the
// sky with its sun, the swarm and the meadow, the background music, and the exit rule that ends
// a screensaver run on the user action the settings name. Everything it creates lives in engine
// managers, which draw and play by themselves; the scene only steps the moving parts.

#include <cstdint>

#include "camera/CameraManager.h"
#include "scene/Butterfly.h"
#include "scene/Meadow.h"
#include "scene/Sky.h"

class Engine;

class Scene {
public:
    static constexpr int32_t soundtrackPathSize = 258; // 257 characters and the terminator
    static constexpr const char* soundtrackFile = "Data\\Music\\soundtrack.mp3";
    // g_screensaver_exist_on: which input ends a screensaver run; any other value never ends it.
    enum ExitRule : int32_t { ExitOnMouseMove = 0, ExitOnMouseClick = 1, ExitOnEscape = 2, ExitOnAnyKey = 3 };
    static constexpr float mouseMoveThreshold = 0.01f; // a frame's movement must exceed it

    Scene();

    // Start-up, after the engine's init: registers the four settings and reloads the
    // configuration file, places the camera, creates sky, swarm and meadow (in that order, so a
    // fresh engine gives them model slots 0-1, 2-25 and 26-27) and starts the music unless muted
    // or quiet. A music file that cannot be played leaves the scene silent.
    void init(Engine& engine, bool exitRulesActive, bool quiet);
    // Start-up's frame loop, right after the engine's frame: the swarm, the sky, then the exit
    // rule. Nothing while the engine is stopped.
    void frame();
    // Start-up, before the engine's release (also after a fatal error): frees everything the
    // scene created. The music stops with the engine. Safe before init and twice.
    void release();

    // Called by the wallpaper's steering after the settings were read again: ends the music
    // (on false) or starts it afresh from the file the settings name (on true), unless muted
    // or quiet as at init.
    void restartMusic(bool on);

    // The exit requests this frame's input makes under the rule: 0 or 1, for the any-key rule
    // one per named key or button that is down; always 0 while quiet or without exit rules.
    int32_t exitRequestsFor(int32_t rule);

    // ---- Settings, written straight into these fields by the configuration ----
    uint8_t g_mute;
    uint8_t g_mute_when_others_play; // the wallpaper's music gives way while other programs play sound
    uint8_t g_play_original_soundtrack;
    char g_user_soundtrack_path[soundtrackPathSize];
    int32_t g_screensaver_exist_on;

    CameraHandle camera;
    Meadow meadow;
    Sky sky;
    Butterfly swarm[Butterfly::swarmSize];
    bool exitRulesActive;
    bool quiet;

private:
    void registerSettings();
    void placeCamera();
    void startMusic();
    void applyExitRule();

    Engine* engine;
};
