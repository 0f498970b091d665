#pragma once
// A breeze over one model's vertices, run by the model manager after the model's key-frame
// update each frame it is in view: every vertex leans along the wind by its height above the
// lowest corner of its faces (the roots of a grass card stay where they are, its tips move most)
// times the wind's strength at its place. The strength is a steady lean, gusts that travel
// across the field along the wind and swell and fade across it, and a quicker flutter; each is
// a sine wave whose phase at the vertex is worked out once, so a frame costs a few products a
// vertex and no sine. The key frames play on underneath at their own rate.

#include <cstdint>

#include "math/Vector.h"

class MemoryManager;
class Model;

// Lengths in world units, times in seconds; leans as a fraction of the vertex's height.
struct WindSettings {
    Vector2 direction = Vector2(1.0f, 0.0f); // where the wind blows to, seen from above
    float steadyLean = 0.0f;
    float gustLean = 0.0f;     // added at a gust's peak
    float gustLength = 40.0f;  // from one gust front to the next
    float gustPeriod = 5.0f;   // between two gusts at one place
    float swellLength = 90.0f; // across the wind, from a strong stretch of gust front to the next
    float swellPeriod = 30.0f;
    float flutterLean = 0.0f;  // either way
    float flutterLength = 12.0f;
    float flutterPeriod = 1.3f;
};

class Wind {
public:
    Wind();
    ~Wind();
    Wind(const Wind&) = delete;
    Wind& operator=(const Wind&) = delete;

    // Model manager: the heights and wave phases of model's vertices as key frame 0 places them
    // in the world now. False, holding nothing, for a model without vertices or faces.
    bool prepare(const Model& model, const WindSettings& settings, MemoryManager& memory);
    // Model manager, each frame: moves the wind's time on by dt.
    void advance(float dt) { time += double(dt); }
    // Model manager, after the key-frame update of a model in view: leans model.currentVertices.
    // Nothing for a model whose vertex count is not the one prepared.
    void apply(Model& model) const;
    // Gives the arrays back; safe twice and before prepare.
    void release();

    bool isPrepared() const { return vertexCount > 0; }
    // The wind's strength (lean per unit of height) at world place (x, y) at the current time;
    // what apply gives a vertex there, for tests.
    float leanAt(float x, float y) const;

private:
    struct Wave {
        float cosine, sine; // of the wave's phase at the vertex
    };
    WindSettings settings;
    MemoryManager* memory;
    uint32_t vertexCount;
    float* height;        // per vertex, above the lowest corner of its faces
    Wave* gust;           // per vertex: along the wind
    Wave* swell;          // across it
    Wave* flutter;        // obliquely
    double time;          // seconds since prepare
};
