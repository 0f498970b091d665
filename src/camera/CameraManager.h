#pragma once
// The engine's cameras: 128 slots, one of them active. Once per frame every used camera takes
// the current video mode's size and recomputes its matrices. Camera 0 always exists.

#include <cstdint>

#include "camera/Camera.h"

class MessageManager;
class MemoryManager;
class GLWindow;
struct ViewRect;
class Engine;

class CameraManager {
public:
    static constexpr int32_t maxCameras = 128;

    CameraManager() = default;
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Engine, after the window exists: allocates the tables and makes camera 0, the active one.
    void init(MessageManager& messages, MemoryManager& memory, GLWindow& window);
    // Engine shutdown: gives both tables back; safe before init and twice.
    void release();

    // A new camera with the defaults (window size, whole viewport, 90, at the origin, pitch and
    // heading 0); its matrices are valid after the next frame. Fatal when all slots are used.
    int32_t createCamera();
    // Frees cameras 1 to 127 (other indices are ignored); the active one hands over to camera 0.
    void releaseCamera(int32_t index);
    // An index outside the table or of a free slot makes camera 0 active.
    void setActiveCamera(int32_t index);
    int32_t getActiveCamera() const { return activeCamera; }
    // None for a free slot or an index outside 0 to 127.
    Camera* getCamera(int32_t index);
    const Camera* getCamera(int32_t index) const;

    // Engine frame, after input and before the models: sizes from the window's views, then
    // every used camera's update (needs the window's context current). With several views (one
    // per monitor) a camera takes the widest view's size and a projection that holds every
    // view's, so that what the models are culled against misses nothing any monitor shows.
    void frame();

    // Renderer: how many views to draw this frame (one per monitor, at least one).
    int32_t viewCount() const;
    // Renderer: the part of the window view index is drawn into, in pixels from the window's
    // bottom-left corner (the whole window with one view); past the last view, the part all the
    // views are drawn into: the window, or its bottom-left corner at a draw scale below 1
    // (r_render_scale or --scale) that is stretched over the window afterwards.
    ViewRect viewArea(int32_t index) const;
    // Renderer: the size of the window's drawing area, whatever the scale.
    void drawingSize(int32_t& width, int32_t& height) const;
    // Renderer, per view: the active camera takes that view's size and place and recomputes its
    // matrices (needs the context); false, with nothing changed, for an index past the last.
    bool applyView(int32_t index);

private:
    void windowSize(int32_t& width, int32_t& height) const;

    MessageManager* messages = nullptr;
    MemoryManager* memory = nullptr;
    GLWindow* window = nullptr;
    Camera* cameras = nullptr;
    bool* cameraFree = nullptr;
    int32_t activeCamera = 0;
};

// The scene's reference to its camera.
class CameraHandle {
public:
    // Asks the engine's camera manager for a new camera and keeps its index.
    void create(Engine& engine);
    void activate();
    void release();
    // None when the camera was released or never created.
    Camera* get();

    int32_t index() const { return cameraIndex; }

private:
    Engine* engine = nullptr;
    int32_t cameraIndex = -1;
};
