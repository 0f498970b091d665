#include "render/Renderer.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "config/Config.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "models/VertexKernels.h"
#include "overlay/ScreenPictureManager.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "flares/LensFlareManager.h"
#include "shaders/ShaderManager.h"
#include "platform/Platform.h"
#include "render/ExtensionText.h"

namespace {

constexpr uint32_t arrayBuffer = 0x8892;        // GL_ARRAY_BUFFER
constexpr uint32_t elementArrayBuffer = 0x8893; // GL_ELEMENT_ARRAY_BUFFER
constexpr uint32_t staticDraw = 0x88E4;         // GL_STATIC_DRAW
constexpr uint32_t dynamicDraw = 0x88E8;        // GL_DYNAMIC_DRAW
constexpr uint32_t writeOnly = 0x88B9;          // GL_WRITE_ONLY

// An offset into the bound buffer, where the array calls take a pointer.
inline const void* bufferOffset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// The two fixed lights and the one material of every lit model.
constexpr GLfloat lightAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr GLfloat lightDiffuse[4] = {0.8f, 0.5f, 0.1f, 1.0f};
constexpr GLfloat lightSpecular[4] = {0.0f, 0.8f, 0.8f, 1.0f};
constexpr GLfloat light0Position[4] = {3.69f, -70.5f, 9.19f, 1.0f};
constexpr GLfloat light1Position[4] = {2.5f, 0.0f, 3.0f, 1.0f};
constexpr GLfloat light0Attenuation = 3.0f;
constexpr GLfloat light1Attenuation = 0.0f;
constexpr GLfloat materialWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat materialShininess = 60.0f;

// Length of a face normal in the normals overlay.
constexpr float normalLineLength = 0.1f;

// One corner in the vertex arrays: texture coordinate (2), normal (3), position (3).
constexpr int32_t cornerFloats = 8;
constexpr GLsizei cornerStride = GLsizei(cornerFloats * sizeof(float));

// A vector's three floats at out; the place after them.
inline float* put(float* out, const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return out + 3;
}

// Writes the three corners of face i; the face-sorted draw sends no normal and leaves it out.
inline float* writeCorners(float* out, const Model& model, uint32_t i, bool withNormal) {
    const Face& face = model.faces[i];
    for (int32_t k = 0; k < 3; ++k) {
        const Vector2& t = model.texCoords[face.texCoord[k]];
        out[0] = t.x;
        out[1] = t.y;
        if (withNormal) put(out + 2, model.faceNormals[i]);
        put(out + 5, model.currentVertices[face.vertex[k]]);
        out += cornerFloats;
    }
    return out;
}

// The buffered draw of lit faces keeps the corners' texture coordinates apart from their normal
// (3) and position (3), which change with the vertices.
constexpr int32_t texCoordFloats = 2;
constexpr int32_t litCornerFloats = 6;
constexpr GLsizei litCornerStride = GLsizei(litCornerFloats * sizeof(float));

inline void writeCornerTexCoords(float* out, const Model& model, uint32_t i) {
    const Face& face = model.faces[i];
    for (int32_t k = 0; k < 3; ++k, out += texCoordFloats) {
        const Vector2& t = model.texCoords[face.texCoord[k]];
        out[0] = t.x;
        out[1] = t.y;
    }
}

inline void writeLitCorners(float* out, const Model& model, uint32_t i) {
    const Face& face = model.faces[i];
    const Vector3 n = model.faceNormals[i];
    for (int32_t k = 0; k < 3; ++k) out = put(put(out, n), model.currentVertices[face.vertex[k]]);
}

// The arrays hold every attribute the immediate calls gave, so the driver gets the same vertices.
void enableCornerArrays(const float* corners, bool withNormal) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, cornerStride, corners);
    glVertexPointer(3, GL_FLOAT, cornerStride, corners + 5);
    if (withNormal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, cornerStride, corners + 2);
    }
}

// After the arrays are switched off, the current texture coordinate (and normal) are set to
// those of the last corner drawn, as one call per corner would have left them: a later model
// that sends no normal is lit with that normal.
void disableCornerArrays(const float* lastCorner, bool withNormal) {
    if (withNormal) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (!lastCorner) return;
    glTexCoord2fv(lastCorner);
    if (withNormal) glNormal3fv(lastCorner + 2);
}

// The culling's flags are bytes of 0 or 1: the library's byte search runs through them.
inline bool anyFaceVisible(const Model& model) {
    return model.faceCount > 0 && std::memchr(model.faceVisible, 1, model.faceCount) != nullptr;
}

// The end of the run of visible faces that starts at face i (visible), at most end.
inline uint32_t visibleRunEnd(const Model& model, uint32_t i, uint32_t end) {
    const void* hidden = std::memchr(model.faceVisible + i, 0, end - i);
    return hidden ? uint32_t(static_cast<const bool*>(hidden) - model.faceVisible) : end;
}

// Each mesh's runs of visible faces, with the mesh's shader bound around them: draw(first, end)
// for every run. The last face drawn, or -1.
// A mesh's shader replaces the last one's without unbinding it first (binding sets every state
// a shader has, and only what differs changes); one that cannot be bound leaves none bound. The
// last mesh's shader stays bound: the caller unbinds it.
template <class Draw>
int64_t drawVisibleRuns(const Model& model, ShaderManager& shaders, Draw draw) {
    int64_t lastFace = -1;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const uint32_t first = std::min(mesh.firstFace, model.faceCount);
        const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
        if (!shaders.bindShader(model.meshShaderHandles[m])) shaders.unbindShader();
        for (uint32_t i = first; i < end;) {
            if (!model.faceVisible[i]) {
                ++i;
                continue;
            }
            const uint32_t runStart = i;
            i = visibleRunEnd(model, i, end);
            draw(runStart, i);
            lastFace = i - 1;
        }
    }
    return lastFace;
}

// After a draw from buffers: the last corner drawn (of face lastFace, none when -1) leaves its
// texture coordinate and normal current, as the corner arrays do.
void leaveLastCornerCurrent(const Model& model, int64_t lastFace) {
    if (lastFace < 0) return;
    const Face& face = model.faces[lastFace];
    glTexCoord2fv(&model.texCoords[face.texCoord[2]].x);
    glNormal3fv(&model.faceNormals[lastFace].x);
}

// What a frame starts by clearing, in the window or in the cache.
constexpr GLbitfield everyBuffer = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// The blend codes of the destination alpha, its complement and the saturated source alpha.
inline bool readsDestinationAlpha(uint32_t code) { return code == 6 || code == 7 || code == 8; }

} // namespace

Renderer::Renderer()
    : messages(nullptr), memory(nullptr), config(nullptr), cameras(nullptr), shaders(nullptr), models(nullptr),
      flares(nullptr), pictures(nullptr), drawList(nullptr), entryCount(0), collectedSlots(nullptr),
      collectedDistances(nullptr), sortKeys(nullptr), sortKeyCapacity(0), changedStretchCount(0),
      changedStretchModel(nullptr), changedStretchVersion(0), corners(nullptr), cornerFaceCapacity(0),
      indices(nullptr), indexFaceCapacity(0), modelBuffers(nullptr),
      bufferState(BuffersUnknown), buffersAllowed(true), backgroundAllowed(true), leading{}, steadyFrames{},
      leadingCount(0), kept{}, keptCount(0), keptView{}, keptProjection{}, keptViewport{}, keptAnisotropy(0.0f),
      keptShown(0), upsideDown(false), keptEver(false) {}

Renderer::~Renderer() { release(); }

void Renderer::init(MessageManager& messageManager, MemoryManager& memoryManager, Config& configuration,
                    CameraManager& cameraManager, ShaderManager& shaderManager, ModelManager& modelManager,
                    LensFlareManager* flareManager, ScreenPictureManager* pictureManager) {
    messages = &messageManager;
    memory = &memoryManager;
    config = &configuration;
    cameras = &cameraManager;
    shaders = &shaderManager;
    models = &modelManager;
    flares = flareManager;
    pictures = pictureManager;
    messages->info("...Initializing renderer");
    drawList = static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * maxEntries), false));
    collectedSlots = static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * maxEntries), false));
    collectedDistances = static_cast<float*>(memory->allocate(int32_t(sizeof(float) * maxEntries), false));
    entryCount = 0;
}

void Renderer::release() {
    releaseBuffers();
    background.release();
    keptCount = leadingCount = keptShown = 0;
    if (memory) {
        if (drawList) messages->info("...Releasing renderer");
        memory->free(drawList);
        memory->free(collectedSlots);
        memory->free(collectedDistances);
        memory->free(sortKeys);
        memory->free(corners);
        memory->free(indices);
    }
    indices = nullptr;
    indexFaceCapacity = 0;
    sortKeys = nullptr;
    sortKeyCapacity = 0;
    corners = nullptr;
    cornerFaceCapacity = 0;
    drawList = nullptr;
    collectedSlots = nullptr;
    collectedDistances = nullptr;
    entryCount = 0;
}

void Renderer::allowBufferObjects(bool allowed) {
    if (allowed == buffersAllowed) return;
    releaseBuffers();
    buffersAllowed = allowed;
}

void Renderer::allowBackgroundCache(bool allowed) {
    backgroundAllowed = allowed;
    keptCount = 0;
}

void Renderer::detectBufferObjects() {
    bufferState = BuffersAbsent;
    bufferCalls = BufferEntryPoints();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!buffersAllowed || !version || !memory) return;
    int major = 0, minor = 0;
    for (const char* p = version; *p >= '0' && *p <= '9'; ++p) major = major * 10 + (*p - '0');
    if (const char* dot = std::strchr(version, '.'))
        for (const char* p = dot + 1; *p >= '0' && *p <= '9'; ++p) minor = minor * 10 + (*p - '0');
    const bool core = major > 1 || (major == 1 && minor >= 5);
    if (!core && !listedExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                  "GL_ARB_vertex_buffer_object"))
        return;
    auto entry = [core](const char* name, const char* extensionName) {
        return platform::procAddress(core ? name : extensionName);
    };
    BufferEntryPoints calls;
    calls.genBuffers = reinterpret_cast<decltype(calls.genBuffers)>(entry("glGenBuffers", "glGenBuffersARB"));
    calls.bindBuffer = reinterpret_cast<decltype(calls.bindBuffer)>(entry("glBindBuffer", "glBindBufferARB"));
    calls.bufferData = reinterpret_cast<decltype(calls.bufferData)>(entry("glBufferData", "glBufferDataARB"));
    calls.bufferSubData =
        reinterpret_cast<decltype(calls.bufferSubData)>(entry("glBufferSubData", "glBufferSubDataARB"));
    calls.deleteBuffers =
        reinterpret_cast<decltype(calls.deleteBuffers)>(entry("glDeleteBuffers", "glDeleteBuffersARB"));
    if (!calls.genBuffers || !calls.bindBuffer || !calls.bufferData || !calls.bufferSubData || !calls.deleteBuffers)
        return;
    // Mapping is used where it is offered, and only both entry points together.
    calls.mapBuffer = reinterpret_cast<decltype(calls.mapBuffer)>(entry("glMapBuffer", "glMapBufferARB"));
    calls.unmapBuffer = reinterpret_cast<decltype(calls.unmapBuffer)>(entry("glUnmapBuffer", "glUnmapBufferARB"));
    if (!calls.mapBuffer || !calls.unmapBuffer) calls.mapBuffer = nullptr, calls.unmapBuffer = nullptr;
    modelBuffers = static_cast<ModelBuffers*>(memory->allocate(int32_t(sizeof(ModelBuffers) * maxEntries), false));
    std::memset(modelBuffers, 0, sizeof(ModelBuffers) * maxEntries);
    bufferCalls = calls;
    bufferState = BuffersReady;
    messages->info("...Renderer keeps models in buffer objects");
}

Renderer::ModelBuffers* Renderer::buffersFor(int32_t slot) {
    if (bufferState == BuffersUnknown) detectBufferObjects();
    if (bufferState != BuffersReady || slot < 0 || slot >= maxEntries) return nullptr;
    ModelBuffers& b = modelBuffers[slot];
    if (!b.corners) {
        uint32_t names[4] = {};
        bufferCalls.genBuffers(4, names);
        // A driver that names none is treated as one without buffers, for this slot.
        if (!names[0] || !names[1] || !names[2] || !names[3]) {
            bufferCalls.deleteBuffers(4, names);
            return nullptr;
        }
        b.corners = names[0];
        b.positions = names[1];
        b.texCoords = names[2];
        b.elements = names[3];
        b.held = HoldsNothing;
        b.cornerStore = b.positionStore = b.texCoordStore = b.elementStore = ModelBuffers::Storage{0, 0};
        b.dataVersion = b.vertexVersion = 0;
    }
    return &b;
}

void Renderer::releaseBuffers() {
    if (modelBuffers) {
        for (int32_t slot = 0; slot < maxEntries; ++slot) {
            ModelBuffers& b = modelBuffers[slot];
            if (b.corners) {
                const uint32_t names[4] = {b.corners, b.positions, b.texCoords, b.elements};
                bufferCalls.deleteBuffers(4, names);
            }
            if (memory) {
                memory->free(b.elementCopy);
                memory->free(b.pairVertex);
                memory->free(b.pairTexCoord);
                memory->free(b.runList);
                memory->free(b.visibleCopy);
                memory->free(b.pairStart);
            }
        }
        if (memory) memory->free(modelBuffers);
    }
    modelBuffers = nullptr;
    bufferCalls = BufferEntryPoints();
    bufferState = BuffersUnknown;
}

Model* Renderer::visibleModel(int32_t slot, const ModelRenderFlags*& flags) const {
    Model* model = models->getModel(slot);
    if (!model || model->isFree()) return nullptr;
    flags = models->getRenderFlags(slot);
    if (!flags || flags->hidden) return nullptr;
    return model;
}

Vector3 Renderer::eyeFor(const Camera* camera, const ModelRenderFlags& flags) const {
    // A model drawn with the rotation-only view has eye-relative vertices: the eye is the origin.
    if (!camera || flags.rotationOnlyView) return Vector3();
    return camera->getPosition();
}

void Renderer::prepare() {
    entryCount = 0;
    if (!drawList || !models) return;
    const Camera* camera = cameras->getCamera(cameras->getActiveCamera());

    int32_t count = 0;
    for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
        const ModelRenderFlags* flags = nullptr;
        const Model* model = visibleModel(slot, flags);
        if (!model || !flags->depthSorted) continue;
        collectedSlots[count] = slot;
        collectedDistances[count] = strcasecmp(model->getName(), lastDrawnName) == 0
                                        ? lastDrawnDistance
                                        : (eyeFor(camera, *flags) - model->getCenter()).length();
        ++count;
    }

    // Selection sort, farthest first: a candidate is replaced only by a strictly greater distance,
    // so of equal distances the one collected first is drawn first. Taken entries are marked with
    // a negative distance, which no real distance has.
    for (int32_t k = 0; k < count; ++k) {
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (collectedDistances[i] < 0.0f) continue;
            if (best < 0 || collectedDistances[i] > collectedDistances[best]) best = i;
        }
        drawList[k] = collectedSlots[best];
        collectedDistances[best] = -1.0f;
    }
    entryCount = count;
}

void Renderer::draw(bool fadeFlares) {
    // One picture per view (a monitor each): the frame the managers prepared, drawn again with
    // the view's own size and aspect. Nothing is animated here, so every monitor shows the same
    // moment and the models advance once per frame however many monitors there are. With one
    // view the opaque pass clears the buffers itself, or copies the kept background over them.
    // The kept picture copies only a viewport that is the whole drawable: there the rasteriser
    // meets the same screen positions in the window and the cache, to the last bit.
    const int32_t views = cameras ? cameras->viewCount() : 1;
    const Camera* active = cameras ? cameras->getCamera(cameras->getActiveCamera()) : nullptr;
    const bool keepBackground = views == 1 && backgroundAllowed && (!config || config->values().r_keep_background) &&
                                active && active->coversWindow() && cameras->drawsAtWindowSize() && models &&
                                drawList && background.available();
    if (!keepBackground) {
        glClear(everyBuffer);
        keptShown = 0;
    }
    for (int32_t view = 0; view < views; ++view) {
        if (views > 1) {
            cameras->applyView(view);
            // The flare's place on the screen depends on the view's projection.
            if (flares) flares->frame();
        }
        drawView(fadeFlares && view == 0, keepBackground);
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    // The finish flushes first.
    glFinish();
}

void Renderer::drawView(bool firstView, bool keepBackground) {
    const Camera* camera = cameras ? cameras->getCamera(cameras->getActiveCamera()) : nullptr;
    if (camera && models && drawList) {
        camera->apply(FullView);
        // The state every model starts from, also for the very first model of the first frame
        // (the start-up state leaves culling off).
        restoreState();
        drawOpaquePass(camera, keepBackground);
        drawSortedPass(camera);
        camera->apply(FullView);
        drawOverlays();
    }
    drawTwoDimensional(firstView);
}

void Renderer::drawOpaquePass(const Camera* camera, bool keepBackground) {
    // A background (the sky) comes after what stands in front of it, so that the depth test
    // throws its hidden fragments away before they are textured and blended: the same pixels for
    // a fraction of the work. Each group keeps slot order.
    int32_t skip = keepBackground ? restoreBackground(camera) : 0;
    for (const bool background : {false, true})
        drawOpaqueModels(camera, background, skip);
}

void Renderer::drawOpaqueModels(const Camera* camera, bool background, int32_t& skip) {
    for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
        const ModelRenderFlags* flags = nullptr;
        Model* model = visibleModel(slot, flags);
        if (!model || flags->depthSorted || flags->background != background) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        drawOpaqueModel(camera, *model, *flags, slot);
    }
}

void Renderer::drawOpaqueModel(const Camera* camera, Model& model, const ModelRenderFlags& flags, int32_t slot) {
    setUpModel(camera, flags);
    const Vector3 eye = eyeFor(camera, flags);
    // Upside down, the windings turn over: what faces the eye winds the other way.
    const uint32_t fronts[2] = {upsideDown ? uint32_t(GL_CW) : uint32_t(GL_CCW),
                                upsideDown ? uint32_t(GL_CCW) : uint32_t(GL_CW)};
    drawModel(model, eye, flags, slot, fronts, flags.twoSided ? 2 : 1);
    glFrontFace(GL_CCW);
    restoreState();
}

void Renderer::noteLeadingModels() {
    DrawnState now[maxKeptModels];
    bool still[maxKeptModels];
    int32_t count = 0;
    for (const bool group : {false, true}) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end && count < maxKeptModels; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model || flags->depthSorted || flags->background != group) continue;
            DrawnState& d = now[count];
            std::memset(&d, 0, sizeof d);
            d.slot = slot;
            d.model = model;
            d.dataVersion = model->dataVersion;
            d.vertexVersion = model->vertexVersion;
            std::memcpy(d.color, model->color, sizeof d.color);
            d.flags = *flags;
            // A picture that changes by itself (an animated shader) is never kept.
            bool stillPictures = true;
            uint64_t h = 1469598103934665603ull;
            for (uint32_t m = 0; m < model->meshCount; ++m) {
                const int32_t handle = model->meshShaderHandles[m];
                const ShaderDescription* description = shaders->description(handle);
                if (description && description->layerCount > 0) {
                    const ShaderLayer& layer = description->layers[0];
                    if (layer.frameCount > 1) stillPictures = false;
                    // The cache keeps an alpha that a window may lack: no blend may read it.
                    if ((layer.flags & ShaderBlending) && (readsDestinationAlpha(layer.sourceBlend) ||
                                                           readsDestinationAlpha(layer.destinationBlend)))
                        stillPictures = false;
                }
                const int32_t texture = description ? shaders->textureIndex(handle, 0, 0) : -1;
                h = (h ^ uint64_t(uint32_t(handle))) * 1099511628211ull;
                h = (h ^ uint64_t(uint32_t(texture))) * 1099511628211ull;
            }
            d.shaders = h;
            still[count] = stillPictures;
            ++count;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool same = i < leadingCount && std::memcmp(&now[i], &leading[i], sizeof now[i]) == 0;
        steadyFrames[i] = !still[i] ? 0 : same ? std::min(steadyFrames[i] + 1, steadyFramesBeforeKept) : 1;
        leading[i] = now[i];
    }
    leadingCount = count;
}

int32_t Renderer::restoreBackground(const Camera* camera) {
    keptShown = 0;
    noteLeadingModels();
    int32_t steady = 0;
    while (steady < leadingCount && steadyFrames[steady] >= steadyFramesBeforeKept) ++steady;
    if (steady == 0) {
        glClear(everyBuffer);
        return 0;
    }

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Matrix4 view = camera->getView(FullView), projection = camera->getProjection();
    const float anisotropy = config ? config->values().r_texture_anisotropy : 0.0f;
    const bool sameView = std::memcmp(keptView, view.m, sizeof keptView) == 0 &&
                          std::memcmp(keptProjection, projection.m, sizeof keptProjection) == 0 &&
                          std::memcmp(keptViewport, viewport, sizeof keptViewport) == 0 && keptAnisotropy == anisotropy;
    const bool current = keptCount == steady && sameView && background.filledForTarget() &&
                         std::memcmp(kept, leading, sizeof(DrawnState) * size_t(steady)) == 0;
    if (!current) {
        // Drawn again into the cache, upside down, with the same viewport and state as into the
        // window.
        keptCount = 0;
        if (!background.beginFill(viewport[0] + viewport[2], viewport[1] + viewport[3])) {
            glClear(everyBuffer);
            return 0;
        }
        glClear(everyBuffer);
        upsideDown = background.fillsUpsideDown();
        for (int32_t i = 0; i < steady; ++i) {
            const ModelRenderFlags* flags = nullptr;
            if (Model* model = visibleModel(leading[i].slot, flags))
                drawOpaqueModel(camera, *model, *flags, leading[i].slot);
        }
        upsideDown = false;
        background.endFill();
    }

    if (!background.copyToWindow(viewport[0], viewport[1], viewport[2], viewport[3], !current)) {
        messages->info("...Renderer draws the whole frame: the driver refused the copy of the kept background");
        keptCount = 0;
        glClear(everyBuffer);
        return 0;
    }
    if (!current) {
        if (!keptEver)
            messages->info("...Renderer keeps the picture of the models that stand still between frames");
        keptEver = true;
        std::memcpy(kept, leading, sizeof(DrawnState) * size_t(steady));
        keptCount = steady;
        std::memcpy(keptView, view.m, sizeof keptView);
        std::memcpy(keptProjection, projection.m, sizeof keptProjection);
        std::memcpy(keptViewport, viewport, sizeof keptViewport);
        keptAnisotropy = anisotropy;
    }
    keptShown = steady;
    return steady;
}

void Renderer::drawSortedPass(const Camera* camera) {
    for (int32_t k = 0; k < entryCount; ++k) {
        const ModelRenderFlags* flags = nullptr;
        const int32_t slot = drawList[k];
        Model* model = visibleModel(slot, flags);
        if (!model) continue; // freed or hidden since prepare
        // A model the culling left no face of draws nothing: its set-up and restore would leave
        // the states as they were, but for the current colour. (A face-sorted model still
        // sorts, so that its order follows it out of view.)
        if (!flags->sortFaces && !anyFaceVisible(*model)) {
            glColor4fv(model->color);
            continue;
        }
        setUpModel(camera, *flags);
        const Vector3 eye = eyeFor(camera, *flags);
        // Two-sided: back faces first, then front faces over them.
        static constexpr uint32_t fronts[2] = {GL_CW, GL_CCW};
        if (flags->twoSided)
            drawModel(*model, eye, *flags, slot, fronts, 2);
        else
            drawModel(*model, eye, *flags, slot, fronts + 1, 1);
        glFrontFace(GL_CCW);
        restoreState();
    }
}

void Renderer::setUpModel(const Camera* camera, const ModelRenderFlags& flags) {
    camera->apply(flags.rotationOnlyView ? RotationOnlyView : FullView);
    if (upsideDown) {
        // The projection's rows of y negated: screen rows in the other order, each position
        // the same number with the other sign.
        Matrix4 turned = camera->getProjection();
        for (int32_t column = 0; column < 4; ++column) turned.m[4 * column + 1] = -turned.m[4 * column + 1];
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(turned.m);
        glMatrixMode(GL_MODELVIEW);
    }
    if (flags.noCulling) glDisable(GL_CULL_FACE);
    if (flags.unlit)
        glDisable(GL_LIGHTING);
    else
        setUpLights();
    if (flags.noDepthTest) glDisable(GL_DEPTH_TEST);
    if (flags.noDepthWrite) glDepthMask(GL_FALSE);
    if (flags.polygonOffset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, 1.0f);
    }
}

void Renderer::setUpLights() {
    // Given while the model-view matrix holds the model's view, so the positions are in the
    // space the model is drawn in.
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
    glLightfv(GL_LIGHT0, GL_POSITION, light0Position);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, light0Attenuation);
    glEnable(GL_LIGHT1);
    glLightfv(GL_LIGHT1, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, lightSpecular);
    glLightfv(GL_LIGHT1, GL_POSITION, light1Position);
    glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, light1Attenuation);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, materialWhite);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, materialWhite);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, materialWhite);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, materialShininess);
}

void Renderer::restoreState() {
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthMask(GL_TRUE);
}

void Renderer::drawModel(Model& model, const Vector3& eye, const ModelRenderFlags& flags, int32_t slot,
                         const uint32_t* fronts, int32_t windings) {
    glColor4fv(model.color);
    ModelBuffers* buffers = buffersFor(slot);
    // A lit model kept in buffers sets its arrays up once for all its windings.
    if (buffers && !flags.sortFaces && !flags.unlit) {
        drawMeshesBuffered(model, *buffers, fronts, windings);
        return;
    }
    for (int32_t w = 0; w < windings; ++w) {
        glFrontFace(fronts[w]);
        if (flags.sortFaces)
            drawFacePairs(model, eye, buffers);
        else if (buffers && flags.unlit && drawMeshesByIndex(model, *buffers))
            continue;
        else if (buffers)
            drawMeshesBuffered(model, *buffers, fronts + w, 1);
        else
            drawMeshes(model);
    }
}

float* Renderer::reserveCorners(uint32_t faces) {
    if (faces > cornerFaceCapacity) {
        memory->free(corners);
        corners = static_cast<float*>(memory->allocate(int32_t(sizeof(float) * cornerFloats * 3 * faces), false));
        cornerFaceCapacity = faces;
    }
    return corners;
}

void Renderer::drawMeshes(const Model& model) {
    float* const base = reserveCorners(model.faceCount);
    const float* lastCorner = nullptr;
    enableCornerArrays(base, true);
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        // A run reaching past the faces is cut where they end.
        const uint32_t first = std::min(mesh.firstFace, model.faceCount);
        const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
        shaders->bindShader(model.meshShaderHandles[m]);
        float* out = base;
        for (uint32_t i = first; i < end; ++i)
            if (model.faceVisible[i]) out = writeCorners(out, model, i, true);
        if (out != base) {
            glDrawArrays(GL_TRIANGLES, 0, GLsizei((out - base) / cornerFloats));
            lastCorner = out - cornerFloats;
        }
        shaders->unbindShader();
    }
    disableCornerArrays(lastCorner, true);
}

void Renderer::writeBuffer(uint32_t target, ModelBuffers::Storage& held, size_t bytes, const void* data,
                           uint32_t usage) {
    // Of the size and usage it has, a buffer is overwritten in place: new storage each frame
    // would be allocated (and, when large, mapped afresh and faulted in) by the driver every
    // time. Storage made for data given once is made again, once, when the data changes.
    if (bytes == held.bytes && usage == held.usage && bytes > 0) {
        bufferCalls.bufferSubData(target, 0, intptr_t(bytes), data);
        return;
    }
    bufferCalls.bufferData(target, intptr_t(bytes), data, usage);
    held = ModelBuffers::Storage{uint32_t(bytes), usage};
}

void Renderer::drawMeshesBuffered(const Model& model, ModelBuffers& b, const uint32_t* fronts, int32_t windings) {
    // The same triangles in the same order and with the same state as the client arrays: the
    // buffers hold every face at its own place, and each mesh draws its runs of visible faces.
    // The corners' texture coordinates, fixed with the model's data, have a buffer of their own;
    // their normals and positions are written again when the vertices move.
    const bool anyVisible = anyFaceVisible(model);
    const bool newData = b.held != HoldsCorners || b.dataVersion != model.dataVersion;
    // Every mesh's faces are written (a face outside them is never drawn), face by face.
    auto eachMeshFace = [&model](float* base, uint32_t floatsPerFace, auto&& write) {
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            float* out = base + size_t(first) * floatsPerFace;
            for (uint32_t i = first; i < end; ++i, out += floatsPerFace) write(out, i);
        }
    };
    if (anyVisible && newData) {
        float* const base = reserveCorners(model.faceCount);
        eachMeshFace(base, 3 * texCoordFloats,
                     [&model](float* out, uint32_t i) { writeCornerTexCoords(out, model, i); });
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(float) * 3 * texCoordFloats * model.faceCount, base,
                    staticDraw);
    }
    bufferCalls.bindBuffer(arrayBuffer, b.corners);
    if (anyVisible && (newData || b.vertexVersion != model.vertexVersion)) {
        // Straight into the buffer where the driver maps it (nothing of the last frame still
        // reads it, the frame ended with a finish), else into the corner array and copied.
        auto writeFaces = [&](float* base) {
            eachMeshFace(base, 3 * litCornerFloats,
                         [&model](float* out, uint32_t i) { writeLitCorners(out, model, i); });
        };
        const size_t bytes = sizeof(float) * litCornerFloats * 3 * model.faceCount;
        const uint32_t usage = newData ? staticDraw : dynamicDraw;
        const bool sameStorage = b.cornerStore.bytes == bytes && b.cornerStore.usage == usage && bytes > 0;
        float* mapped = sameStorage && bufferCalls.mapBuffer
                            ? static_cast<float*>(bufferCalls.mapBuffer(arrayBuffer, writeOnly))
                            : nullptr;
        if (mapped) writeFaces(mapped);
        // An unmap that fails lost what was written (the driver's storage went away meanwhile).
        if (!mapped || !bufferCalls.unmapBuffer(arrayBuffer)) {
            float* const base = reserveCorners(model.faceCount);
            writeFaces(base);
            writeBuffer(arrayBuffer, b.cornerStore, bytes, base, usage);
        }
        b.held = HoldsCorners;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, litCornerStride, bufferOffset(0));
    glVertexPointer(3, GL_FLOAT, litCornerStride, bufferOffset(3 * sizeof(float)));
    bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
    glTexCoordPointer(2, GL_FLOAT, 0, bufferOffset(0));
    int64_t lastFace = -1;
    for (int32_t w = 0; w < windings; ++w) {
        glFrontFace(fronts[w]);
        lastFace = drawVisibleRuns(model, *shaders, [](uint32_t first, uint32_t end) {
            glDrawArrays(GL_TRIANGLES, GLint(first * 3), GLsizei((end - first) * 3));
        });
    }
    shaders->unbindShader();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(arrayBuffer, 0);
    leaveLastCornerCurrent(model, lastFace);
}

uint32_t Renderer::sortFacePairs(Model& model, const Vector3& eye) {
    // Faces 2k and 2k + 1 form a quad that shares the distance of face 2k; with an odd count the
    // last face has no partner and is left out. Distances are measured on the current (world)
    // vertices, the same space as the eye, so a moved or animated model still sorts right.
    const uint32_t pairs = model.faceCount / 2;
    int32_t* order = model.sortIndices;
    float* distance = model.sortDistances;
    pairDistances(model.faces, model.currentVertices, eye, distance, pairs);

    // The meshes and their shaders do not change while the model keeps its order from sort to
    // sort: each face's shader is filled in with the first order.
    if (model.sortedPairs != pairs || pairs == 0) {
        int32_t* faceShader = model.sortShaders;
        std::fill(faceShader, faceShader + model.faceCount, -1);
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            std::fill(faceShader + first, faceShader + end, model.meshShaderHandles[m]);
        }
    }

    // Farthest first; equal distances keep face order, so the picture does not flicker. Keys are
    // the distance's bits inverted (non-negative floats order as their bits) above the face
    // number: all different, and in ascending order they are exactly that order. The two key
    // buffers grow only when a larger model first shows.
    if (pairs > sortKeyCapacity) {
        memory->free(sortKeys);
        sortKeys = static_cast<uint64_t*>(memory->allocate(int32_t(sizeof(uint64_t) * 2 * pairs), false));
        sortKeyCapacity = pairs;
    }
    auto keyOf = [distance](uint32_t face) {
        uint32_t bits;
        std::memcpy(&bits, &distance[face], sizeof bits);
        return (uint64_t(~bits) << 32) | face;
    };
    uint64_t* keys = sortKeys;
    if (model.sortedPairs == pairs && pairs > 0) {
        // The camera rarely moves and the faces move slowly, so last frame's order is nearly
        // this one's: an insertion sort from it moves few keys. When it would move many (a jump
        // of the camera, a new animation), the radix sort below takes over.
        // Each key is made as the insertion reaches it: the keys before it are in order.
        keys[0] = keyOf(uint32_t(order[0]));
        uint64_t budget = uint64_t(pairs) * 4 + 64;
        // Each insertion that moves a key changes the positions from where it lands to where it
        // stood; they are gathered as stretches, those that meet or overlap joined into one.
        uint32_t* const first = changedStretchFirst;
        uint32_t* const end = changedStretchEnd;
        uint32_t count = 0;
        uint32_t p = 1;
        for (; p < pairs; ++p) {
            const uint64_t key = keyOf(uint32_t(order[p]));
            uint32_t q = p;
            while (q > 0 && keys[q - 1] > key) {
                keys[q] = keys[q - 1];
                --q;
            }
            keys[q] = key;
            const uint64_t steps = p - q;
            if (steps > budget) break;
            budget -= steps;
            if (steps > 0) {
                uint32_t from = q;
                while (count > 0 && end[count - 1] >= from) from = std::min(from, first[--count]);
                if (count == changedStretchCapacity) from = first[--count];
                first[count] = from;
                end[count++] = p + 1;
            }
        }
        if (p == pairs) {
            changedStretchCount = count;
            if (count > 0) {
                for (uint32_t r = 0; r < count; ++r)
                    for (uint32_t k = first[r]; k < end[r]; ++k) order[k] = int32_t(uint32_t(keys[k]));
                ++model.sortOrderVersion;
                changedStretchModel = &model;
                changedStretchVersion = model.sortOrderVersion;
            }
            return pairs;
        }
    }

    // A stable radix sort on the distance part, from face order, keeps ties in face order.
    uint64_t* spare = sortKeys + sortKeyCapacity;
    for (uint32_t p = 0; p < pairs; ++p) keys[p] = keyOf(2 * p);
    for (int32_t shift = 32; shift < 64; shift += 8) {
        uint32_t start[257] = {};
        for (uint32_t p = 0; p < pairs; ++p) ++start[((keys[p] >> shift) & 0xff) + 1];
        if (pairs && start[((keys[0] >> shift) & 0xff) + 1] == pairs) continue; // one digit: nothing moves
        for (int32_t d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (uint32_t p = 0; p < pairs; ++p) spare[start[(keys[p] >> shift) & 0xff]++] = keys[p];
        std::swap(keys, spare);
    }
    for (uint32_t p = 0; p < pairs; ++p) order[p] = int32_t(uint32_t(keys[p]));
    model.sortedPairs = pairs;
    ++model.sortOrderVersion;
    changedStretchFirst[0] = 0;
    changedStretchEnd[0] = pairs;
    changedStretchCount = 1;
    changedStretchModel = &model;
    changedStretchVersion = model.sortOrderVersion;
    return pairs;
}

void Renderer::drawFacePairs(Model& model, const Vector3& eye, ModelBuffers* buffers) {
    const uint32_t pairs = sortFacePairs(model, eye);
    if (model.vertexTexCoords) {
        if (buffers)
            drawSortedBuffered(model, pairs, *buffers);
        else
            drawSortedByIndex(model, pairs);
        return;
    }
    const int32_t* order = model.sortIndices;
    // A face outside every mesh has -1 and is drawn with no shader bound.
    const int32_t* faceShader = model.sortShaders;

    // Consecutive faces with the same shader share one bind and one draw call: the triangles
    // reach OpenGL in the same order and with the same state as one by one. The whole sorted
    // model is written into the corner array; each run draws its own stretch of it.
    float* const base = reserveCorners(model.faceCount);
    enableCornerArrays(base, false);
    float* out = base;
    float* runStart = base;
    bool open = false;
    int32_t bound = -1;
    for (uint32_t p = 0; p < pairs; ++p) {
        for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
            if (!model.faceVisible[i]) continue;
            const int32_t shader = faceShader[i];
            if (!open || shader != bound) {
                if (open) {
                    glDrawArrays(GL_TRIANGLES, GLint((runStart - base) / cornerFloats),
                                 GLsizei((out - runStart) / cornerFloats));
                    shaders->unbindShader();
                }
                if (shader >= 0) shaders->bindShader(shader);
                bound = shader;
                open = true;
                runStart = out;
            }
            out = writeCorners(out, model, i, false);
        }
    }
    if (open) {
        glDrawArrays(GL_TRIANGLES, GLint((runStart - base) / cornerFloats), GLsizei((out - runStart) / cornerFloats));
        shaders->unbindShader();
    }
    disableCornerArrays(out != base ? out - cornerFloats : nullptr, false);
}

uint32_t* Renderer::reserveIndices(uint32_t faces) {
    if (faces > indexFaceCapacity) {
        memory->free(indices);
        indices = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * 3 * faces), false));
        indexFaceCapacity = faces;
    }
    return indices;
}

void Renderer::drawSortedByIndex(const Model& model, uint32_t pairs) {
    // Each vertex has one texture coordinate: the vertices are drawn where the model keeps them
    // and only the sorted corners' numbers are written, a fifth of the bytes of whole corners,
    // and each vertex is transformed once however many faces share it. The triangles reach
    // OpenGL in the same order, with the same corners, as from the corner array.
    const int32_t* order = model.sortIndices;
    const int32_t* faceShader = model.sortShaders;
    uint32_t* const base = reserveIndices(model.faceCount);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, GLsizei(sizeof(Vector3)), model.currentVertices);
    glTexCoordPointer(2, GL_FLOAT, GLsizei(sizeof(Vector2)), model.vertexTexCoords);
    uint32_t* out = base;
    uint32_t* runStart = base;
    bool open = false;
    int32_t bound = -1;
    auto drawRun = [&] {
        glDrawElements(GL_TRIANGLES, GLsizei(out - runStart), GL_UNSIGNED_INT, runStart);
        shaders->unbindShader();
    };
    for (uint32_t p = 0; p < pairs; ++p) {
        for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
            if (!model.faceVisible[i]) continue;
            const int32_t shader = faceShader[i];
            if (!open || shader != bound) {
                if (open) drawRun();
                if (shader >= 0) shaders->bindShader(shader);
                bound = shader;
                open = true;
                runStart = out;
            }
            const Face& face = model.faces[i];
            out[0] = uint32_t(face.vertex[0]);
            out[1] = uint32_t(face.vertex[1]);
            out[2] = uint32_t(face.vertex[2]);
            out += 3;
        }
    }
    if (open) drawRun();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The last corner's texture coordinate stays current, as after the corner array.
    if (out != base) glTexCoord2fv(&model.vertexTexCoords[out[-1]].x);
}

void Renderer::fillVertexBuffers(const Model& model, ModelBuffers& b) {
    const bool newModel = b.held != HoldsVertices || b.dataVersion != model.dataVersion;
    if (newModel) {
        const uint32_t cornerCapacity = 3 * model.faceCount;
        if (b.elementCapacity < cornerCapacity) {
            memory->free(b.elementCopy);
            b.elementCopy = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * cornerCapacity), false));
            b.elementCapacity = cornerCapacity;
        }
        if (b.faceCapacity < model.faceCount) {
            memory->free(b.runList);
            memory->free(b.visibleCopy);
            memory->free(b.pairStart);
            b.runList = static_cast<IndexRun*>(memory->allocate(int32_t(sizeof(IndexRun) * (model.faceCount + 1)), false));
            b.pairStart = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * (model.faceCount + 1)), false));
            b.visibleCopy = static_cast<bool*>(memory->allocate(int32_t(sizeof(bool) * (model.faceCount + 1)), false));
            b.faceCapacity = model.faceCount;
        }
        b.elementCount = 0;
        b.runCount = 0;
        b.indicesCurrent = false;
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(Vector2) * model.vertexCount, model.vertexTexCoords,
                    staticDraw);
    }
    bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
    bufferCalls.bindBuffer(arrayBuffer, b.positions);
    if (newModel || b.vertexVersion != model.vertexVersion) {
        writeBuffer(arrayBuffer, b.positionStore, sizeof(Vector3) * model.vertexCount, model.currentVertices,
                    newModel ? staticDraw : dynamicDraw);
        b.held = HoldsVertices;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
}

bool Renderer::findCornerPairs(const Model& model, ModelBuffers& b) {
    // Each distinct (vertex, texture coordinate) of the faces once, in order of first use; every
    // face's corners in face order as numbers of those pairs.
    const uint32_t corners = 3 * model.faceCount;
    if (b.elementCapacity < corners) {
        memory->free(b.elementCopy);
        b.elementCopy = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.elementCapacity = corners;
    }
    if (b.pairCapacity < corners) {
        memory->free(b.pairVertex);
        memory->free(b.pairTexCoord);
        b.pairVertex = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.pairTexCoord = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.pairCapacity = corners;
    }
    // Per vertex its first pair, and per pair the next of the same vertex: short chains.
    int32_t* const firstOfVertex =
        static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * (model.vertexCount + 1)), false));
    int32_t* const nextOfVertex = static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * (corners + 1)), false));
    std::fill(firstOfVertex, firstOfVertex + model.vertexCount, -1);
    uint32_t count = 0;
    bool valid = true;
    for (uint32_t c = 0; c < corners && valid; ++c) {
        const Face& face = model.faces[c / 3];
        const int32_t v = face.vertex[c % 3], t = face.texCoord[c % 3];
        if (v < 0 || uint32_t(v) >= model.vertexCount || t < 0 || uint32_t(t) >= model.texCoordCount) {
            valid = false;
            break;
        }
        int32_t pair = firstOfVertex[v];
        while (pair >= 0 && b.pairTexCoord[pair] != uint32_t(t)) pair = nextOfVertex[pair];
        if (pair < 0) {
            pair = int32_t(count++);
            b.pairVertex[pair] = uint32_t(v);
            b.pairTexCoord[pair] = uint32_t(t);
            nextOfVertex[pair] = firstOfVertex[v];
            firstOfVertex[v] = pair;
        }
        b.elementCopy[c] = uint32_t(pair);
    }
    memory->free(firstOfVertex);
    memory->free(nextOfVertex);
    b.pairCount = valid ? count : 0;
    b.elementCount = valid ? corners : 0;
    return valid;
}

void Renderer::pointAtIndexedBuffers(const ModelBuffers& b) {
    // Positions from the bound position buffer, texture coordinates from their own; the element
    // buffer stays bound for the draws.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, GLsizei(sizeof(Vector3)), bufferOffset(0));
    bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
    glTexCoordPointer(2, GL_FLOAT, GLsizei(sizeof(Vector2)), bufferOffset(0));
    bufferCalls.bindBuffer(arrayBuffer, 0);
}

bool Renderer::drawMeshesByIndex(const Model& model, ModelBuffers& b) {
    // An unlit model: no normal reaches its pixels, so a corner is its vertex and texture
    // coordinate, and the model is drawn by index from one buffer entry per such pair, every
    // face's corners in face order, written once per model. A turning model then sends its
    // pairs' positions each frame (the sky's inner dome: 1,168 instead of 6,480 whole corners).
    // False, having drawn nothing, for faces that name no vertex or coordinate of the model.
    if (!anyFaceVisible(model)) {
        // Nothing to draw; the meshes still bind their shaders, as in the other draws.
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            shaders->bindShader(model.meshShaderHandles[m]);
            shaders->unbindShader();
        }
        return true;
    }
    const bool newModel = b.held != HoldsPairs || b.dataVersion != model.dataVersion;
    if (newModel) {
        b.held = HoldsNothing;
        b.indicesCurrent = false;
        if (!findCornerPairs(model, b)) return false;
        Vector2* const coordinates = reinterpret_cast<Vector2*>(reserveCorners(model.faceCount));
        for (uint32_t p = 0; p < b.pairCount; ++p) coordinates[p] = model.texCoords[b.pairTexCoord[p]];
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(Vector2) * b.pairCount, coordinates, staticDraw);
        bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
        writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * b.elementCount, b.elementCopy, staticDraw);
    } else {
        bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
    }
    bufferCalls.bindBuffer(arrayBuffer, b.positions);
    if (newModel || b.vertexVersion != model.vertexVersion) {
        Vector3* const positions = reinterpret_cast<Vector3*>(reserveCorners(model.faceCount));
        for (uint32_t p = 0; p < b.pairCount; ++p) positions[p] = model.currentVertices[b.pairVertex[p]];
        writeBuffer(arrayBuffer, b.positionStore, sizeof(Vector3) * b.pairCount, positions,
                    newModel ? staticDraw : dynamicDraw);
        b.held = HoldsPairs;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
    pointAtIndexedBuffers(b);
    const int64_t lastFace = drawVisibleRuns(model, *shaders, [](uint32_t first, uint32_t end) {
        glDrawElements(GL_TRIANGLES, GLsizei((end - first) * 3), GL_UNSIGNED_INT,
                       bufferOffset(sizeof(uint32_t) * 3 * first));
    });
    shaders->unbindShader();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(elementArrayBuffer, 0);
    leaveLastCornerCurrent(model, lastFace);
    return true;
}

bool Renderer::rewriteStretches(const Model& model, ModelBuffers& b) {
    // Each stretch holds the same pairs as before in another order, so their corners take the
    // same places in the list as before; a stretch whose corners come out at another count was
    // not the same faces after all, and the caller writes the whole list.
    uint32_t* const held = b.elementCopy;
    bool anyCorner = false;
    for (uint32_t r = 0; r < changedStretchCount; ++r) {
        const uint32_t first = changedStretchFirst[r], end = changedStretchEnd[r];
        uint32_t k = b.pairStart[first];
        for (uint32_t p = first; p < end; ++p) {
            b.pairStart[p] = k;
            for (uint32_t i = uint32_t(model.sortIndices[p]), last = i + 1; i <= last; ++i) {
                if (!model.faceVisible[i]) continue;
                const Face& face = model.faces[i];
                held[k] = uint32_t(face.vertex[0]);
                held[k + 1] = uint32_t(face.vertex[1]);
                held[k + 2] = uint32_t(face.vertex[2]);
                k += 3;
            }
        }
        if (k != b.pairStart[end]) return false;
        anyCorner = anyCorner || k != b.pairStart[first];
    }
    if (!anyCorner) return true;
    // Only the stretches go to the buffer, through a mapping (a part written with a sub-data
    // call is what the noop driver cannot take); without one, or when it fails, the whole list.
    uint32_t* mapped = bufferCalls.mapBuffer ? static_cast<uint32_t*>(bufferCalls.mapBuffer(elementArrayBuffer, writeOnly))
                                             : nullptr;
    if (mapped)
        for (uint32_t r = 0; r < changedStretchCount; ++r) {
            const uint32_t from = b.pairStart[changedStretchFirst[r]], to = b.pairStart[changedStretchEnd[r]];
            std::memcpy(mapped + from, held + from, sizeof(uint32_t) * (to - from));
        }
    if (!mapped || !bufferCalls.unmapBuffer(elementArrayBuffer))
        writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * b.elementCount, held, dynamicDraw);
    return true;
}

void Renderer::drawSortedBuffered(const Model& model, uint32_t pairs, ModelBuffers& b) {
    // The draw by index, from buffers: the vertices are sent again only when they changed, their
    // texture coordinates once per model, and the sorted corners' numbers only when they differ
    // from what the element buffer already holds; when neither the order nor the culling
    // changed they are the same numbers and are not even written. They are all written before
    // the first draw call, so no draw waits for a later change.
    fillVertexBuffers(model, b);
    uint32_t* const held = b.elementCopy;
    // One sort since the last draw moved faces within a stretch of the order only, the culling
    // is the same and one shader draws them all: the corner numbers of that stretch alone are
    // written again, in place, where they were (the stretch holds the same faces).
    const bool sameCulling = b.indicesCurrent &&
                             std::memcmp(b.visibleCopy, model.faceVisible, model.faceCount * sizeof(bool)) == 0;
    if (sameCulling && b.sortOrderVersion + 1 == model.sortOrderVersion && b.runCount <= 1 &&
        changedStretchModel == &model && changedStretchVersion == model.sortOrderVersion &&
        changedStretchCount > 0 && changedStretchEnd[changedStretchCount - 1] <= pairs &&
        rewriteStretches(model, b))
        b.sortOrderVersion = model.sortOrderVersion;
    if (!sameCulling || b.sortOrderVersion != model.sortOrderVersion) {
        std::memcpy(b.visibleCopy, model.faceVisible, model.faceCount * sizeof(bool));
        const int32_t* order = model.sortIndices;
        const int32_t* faceShader = model.sortShaders;
        IndexRun* const runList = b.runList;
        uint32_t runCount = 0;
        const uint32_t heldCount = b.elementCount;
        uint32_t k = 0;
        bool changed = false;
        auto put = [&](uint32_t value) {
            if (k >= heldCount || held[k] != value) {
                held[k] = value;
                changed = true;
            }
            ++k;
        };
        for (uint32_t p = 0; p < pairs; ++p) {
            b.pairStart[p] = k;
            for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
                if (!model.faceVisible[i]) continue;
                const int32_t shader = faceShader[i];
                if (runCount == 0 || shader != runList[runCount - 1].shader) runList[runCount++] = IndexRun{k, shader};
                const Face& face = model.faces[i];
                put(uint32_t(face.vertex[0]));
                put(uint32_t(face.vertex[1]));
                put(uint32_t(face.vertex[2]));
            }
        }
        b.pairStart[pairs] = k;
        // The whole list is written again when any number in it changed: Mesa's noop driver
        // (22.3) crashes on a part of a buffer written after a draw read it, and a frame of the
        // still camera's grass mostly changes nothing at all.
        if (changed || k != heldCount)
            writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * k, held, dynamicDraw);
        b.elementCount = k;
        runList[runCount].start = k;
        b.runCount = runCount;
        b.sortOrderVersion = model.sortOrderVersion;
        b.indicesCurrent = true;
    }
    const IndexRun* const runList = b.runList;
    const uint32_t runCount = b.runCount;
    const uint32_t k = b.elementCount;

    pointAtIndexedBuffers(b);
    for (uint32_t r = 0; r < runCount; ++r) {
        if (runList[r].shader >= 0) shaders->bindShader(runList[r].shader);
        glDrawElements(GL_TRIANGLES, GLsizei(runList[r + 1].start - runList[r].start), GL_UNSIGNED_INT,
                       bufferOffset(sizeof(uint32_t) * runList[r].start));
        shaders->unbindShader();
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(elementArrayBuffer, 0);
    // The last corner's texture coordinate stays current, as after the corner array.
    if (k > 0) glTexCoord2fv(&model.vertexTexCoords[held[k - 1]].x);
}

void Renderer::drawOverlays() {
    const EngineVariables& v = config->values();
    if (v.r_show_faces_edges) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            glColor3f(1.0f, 1.0f, 1.0f);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glBegin(GL_TRIANGLES);
            for (uint32_t i = 0; i < model->faceCount; ++i)
                for (int32_t k = 0; k < 3; ++k) glVertex3fv(&model->currentVertices[model->faces[i].vertex[k]].x);
            glEnd();
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
    }
    if (v.r_show_faces_normals) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            // The lines take whatever colour is current.
            glBegin(GL_LINES);
            for (uint32_t i = 0; i < model->faceCount; ++i) {
                const Face& face = model->faces[i];
                const Vector3& p = model->currentVertices[face.vertex[0]];
                const Vector3& q = model->currentVertices[face.vertex[1]];
                const Vector3& r = model->currentVertices[face.vertex[2]];
                const Vector3 centroid = (p + q + r) / 3.0f;
                Vector3 normal = cross(p - q, p - r);
                normal.setLength(normalLineLength);
                const Vector3 tip = centroid + normal;
                glVertex3fv(&centroid.x);
                glVertex3fv(&tip.x);
            }
            glEnd();
            glColor3f(1.0f, 1.0f, 1.0f);
        }
    }
    if (v.r_show_octree_nodes) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            glColor3f(1.0f, 1.0f, 1.0f);
            model->octree.drawNodes();
        }
    }
}

void Renderer::drawTwoDimensional(bool firstView) {
    // 4 units across and 3 up from the bottom-left corner of the viewport, whatever its aspect.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 4.0, 0.0, 3.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Flares fade once per frame, in the first view; the others show the same strength.
    if (flares) {
        if (firstView)
            flares->draw();
        else
            flares->drawWithoutFading();
    }
    if (pictures) pictures->draw();
}
