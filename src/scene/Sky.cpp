/*
 * Builds two unlit background domes and a lens flare for the sun, and keeps them as indices into
 * their managers. init poses both domes once; after that frame only appends a small rotation to
 * the inner dome's matrix, so the angle reached is stored there and in no field. release gives all
 * three back and resets the indices.
 */
#include "scene/Sky.h"

#include "engine/Engine.h"
#include "math/Math.h"
#include "models/ModelManager.h"
#include "flares/LensFlareManager.h"

Sky::Sky() : innerDomeSlot(-1), outerDomeSlot(-1), sunFlare(-1), engine(nullptr) {}

void Sky::init(Engine& engine_)
{
    engine = &engine_;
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
    // Appended after the move, so the dome shrinks about its own origin and the offset of -1.5
    // stays unscaled.
    inner.applyTransform(Matrix4::scaling(Vector3(0.98f, 0.98f, 0.98f)));
    // Drawn translucent over the outer dome.
    inner.setColor(1.0f, 1.0f, 1.0f, 0.3f);

    LensFlareManager& flares = engine->getLensFlareManager();
    sunFlare = flares.createFlare();
    LensFlare& sun = *flares.getFlare(sunFlare);
    flares.loadFlare(sun, "sun.lff");
    sun.setPosition(sunPosition);
}

void Sky::turnInnerDome(Model& dome, float dt)
{
    // Scaling by the frame time keeps the speed independent of the frame rate: a frame of 0.02 s
    // adds 0.0001 radians.
    dome.applyTransform(Matrix4::rotationZ(dt * domeTurnRate));
}

void Sky::frame()
{
    if (!engine)
        return;
    if (Model* dome = engine->getModelManager().getModel(innerDomeSlot))
        turnInnerDome(*dome, engine->getTimer().frameTime());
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
