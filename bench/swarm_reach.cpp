// How the swarm spreads over a long run: the scene in an engine on the fake window system, over
// the build's pack0.pak, stepped at 30 frames a second of scene time for as long as asked, faster
// than real time. Each step is the engine's camera and model update followed by the swarm's
// flight, as in a real frame; nothing is drawn. The camera sees as a window of the given size
// would (1920 x 1080 unless told). At each checkpoint it prints, as a row of a Markdown table,
// how many of the 24 butterflies are inside their flight box, how many are within 10 units of
// it, how many have a leaf in the camera's view (on screen), how many of those are in the near
// half of the box (the half towards the camera, y below the box's middle), how far the farthest
// is from the box, and the lowest and highest height; then the mean number on screen and in the
// near half over the minute before the checkpoint, counted once a second, which a single moment
// of 24 butterflies says only roughly.
//
//   swarm_reach [--last-seen-centre] [--size WxH] SEEDS MINUTES...
//
// SEEDS is one seed or a range such as 1-12, as --seed gives them (the generator seeded after
// the engine's own seeding, before the scene). --last-seen-centre makes each butterfly decide on
// the centre the model manager last computed while its model was in view, the way the swarm
// used to, for comparison.
//
// Scene time is the time handed to each butterfly's flight step, advanced by a 30th of a second
// a step. The wing beats stand still (the engine's timer is not advanced): the wings move the
// centre by a fraction of a unit, and nothing of the flight depends on them.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessServices.h"
#include "engine/Engine.h"
#include "math/Math.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "platform/fake/Fake.h"
#include "scene/Scene.h"

namespace {

constexpr float frameSeconds = 1.0f / 30.0f;
constexpr float reach = 10.0f;

std::filesystem::path buildBin()
{
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path() : self.parent_path().parent_path() / "bin";
}

float outside(float v, float low, float high)
{
    return v < low ? low - v : v > high ? v - high : 0.0f;
}

struct Census {
    int32_t inside = 0, withinReach = 0, inView = 0, nearInView = 0;
    float farthest = 0.0f, lowest = 1e9f, highest = -1e9f;
};

Census census(Scene& scene, ModelManager& models)
{
    Census c;
    for (const Butterfly& b : scene.swarm) {
        const Model& model = *models.getModel(b.modelSlot);
        const Vector3 p = b.position(model);
        const float dx = outside(p.x, b.boxMin.x, b.boxMax.x);
        const float dy = outside(p.y, b.boxMin.y, b.boxMax.y);
        const float dz = outside(p.z, b.boxMin.z, b.boxMax.z);
        c.inside += dx == 0.0f && dy == 0.0f && dz == 0.0f;
        c.withinReach += dx <= reach && dy <= reach && dz <= reach;
        const bool inView = model.visibleLeafCount > 0;
        const bool nearHalf = dx == 0.0f && dz == 0.0f && p.y >= b.boxMin.y && p.y <= 0.5f * (b.boxMin.y + b.boxMax.y);
        c.inView += inView;
        c.nearInView += inView && nearHalf;
        c.farthest = std::max(c.farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
        c.lowest = std::min(c.lowest, p.z);
        c.highest = std::max(c.highest, p.z);
    }
    return c;
}

struct Run {
    bool lastSeenCentre = false;
    int32_t width = 1920, height = 1080;
    std::vector<float> checkpoints; // seconds of scene time, ascending
};

void runSeed(const Run& run, uint32_t seed)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("swarm_reach-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string bin = buildBin().string();

    platform::fake::reset();
    EngineParams params{};
    params.applicationName = "Palomire";
    params.version = 100;
    params.logFolder = folder.c_str();
    params.configFolder = folder.c_str();
    params.packFolder = bin.c_str();
    params.showCursor = 1;
    std::unique_ptr<Engine> engine(new Engine());
    std::unique_ptr<Scene> scene(new Scene());
    engine->init(params);
    seedRandom(seed); // as --seed does: after the engine's own seeding
    scene->init(*engine, false, true);

    CameraManager& cameras = engine->getCameraManager();
    ModelManager& models = engine->getModelManager();
    size_t next = 0;
    int64_t frame = 0;
    int32_t samples = 0, inViewSum = 0, nearSum = 0; // once a second over the last minute
    while (next < run.checkpoints.size()) {
        const float now = float(double(frame) * frameSeconds);
        cameras.frame();
        Camera& camera = *cameras.getCamera(cameras.getActiveCamera());
        camera.setSize(run.width, run.height);
        // Without a context the camera cannot read its projection back from OpenGL.
        setProjectionAsOpenGLWould(camera);
        models.frame();
        if (frame % 30 == 0 && now + 60.0f > run.checkpoints[next]) {
            const Census c = census(*scene, models);
            ++samples;
            inViewSum += c.inView;
            nearSum += c.nearInView;
        }
        if (now >= run.checkpoints[next]) {
            const Census c = census(*scene, models);
            std::printf("| %u | %g | %d | %d | %d | %d | %.1f | %.1f | %.1f | %.1f | %.1f |\n", seed,
                        run.checkpoints[next] / 60.0f, c.inside, c.withinReach, c.inView, c.nearInView, c.farthest,
                        c.lowest, c.highest, float(inViewSum) / float(samples), float(nearSum) / float(samples));
            samples = inViewSum = nearSum = 0;
            ++next;
        }
        for (Butterfly& b : scene->swarm) {
            Model& model = *models.getModel(b.modelSlot);
            const int32_t leaves = model.visibleLeafCount;
            if (run.lastSeenCentre)
                model.visibleLeafCount = 1; // the centre decides, current or not
            b.fly(model, now, frameSeconds);
            model.visibleLeafCount = leaves;
        }
        ++frame;
    }

    scene->release();
    engine->release();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

int usage()
{
    std::fprintf(stderr, "usage: swarm_reach [--last-seen-centre] [--size WxH] SEEDS MINUTES...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Run run;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--last-seen-centre") == 0)
            run.lastSeenCentre = true;
        else if (std::strcmp(argv[first], "--size") == 0 && first + 1 < argc &&
                 std::sscanf(argv[first + 1], "%dx%d", &run.width, &run.height) == 2 && run.width > 0 &&
                 run.height > 0)
            ++first;
        else
            return usage();
    }
    if (argc < first + 2)
        return usage();
    unsigned long lowSeed = 0, highSeed = 0;
    const int parts = std::sscanf(argv[first], "%lu-%lu", &lowSeed, &highSeed);
    if (parts < 1)
        return usage();
    if (parts == 1)
        highSeed = lowSeed;
    for (int i = first + 1; i < argc; ++i)
        run.checkpoints.push_back(std::strtof(argv[i], nullptr) * 60.0f);
    std::sort(run.checkpoints.begin(), run.checkpoints.end());

    std::printf("%s, as a %d x %d window sees it\n\n",
                run.lastSeenCentre ? "Deciding on the last centre seen" : "The swarm", run.width, run.height);
    std::printf("| seed | minutes | inside | within 10 | on screen | near half | farthest | lowest | highest | "
                "on screen, minute | near half, minute |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (unsigned long seed = lowSeed; seed <= highSeed; ++seed)
        runSeed(run, uint32_t(seed));
    return 0;
}
