#pragma once
// Two sky domes over the meadow, the inner translucent one turning slowly about its own vertical
// axis, in small steps, and the sun, which shows only as a lens flare. Held by slot index in the
// model and lens flare managers.

#include <cstdint>

#include "math/Vector.h"

class Engine;
class Model;

class Sky {
public:
    static constexpr float domeTurnRate = 0.005f; // radians per second: one turn in about 1257 s
    // The inner dome turns in steps of this many radians, one every 0.4 s: a cloud moves by a
    // pixel or two at a time, and between steps the dome stands still, so the renderer keeps its
    // picture with the background's instead of drawing it every frame.
    static constexpr float domeTurnStep = 0.002f;
    static constexpr float innerDomeScale = 0.98f;
    // Eye-relative: the sun keeps this direction from the camera wherever the camera is.
    static constexpr Vector3 sunPosition{5.0f, 83.0f, -17.0f};

    Sky();

    // Scene init, before the swarm: the outer dome, the inner dome and the sun's flare (an empty
    // flare when its file cannot be loaded).
    void init(Engine& engine);
    // Scene frame, after the swarm: turns the inner dome by the timer's frame time, in whole
    // steps.
    void frame();
    // Scene release: destroys the sun's flare, frees the inner dome, then the outer one. Safe
    // before init and twice.
    void release();

    // The inner dome's turn for a frame of dt seconds, appended after its move and scaling, so
    // it turns about its own axis through (0, 0, -1.5). The turn is added to pending (radians
    // not turned yet); the dome turns by the whole steps pending holds, which leaves it, and is
    // not touched at all in a frame that completes no step.
    static void turnInnerDome(Model& dome, float dt, float& pending);

    int32_t innerDomeSlot;
    int32_t outerDomeSlot;
    int32_t sunFlare;
    float domeTurnPending; // radians the inner dome has still to turn, less than one step

private:
    Engine* engine;
};
