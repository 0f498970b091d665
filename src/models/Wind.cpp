#include "models/Wind.h"

#include <cmath>
#include <initializer_list>

#include "base/memory/MemoryManager.h"
#include "models/Model.h"

namespace {

constexpr double twoPi = 6.283185307179586;

// The part of a wave's phase that the time gives: 2 pi t / period, in double so that a run of
// months keeps its precision.
void timePhase(double time, float period, float& cosine, float& sine) {
    const double turns = time / double(period);
    const double angle = twoPi * (turns - std::floor(turns));
    cosine = float(std::cos(angle));
    sine = float(std::sin(angle));
}

} // namespace

Wind::Wind()
    : memory(nullptr), vertexCount(0), height(nullptr), gust(nullptr), swell(nullptr), flutter(nullptr), time(0.0) {}

Wind::~Wind() { release(); }

void Wind::release() {
    if (memory) {
        for (void* block : {static_cast<void*>(height), static_cast<void*>(gust), static_cast<void*>(swell),
                            static_cast<void*>(flutter)})
            if (block) memory->free(block);
    }
    height = nullptr;
    gust = swell = flutter = nullptr;
    vertexCount = 0;
    memory = nullptr;
    time = 0.0;
}

bool Wind::prepare(const Model& model, const WindSettings& wanted, MemoryManager& memoryManager) {
    release();
    const uint32_t n = model.vertexCount;
    if (n == 0 || model.faceCount == 0 || !model.keyVertices) return false;
    settings = wanted;
    const float length = std::sqrt(settings.direction.x * settings.direction.x +
                                   settings.direction.y * settings.direction.y);
    settings.direction = length > 0.0f ? Vector2(settings.direction.x / length, settings.direction.y / length)
                                      : Vector2(1.0f, 0.0f);
    memory = &memoryManager;
    const int32_t floats = int32_t(n * sizeof(float)), waves = int32_t(n * sizeof(Wave));
    height = static_cast<float*>(memory->allocate(floats, false));
    gust = static_cast<Wave*>(memory->allocate(waves, false));
    swell = static_cast<Wave*>(memory->allocate(waves, false));
    flutter = static_cast<Wave*>(memory->allocate(waves, false));

    // The lowest corner of the faces around each vertex, in the world.
    float* lowest = height;
    for (uint32_t i = 0; i < n; ++i) lowest[i] = 1e30f;
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const Face& face = model.faces[f];
        float low = 1e30f;
        for (int32_t k = 0; k < 3; ++k)
            if (uint32_t(face.vertex[k]) < n) low = std::fmin(low, model.transform.transformPoint(model.keyVertices[face.vertex[k]]).z);
        for (int32_t k = 0; k < 3; ++k)
            if (uint32_t(face.vertex[k]) < n) lowest[face.vertex[k]] = std::fmin(lowest[face.vertex[k]], low);
    }
    const Vector2 along = settings.direction, across(-along.y, along.x);
    const auto place = [](Wave& w, double distance, float waveLength) {
        const double angle = twoPi * distance / double(waveLength);
        w.cosine = float(std::cos(angle));
        w.sine = float(std::sin(angle));
    };
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3 p = model.transform.transformPoint(model.keyVertices[i]);
        // A vertex of no face has nothing to lean from.
        height[i] = lowest[i] < 1e29f ? std::fmax(p.z - lowest[i], 0.0f) : 0.0f;
        const double u = double(p.x) * along.x + double(p.y) * along.y;
        const double v = double(p.x) * across.x + double(p.y) * across.y;
        place(gust[i], u, settings.gustLength);
        place(swell[i], v, settings.swellLength);
        place(flutter[i], 0.6 * u + 0.8 * v, settings.flutterLength);
    }
    vertexCount = n;
    return true;
}

float Wind::leanAt(float x, float y) const {
    const Vector2 along = settings.direction, across(-along.y, along.x);
    const double u = double(x) * along.x + double(y) * along.y, v = double(x) * across.x + double(y) * across.y;
    const auto wave = [this](double distance, float waveLength, float period) {
        return float(std::sin(twoPi * (time / double(period) - distance / double(waveLength))));
    };
    const float g = 0.5f + 0.5f * wave(u, settings.gustLength, settings.gustPeriod);
    const float m = 0.6f + 0.4f * wave(v, settings.swellLength, settings.swellPeriod);
    const float f = wave(0.6 * u + 0.8 * v, settings.flutterLength, settings.flutterPeriod);
    return settings.steadyLean + settings.gustLean * g * g * m + settings.flutterLean * f;
}

void Wind::apply(Model& model) const {
    if (vertexCount == 0 || model.vertexCount != vertexCount || !model.currentVertices) return;
    // sin(a - b) = sin a cos b - cos a sin b: a from the time, once a frame; b from the place.
    float gc, gs, sc, ss, fc, fs;
    timePhase(time, settings.gustPeriod, gc, gs);
    timePhase(time, settings.swellPeriod, sc, ss);
    timePhase(time, settings.flutterPeriod, fc, fs);
    const float dx = settings.direction.x, dy = settings.direction.y;
    const float steady = settings.steadyLean, gustLean = settings.gustLean, flutterLean = settings.flutterLean;
    Vector3* out = model.currentVertices;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const float g = 0.5f + 0.5f * (gs * gust[i].cosine - gc * gust[i].sine);
        const float m = 0.6f + 0.4f * (ss * swell[i].cosine - sc * swell[i].sine);
        const float f = fs * flutter[i].cosine - fc * flutter[i].sine;
        const float strength = steady + gustLean * g * g * m + flutterLean * f;
        const float h = height[i], lean = h * strength;
        out[i].x += lean * dx;
        out[i].y += lean * dy;
        // Leaning, the tip comes down a little, as a blade of that height would.
        out[i].z -= 0.5f * lean * strength;
    }
}
