// How the swarm spreads over a long run: the scene in an engine on the fake window system, over
// the build's pack0.pak, stepped at 30 frames a second of scene time for as long as asked, faster
// than real time. Each step is the engine's camera and model update followed by the swarm's
// flight, as in a real frame; nothing is drawn. At each checkpoint it prints how many of the 24
// butterflies are inside their flight box, how many are within 10 units of it, how many have a
// leaf in the camera's view, how far the farthest is from the box, and the lowest and highest
// height.
//
//   swarm_reach [--last-seen-centre] SEED MINUTES...
//
// --last-seen-centre makes each butterfly decide on the centre the model manager last computed
// while its model was in view, the way the swarm used to, for comparison.
//
// The wing beats stand still (the engine's timer is not advanced): the wings move the centre by
// a fraction of a unit, and nothing of the flight depends on them.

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
#include "platform/x11/fake/X11Fake.h"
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
    int32_t inside = 0, withinReach = 0, inView = 0;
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
        c.inView += model.visibleLeafCount > 0;
        c.farthest = std::max(c.farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
        c.lowest = std::min(c.lowest, p.z);
        c.highest = std::max(c.highest, p.z);
    }
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool lastSeenCentre = false;
    if (argc > 1 && std::strcmp(argv[1], "--last-seen-centre") == 0) {
        lastSeenCentre = true;
        first = 2;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: swarm_reach [--last-seen-centre] SEED MINUTES...\n");
        return 2;
    }
    const uint32_t seed = uint32_t(std::strtoul(argv[first], nullptr, 10));
    std::vector<float> checkpoints;
    for (int i = first + 1; i < argc; ++i)
        checkpoints.push_back(std::strtof(argv[i], nullptr) * 60.0f);
    std::sort(checkpoints.begin(), checkpoints.end());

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
    std::printf("seed %u%s\n", seed, lastSeenCentre ? " (deciding on the last seen centre)" : "");
    std::printf("%8s %7s %8s %8s %9s %8s %8s\n", "minutes", "inside", "within10", "in view", "farthest", "lowest",
                "highest");

    size_t next = 0;
    int64_t frame = 0;
    while (next < checkpoints.size()) {
        const float now = float(double(frame) * frameSeconds);
        cameras.frame();
        // Without a context the camera cannot read its projection back from OpenGL.
        setProjectionAsOpenGLWould(*cameras.getCamera(cameras.getActiveCamera()));
        models.frame();
        if (now >= checkpoints[next]) {
            const Census c = census(*scene, models);
            std::printf("%8.1f %7d %8d %8d %9.1f %8.1f %8.1f\n", checkpoints[next] / 60.0f, c.inside,
                        c.withinReach, c.inView, c.farthest, c.lowest, c.highest);
            ++next;
        }
        for (Butterfly& b : scene->swarm) {
            Model& model = *models.getModel(b.modelSlot);
            const int32_t leaves = model.visibleLeafCount;
            if (lastSeenCentre)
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
    return 0;
}
