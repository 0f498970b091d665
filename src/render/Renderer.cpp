// The renderer's frame: its services, the draw list of the depth-sorted models and their order,
// the views, the opaque and sorted passes, each model's state and lights, and the draw of a
// model from client arrays. The other jobs of Renderer.h have files of their own beside it.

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
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "window/GLWindow.h"
#include "flares/LensFlareManager.h"
#include "shaders/ShaderManager.h"
#include "render/RendererInternal.h"

using namespace render;

namespace {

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

} // namespace

Renderer::Renderer()
    : messages(nullptr), memory(nullptr), config(nullptr), gl(nullptr), cameras(nullptr), shaders(nullptr), models(nullptr),
      flares(nullptr), pictures(nullptr), drawList(nullptr), entryCount(0), collectedSlots(nullptr),
      collectedDistances(nullptr), sortKeys(nullptr), sortKeyCapacity(0), vertexSides(nullptr), vertexSideCapacity(0),
      facesShown(nullptr), faceShownCapacity(0), sortedCorners(0), changedStretchCount(0),
      changedStretchModel(nullptr), changedStretchVersion(0), corners(nullptr), cornerFaceCapacity(0),
      indices(nullptr), indexFaceCapacity(0), modelBuffers(nullptr),
      bufferState(BuffersUnknown), buffersAllowed(true), backgroundAllowed(true), leading{}, steadyFrames{},
      formerRun{}, settledEnd(0), leadingCount(0), keptViews{}, keptShown(0), upsideDown(false), fillViewport{},
      filling(false),
      keptEver(false), winding(0.0f), windingRuns(nullptr), windingRunCapacity(0), windingSplitAllowed(true),
      lightsGiven(false), lightsView{} {}

Renderer::~Renderer() { release(); }

void Renderer::init(MessageManager& messageManager, MemoryManager& memoryManager, Config& configuration,
                    const GLSubsystem& glSubsystem, CameraManager& cameraManager, ShaderManager& shaderManager, ModelManager& modelManager,
                    LensFlareManager* flareManager, ScreenPictureManager* pictureManager) {
    messages = &messageManager;
    memory = &memoryManager;
    config = &configuration;
    gl = &glSubsystem;
    background.init(glSubsystem);
    settledBackground.init(glSubsystem);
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
    settledBackground.release();
    for (KeptView& k : keptViews) k.keptCount = k.settledCount = 0;
    leadingCount = keptShown = 0;
    if (memory) {
        if (drawList) messages->info("...Releasing renderer");
        memory->free(drawList);
        memory->free(collectedSlots);
        memory->free(collectedDistances);
        memory->free(sortKeys);
        memory->free(vertexSides);
        memory->free(facesShown);
        memory->free(corners);
        memory->free(indices);
        memory->free(windingRuns);
    }
    windingRuns = nullptr;
    windingRunCapacity = 0;
    indices = nullptr;
    indexFaceCapacity = 0;
    sortKeys = nullptr;
    sortKeyCapacity = 0;
    vertexSides = nullptr;
    vertexSideCapacity = 0;
    facesShown = nullptr;
    faceShownCapacity = 0;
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
    for (KeptView& k : keptViews) k.keptCount = k.settledCount = 0;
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
    // moment and the models advance once per frame however many monitors there are. Each view
    // copies its own kept picture of the opaque pass's first models into its part of the
    // window, or clears its part and draws them. The window is cleared whole first when the
    // views leave some of the drawn part to nobody, or when no view copies anything.
    sortedCorners = 0;
    const int32_t views = cameras ? cameras->viewCount() : 1;
    lightsGiven = false;
    const Camera* active = cameras ? cameras->getCamera(cameras->getActiveCamera()) : nullptr;
    const bool keepBackground = backgroundAllowed && (!config || config->values().r_keep_background) && active &&
                                models && drawList && background.available();
    // The models that have stood still long (steady), and after them those that stand still for
    // now and did so before their last change (settled).
    int32_t steady = 0;
    settledEnd = 0;
    if (keepBackground) {
        noteLeadingModels();
        while (steady < leadingCount && steadyFrames[steady] >= steadyFramesBeforeKept) ++steady;
        settledEnd = steady;
        while (settledEnd < leadingCount &&
               (steadyFrames[settledEnd] >= steadyFramesBeforeSettled ||
                (steadyFrames[settledEnd] == 1 && formerRun[settledEnd] >= steadyFramesBeforeSettled)))
            ++settledEnd;
    }
    const bool cleared = settledEnd == 0 || !active->coversArea() || !viewsTile(views);
    if (cleared) glClear(everyBuffer);
    keptShown = settledEnd;
    copiedViews = 0;
    for (int32_t view = 0; view < views; ++view) {
        if (views > 1) {
            cameras->applyView(view);
            // The flare's place on the screen depends on the view's projection.
            if (flares) flares->frame();
            // Monitors of one size show the same picture: a view of the size of one drawn
            // before it takes a copy of that view's.
            if (copyView(view)) {
                ++copiedViews;
                continue;
            }
        }
        drawView(fadeFlares && view == 0, view, view < maxKeptViews ? steady : 0, cleared);
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    // The finish flushes first.
    glFinish();
}

bool Renderer::copyView(int32_t view) {
    const Camera* camera = cameras->getCamera(cameras->getActiveCamera());
    if (!viewCopiesAllowed || !camera || !camera->coversArea() || !background.available()) return false;
    const ViewRect to = cameras->viewArea(view);
    for (int32_t earlier = 0; earlier < view; ++earlier) {
        const ViewRect from = cameras->viewArea(earlier);
        if (from.width != to.width || from.height != to.height) continue;
        const bool overlap = from.x < to.x + to.width && to.x < from.x + from.width && from.y < to.y + to.height &&
                             to.y < from.y + from.height;
        if (overlap) return false;
        return background.copyWithinTarget(from.x, from.y, from.width, from.height, to.x, to.y);
    }
    return false;
}

bool Renderer::viewsTile(int32_t views) const {
    if (!cameras) return true;
    const ViewRect drawn = cameras->viewArea(views);
    int32_t width = 0, height = 0;
    cameras->drawingSize(width, height);
    if (drawn.x < 0 || drawn.y < 0 || drawn.x + drawn.width > width || drawn.y + drawn.height > height) return false;
    int64_t covered = 0;
    for (int32_t v = 0; v < views; ++v) {
        const ViewRect r = cameras->viewArea(v);
        if (r.x < drawn.x || r.y < drawn.y || r.x + r.width > drawn.x + drawn.width ||
            r.y + r.height > drawn.y + drawn.height)
            return false;
        for (int32_t w = 0; w < v; ++w) {
            const ViewRect o = cameras->viewArea(w);
            if (r.x < o.x + o.width && o.x < r.x + r.width && r.y < o.y + o.height && o.y < r.y + r.height)
                return false;
        }
        covered += int64_t(r.width) * r.height;
    }
    return covered == int64_t(drawn.width) * drawn.height;
}

void Renderer::drawView(bool firstView, int32_t view, int32_t steady, bool cleared) {
    const Camera* camera = cameras ? cameras->getCamera(cameras->getActiveCamera()) : nullptr;
    if (camera && models && drawList) {
        camera->apply(FullView);
        // The state every model starts from, also for the very first model of the first frame
        // (the start-up state leaves culling off).
        restoreState();
        drawOpaquePass(camera, view, steady, cleared);
        drawSortedPass(camera);
        camera->apply(FullView);
        drawOverlays();
    }
    drawTwoDimensional(firstView);
}

void Renderer::drawOpaquePass(const Camera* camera, int32_t view, int32_t steady, bool cleared) {
    // A background (the sky) comes after what stands in front of it, so that the depth test
    // throws its hidden fragments away before they are textured and blended: the same pixels for
    // a fraction of the work. Each group keeps slot order.
    int32_t skip = restoreBackground(camera, view, steady, cleared);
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
    if (filling) glViewport(fillViewport[0], fillViewport[1], fillViewport[2], fillViewport[3]);
    if (upsideDown) {
        // The projection's rows of y negated: screen rows in the other order, each position
        // the same number with the other sign.
        Matrix4 turned = camera->getProjection();
        for (int32_t column = 0; column < 4; ++column) turned.m[4 * column + 1] = -turned.m[4 * column + 1];
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(turned.m);
        glMatrixMode(GL_MODELVIEW);
    }
    winding = screenWinding(camera, flags);
    if (flags.noCulling) glDisable(GL_CULL_FACE);
    if (flags.unlit) {
        glDisable(GL_LIGHTING);
    } else {
        // The lights' positions are given in the space of the model-view they meet: the lit
        // models drawn under the same one in a frame share what the first of them gave (nothing
        // else in a frame sets lights or materials).
        const Matrix4 view = camera->getView(flags.rotationOnlyView ? RotationOnlyView : FullView);
        if (!lightsGiven || std::memcmp(lightsView, view.m, sizeof lightsView) != 0) {
            setUpLights();
            std::memcpy(lightsView, view.m, sizeof lightsView);
            lightsGiven = true;
        }
    }
    if (flags.noDepthTest) glDisable(GL_DEPTH_TEST);
    if (flags.noDepthWrite) glDepthMask(GL_FALSE);
    if (flags.polygonOffset) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(-1.0f, 1.0f);
    }
}

float Renderer::screenWinding(const Camera* camera, const ModelRenderFlags& flags) const {
    // Under a perspective projection (clip coordinates x = a x' + c z', y = b y' + d z',
    // w = e z' of the eye space x', y', z') the window area of a face, and of any part of it
    // the clipping leaves, has the sign of -a b e, times that of the view's turn (the
    // determinant of its 3 x 3 part), times that of the face's normal dotted with the way from
    // its first corner to the eye, in the space its vertices are in. Another kind of
    // projection leaves the choice of faces to the driver.
    if (flags.noCulling) return 0.0f;
    const Matrix4 view = camera->getView(flags.rotationOnlyView ? RotationOnlyView : FullView);
    const Matrix4 projection = camera->getProjection();
    const float* p = projection.m; // column after column
    if (p[4] != 0.0f || p[12] != 0.0f || p[1] != 0.0f || p[13] != 0.0f || p[3] != 0.0f || p[7] != 0.0f ||
        p[15] != 0.0f || p[11] == 0.0f)
        return 0.0f;
    const float* v = view.m;
    const float turn = v[0] * (v[5] * v[10] - v[9] * v[6]) - v[4] * (v[1] * v[10] - v[9] * v[2]) +
                       v[8] * (v[1] * v[6] - v[5] * v[2]);
    // Upside down, the y row is negated (b changes sign).
    const float sign = p[0] * p[5] * -p[11] * turn * (upsideDown ? -1.0f : 1.0f);
    if (!(sign == sign) || sign == 0.0f) return 0.0f;
    return sign > 0.0f ? 1.0f : -1.0f;
}

void Renderer::setUpLights() {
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
        drawMeshesBuffered(model, *buffers, fronts, windings, eye);
        return;
    }
    for (int32_t w = 0; w < windings; ++w) {
        glFrontFace(fronts[w]);
        if (flags.sortFaces)
            drawFacePairs(model, eye, buffers);
        else if (buffers && flags.unlit && drawMeshesByIndex(model, *buffers))
            continue;
        else if (buffers)
            drawMeshesBuffered(model, *buffers, fronts + w, 1, eye);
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
