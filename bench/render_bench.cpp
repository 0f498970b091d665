// Per-frame model work without a display: the model manager's update of a swarm of 24 animated
// models (culling, key-frame blend, transform, normals), and the face-pair sort of a
// 20,000-face model such as the grass. OpenGL calls of the shader manager do nothing here.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "HeadlessServices.h"
#include "models/ModelBuilder.h"
#include "render/Renderer.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

namespace {

struct Engine : HeadlessServices {
    Renderer renderer; // only its face sort runs here, which needs no OpenGL

    Engine() : HeadlessServices("RenderBench")
    {
        renderer.init(messages, memory, config, gl, cameras, shaders, models, nullptr, nullptr);
        // The camera looks down on the origin from 10 units; matrices without OpenGL.
        Camera& camera = *cameras.getCamera(0);
        camera.setPosition({0, 0, 10});
        setProjectionAsOpenGLWould(camera);
    }
    ~Engine() { renderer.release(); }

    // A grid of cols x rows quads (two faces each) over frames key frames, waving along z.
    Model& buildGrid(int32_t cols, int32_t rows, uint32_t frames, float fps, float size) {
        const uint32_t vertexCount = uint32_t((cols + 1) * (rows + 1));
        const uint32_t faceCount = uint32_t(cols * rows * 2);
        Model& model = *models.getModel(models.allocateSlot());
        ModelBuilder builder;
        builder.begin(model, models.getServices(), frames > 1 ? 1u : 0u, faceCount, vertexCount, 1, 1, 0, frames);
        builder.setFramesPerSecond(fps);
        for (uint32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y <= rows; ++y)
                for (int32_t x = 0; x <= cols; ++x) {
                    const float u = float(x) / float(cols), v = float(y) / float(rows);
                    builder.keyVertices()[f * vertexCount + uint32_t(y * (cols + 1) + x)] =
                        Vector3((u - 0.5f) * size, (v - 0.5f) * size, 0.2f * std::sin(u * 6.0f + float(f)));
                }
        Face* face = builder.faces();
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < cols; ++x) {
                const int32_t a = y * (cols + 1) + x, b = a + 1, c = a + cols + 2, d = a + cols + 1;
                *face++ = Face{{a, b, c}, {0, 0, 0}};
                *face++ = Face{{a, c, d}, {0, 0, 0}};
            }
        builder.meshes()[0] = Mesh{0, faceCount};
        builder.texCoords()[0] = Vector2(0, 0);
        shaders.makeDefaultDescription("empty", builder.meshShaders()[0]);
        builder.finish(true);
        return model;
    }
};

// 24 butterflies of the generated kind's size (about 180 vertices, 280 faces, 10 frames at 14
// per second), each moved a little every frame as the swarm does.
void BM_ModelUpdate24Animated(benchmark::State& state) {
    Engine engine;
    Model* swarm[24];
    for (Model*& model : swarm) model = &engine.buildGrid(14, 10, 10, 14.0f, 1.0f);
    // A frame time of its own: the timer's real one, capped at 0.1 s.
    for (auto _ : state) {
        for (Model* model : swarm) model->applyTransform(Matrix4::translation({0.001f, 0, 0}));
        engine.timer.frame(1.0f);
        engine.models.frame();
        benchmark::DoNotOptimize(swarm[0]->currentVertices[0]);
    }
    state.counters["faces"] = double(swarm[0]->faceCount) * 24;
}
BENCHMARK(BM_ModelUpdate24Animated)->Unit(benchmark::kMicrosecond);

// The grass: 100 x 100 quads = 20,000 faces, sorted back to front from an eye that moves.
void BM_FaceSort20000(benchmark::State& state) {
    Engine engine;
    Model& grass = engine.buildGrid(100, 100, 1, 0.0f, 40.0f);
    engine.models.frame();
    float step = 0;
    for (auto _ : state) {
        step += 0.01f;
        const uint32_t pairs = engine.renderer.sortFacePairs(grass, Vector3(std::sin(step) * 5, std::cos(step) * 5, 2));
        benchmark::DoNotOptimize(grass.sortIndices[pairs - 1]);
    }
    state.counters["faces"] = double(grass.faceCount);
}
BENCHMARK(BM_FaceSort20000)->Unit(benchmark::kMicrosecond);

} // namespace
