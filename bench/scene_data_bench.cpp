// The scene's own models out of the build's pack0.pak: loading them (file, pictures, octree;
// OpenGL calls do nothing without a context, texture upload is texture_bench's), the model
// manager's per-frame update of the animated grass and of the whole scene as start-up places
// it, the grass's face sort, octree build and visible-leaf query over the grass and the floor,
// and frustum culling. The synthetic 24-butterfly update and face sort are render_bench's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HeadlessServices.h"
#include "models/Model.h"
#include "models/VertexKernels.h"
#include "render/Renderer.h"
#include "camera/Frustum.h"
#include "shaders/ShaderManager.h"

namespace {

std::filesystem::path buildBin()
{
    std::error_code failed;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path() : self.parent_path().parent_path() / "bin";
}

// The engine's model services over pack0.pak, without a window: the camera is the scene's,
// its projection made here as OpenGL would make it for 800 x 600.
struct Services : HeadlessServices {
    Services() : HeadlessServices("SceneDataBench", buildBin().c_str())
    {
        Camera& camera = *cameras.getCamera(0);
        camera.setSize(800, 600);
        camera.setPosition(Vector3(-1.84f, 12.3f, 35.87f));
        camera.setPitch(1.26f);
        camera.setHeading(0.04f);
        camera.setFieldOfView(90.0f);
        setProjectionAsOpenGLWould(camera);
    }

    Model& load(const char* name, bool singleLeaf)
    {
        const int32_t slot = models.allocateSlot();
        Model& model = *models.getModel(slot);
        models.loadModel(model, name, singleLeaf);
        return model;
    }
    // What start-up's scene creates, in its order: two sky domes, 24 butterflies, floor, grass.
    void loadScene()
    {
        load("sky_1.mlf", true);
        load("sky_0.mlf", true);
        for (int32_t i = 0; i < 24; ++i)
            load(("butterfly" + std::to_string(i % 11) + ".mlf").c_str(), false);
        load("floor.mlf", true);
        load("grass.mlf", true);
    }
    Frustum frustum()
    {
        const Camera& camera = *cameras.getCamera(0);
        Frustum f;
        f.build(camera.getProjection(), camera.getView(FullView));
        return f;
    }
};

bool havePack(benchmark::State& state)
{
    if (std::filesystem::exists(buildBin() / "pack0.pak"))
        return true;
    state.SkipWithError("no pack0.pak in the build's bin folder (build the pal_data target)");
    return false;
}

// Loading one model as the scene does (the model file, its shader file, its pictures, the octree).
void BM_LoadModel(benchmark::State& state, const char* name, bool singleLeaf)
{
    if (!havePack(state))
        return;
    Services s;
    const int32_t slot = s.models.allocateSlot();
    for (auto _ : state) {
        Model& model = *s.models.getModel(slot);
        s.models.loadModel(model, name, singleLeaf);
        benchmark::DoNotOptimize(model.faceCount);
        state.PauseTiming();
        s.models.freeSlot(slot);
        s.models.allocateSlot();
        state.ResumeTiming();
    }
    if (std::string(s.models.getModel(slot) ? s.models.getModel(slot)->getName() : "").empty())
        state.SkipWithError("the model did not load");
}
BENCHMARK_CAPTURE(BM_LoadModel, grass, "grass.mlf", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadModel, floor, "floor.mlf", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadModel, butterfly, "butterfly0.mlf", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadModel, sky, "sky_0.mlf", true)->Unit(benchmark::kMillisecond);

// The whole scene's models loaded into a fresh set of services.
void BM_LoadScene(benchmark::State& state)
{
    if (!havePack(state))
        return;
    for (auto _ : state) {
        Services s;
        s.loadScene();
        benchmark::DoNotOptimize(s.models.getModel(27));
    }
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond)->Iterations(3);

// Touches 32 MiB, a cache line at a time, outside the timed part of an iteration, so that
// what the iteration reads comes from memory as it does after a frame's drawing.
struct CacheFlush {
    std::vector<uint8_t> bytes;
    uint8_t seed = 0;
    explicit CacheFlush(bool on) : bytes(on ? 32u << 20 : 0) {}
    void operator()(benchmark::State& state)
    {
        if (bytes.empty())
            return;
        state.PauseTiming();
        for (size_t i = 0; i < bytes.size(); i += 64)
            bytes[i] = uint8_t(bytes[i] + ++seed);
        benchmark::ClobberMemory();
        state.ResumeTiming();
    }
};

// The model manager's frame: the animated grass alone, then every model of the scene; the
// butterflies stay where they were loaded (moving them marks them dirty, which changes nothing
// for an animated model). Arguments 0 and 1 leave the render flags clear, so normals are made for
// every model; 2 is the whole scene with the grass face-sorted, as the meadow sets it, and with
// the caches flushed before each frame, as the renderer's drawing leaves them in a running scene.
void BM_ModelsFrame(benchmark::State& state)
{
    if (!havePack(state))
        return;
    Services s;
    if (state.range(0))
        s.loadScene();
    else
        s.load("grass.mlf", true);
    const bool cold = state.range(0) == 2;
    if (cold)
        for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot)
            if (const Model* m = s.models.getModel(slot); m && std::strcmp(m->name, "grass.mlf") == 0)
                s.models.getRenderFlags(slot)->sortFaces = true;
    CacheFlush flush(cold);
    for (auto _ : state) {
        flush(state);
        s.timer.frame(1.0f);
        s.models.frame();
        benchmark::ClobberMemory();
    }
    uint32_t vertices = 0, faces = 0;
    for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot)
        if (const Model* m = s.models.getModel(slot); m && !m->isFree() && m->isAnimated()) {
            vertices += m->vertexCount;
            faces += m->faceCount;
        }
    state.counters["animated_vertices"] = vertices;
    state.counters["animated_faces"] = faces;
    const char* labels[] = {"grass", "whole scene", "whole scene as drawn, cold caches"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_ModelsFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The grass's blend alone (its identity matrix, its first two key frames) with the caches warm
// and flushed, beside a copy of as many bytes as the blend reads: with cold caches the blend
// costs what moving its arrays through memory costs.
void BM_GrassBlend(benchmark::State& state)
{
    if (!havePack(state))
        return;
    Services s;
    Model& grass = s.load("grass.mlf", true);
    const uint32_t n = grass.vertexCount;
    const bool cold = state.range(0) != 0;
    const bool copyOnly = state.range(1) != 0;
    std::vector<Vector3> copy(size_t(n) * 2);
    CacheFlush flush(cold);
    for (auto _ : state) {
        flush(state);
        if (copyOnly) {
            std::memcpy(copy.data(), grass.keyVertices, copy.size() * sizeof(Vector3));
        } else {
            const Vector3 sum = blendTransformSum(grass.keyVertices, grass.keyVertices + n, 0.37f, grass.transform,
                                                  grass.currentVertices, n);
            benchmark::DoNotOptimize(sum);
        }
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = n;
    state.SetLabel(std::string(copyOnly ? "copy of two key frames" : "blend") + (cold ? ", cold caches" : ", warm"));
}
BENCHMARK(BM_GrassBlend)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The grass's face sort as the renderer does it each frame: the pack's grass, animated and
// updated once, its visible face pairs sorted back to front from the scene's camera, which moves a
// little each time.
void BM_GrassFaceSort(benchmark::State& state)
{
    if (!havePack(state))
        return;
    Services s;
    Model& grass = s.load("grass.mlf", true);
    Renderer renderer;
    renderer.init(s.messages, s.memory, s.config, s.gl, s.cameras, s.shaders, s.models, nullptr, nullptr);
    for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot)
        if (s.models.getModel(slot) == &grass)
            s.models.getRenderFlags(slot)->sortFaces = true;
    s.timer.frame(1.0f);
    s.models.frame();
    const Vector3 eye = s.cameras.getCamera(0)->getPosition();
    float step = 0;
    uint32_t pairs = 0;
    for (auto _ : state) {
        step += 0.01f;
        pairs = renderer.sortFacePairs(grass, eye + Vector3(std::sin(step), 0, std::cos(step)));
        benchmark::DoNotOptimize(grass.sortIndices);
    }
    state.counters["faces"] = grass.faceCount;
    state.counters["sorted_pairs"] = pairs;
    renderer.release();
}
BENCHMARK(BM_GrassFaceSort)->Unit(benchmark::kMicrosecond);

// A full octree (not the single leaf the scene asks for) over the grass and the floor.
void BM_OctreeBuild(benchmark::State& state, const char* name)
{
    if (!havePack(state))
        return;
    Services s;
    Model& model = s.load(name, true);
    Octree octree;
    for (auto _ : state) {
        s.octrees.build(octree, false, model.faceCount, model.vertexCount, model.faces, model.keyVertices,
                        model.texCoords);
        benchmark::DoNotOptimize(octree.nodes);
    }
    state.counters["nodes"] = octree.nodeCount;
    state.counters["faces"] = model.faceCount;
    octree.release();
}
BENCHMARK_CAPTURE(BM_OctreeBuild, grass, "grass.mlf")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OctreeBuild, floor, "floor.mlf")->Unit(benchmark::kMillisecond);

// The visible leaves of those octrees from the scene's camera.
void BM_OctreeQuery(benchmark::State& state, const char* name)
{
    if (!havePack(state))
        return;
    Services s;
    Model& model = s.load(name, false);
    model.octree.applyTransform(Matrix4::identity());
    const Frustum frustum = s.frustum();
    std::vector<int32_t> leaves(size_t(model.octree.nodeCount) + 1);
    int32_t found = 0;
    for (auto _ : state) {
        found = model.octree.findVisibleLeaves(frustum, leaves.data(), int32_t(leaves.size()));
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = model.octree.nodeCount;
    state.counters["visible_leaves"] = found;
}
BENCHMARK_CAPTURE(BM_OctreeQuery, grass, "grass.mlf")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OctreeQuery, floor, "floor.mlf")->Unit(benchmark::kMicrosecond);

// Frustum culling: the six planes from the camera, then 2048 spheres (one per model slot)
// scattered over the meadow tested against them.
void BM_FrustumCulling(benchmark::State& state)
{
    Services s;
    const Camera& camera = *s.cameras.getCamera(0);
    std::vector<Vector3> centres;
    for (int32_t i = 0; i < ModelManager::maxModels; ++i)
        centres.push_back(Vector3(std::fmod(i * 37.3f, 400.0f) - 200.0f, std::fmod(i * 91.7f, 400.0f) - 100.0f,
                                  std::fmod(i * 13.1f, 30.0f)));
    int32_t inside = 0;
    for (auto _ : state) {
        Frustum frustum;
        frustum.build(camera.getProjection(), camera.getView(FullView));
        inside = 0;
        for (const Vector3& c : centres)
            inside += frustum.containsSphere(c, 2.5f) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = inside;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(centres.size()));
}
BENCHMARK(BM_FrustumCulling)->Unit(benchmark::kMicrosecond);

} // namespace
