#pragma once
// One member of the swarm. It owns one model slot and steers it by appending small transforms to
// the model's own matrix, which is its only record of where it is and where it faces: forward at
// a constant speed, a new vertical speed once a second, now and then a steady glide, a random
// left turn every two seconds, and a turn-about when it leaves its flight box that brings it back
// in. The wing beats are the model's own key-frame animation. No butterfly knows about another.

#include <cstdint>

#include "math/Vector.h"

class Engine;
class Model;

class Butterfly {
public:
    static constexpr int32_t swarmSize = 24;
    static constexpr const char* modelFileFormat = "butterfly%d.mlf";
    static constexpr float pi = 3.1415927f;
    static constexpr float forwardSpeed = 4.0f;
    static constexpr float neverTime = -100000.0f; // both timers fire in the first frame
    // A butterfly outside its box whose heading points within this angle (radians) to the right
    // of the box's middle already flies back; turning left to it would take a whole circle.
    static constexpr float headingBackSlack = 0.3f;
    // The way back aims at the middle of the box across and this far (units) in from its near
    // wall, the one towards the camera, where the swarm shows large; evenly spread over the
    // box, most of the near part lies off the sides of the picture or below it.
    static constexpr float returnAimDepth = 9.0f;
    // A returning butterfly is back in once it is this far (units) inside the walls.
    static constexpr float returnDepth = 8.0f;

    Butterfly();

    // Scene init, for members 0 to 23 in order: picks a model variant, loads it into a new slot,
    // places it at random in the start box, sets its wing-beat rate and render flags, gives it a
    // random heading. A missing model file flies as the model manager's cube.
    void init(Engine& engine);
    // Scene frame: one flight step with the timer's time and frame time.
    void frame();
    // Scene release: frees the model slot. Safe before init and twice.
    void release();

    // The flight step on model at time now (seconds since start) after a frame of dt seconds:
    // the once-a-second decision, the random turn, the move and the turn. frame() runs it on
    // the butterfly's own model.
    void fly(Model& model, float now, float dt);
    // The flight box, the initial velocity and the timers, as a newly placed butterfly has them.
    void beginFlight();
    // Draws the model variant: randomBetween(0, 10.5) truncated, so 0 to 10 with 10 drawn about
    // half as often as each of the others.
    static int32_t drawModelNumber();
    // Where the butterfly is for its decision: the model's centre while the model manager keeps
    // it current (the model in view), else the resting centre carried by the model's transform.
    Vector3 position(const Model& model) const;
    // The left turn (0 to 2 pi radians) that points the model's front, as seen from above, at the
    // aim of the way back (the box's middle across, returnAimDepth in from its near wall), from
    // where the butterfly is; 0 when it heads within headingBackSlack to the right of it.
    float turnTowardsBox(const Model& model, const Vector3& where) const;

    // ---- State, in the model's own axes (local +Y up, local +Z front) ----
    int32_t modelSlot;
    Vector3 boxMin, boxMax;
    float lastDecisionTime;
    Vector3 velocity;      // units per second
    bool gliding;
    int32_t glideCount;    // decisions left in the glide
    float lastTurnTime;
    float turnLeft;        // radians still to turn, always to the left
    bool returning;        // on the way back into the box since the last decision: no random turns
    Vector3 restCentre;    // mean of the model's first key frame, in model space

private:
    // The once-a-second decision at the butterfly's position.
    void decide(const Model& model, const Vector3& centre, float now);

    Engine* engine;
};
