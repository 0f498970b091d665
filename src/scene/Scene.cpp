#include "scene/Scene.h"

#include <cmath>

#include "config/SettingNames.h"
#include "engine/Engine.h"
#include "camera/Camera.h"

Scene::Scene()
    : g_mute(0), g_mute_when_others_play(1), g_play_original_soundtrack(1), g_user_soundtrack_path{}, g_screensaver_exist_on(ExitOnAnyKey),
      exitRulesActive(false), quiet(false), engine(nullptr)
{
}

void Scene::registerSettings()
{
    Config& config = engine->getConfig();
    // Saved and not locked: the settings dialogs write the same names into the file.
    config.registerEntry(setting::g_mute, FlagVar, false, true, &g_mute, "0");
    config.registerEntry(setting::g_play_original_soundtrack, FlagVar, false, true, &g_play_original_soundtrack, "1");
    // Longer paths are cut to the field by the configuration itself.
    config.registerEntry(setting::g_user_soundtrack_path, TextVar, false, true, g_user_soundtrack_path, "",
                         soundtrackPathSize);
    config.registerEntry(setting::g_screensaver_exist_on, IntVar, false, true, &g_screensaver_exist_on, "3");
    config.registerEntry(setting::g_mute_when_others_play, FlagVar, false, true, &g_mute_when_others_play, "1");
}

void Scene::placeCamera()
{
    camera.create(*engine);
    camera.activate();
    // The eye at height 35.87, looking towards +Y, a little towards +X and 17.8 degrees down.
    if (Camera* c = camera.get()) {
        c->setPosition(Vector3(-1.84f, 12.3f, 35.87f));
        c->setPitch(1.26f);
        c->setHeading(0.04f);
        c->setFieldOfView(90.0f);
    }
}

void Scene::startMusic()
{
    if (g_mute || quiet)
        return;
    MusicPlayer& music = engine->getMusicPlayer();
    // A file that cannot be played leaves the run silent; nothing more is needed here.
    music.open(g_play_original_soundtrack ? soundtrackFile : g_user_soundtrack_path);
    music.setLooping(true);
    music.play();
}

void Scene::restartMusic(bool on)
{
    if (!engine)
        return;
    engine->getMusicPlayer().close();
    if (on)
        startMusic();
}

void Scene::init(Engine& engine_, bool exitRulesActive_, bool quiet_)
{
    engine = &engine_;
    exitRulesActive = exitRulesActive_;
    quiet = quiet_;

    registerSettings();
    // Values saved by an earlier run or written by the settings dialogs replace the defaults.
    engine->getConfig().load();

    placeCamera();
    sky.init(*engine);
    for (Butterfly& butterfly : swarm)
        butterfly.init(*engine);
    meadow.init(*engine);
    startMusic();
}

int32_t Scene::exitRequestsFor(int32_t rule)
{
    if (!engine || quiet || !exitRulesActive)
        return 0;
    const InputDevices& input = engine->getInputDevices();
    switch (rule) {
    case ExitOnMouseMove: {
        const Vector2 motion = input.mouseMovement();
        return std::fabs(motion.x) > mouseMoveThreshold || std::fabs(motion.y) > mouseMoveThreshold ? 1 : 0;
    }
    case ExitOnMouseClick:
        return input.isKeyDown("MOUSE1") || input.isKeyDown("MOUSE2") || input.isKeyDown("MOUSE3") ? 1 : 0;
    case ExitOnEscape:
        return input.isKeyDown("ESCAPE") ? 1 : 0;
    case ExitOnAnyKey: {
        int32_t down = 0;
        const KeyName* names = InputDevices::keyNames();
        for (int32_t i = 0; i < InputDevices::keyNameCount; ++i)
            if (input.isKeyDown(names[i].name))
                ++down;
        return down;
    }
    default:
        return 0;
    }
}

void Scene::applyExitRule()
{
    for (int32_t n = exitRequestsFor(g_screensaver_exist_on); n > 0; --n)
        engine->requestExit();
}

void Scene::frame()
{
    if (!engine || engine->isStopped())
        return;
    for (Butterfly& butterfly : swarm)
        butterfly.frame();
    sky.frame();
    applyExitRule();
}

void Scene::release()
{
    meadow.release();
    sky.release();
    for (Butterfly& butterfly : swarm)
        butterfly.release();
    camera.release();
}
