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
    flags.noDepthTest = true;
    flags.sortFaces = true;
    // A grass file with key frames sways through one frame every ten seconds.
    grass.setFramesPerSecond(0.1f);
    // Over that slow sway a light breeze: gusts every few seconds running across the field the
    // way the key frames lean the grass (towards +x, a little away), and a flutter.
    WindSettings breeze;
    breeze.direction = Vector2(0.9f, 0.4f);
    breeze.gustLean = 0.4f;
    breeze.gustLength = 45.0f;
    breeze.gustPeriod = 4.5f;
    breeze.swellLength = 110.0f;
    breeze.swellPeriod = 23.0f;
    breeze.flutterLean = 0.08f;
    breeze.flutterLength = 9.0f;
    breeze.flutterPeriod = 1.1f;
    models.setWind(grassSlot, breeze); // a grass file without key frames stands still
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
