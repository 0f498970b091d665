#include "scene/Butterfly.h"

#include <cmath>
#include <cstdio>

#include "engine/Engine.h"
#include "math/Math.h"
#include "models/Model.h"
#include "models/ModelManager.h"

namespace {

const Vector3 startBoxMin(-33.0f, 8.0f, 12.0f);
const Vector3 startBoxMax(33.0f, 83.0f, 60.0f);
const Vector3 flightBoxMin(-43.0f, 18.0f, 12.0f);
const Vector3 flightBoxMax(43.0f, 93.0f, 30.0f);

constexpr float standUp = 1.5707964f; // local +Y, the model's up, becomes world +Z
constexpr float heightCorrection = 3.0f;
constexpr float glideChance = 0.75f; // a unit draw above it starts a glide
constexpr int32_t glideLength = 5;   // glideCount 5 down to -1: six decisions

} // namespace

Butterfly::Butterfly()
    : modelSlot(-1), lastDecisionTime(neverTime), gliding(false), glideCount(0), lastTurnTime(neverTime),
      turnLeft(0.0f), returning(false), restCentre(), engine(nullptr)
{
}

int32_t Butterfly::drawModelNumber()
{
    return static_cast<int32_t>(randomBetween(0.0f, 10.5f));
}

void Butterfly::init(Engine& engine_)
{
    engine = &engine_;
    ModelManager& models = engine->getModelManager();
    boxMin = startBoxMin;
    boxMax = startBoxMax;

    char fileName[64];
    std::snprintf(fileName, sizeof(fileName), modelFileFormat, drawModelNumber());
    modelSlot = models.allocateSlot();
    Model& model = *models.getModel(modelSlot);
    models.loadModel(model, fileName, true);
    restCentre = Vector3();
    for (uint32_t i = 0; i < model.vertexCount; ++i)
        restCentre = restCentre + model.keyVertices[i];
    if (model.vertexCount)
        restCentre = restCentre / float(model.vertexCount);

    // Drawn in this order: z, y, x.
    Vector3 p;
    p.z = randomBetween(boxMin.z, boxMax.z);
    p.y = randomBetween(boxMin.y, boxMax.y);
    p.x = randomBetween(boxMin.x, boxMax.x);
    model.applyTransform(Matrix4::translation(p));
    model.applyTransform(Matrix4::rotationX(standUp));
    model.setFramesPerSecond(randomBetween(12.0f, 16.0f));

    ModelRenderFlags& flags = *models.getRenderFlags(modelSlot);
    flags = ModelRenderFlags{};
    flags.noDepthWrite = true;
    flags.depthSorted = true;
    flags.twoSided = true;

    // A random heading about the butterfly's own up axis.
    model.applyTransform(Matrix4::rotationY(randomSigned() * pi));
    beginFlight();
}

void Butterfly::beginFlight()
{
    boxMin = flightBoxMin;
    boxMax = flightBoxMax;
    velocity = Vector3(0.0f, 1.5f, forwardSpeed);
    lastDecisionTime = neverTime;
    lastTurnTime = neverTime;
    gliding = false;
    glideCount = 0;
    turnLeft = 0.0f;
    returning = false;
}

void Butterfly::frame()
{
    if (!engine)
        return;
    Model* model = engine->getModelManager().getModel(modelSlot);
    if (!model)
        return;
    const Timer& timer = engine->getTimer();
    fly(*model, timer.time(), timer.frameTime());
}

void Butterfly::release()
{
    if (engine && modelSlot >= 0)
        engine->getModelManager().freeSlot(modelSlot);
    modelSlot = -1;
}

void Butterfly::decide(const Model& model, const Vector3& centre, float now)
{
    // Out of the box sideways: turn about until it faces the way back, and let no random turn
    // cut that short until it is back in. A turn-about of pi set anew every second and replaced
    // by the next random turn made it circle along the outside of the walls, and the swarm
    // drifted away from the box for good.
    // On the way back it counts as back in only once it is returnDepth inside the walls, so
    // that the first random turn does not carry it straight out again.
    const float wall = returning ? returnDepth : 0.0f;
    returning = centre.x < boxMin.x + wall || centre.x > boxMax.x - wall || centre.y < boxMin.y + wall ||
                centre.y > boxMax.y - wall;
    if (returning)
        turnLeft = turnTowardsBox(model, centre);
    if (centre.z < boxMin.z)
        velocity.y = heightCorrection;
    else if (centre.z > boxMax.z)
        velocity.y = -heightCorrection;

    const bool wasGliding = gliding;
    if (gliding) {
        // A glide keeps its vertical speed, corrected above when out of the height range.
        velocity = Vector3(0.0f, velocity.y, forwardSpeed);
        glideCount -= 1;
    } else {
        velocity = Vector3(0.0f, 2.0f * randomSigned(), forwardSpeed);
    }
    if (!wasGliding && randomUnit() > glideChance) {
        gliding = true;
        glideCount = glideLength;
    }
    if (glideCount < 0)
        gliding = false;
    lastDecisionTime = now;
}

Vector3 Butterfly::position(const Model& model) const
{
    // The model manager computes the centre only for a model with a leaf in view; out of view
    // it keeps the last one seen (the origin before the first), and a butterfly that turned on
    // that would never find its way back into the box. The transform is always current.
    if (model.visibleLeafCount > 0)
        return model.getCenter();
    return model.transform.transformPoint(restCentre);
}

float Butterfly::turnTowardsBox(const Model& model, const Vector3& where) const
{
    const Matrix4& m = model.transform;
    const float frontX = m[2], frontY = m[6]; // local +Z in the world; the turns keep it level
    const float toX = 0.5f * (boxMin.x + boxMax.x) - where.x, toY = boxMin.y + returnAimDepth - where.y;
    // Counter-clockwise seen from above, the sense of every turn.
    float angle = std::atan2(frontX * toY - frontY * toX, frontX * toX + frontY * toY);
    if (angle < 0.0f)
        angle += 2.0f * pi;
    return angle > 2.0f * pi - headingBackSlack ? 0.0f : angle;
}

void Butterfly::fly(Model& model, float now, float dt)
{
    if (now - lastDecisionTime > 1.0f)
        decide(model, position(model), now);
    if (now - lastTurnTime > 2.0f) {
        // Replaces any turn still in progress, but not the turn back into the box: on the way
        // back the two seconds pass without a draw.
        if (!returning)
            turnLeft = 2.0f * randomUnit();
        lastTurnTime = now;
    }
    model.applyTransform(Matrix4::translation(velocity * dt));
    if (turnLeft > 0.0f) {
        // The last step may overshoot by up to one frame's dt.
        turnLeft -= dt;
        model.applyTransform(Matrix4::rotationY(dt));
    }
    model.keepRigid(1.0f); // a month of small steps would shear and grow the butterfly
}
