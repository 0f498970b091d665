#include "models/ModelManager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "geometry/ClipPolygon.h"
#include "geometry/Plane.h"
#include "models/ModelBuilder.h"
#include "models/VertexKernels.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

namespace {

// The internal cube: edge 1, centred on the origin, every face counter-clockwise from outside.
constexpr float cubeVertices[8][3] = {
    {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f},
    {-0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, -0.5f},
};
constexpr float cubeTexCoords[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
constexpr int32_t cubeFaces[12][6] = {
    {1, 2, 3, 1, 2, 3}, {1, 3, 0, 1, 3, 0}, // -y
    {4, 5, 6, 1, 2, 3}, {4, 6, 7, 1, 3, 0}, // +y
    {0, 4, 7, 1, 2, 3}, {0, 7, 1, 1, 3, 0}, // -z
    {2, 6, 5, 3, 0, 1}, {2, 5, 3, 3, 1, 2}, // +z
    {3, 5, 4, 2, 3, 0}, {3, 4, 0, 2, 0, 1}, // -x
    {1, 7, 6, 0, 1, 2}, {1, 6, 2, 0, 2, 3}, // +x
};

} // namespace

ModelManager::ModelManager()
    : cameras(nullptr), models(nullptr), renderFlags(nullptr), slotFree(nullptr), usedEnd(0), normalsStale(nullptr) {
    for (int32_t& slot : windSlots) slot = -1;
}

ModelManager::~ModelManager() { release(); }

void ModelManager::init(MessageManager& messages, MemoryManager& memory, FileManager& files, Timer& timer,
                        CameraManager& cameraManager, ShaderManager& shaders, OctreeBuilder& octrees) {
    messages.info("...Initializing model manager");
    services.messages = &messages;
    services.memory = &memory;
    services.files = &files;
    services.timer = &timer;
    services.shaders = &shaders;
    services.octrees = &octrees;
    cameras = &cameraManager;

    models = static_cast<Model*>(memory.allocate(int32_t(sizeof(Model) * maxModels), false));
    for (int32_t i = 0; i < maxModels; ++i) new (&models[i]) Model();
    renderFlags = static_cast<ModelRenderFlags*>(memory.allocate(int32_t(sizeof(ModelRenderFlags) * maxModels), false));
    std::memset(renderFlags, 0, sizeof(ModelRenderFlags) * maxModels);
    slotFree = static_cast<bool*>(memory.allocate(int32_t(sizeof(bool) * maxModels), false));
    for (int32_t i = 0; i < maxModels; ++i) slotFree[i] = true;
    usedEnd = 0;
    normalsStale = static_cast<bool*>(memory.allocate(int32_t(sizeof(bool) * maxModels), false));
    std::memset(normalsStale, 0, sizeof(bool) * maxModels);

    buildInternalCube();
}

void ModelManager::buildInternalCube() {
    ModelBuilder builder;
    builder.begin(internalModel, services, 0, 12, 8, 1, 4, 0, 1);
    builder.setName(internalCubeName);
    services.shaders->makeDefaultDescription("empty", builder.meshShaders()[0]);
    builder.meshes()[0] = Mesh{0, 12};
    for (int32_t t = 0; t < 4; ++t) builder.texCoords()[t] = Vector2(cubeTexCoords[t][0], cubeTexCoords[t][1]);
    for (int32_t v = 0; v < 8; ++v)
        builder.keyVertices()[v] = Vector3(cubeVertices[v][0], cubeVertices[v][1], cubeVertices[v][2]);
    for (int32_t f = 0; f < 12; ++f) {
        Face& face = builder.faces()[f];
        for (int32_t k = 0; k < 3; ++k) {
            face.vertex[k] = cubeFaces[f][k];
            face.texCoord[k] = cubeFaces[f][3 + k];
        }
    }
    builder.finish(true);
}

void ModelManager::release() {
    if (models) {
        for (int32_t i = 0; i < maxModels; ++i) {
            models[i].reset();
            models[i].~Model();
        }
    }
    internalModel.reset();
    for (int32_t w = 0; w < maxWinds; ++w) {
        winds[w].release();
        windSlots[w] = -1;
    }
    MemoryManager* memory = services.memory;
    if (memory) {
        memory->free(models);
        memory->free(renderFlags);
        memory->free(slotFree);
        memory->free(normalsStale);
        if (models) services.messages->info("...Releasing model manager");
    }
    models = nullptr;
    renderFlags = nullptr;
    slotFree = nullptr;
    usedEnd = 0;
    normalsStale = nullptr;
}

int32_t ModelManager::allocateSlot() {
    for (int32_t i = 0; i < maxModels; ++i) {
        if (slotFree[i]) {
            slotFree[i] = false;
            if (i >= usedEnd) usedEnd = i + 1;
            return i;
        }
    }
    services.messages->fatal("Model Manager: buffer is overflowed");
}

void ModelManager::freeSlot(int32_t slot) {
    if (slot < 0 || slot >= maxModels || !models) return;
    std::memset(&renderFlags[slot], 0, sizeof(ModelRenderFlags));
    normalsStale[slot] = false;
    if (Wind* wind = windOf(slot)) {
        wind->release();
        windSlots[wind - winds] = -1;
    }
    slotFree[slot] = true;
    while (usedEnd > 0 && slotFree[usedEnd - 1]) --usedEnd;
    models[slot].reset();
}

Model* ModelManager::getModel(int32_t slot) {
    if (slot < 0 || slot >= maxModels || !models || slotFree[slot]) return nullptr;
    return &models[slot];
}

const Model* ModelManager::getModel(int32_t slot) const {
    return const_cast<ModelManager*>(this)->getModel(slot);
}

ModelRenderFlags* ModelManager::getRenderFlags(int32_t slot) {
    if (slot < 0 || slot >= maxModels || !renderFlags) return nullptr;
    return &renderFlags[slot];
}

const ModelRenderFlags* ModelManager::getRenderFlags(int32_t slot) const {
    return const_cast<ModelManager*>(this)->getRenderFlags(slot);
}

void ModelManager::loadModel(Model& model, const char* fileName, bool singleLeaf) {
    if (!model.load(services, fileName, singleLeaf)) model.copyFrom(services, internalModel);
}

void ModelManager::frame() {
    if (!models || !cameras) return;
    const Camera* camera = cameras->getCamera(cameras->getActiveCamera());
    if (!camera) return;
    const Matrix4 projection = camera->getProjection();
    frustumRotationOnly.build(projection, camera->getView(RotationOnlyView));
    frustumFull.build(projection, camera->getView(FullView));

    // The model's own state decides, not the slot's: a freed slot's model is already reset. The
    // slot table is looked at first, though, because it is small: most of the 2048 models are
    // free, and reading each of them would fetch a cache line of its own every frame.
    for (int32_t i = 0; i < usedEnd; ++i) {
        if (slotFree[i]) continue;
        Model& model = models[i];
        if (model.isFree()) continue;
        const ModelRenderFlags& flags = renderFlags[i];
        Wind* wind = windOf(i);
        if (wind) wind->advance(services.timer->frameTime());
        updateModel(model, flags.rotationOnlyView ? frustumRotationOnly : frustumFull, !flags.sortFaces,
                    normalsStale[i], wind);
    }
}

Wind* ModelManager::windOf(int32_t slot) {
    for (int32_t w = 0; w < maxWinds; ++w)
        if (windSlots[w] == slot && slot >= 0) return &winds[w];
    return nullptr;
}

bool ModelManager::setWind(int32_t slot, const WindSettings& settings) {
    Model* model = getModel(slot);
    if (!model || model->isFree() || !model->isAnimated() || model->frameCount == 0 || !services.memory) return false;
    Wind* wind = windOf(slot);
    for (int32_t w = 0; !wind && w < maxWinds; ++w)
        if (windSlots[w] < 0) wind = &winds[w];
    if (!wind) return false;
    const int32_t index = int32_t(wind - winds);
    if (!wind->prepare(*model, settings, *services.memory)) {
        windSlots[index] = -1;
        return false;
    }
    windSlots[index] = slot;
    return true;
}

void ModelManager::updateModel(Model& model, const Frustum& frustum, bool needNormals, bool& stale,
                               const Wind* wind) {
    // Culling: the faces of every visible leaf (a face in two leaves is simply marked twice).
    model.visibleLeafCount = model.octree.findVisibleLeaves(frustum, model.visibleLeaves, model.visibleLeafCapacity);
    std::memset(model.faceVisible, 0, model.faceCount * sizeof(bool));
    for (int32_t l = 0; l < model.visibleLeafCount; ++l) {
        const OctreeNode& leaf = model.octree.nodes[model.visibleLeaves[l]];
        if (leaf.faceRun >= 0 && uint64_t(leaf.faceRun) + leaf.faceCount <= model.faceCount) {
            std::memset(model.faceVisible + leaf.faceRun, 1, leaf.faceCount * sizeof(bool));
            continue;
        }
        for (uint32_t k = 0; k < leaf.faceCount; ++k) {
            const int32_t face = model.octree.faceList[uint32_t(leaf.firstFace) + k];
            if (face >= 0 && uint32_t(face) < model.faceCount) model.faceVisible[face] = true;
        }
    }

    // An animation needs frames and a positive speed; a model that lacks either (a speed set to
    // 0 by the scene) holds its first key frame instead of dividing by zero.
    const bool animated = model.isAnimated() && model.frameCount > 0 && model.fps > 0.0f;
    if (animated) {
        model.animationTime += services.timer->frameTime();
        // A time that is no number or ran below zero starts the cycle again: it must not reach
        // the conversion to a frame number below.
        if (!(model.animationTime >= 0.0f && model.animationTime < 1e30f))
            model.animationTime = 0.0f;
        // Whole cycles are taken off at once, and also while the model is out of view, so that
        // a model hidden for hours neither loops here nor loses the time's precision. The phase
        // is the same as if the cycles had been taken off one at a time.
        const int64_t f = int64_t(model.fps * model.animationTime);
        if (f >= int64_t(model.frameCount)) {
            const int64_t cycles = f / int64_t(model.frameCount);
            model.animationTime -= float(cycles) * float(model.frameCount) / model.fps;
        }
    }

    // Without a visible leaf the vertices and centre keep the values of the last visible update;
    // normals left behind are made to match them.
    const bool visible = model.visibleLeafCount > 0;
    bool moved = false;
    if (visible && animated) {
        int64_t f = int64_t(model.fps * model.animationTime);
        if (f < 0) f = 0;
        if (f >= int64_t(model.frameCount)) f = int64_t(model.frameCount) - 1;
        const uint32_t frame = uint32_t(f);
        const uint32_t next = frame + 1 == model.frameCount ? 0 : frame + 1;
        const float t = model.fps * (model.animationTime - float(frame) / model.fps);
        const Vector3* from = model.keyVertices + size_t(frame) * model.vertexCount;
        const Vector3* to = model.keyVertices + size_t(next) * model.vertexCount;
        // The centre's sum runs in vertex order, as a separate pass over the results would.
        const Vector3 sum = blendTransformSum(from, to, t, model.transform, model.currentVertices, model.vertexCount);
        model.center = model.vertexCount ? sum / float(model.vertexCount) : Vector3();
        moved = true;
    } else if (visible && model.dirty) {
        const Vector3 sum = transformSum(model.keyVertices, model.transform, model.currentVertices, model.vertexCount);
        model.center = model.vertexCount ? sum / float(model.vertexCount) : Vector3();
        model.dirty = false;
        moved = true;
    }

    if (moved) {
        if (wind) wind->apply(model);
        stale = true;
        model.verticesChanged();
    }
    if (needNormals && stale) {
        computeFaceNormals(model);
        stale = false;
        model.verticesChanged();
    }
}

void ModelManager::computeFaceNormals(Model& model) {
    faceNormals(model.faces, model.currentVertices, model.faceNormals, model.faceCount);
}

bool ModelManager::isRayBlocked(const Ray& ray) const {
    if (!models) return false;
    Ray unit = ray;
    unit.normalizeDirection();
    for (int32_t i = 0; i < usedEnd; ++i) {
        if (slotFree[i] || models[i].isFree() || !renderFlags[i].occludesFlares) continue;
        if (modelHitByRay(models[i], unit)) return true;
    }
    return false;
}

bool ModelManager::modelHitByRay(const Model& model, const Ray& ray) {
    // Every face, in order; no bound on the distance and no help from the octree.
    for (uint32_t i = 0; i < model.faceCount; ++i) {
        const Face& face = model.faces[i];
        const Vector3& p = model.currentVertices[face.vertex[0]];
        const Vector3& q = model.currentVertices[face.vertex[1]];
        const Vector3& r = model.currentVertices[face.vertex[2]];
        const Plane plane = Plane::fromPoints(p, q, r);
        float t = 0.0f;
        if (!plane.intersectRay(ray, t)) continue;
        if (pointInTriangle(plane.normal, p, q, r, ray.origin + ray.direction * t)) return true;
    }
    return false;
}
