/*
 * Keeps one camera as an index into the engine's camera manager and passes that index on at each
 * use; without an engine, get returns null.
 */
#include "engine/Engine.h"
#include "camera/CameraManager.h"

void CameraHandle::create(Engine& engine_) {
    engine = &engine_;
    cameraIndex = engine->getCameraManager().createCamera();
}

void CameraHandle::activate() {
    if (engine) engine->getCameraManager().setActiveCamera(cameraIndex);
}

void CameraHandle::release() {
    if (engine) engine->getCameraManager().releaseCamera(cameraIndex);
    cameraIndex = -1;
}

Camera* CameraHandle::get() {
    return engine ? engine->getCameraManager().getCamera(cameraIndex) : nullptr;
}
