#include "camera/CameraManager.h"

#include <algorithm>
#include <memory>

#include "window/GLWindow.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"

void CameraManager::init(MessageManager& messages_, MemoryManager& memory_, GLWindow& window_) {
    messages = &messages_;
    memory = &memory_;
    window = &window_;
    cameras = static_cast<Camera*>(memory->allocate(static_cast<int32_t>(sizeof(Camera)) * maxCameras, false));
    // allocate returns uncleared memory, so the cameras are constructed in place to get their
    // member defaults; createCamera does not set all of them, the origin for one.
    std::uninitialized_default_construct_n(cameras, maxCameras);
    cameraFree = static_cast<bool*>(memory->allocate(static_cast<int32_t>(sizeof(bool)) * maxCameras, false));
    for (int32_t i = 0; i < maxCameras; ++i) cameraFree[i] = true;
    activeCamera = 0;
    createCamera();
    setActiveCamera(0);
}

void CameraManager::release() {
    if (memory) {
        if (cameras) memory->free(cameras);
        if (cameraFree) memory->free(cameraFree);
    }
    cameras = nullptr;
    cameraFree = nullptr;
    activeCamera = 0;
}

void CameraManager::windowSize(int32_t& width, int32_t& height) const {
    const auto mode = window->currentMode();
    width = mode.width;
    height = mode.height;
}

ViewRect CameraManager::viewArea(int32_t index) const {
    if (window) return window->view(index);
    return ViewRect{0, 0, 0, 0};
}

void CameraManager::drawingSize(int32_t& width, int32_t& height) const {
    width = height = 0;
    if (window) windowSize(width, height);
}

// Takes the lowest free slot, which is why the first call, in init, yields camera 0. A released
// slot is handed out again, so an old index may later mean another camera.
int32_t CameraManager::createCamera() {
    int32_t index = -1;
    for (int32_t i = 0; i < maxCameras && cameraFree; ++i) {
        if (cameraFree[i]) {
            index = i;
            break;
        }
    }
    if (index < 0) messages->fatal("Camera Manager: buffer is overflowed");

    cameraFree[index] = false;
    Camera& camera = cameras[index];
    int32_t width = 0, height = 0;
    windowSize(width, height);
    camera.setSize(width, height);
    camera.setViewport(0, 0, 4, 3);
    camera.setFieldOfView(90);
    camera.setPosition({0, 0, 0});
    camera.setPitch(0);
    camera.setHeading(0);
    return index;
}

void CameraManager::releaseCamera(int32_t index) {
    // Starts at 1 because setActiveCamera falls back to camera 0 and relies on its slot being
    // used.
    if (index < 1 || index >= maxCameras || !cameraFree) return;
    cameraFree[index] = true;
    if (index == activeCamera) setActiveCamera(0);
}

void CameraManager::setActiveCamera(int32_t index) {
    const bool valid = index >= 0 && index < maxCameras && cameraFree && !cameraFree[index];
    activeCamera = valid ? index : 0;
}

Camera* CameraManager::getCamera(int32_t index) {
    if (index < 0 || index >= maxCameras || !cameraFree || cameraFree[index]) return nullptr;
    return &cameras[index];
}

const Camera* CameraManager::getCamera(int32_t index) const {
    return const_cast<CameraManager*>(this)->getCamera(index);
}

void CameraManager::frame() {
    if (!cameraFree) return;
    const int32_t views = viewCount();
    // The widest view (by aspect) gives the size the cameras report between frames.
    ViewRect widest = window->view(0);
    for (int32_t v = 1; v < views; ++v) {
        const ViewRect r = window->view(v);
        // Compares aspects by cross-multiplying, in 64 bits so the products cannot overflow: 1920
        // x 1080 beats 1280 x 1024 because 1920 * 1024 = 1966080 exceeds 1280 * 1080 = 1382400.
        if (int64_t(r.width) * widest.height > int64_t(widest.width) * r.height) widest = r;
    }
    for (int32_t i = 0; i < maxCameras; ++i) {
        if (cameraFree[i]) continue;
        Camera& camera = cameras[i];
        camera.setSize(widest.width, widest.height);
        camera.setOrigin(widest.x, widest.y);
        if (views == 1) {
            camera.update();
            continue;
        }
        // The widest view's bounds alone are not enough, since past 16:9 the vertical opening can
        // shrink: at field of view 90 a 32:9 view has top 0.77 but a 16:9 one 0.84, so each side
        // takes the outermost value.
        FrustumBounds all = camera.frustumBounds();
        for (int32_t v = 0; v < views; ++v) {
            const ViewRect r = window->view(v);
            const FrustumBounds b = Camera::boundsFor(r.width, r.height, camera.fieldOfView);
            all.left = std::min(all.left, b.left);
            all.right = std::max(all.right, b.right);
            all.bottom = std::min(all.bottom, b.bottom);
            all.top = std::max(all.top, b.top);
        }
        camera.updateProjection(all);
        camera.updateViews();
    }
}

int32_t CameraManager::viewCount() const {
    return window ? window->viewCount() : 1;
}

// Overwrites the size, origin and combined projection that frame gave the active camera; they stay
// this view's until the next applyView or frame.
bool CameraManager::applyView(int32_t index) {
    Camera* camera = getCamera(activeCamera);
    if (!camera || !window || index < 0 || index >= viewCount()) return false;
    const ViewRect r = window->view(index);
    camera->setSize(r.width, r.height);
    camera->setOrigin(r.x, r.y);
    camera->update();
    return true;
}
