// The scene controller in a fresh engine on the fake window system: its settings, the slots its
// objects take, the music decision, the exit rules and the sky's turning dome. No data files are
// present, so every model is a copy of the internal cube and the sun an empty flare.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/Engine.h"
#include "base_log/TempDir.h"
#include "math/Math.h"
#include "models/ModelManager.h"
#include "platform/fake/Fake.h"
#include "flares/LensFlareManager.h"
#include "scene/Scene.h"

namespace {

// Checks the scene against a real engine by building both from a configuration text, feeding input
// to the fake window system, and reading back model slots, matrices, settings and exit requests.
// The fixture's start makes a fresh engine and then a scene on it, and exitAfterFrame advances the
// two together. Scenes take slots from the engine's managers, so they are released before their
// engine. Tests that loop over cases release both at the end of each case and clear the pointers
// after the loop. Matrices are compared element by element with a small tolerance, because the
// products are rounded in float.
void expectDome(const Model& model, const Matrix4& expected)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(model.transform[i], expected[i], 1e-4f) << "element " << i;
}

class SceneTest : public ::testing::Test {
protected:
    // The engine with the given configuration file, then the scene with the two flags.
    void start(const std::string& ini, bool exitRules, bool quiet)
    {
        // The exit cases press keys and never let them go. Without this reset a key held in one
        // case would still be down in the next.
        platform::fake::reset();
        // With empty text no file is written and the settings keep their defaults. When start runs
        // again in the same test, the text replaces the file saved by the previous engine, so a
        // setting such as c_mouse_sensitivity does not carry over into later cases.
        if (!ini.empty())
            writeWhole(dir / "Palomire.ini", ini);
        EngineParams p{};
        p.applicationName = "Palomire";
        p.version = 100;
        p.logFolder = dir.path().c_str();
        p.configFolder = dir.path().c_str();
        p.packFolder = dir.path().c_str();
        p.showCursor = 1;
        // Assigning here destroys the engine of an earlier start, while the old scene object lives
        // on until its own assignment below. That is why the looping tests release both before
        // they call start again.
        engine = std::make_unique<Engine>();
        engine->init(p);
        scene = std::make_unique<Scene>();
        scene->init(*engine, exitRules, quiet);
    }
    // The scene goes first because its models, flare and camera live in the engine's managers. A
    // test that has released both itself resets the pointers, and the null checks then skip them
    // here.
    void TearDown() override
    {
        if (scene)
            scene->release();
        if (engine)
            engine->release();
    }
    // One turn of the loop: the engine reads the input, then the scene applies its rule.
    bool exitAfterFrame()
    {
        engine->frame();
        scene->frame();
        // The answer is copied before the command is cleared. Clearing it keeps one frame's exit
        // request from being reported again by the next call.
        const bool requested = engine->isExitRequested();
        engine->getConfig().setCommandIssued("exit", false);
        return requested;
    }

    // Members are destroyed in reverse order, so the directory outlives the engine that was given
    // its path.
    TempDir dir;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Scene> scene;
};

TEST_F(SceneTest, ObjectsTakeTheirSlotsInCreationOrder)
{
    start("", false, false);
    ModelManager& models = engine->getModelManager();
    EXPECT_EQ(scene->sky.outerDomeSlot, 0);
    EXPECT_EQ(scene->sky.innerDomeSlot, 1);
    // The two domes hold slots 0 and 1, so the swarm starts at 2. With the floor expected at 26,
    // the swarm fills 2 to 25, which is 24 butterflies, and the scene takes 28 slots in all.
    for (int32_t i = 0; i < Butterfly::swarmSize; ++i) {
        EXPECT_EQ(scene->swarm[i].modelSlot, i + 2);
        const ModelRenderFlags& f = *models.getRenderFlags(i + 2);
        EXPECT_TRUE(f.depthSorted && f.twoSided && f.noDepthWrite) << i;
        EXPECT_FALSE(f.unlit || f.sortFaces || f.noDepthTest || f.hidden) << i;
    }
    EXPECT_EQ(scene->meadow.floorSlot, 26);
    EXPECT_EQ(scene->meadow.grassSlot, 27);
    // An empty slot 28 shows that the scene made no model beyond the grass.
    EXPECT_EQ(models.getModel(28), nullptr);

    const ModelRenderFlags& grass = *models.getRenderFlags(27);
    EXPECT_TRUE(grass.unlit && grass.noDepthTest && grass.noDepthWrite && grass.depthSorted && grass.sortFaces);
    EXPECT_FALSE(models.getRenderFlags(26)->unlit || models.getRenderFlags(26)->depthSorted);
    EXPECT_TRUE(models.getRenderFlags(0)->unlit && models.getRenderFlags(1)->unlit);
    EXPECT_TRUE(models.getRenderFlags(0)->background && models.getRenderFlags(1)->background);
    EXPECT_FALSE(models.getRenderFlags(26)->background) << "the floor hides the sky";
    EXPECT_FLOAT_EQ(models.getModel(27)->fps, 0.1f);
    EXPECT_FLOAT_EQ(models.getModel(1)->color[3], 0.3f);
    expectDome(*models.getModel(0), Matrix4::translation(Vector3(0, 0, -1.5f)) * Matrix4::rotationZ(0.2f));

    // The sun: an empty flare (no file) at its place, and the scene's camera active.
    LensFlare* sun = engine->getLensFlareManager().getFlare(scene->sky.sunFlare);
    // An assertion rather than an expectation, since the lines below dereference the pointer.
    ASSERT_NE(sun, nullptr);
    EXPECT_FALSE(sun->free);
    EXPECT_EQ(sun->elementCount, 0);
    EXPECT_FLOAT_EQ(sun->position.y, 83.0f);
    EXPECT_EQ(engine->getCameraManager().getActiveCamera(), scene->camera.index());
    Camera* camera = scene->camera.get();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->position.z, 35.87f);
    EXPECT_FLOAT_EQ(camera->pitch, 1.26f);

    // Release gives every slot back.
    scene->release();
    for (int32_t slot = 0; slot < 28; ++slot)
        EXPECT_EQ(models.getModel(slot), nullptr) << slot;
    EXPECT_EQ(engine->getLensFlareManager().getFlare(0), nullptr);
    EXPECT_EQ(engine->getCameraManager().getActiveCamera(), 0);
}

TEST_F(SceneTest, AButterflyIsPlacedWithItsDrawsInOrderAndFacesItsHeading)
{
    start("", false, false);
    // The variant, then (while its model loads) the one draw of the model's shader registration
    // for its starting picture, then z, y, x of the place, the wing-beat rate and the heading.
    seedRandom(2024);
    // The cast drops the fraction, so the variants run from 0 to 10. With even draws, 10 comes up
    // half as often as the others, because only 10.0 to 10.5 leads to it.
    const int32_t variant = int32_t(randomBetween(0.0f, 10.5f));
    // The value is not needed, but the call moves the sequence on. Without it each later draw
    // would be matched with the wrong quantity.
    randomInteger();
    Vector3 p;
    p.z = randomBetween(12.0f, 60.0f);
    p.y = randomBetween(8.0f, 83.0f);
    p.x = randomBetween(-33.0f, 33.0f);
    const float fps = randomBetween(12.0f, 16.0f);
    const float heading = randomSigned() * Butterfly::pi;

    // Seeding again replays the same sequence for init. Both seedings come after start, because
    // building the scene's own swarm draws numbers too.
    seedRandom(2024);
    // The count before init is also the index of the first message that init adds, which is how
    // the file name is found further down.
    const int32_t logged = engine->getMessageManager().historyCount();
    Butterfly butterfly;
    butterfly.init(*engine);
    EXPECT_EQ(butterfly.modelSlot, 28); // after the scene's own 28

    const Model& model = *engine->getModelManager().getModel(butterfly.modelSlot);
    // The quarter turn about X stands the model up, and the heading then turns it about its own
    // vertical axis. Heading 0 makes the front face (0, -1, 0).
    const Matrix4 expected = Matrix4::translation(p) * Matrix4::rotationX(1.5707964f) * Matrix4::rotationY(heading);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(model.transform[i], expected[i], 1e-4f) << "element " << i;
    EXPECT_FLOAT_EQ(model.fps, fps);
    // Local +Z, the front, is horizontal along (sin h, -cos h, 0); local +Y is world up.
    EXPECT_NEAR(model.transform[2], std::sin(heading), 1e-5f);
    // Elements 2, 6 and 10 form the third column of a matrix stored row by row, which is where
    // local +Z ends up in the world. Element 9 is the world z of local +Y.
    EXPECT_NEAR(model.transform[6], -std::cos(heading), 1e-5f);
    EXPECT_NEAR(model.transform[10], 0.0f, 1e-5f);
    EXPECT_NEAR(model.transform[9], 1.0f, 1e-5f);
    // The flight box and the start of flight.
    EXPECT_FLOAT_EQ(butterfly.boxMin.y, 18.0f);
    // The flight box is not the range of starting places: z is drawn from 12 to 60 and y from 8 to
    // 83, so a butterfly can start above z 30 or below y 18.
    EXPECT_FLOAT_EQ(butterfly.boxMax.z, 30.0f);
    EXPECT_FLOAT_EQ(butterfly.velocity.y, 1.5f);
    EXPECT_EQ(butterfly.lastDecisionTime, Butterfly::neverTime);

    // The variant it asked for: no data here, so the load reports the file by name.
    const MessageManager& log = engine->getMessageManager();
    ASSERT_GT(log.historyCount(), logged);
    EXPECT_NE(std::string(log.historyText(logged)).find("butterfly" + std::to_string(variant) + ".mlf"),
              std::string::npos)
        << log.historyText(logged);
    // This butterfly is not part of the scene, so TearDown would not release it.
    butterfly.release();
    EXPECT_EQ(engine->getModelManager().getModel(28), nullptr);
}

TEST_F(SceneTest, SettingsComeFromTheConfigurationFileAndAreSaved)
{
    // The original-soundtrack setting is left out on purpose of the text, so that its default is
    // tested beside the three given values.
    start("g_mute 1\r\ng_screensaver_exist_on 2\r\ng_user_soundtrack_path /music/a.mp3\r\n", false, false);
    EXPECT_EQ(scene->g_mute, 1);
    EXPECT_EQ(scene->g_play_original_soundtrack, 1); // the default
    EXPECT_EQ(scene->g_screensaver_exist_on, 2);
    EXPECT_STREQ(scene->g_user_soundtrack_path, "/music/a.mp3");
    EXPECT_FALSE(engine->getMusicPlayer().isLooping()) << "muted: the music is left alone";

    scene->release();
    engine->release();
    const std::string saved = readWhole(dir / "Palomire.ini");
    // The search is for one unbroken text, so the four settings must be saved next to each other
    // and in this order, which differs from the order they were read in. The default is written
    // out as well.
    EXPECT_NE(saved.find("g_mute 1\r\ng_play_original_soundtrack 1\r\ng_user_soundtrack_path /music/a.mp3\r\n"
                         "g_screensaver_exist_on 2\r\n"),
              std::string::npos)
        << saved;
    scene.reset();
    engine.reset();
}

TEST_F(SceneTest, MusicStartsUnlessMutedOrQuiet)
{
    struct Case {
        const char* ini;
        bool quiet;
        bool started;
    } cases[] = {
        {"g_mute 0\r\n", false, true},
        {"g_mute 1\r\n", false, false},
        {"g_mute 0\r\n", true, false},
        // The user's file, but no path: open fails quietly and the run goes on.
        {"g_play_original_soundtrack 0\r\n", false, true},
    };
    // Looping stands for the decision to start the music, not for a file being open: the last case
    // has no path and still expects it. The frame afterwards shows that the failed open does not
    // end the run.
    for (const Case& c : cases) {
        start(c.ini, false, c.quiet);
        EXPECT_EQ(engine->getMusicPlayer().isLooping(), c.started) << c.ini << (c.quiet ? " quiet" : "");
        EXPECT_FALSE(exitAfterFrame());
        scene->release();
        engine->release();
    }
    scene.reset();
    engine.reset();
}

TEST_F(SceneTest, ExitRules)
{
    using platform::fake::addMouseMotion;
    using platform::fake::setKey;
    using platform::fake::setMouseButton;
    // Motion is scaled by the sensitivity and must exceed 0.01 on one axis. One count on both axes
    // gives 0.01 each and does not exit, so the axes are not added together; one count at 0.0101
    // does, in either direction. Inputs are functions so that they run after start, whose reset
    // would wipe them.
    struct Case {
        const char* ini;
        bool exitRules, quiet;
        void (*input)();
        bool exits;
        const char* what;
    } cases[] = {
        {"g_screensaver_exist_on 0\r\n", true, false, [] { addMouseMotion(1, 1, 0); }, false, "0.01 of motion"},
        {"g_screensaver_exist_on 0\r\nc_mouse_sensitivity 0.0101\r\n", true, false,
         [] { addMouseMotion(1, 0, 0); }, true, "0.0101 across"},
        {"g_screensaver_exist_on 0\r\nc_mouse_sensitivity 0.0101\r\n", true, false,
         [] { addMouseMotion(0, -1, 0); }, true, "0.0101 up"},
        {"g_screensaver_exist_on 0\r\n", true, false, [] { setKey(1, true); }, false, "a key under rule 0"},
        {"g_screensaver_exist_on 1\r\n", true, false, [] { setMouseButton(3, true); }, false, "MOUSE4, rule 1"},
        {"g_screensaver_exist_on 1\r\n", true, false, [] { setMouseButton(2, true); }, true, "MOUSE3, rule 1"},
        {"g_screensaver_exist_on 2\r\n", true, false, [] { setKey(57, true); }, false, "SPACE, rule 2"},
        {"g_screensaver_exist_on 2\r\n", true, false, [] { setKey(1, true); }, true, "ESCAPE, rule 2"},
        {"g_screensaver_exist_on 3\r\n", true, false, [] { setMouseButton(3, true); }, true, "MOUSE4, rule 3"},
        {"g_screensaver_exist_on 3\r\n", true, false, [] { setKey(57, true); }, true, "SPACE, rule 3"},
        {"g_screensaver_exist_on 3\r\n", true, false, [] {}, false, "nothing, rule 3"},
        {"g_screensaver_exist_on 7\r\n", true, false,
         [] { setKey(1, true); setMouseButton(0, true); addMouseMotion(40, 40, 0); }, false, "rule 7"},
        {"g_screensaver_exist_on 3\r\n", false, false, [] { setKey(1, true); }, false, "no exit rules"},
        {"g_screensaver_exist_on 3\r\n", true, true, [] { setKey(1, true); }, false, "quiet"},
    };
    for (const Case& c : cases) {
        start(c.ini, c.exitRules, c.quiet);
        // A quiet first frame proves that the exit seen next comes from the input and not from
        // starting up.
        EXPECT_FALSE(exitAfterFrame()) << c.what << ": no input yet";
        c.input();
        EXPECT_EQ(exitAfterFrame(), c.exits) << c.what;
        scene->release();
        engine->release();
    }
    scene.reset();
    engine.reset();
}

TEST_F(SceneTest, AStoppedEngineFreezesTheSceneAndItsExitRule)
{
    start("g_screensaver_exist_on 3\r\n", true, false);
    Model& dome = *engine->getModelManager().getModel(scene->sky.innerDomeSlot);
    Model& butterfly = *engine->getModelManager().getModel(scene->swarm[0].modelSlot);
    exitAfterFrame();
    engine->getConfig().values().s_stop_engine = 1;
    // These are copies, while dome and butterfly are references to the live models. Exact equality
    // is right below, since a frozen model is not recomputed at all.
    const Matrix4 domeBefore = dome.transform, butterflyBefore = butterfly.transform;
    // The key stays down through the three stopped frames, so the first frame after the engine
    // resumes still sees it and exits.
    platform::fake::setKey(1, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(exitAfterFrame());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dome.transform[i], domeBefore[i]);
        EXPECT_EQ(butterfly.transform[i], butterflyBefore[i]);
    }
    engine->getConfig().values().s_stop_engine = 0;
    EXPECT_TRUE(exitAfterFrame());
}

TEST_F(SceneTest, TheInnerDomeTurnsHalfARadianInAHundredSecondsInWholeSteps)
{
    start("", false, false);
    const Matrix4 placed = Matrix4::translation(Vector3(0, 0, -1.5f)) * Matrix4::scaling(Vector3(0.98f, 0.98f, 0.98f));
    struct Rate {
        int frames;
        float dt;
    } rates[] = {{1000, 0.1f}, {6000, 1.0f / 60.0f}, {4, 25.0f}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.frames);
        Model& dome = *engine->getModelManager().getModel(scene->sky.innerDomeSlot);
        dome.transform = placed;
        float pending = 0.0f;
        for (int i = 0; i < r.frames; ++i)
            Sky::turnInnerDome(dome, r.dt, pending);
        // What has turned is whole steps, and with what is pending it makes the half radian.
        const float steps = std::round((0.5f - pending) / Sky::domeTurnStep);
        EXPECT_GE(pending, 0.0f);
        EXPECT_LT(pending, Sky::domeTurnStep);
        EXPECT_NEAR(steps * Sky::domeTurnStep + pending, 0.5f, 1e-4f);
        expectDome(dome, placed * Matrix4::rotationZ(steps * Sky::domeTurnStep));
    }
}

TEST_F(SceneTest, TheInnerDomeStandsStillBetweenItsSteps)
{
    start("", false, false);
    Model& dome = *engine->getModelManager().getModel(scene->sky.innerDomeSlot);
    const Matrix4 before = dome.transform;
    // At 60 frames a second a step takes 24 frames: the 23 before it leave the transform as it
    // was, so the model is not even marked as moved.
    const float dt = 1.0f / 60.0f;
    float pending = 0.0f;
    int frame = 0;
    dome.dirty = false;
    while (frame < 100 && std::memcmp(dome.transform.m, before.m, sizeof before.m) == 0) {
        EXPECT_FALSE(dome.dirty) << "frame " << frame;
        Sky::turnInnerDome(dome, dt, pending);
        ++frame;
    }
    EXPECT_NEAR(frame, 24, 1); // the sum of frame times rounds either way of the 24th
    expectDome(dome, before * Matrix4::rotationZ(Sky::domeTurnStep));
    // A frame time that is no number turns nothing and forgets what was pending.
    const Matrix4 stepped = dome.transform;
    pending = Sky::domeTurnStep * 0.9f;
    Sky::turnInnerDome(dome, std::nanf(""), pending);
    EXPECT_EQ(pending, 0.0f);
    EXPECT_EQ(std::memcmp(dome.transform.m, stepped.m, sizeof stepped.m), 0);
}

} // namespace
