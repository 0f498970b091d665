#pragma once
// The engine member that owns every model: 2048 slots, each with its model and the flags that
// say how the renderer draws it, plus the internal unit cube whose copies stand in for model
// files that cannot be loaded. Each frame it culls every used model against the active camera
// and brings its animation, world vertices and face normals up to date before the renderer runs.
// Everything is allocated in init; frame allocates nothing.

#include <cstdint>

#include "models/Model.h"
#include "models/Wind.h"
#include "camera/Frustum.h"

class MessageManager;
class MemoryManager;
class FileManager;
class Timer;
class CameraManager;
class ShaderManager;
class OctreeBuilder;
struct Ray;

// How one slot's model is drawn; all false for a newly allocated slot. Read by the manager, the
// renderer and the lens flares' line-of-sight test.
struct ModelRenderFlags {
    bool hidden;            // skipped by every renderer pass and debug view (still updated)
    bool rotationOnlyView;  // culled and drawn with the camera's orientation only (eye-relative)
    bool twoSided;          // drawn twice, once with each front-face winding
    bool noCulling;         // back faces are not culled
    bool unlit;             // no lighting, and the lights are not set up
    bool noDepthTest;
    bool noDepthWrite;
    bool polygonOffset;     // filled polygons pulled towards the eye (factor -1, units 1)
    bool occludesFlares;    // can hide a lens flare (isRayBlocked)
    bool depthSorted;       // drawn in the sorted pass, back to front, instead of the opaque pass
    bool sortFaces;         // faces drawn in pairs back to front instead of mesh by mesh
    bool background;        // opaque pass: drawn after the other opaque models, which hide parts of it
};

class ModelManager {
public:
    static constexpr int32_t maxModels = 2048;
    static constexpr const char* internalCubeName = "Internal model - Cube";
    static constexpr int32_t maxWinds = 4;

    ModelManager();
    ~ModelManager();
    ModelManager(const ModelManager&) = delete;
    ModelManager& operator=(const ModelManager&) = delete;

    // Engine, after the shader manager, octree builder and camera manager: allocates the tables,
    // frees every slot and builds the internal cube.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files, Timer& timer,
              CameraManager& cameras, ShaderManager& shaders, OctreeBuilder& octrees);
    // Engine shutdown: resets every model and the cube, frees the tables. Safe before init and twice.
    void release();

    // Scene: the lowest free slot, now allocated (its model is still free). Fatal
    // "Model Manager: buffer is overflowed" when none is left.
    int32_t allocateSlot();
    // Clears the slot's flags, frees it and resets its model; indices outside the table are ignored.
    void freeSlot(int32_t slot);
    // The slot's model, or none for a free slot or an index outside the table.
    Model* getModel(int32_t slot);
    const Model* getModel(int32_t slot) const;
    // One past the highest slot in use: every slot from there on is free, so a walk over the
    // models can stop there instead of at maxModels.
    int32_t slotEnd() const { return usedEnd; }
    // The slot's flags, writable; none for an index outside the table.
    ModelRenderFlags* getRenderFlags(int32_t slot);
    const ModelRenderFlags* getRenderFlags(int32_t slot) const;
    // Scene: loads "Data\Models\" + fileName into model; when that fails (reported) the model
    // becomes a copy of the internal cube, so it is always usable afterwards.
    void loadModel(Model& model, const char* fileName, bool singleLeaf);

    // Scene: a breeze over the slot's model from now on (Wind.h), for an animated model, whose
    // vertices are made anew from its key frames each frame it is in view. False, and no wind,
    // for a free slot, a model without key frames or faces, or when every wind is taken.
    bool setWind(int32_t slot, const WindSettings& settings);

    // Engine frame, after the cameras and before the renderer: culls, animates and transforms
    // every used model, and leans those in a wind. Does nothing when there is no active camera.
    void frame();

    // Lens flares: true when the ray hits a face of some model whose slot has occludesFlares.
    bool isRayBlocked(const Ray& ray) const;

    // The services handed to every model, for code that builds models of its own (ModelBuilder).
    const ModelServices& getServices() const { return services; }
    const Model& getInternalModel() const { return internalModel; }

private:
    void buildInternalCube();
    // Culling, animation and the world-space update of one used model. Face normals are only
    // read by the mesh-by-mesh draw, so a model drawn face-sorted leaves them behind and marks
    // them stale; they are brought up to date in the first frame its slot needs them again.
    // A wind leans the vertices each time they are made anew, before the normals.
    void updateModel(Model& model, const Frustum& frustum, bool needNormals, bool& normalsStale, const Wind* wind);
    // The wind over the slot's model, or none.
    Wind* windOf(int32_t slot);
    // currentVertices -> faceNormals.
    static void computeFaceNormals(Model& model);
    static bool modelHitByRay(const Model& model, const Ray& ray);

    ModelServices services;
    CameraManager* cameras;
    Model* models;
    ModelRenderFlags* renderFlags;
    bool* slotFree;
    int32_t usedEnd;    // slotEnd()
    bool* normalsStale; // per slot: faceNormals lag behind currentVertices
    Model internalModel;
    Frustum frustumRotationOnly;
    Frustum frustumFull;
    Wind winds[maxWinds];
    int32_t windSlots[maxWinds]; // -1: unused
};
