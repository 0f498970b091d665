/*
 * Loads two models into slots of the model manager and keeps just their indices, through which
 * release later hands both back.
 */
#include "scene/Meadow.h"

#include "engine/Engine.h"
#include "models/ModelManager.h"

Meadow::Meadow() : floorSlot(-1), grassSlot(-1), engine(nullptr) {}

void Meadow::init(Engine& engine_)
{
    engine = &engine_;
    ModelManager& models = engine->getModelManager();

    floorSlot = models.allocateSlot();
    models.loadModel(*models.getModel(floorSlot), "floor.mlf", true);

    grassSlot = models.allocateSlot();
    Model& grass = *models.getModel(grassSlot);
    models.loadModel(grass, "grass.mlf", true);
    ModelRenderFlags& flags = *models.getRenderFlags(grassSlot);
    flags.depthSorted = true;
    flags.unlit = true;
    flags.noDepthWrite = true;
    // With depth neither tested nor written, drawing order alone decides what covers what within
    // the grass, so this flag relies on the sorting ones.
    flags.noDepthTest = true;
    flags.sortFaces = true;
    // A grass file with key frames sways through one frame every ten seconds.
    grass.setFramesPerSecond(0.1f);
}

void Meadow::release()
{
    if (engine) {
        ModelManager& models = engine->getModelManager();
        if (floorSlot >= 0)
            models.freeSlot(floorSlot);
        if (grassSlot >= 0)
            models.freeSlot(grassSlot);
    }
    // Without this reset a second release would free a slot that may by then hold another model.
    floorSlot = -1;
    grassSlot = -1;
}
