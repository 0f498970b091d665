#pragma once
// The engine member that turns the state of all managers into one OpenGL frame. prepare sorts
// the depth-sorted models back to front; draw clears, draws the other models in slot order (the
// opaque pass, background models such as the sky after the rest), then the sorted list, then the debug overlays, and ends with the 2-D pass in
// which the lens flares and the screen pictures draw themselves. It owns the per-model state:
// view, culling, the two fixed lights and the material, depth test and writes, polygon offset
// and the winding of two-sided models. Models are drawn through OpenGL 1.1 vertex arrays filled
// face by face, or, for a face-sorted model whose vertices each have one texture coordinate,
// from the model's own vertices by index; nothing is allocated per frame once the largest
// model has been drawn.

#include <cstdint>

#include "math/Vector.h"

class MessageManager;
class MemoryManager;
class Config;
class CameraManager;
class Camera;
class ShaderManager;
class ModelManager;
class Model;
class LensFlareManager;
class ScreenPictureManager;
struct ModelRenderFlags;

class Renderer {
public:
    static constexpr int32_t maxEntries = 2048; // one per model slot
    // A depth-sorted model of this name (any case) is drawn after every other sorted model.
    static constexpr const char* lastDrawnName = "flowers.mlf";
    static constexpr float lastDrawnDistance = 0.00001f;

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Engine, after every manager it draws: stores the services and allocates the draw list.
    // The two 2-D managers may be none; their draw is then left out of the 2-D pass.
    void init(MessageManager& messages, MemoryManager& memory, Config& config, CameraManager& cameras,
              ShaderManager& shaders, ModelManager& models, LensFlareManager* flares,
              ScreenPictureManager* pictures);
    // Engine shutdown: frees the draw list. Safe before init and twice.
    void release();

    // Engine frame, step 9: collects the visible depth-sorted models and sorts them farthest
    // first (the first of equal distances stays first).
    void prepare();
    // Engine frame, right after prepare: renders the frame, once into each of the camera
    // manager's views (one per monitor); the engine swaps buffers afterwards.
    void draw();

    // The face-sorted draw's order, without drawing: the even faces of model's pairs, farthest
    // from eye first (equal distances in face order), in model.sortIndices, and every face's
    // shader (-1 outside every mesh) in model.sortShaders. Gives the number of pairs. Starts from
    // the model's last order, which costs little when few pairs changed places. Exposed for the
    // benchmark; needs init.
    uint32_t sortFacePairs(Model& model, const Vector3& eye);

    // The draw list of the last prepare, for tests and diagnostics.
    int32_t drawListCount() const { return entryCount; }
    int32_t drawListEntry(int32_t k) const { return k >= 0 && k < entryCount ? drawList[k] : -1; }

private:
    // A slot is hidden when it is free, its model is free or its hidden flag is set; none then.
    Model* visibleModel(int32_t slot, const ModelRenderFlags*& flags) const;
    // Where the eye is in the space a model's current vertices are in.
    Vector3 eyeFor(const Camera* camera, const ModelRenderFlags& flags) const;

    // One view's picture: both passes, the overlays and the 2-D pass.
    void drawView(bool firstView);
    void drawOpaquePass(const Camera* camera);
    void drawOpaqueModels(const Camera* camera, bool background);
    void drawSortedPass(const Camera* camera);
    void setUpModel(const Camera* camera, const ModelRenderFlags& flags);
    void setUpLights();
    void restoreState();
    void drawModel(Model& model, const Vector3& eye, bool sortFaces);
    void drawMeshes(const Model& model);
    void drawFacePairs(Model& model, const Vector3& eye);
    void drawSortedByIndex(const Model& model, uint32_t pairs);
    // The corner array, large enough for faces faces; grows only when a larger model first shows.
    float* reserveCorners(uint32_t faces);
    uint32_t* reserveIndices(uint32_t faces);
    void drawOverlays();
    void drawTwoDimensional(bool firstView);

    MessageManager* messages;
    MemoryManager* memory;
    Config* config;
    CameraManager* cameras;
    ShaderManager* shaders;
    ModelManager* models;
    LensFlareManager* flares;
    ScreenPictureManager* pictures;

    int32_t* drawList;         // slot indices in drawing order
    int32_t entryCount;
    int32_t* collectedSlots;   // prepare's scratch: slots in collection order
    float* collectedDistances; // and their distances; a taken entry is marked below zero
    uint64_t* sortKeys;        // the face-pair sort's keys; grows to the largest face-sorted model
    uint32_t sortKeyCapacity;
    float* corners;            // per corner: texture coordinate, normal, position (cornerFloats)
    uint32_t cornerFaceCapacity;
    uint32_t* indices;         // the indexed face-sorted draw's corners; grows like corners
    uint32_t indexFaceCapacity;
};
