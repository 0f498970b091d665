#include "scene/Sky.h"

#include <cmath>

#include "engine/Engine.h"
#include "math/Math.h"
#include "models/ModelManager.h"
#include "flares/LensFlareManager.h"

Sky::Sky() : innerDomeSlot(-1), outerDomeSlot(-1), sunFlare(-1), domeTurnPending(0.0f), engine(nullptr) {}

void Sky::init(Engine& engine_)
{
    engine = &engine_;
    domeTurnPending = 0.0f;
    ModelManager& models = engine->getModelManager();

    outerDomeSlot = models.allocateSlot();
    Model& outer = *models.getModel(outerDomeSlot);
    models.loadModel(outer, "sky_1.mlf", true);
    // Both domes lie behind everything else: drawn after the floor, they are not shaded where it
    // hides them.
    models.getRenderFlags(outerDomeSlot)->unlit = true;
    models.getRenderFlags(outerDomeSlot)->background = true;
    outer.applyTransform(Matrix4::translation(Vector3(0.0f, 0.0f, -1.5f)));
    outer.applyTransform(Matrix4::rotationZ(0.2f));

    innerDomeSlot = models.allocateSlot();
    Model& inner = *models.getModel(innerDomeSlot);
    models.loadModel(inner, "sky_0.mlf", true);
    models.getRenderFlags(innerDomeSlot)->unlit = true;
    models.getRenderFlags(innerDomeSlot)->background = true;
    inner.applyTransform(Matrix4::translation(Vector3(0.0f, 0.0f, -1.5f)));
    inner.applyTransform(Matrix4::scaling(Vector3(innerDomeScale, innerDomeScale, innerDomeScale)));
    // Drawn translucent over the outer dome.
    inner.setColor(1.0f, 1.0f, 1.0f, 0.3f);

    LensFlareManager& flares = engine->getLensFlareManager();
    sunFlare = flares.createFlare();
    LensFlare& sun = *flares.getFlare(sunFlare);
    flares.loadFlare(sun, "sun.lff");
    sun.setPosition(sunPosition);
}

void Sky::turnInnerDome(Model& dome, float dt, float& pending)
{
    pending += dt * domeTurnRate;
    // A time that is no number or below zero turns nothing and starts the count again.
    if (!(pending >= 0.0f && pending < 1e6f)) {
        pending = 0.0f;
        return;
    }
    if (pending < domeTurnStep)
        return;
    const float steps = std::floor(pending / domeTurnStep);
    pending -= steps * domeTurnStep;
    if (pending < 0.0f)
        pending = 0.0f;
    dome.applyTransform(Matrix4::rotationZ(steps * domeTurnStep));
    // Weeks of products of small turns would otherwise grow the dome (threefold in 30 days).
    dome.keepRigid(innerDomeScale);
}

void Sky::frame()
{
    if (!engine)
        return;
    if (Model* dome = engine->getModelManager().getModel(innerDomeSlot))
        turnInnerDome(*dome, engine->getTimer().frameTime(), domeTurnPending);
}

void Sky::release()
{
    if (engine) {
        if (sunFlare >= 0)
            engine->getLensFlareManager().destroyFlare(sunFlare);
        ModelManager& models = engine->getModelManager();
        if (innerDomeSlot >= 0)
            models.freeSlot(innerDomeSlot);
        if (outerDomeSlot >= 0)
            models.freeSlot(outerDomeSlot);
    }
    // An index of -1 means nothing is held, which is what the tests above rely on in a repeated
    // release.
    sunFlare = -1;
    innerDomeSlot = -1;
    outerDomeSlot = -1;
}
