#include "bench/Bench.h"

#include <GL/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/Engine.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "base/log/MessageManager.h"
#include "math/Numeric.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "platform/system/System.h"
#include "platform/Platform.h"
#include "render/Renderer.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "scene/Scene.h"
#include "shaders/ShaderManager.h"
#include "shell/MessagePump.h"
#include "shell/StartUp.h"
#include "shell/dialogs/Dialogs.h"
#include "window/GLSubsystem.h"

// Without the counting allocator the program counts nothing and says so.
__attribute__((weak)) uint64_t heapAllocationsTotal() { return 0; }
__attribute__((weak)) uint64_t heapAllocationsThisThread() { return 0; }
__attribute__((weak)) uint64_t heapAllocationsOwnThisThread() { return 0; }
__attribute__((weak)) bool heapAllocationsCounted() { return false; }

namespace {

double ticksToMs(uint64_t ticks) { return double(ticks) * 1000.0 / double(platform::counterFrequency()); }

struct Spread {
    double median, p99;
};

// Median and 99th percentile (nearest rank) of samples in ticks, in milliseconds.
Spread spreadOf(std::vector<uint64_t> samples)
{
    if (samples.empty())
        return {0, 0};
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    size_t rank = (n * 99 + 99) / 100; // ceil(0.99 n), 1-based
    rank = std::min(std::max<size_t>(rank, 1), n);
    const double median = n % 2 ? ticksToMs(samples[n / 2])
                                : (ticksToMs(samples[n / 2 - 1]) + ticksToMs(samples[n / 2])) / 2;
    return {median, ticksToMs(samples[rank - 1])};
}

const char* const stepNames[EngineFrameTimes::StepCount] = {
    "input",           "cameras",       "shaders", "models", "flares", "screen pictures",
    "renderer prepare", "renderer draw", "capture", "music",  "swap",   "config and timer",
};

void printSpread(const char* name, const Spread& s, double allocations = -1)
{
    if (allocations >= 0)
        std::printf("bench: %-22s median %8.3f ms   p99 %8.3f ms   allocations/frame %7.2f\n", name, s.median,
                    s.p99, allocations);
    else
        std::printf("bench: %-22s median %8.3f ms   p99 %8.3f ms\n", name, s.median, s.p99);
}

// ---- Fragments ------------------------------------------------------------------------------
// How many fragments the driver shaded (GL_ARB_pipeline_statistics_query's fragment shader
// invocations) and how many passed the depth test (an occlusion query) between begin and end.
// Without the extension the counts stay 0. A result is read only once the driver says it is
// available, and the driver's counts are believed only after a square of known size drew with
// exactly its pixels passing: a driver that rasterises nothing (Mesa's GALLIUM_NOOP) calls its
// results available and leaves them unwritten.
struct FragmentCount {
    uint64_t shaded = 0, passed = 0;
    bool available = false;
};

class FragmentCounter {
public:
    explicit FragmentCounter(const GLSubsystem& gl)
    {
        statistics = gl.hasExtension("GL_ARB_pipeline_statistics_query");
        genQueries = reinterpret_cast<GenQueries>(platform::procAddress("glGenQueries"));
        beginQuery = reinterpret_cast<BeginQuery>(platform::procAddress("glBeginQuery"));
        endQuery = reinterpret_cast<EndQuery>(platform::procAddress("glEndQuery"));
        getResult = reinterpret_cast<GetResult>(platform::procAddress("glGetQueryObjectui64v"));
        getState = reinterpret_cast<GetState>(platform::procAddress("glGetQueryObjectuiv"));
        deleteQueries = reinterpret_cast<DeleteQueries>(platform::procAddress("glDeleteQueries"));
        usable = genQueries && beginQuery && endQuery && getResult && getState && deleteQueries;
        if (usable)
            genQueries(2, queries);
    }
    ~FragmentCounter() { release(); }
    // The queries belong to the context: they go before it does.
    void release()
    {
        if (usable)
            deleteQueries(2, queries);
        usable = false;
    }
    bool counts() const { return usable && statistics && trusted; }
    // Why counts() is false, for the report.
    const char* whyNotCounted() const
    {
        if (!usable || !statistics)
            return "no GL_ARB_pipeline_statistics_query";
        if (!probed.available)
            return "the driver gave no result";
        return "the driver's counts fail a known square";
    }
    // Counts the fragments of an 8 x 8 square in the corner of the window, which must be 64
    // passing and at least as many shaded. Leaves the OpenGL state as it found it; the square
    // is in the back buffer until the next clear.
    void checkDriver()
    {
        if (!usable || !statistics)
            return;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        for (GLenum state : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING, GL_TEXTURE_2D,
                             GL_BLEND, GL_ALPHA_TEST})
            glDisable(state);
        glViewport(0, 0, probeSide, probeSide);
        begin();
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(-1.0f, -1.0f);
        glVertex2f(1.0f, -1.0f);
        glVertex2f(-1.0f, 1.0f);
        glVertex2f(1.0f, 1.0f);
        glEnd();
        probed = end();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
        trusted = probed.available && probed.passed == uint64_t(probeSide * probeSide) && probed.shaded >= probed.passed;
    }
    const FragmentCount& probe() const { return probed; }
    // The occlusion count of the known square came back, and saw none of its pixels.
    bool drawsNothing() const { return probed.available && probed.passed == 0; }
    void begin()
    {
        if (!usable)
            return;
        if (statistics)
            beginQuery(fragmentShaderInvocations, queries[0]);
        beginQuery(samplesPassed, queries[1]);
    }
    FragmentCount end()
    {
        FragmentCount c;
        if (!usable)
            return c;
        if (statistics)
            endQuery(fragmentShaderInvocations);
        endQuery(samplesPassed);
        // Everything drawn is done after the finish; a result the driver still does not offer
        // then is not waited for.
        glFinish();
        GLuint ready[2] = {1, 0};
        if (statistics)
            getState(queries[0], resultAvailable, &ready[0]);
        getState(queries[1], resultAvailable, &ready[1]);
        c.available = ready[0] && ready[1];
        if (!c.available)
            return c;
        if (statistics)
            getResult(queries[0], queryResult, &c.shaded);
        getResult(queries[1], queryResult, &c.passed);
        return c;
    }

private:
    static constexpr GLenum fragmentShaderInvocations = 0x82F4, samplesPassed = 0x8914, queryResult = 0x8866,
                            resultAvailable = 0x8867;
    static constexpr int probeSide = 8;
    using GenQueries = void (*)(GLsizei, GLuint*);
    using DeleteQueries = void (*)(GLsizei, const GLuint*);
    using BeginQuery = void (*)(GLenum, GLuint);
    using EndQuery = void (*)(GLenum);
    using GetResult = void (*)(GLuint, GLenum, uint64_t*);
    using GetState = void (*)(GLuint, GLenum, GLuint*);
    GenQueries genQueries = nullptr;
    DeleteQueries deleteQueries = nullptr;
    BeginQuery beginQuery = nullptr;
    EndQuery endQuery = nullptr;
    GetResult getResult = nullptr;
    GetState getState = nullptr;
    GLuint queries[2] = {};
    FragmentCount probed;
    bool statistics = false, usable = false, trusted = false;
};

// ---- The replay baseline ----------------------------------------------------------------------
// One draw of a mesh (or of a run of same-shader faces of a face-sorted model) as the renderer
// issued it, with the OpenGL state it had then, and its triangles flattened into arrays.
struct ReplayBatch {
    GLfloat projection[16], modelview[16];
    GLint viewport[4];
    GLfloat color[4];
    bool cull, lighting, depthTest, depthWrite, polygonOffset, twoSided, texturing, blending, alphaTest, normals;
    bool clockwiseFirst; // two-sided models of the sorted pass show their clockwise side first
    GLint texture, blendSource, blendDestination, wrap;
    const char* modelName;
    std::vector<GLfloat> positions, texCoords, faceNormals;
};

class Replay {
public:
    // Walks the models in the renderer's two passes and order, binding each shader once to read
    // back the state it sets; every visible face is copied.
    void capture(Engine& engine)
    {
        ModelManager& models = engine.getModelManager();
        Renderer& renderer = engine.getRenderer();
        const Camera* camera = engine.getCameraManager().getCamera(engine.getCameraManager().getActiveCamera());
        if (!camera)
            return;
        for (const bool background : {false, true})
            for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot) {
                const ModelRenderFlags* flags = models.getRenderFlags(slot);
                Model* model = models.getModel(slot);
                if (model && !model->isFree() && flags && !flags->hidden && !flags->depthSorted &&
                    flags->background == background)
                    captureModel(engine, *camera, *model, *flags);
            }
        for (int32_t k = 0; k < renderer.drawListCount(); ++k) {
            const int32_t slot = renderer.drawListEntry(k);
            const ModelRenderFlags* flags = models.getRenderFlags(slot);
            Model* model = models.getModel(slot);
            if (model && !model->isFree() && flags && !flags->hidden)
                captureModel(engine, *camera, *model, *flags);
        }
        engine.getShaderManager().unbindShader();
        camera->apply(FullView);
        glMatrixMode(GL_MODELVIEW);
    }

    // One frame from the arrays: clear, every batch, finish, and the swap unless asked not to.
    // With a counter, each batch's fragments are counted into perBatch (one entry a batch). With
    // overlays, the renderer's 2-D pass draws the lens flares (at the strength the engine's last
    // frame gave them) and the screen pictures over the batches, so that the picture can be
    // compared with the engine's whole.
    void draw(Engine& engine, bool swap = true, FragmentCounter* counter = nullptr,
              std::vector<FragmentCount>* perBatch = nullptr, bool overlays = false)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (perBatch)
            perBatch->assign(batches.size(), FragmentCount{});
        for (size_t index = 0; index < batches.size(); ++index) {
            const ReplayBatch& b = batches[index];
            if (b.positions.empty())
                continue;
            if (counter && perBatch)
                counter->begin();
            glViewport(b.viewport[0], b.viewport[1], b.viewport[2], b.viewport[3]);
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(b.projection);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(b.modelview);
            enable(GL_CULL_FACE, b.cull);
            enable(GL_DEPTH_TEST, b.depthTest);
            glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
            enable(GL_POLYGON_OFFSET_FILL, b.polygonOffset);
            if (b.polygonOffset)
                glPolygonOffset(-1.0f, 1.0f);
            enable(GL_LIGHTING, b.lighting);
            if (b.lighting)
                Renderer::setUpLights();
            enable(GL_TEXTURE_2D, b.texturing);
            if (b.texturing) {
                glBindTexture(GL_TEXTURE_2D, GLuint(b.texture));
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, b.wrap);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, b.wrap);
            }
            enable(GL_BLEND, b.blending);
            if (b.blending)
                glBlendFunc(GLenum(b.blendSource), GLenum(b.blendDestination));
            enable(GL_ALPHA_TEST, b.alphaTest);
            if (b.alphaTest)
                glAlphaFunc(GL_GREATER, 0.0f);
            glColor4fv(b.color);
            glVertexPointer(3, GL_FLOAT, 0, b.positions.data());
            glTexCoordPointer(2, GL_FLOAT, 0, b.texCoords.data());
            if (b.normals) {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, 0, b.faceNormals.data());
            }
            const GLsizei count = GLsizei(b.positions.size() / 3);
            if (b.twoSided) {
                glFrontFace(b.clockwiseFirst ? GL_CW : GL_CCW);
                glDrawArrays(GL_TRIANGLES, 0, count);
                glFrontFace(b.clockwiseFirst ? GL_CCW : GL_CW);
                glDrawArrays(GL_TRIANGLES, 0, count);
                glFrontFace(GL_CCW);
            } else {
                glDrawArrays(GL_TRIANGLES, 0, count);
            }
            if (b.normals)
                glDisableClientState(GL_NORMAL_ARRAY);
            if (counter && perBatch)
                (*perBatch)[index] = counter->end();
        }
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        if (overlays)
            engine.getRenderer().drawTwoDimensional(false);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glDepthMask(GL_TRUE);
        glFlush();
        glFinish();
        if (swap)
            engine.getGLWindow().swapBuffers();
    }

    size_t batchCount() const { return batches.size(); }
    const char* batchModel(size_t index) const { return batches[index].modelName; }
    size_t triangleCount() const
    {
        size_t n = 0;
        for (const ReplayBatch& b : batches)
            n += b.positions.size() / 9 * (b.twoSided ? 2 : 1);
        return n;
    }

private:
    static void enable(GLenum what, bool on) { on ? glEnable(what) : glDisable(what); }

    // A batch with the camera's matrices, the model's flags and the state shader binds.
    ReplayBatch& begin(Engine& engine, const Camera& camera, const Model& model, const ModelRenderFlags& flags,
                       int32_t shader)
    {
        batches.emplace_back();
        ReplayBatch& b = batches.back();
        camera.apply(flags.rotationOnlyView ? RotationOnlyView : FullView);
        glGetIntegerv(GL_VIEWPORT, b.viewport);
        glGetFloatv(GL_PROJECTION_MATRIX, b.projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, b.modelview);
        std::copy(model.color, model.color + 4, b.color);
        b.modelName = model.getName();
        b.cull = !flags.noCulling;
        b.lighting = !flags.unlit;
        b.depthTest = !flags.noDepthTest;
        b.depthWrite = !flags.noDepthWrite;
        b.polygonOffset = flags.polygonOffset;
        b.twoSided = flags.twoSided;
        b.clockwiseFirst = flags.depthSorted;
        ShaderManager& shaders = engine.getShaderManager();
        shaders.unbindShader();
        // The shader reads the depth state of the model being drawn.
        enable(GL_DEPTH_TEST, b.depthTest);
        glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
        if (shader >= 0)
            shaders.bindShader(shader);
        enable(GL_DEPTH_TEST, true);
        glDepthMask(GL_TRUE);
        b.texturing = glIsEnabled(GL_TEXTURE_2D);
        b.blending = glIsEnabled(GL_BLEND);
        b.alphaTest = glIsEnabled(GL_ALPHA_TEST);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.texture);
        glGetIntegerv(GL_BLEND_SRC, &b.blendSource);
        glGetIntegerv(GL_BLEND_DST, &b.blendDestination);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &b.wrap);
        return b;
    }

    static void addFace(ReplayBatch& b, const Model& model, uint32_t i)
    {
        const Face& face = model.faces[i];
        for (int32_t k = 0; k < 3; ++k) {
            const Vector3& p = model.currentVertices[face.vertex[k]];
            const Vector2& t = model.texCoords[face.texCoord[k]];
            b.positions.insert(b.positions.end(), {p.x, p.y, p.z});
            b.texCoords.insert(b.texCoords.end(), {t.x, t.y});
            if (b.normals) {
                const Vector3& n = model.faceNormals[i];
                b.faceNormals.insert(b.faceNormals.end(), {n.x, n.y, n.z});
            }
        }
    }

    void captureModel(Engine& engine, const Camera& camera, Model& model, const ModelRenderFlags& flags)
    {
        if (flags.sortFaces) {
            // The faces in the renderer's back-to-front order of this frame, one batch per run
            // of faces with the same shader.
            const Vector3 eye = flags.rotationOnlyView ? Vector3() : camera.getPosition();
            const uint32_t pairs = engine.getRenderer().sortFacePairs(model, eye);
            ReplayBatch* b = nullptr;
            int32_t bound = -2;
            for (uint32_t p = 0; p < pairs; ++p)
                for (uint32_t i = uint32_t(model.sortIndices[p]), last = i + 1; i <= last; ++i) {
                    if (!model.faceVisible[i])
                        continue;
                    if (!b || model.sortShaders[i] != bound) {
                        bound = model.sortShaders[i];
                        b = &begin(engine, camera, model, flags, bound);
                        b->normals = false;
                    }
                    addFace(*b, model, i);
                }
            return;
        }
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            ReplayBatch& b = begin(engine, camera, model, flags, model.meshShaderHandles[m]);
            b.normals = true;
            for (uint32_t i = first; i < end; ++i)
                if (model.faceVisible[i])
                    addFace(b, model, i);
        }
    }

    std::vector<ReplayBatch> batches;
};

// Fragments per pixel of the engine's frame, then of the replay's batches summed by model.
void printFragments(const FragmentCounter& counter, const FragmentCount& frame, const Replay& replay,
                    const std::vector<FragmentCount>& batches, size_t pixels)
{
    if (pixels == 0)
        return;
    if (!counter.counts()) {
        if (counter.probe().available)
            std::printf("bench: shaded fragments per pixel: not counted (%s: %llu shaded and %llu passing of 64)\n",
                        counter.whyNotCounted(), static_cast<unsigned long long>(counter.probe().shaded),
                        static_cast<unsigned long long>(counter.probe().passed));
        else
            std::printf("bench: shaded fragments per pixel: not counted (%s)\n", counter.whyNotCounted());
        return;
    }
    const double perPixel = 1.0 / double(pixels);
    std::printf("bench: shaded fragments per pixel %.2f, passing the depth test %.2f\n", double(frame.shaded) * perPixel,
                double(frame.passed) * perPixel);
    // Batches of one model follow each other in both passes; a model drawn in both is named twice.
    for (size_t i = 0; i < batches.size();) {
        const char* name = replay.batchModel(i);
        FragmentCount sum;
        size_t j = i;
        for (; j < batches.size() && std::strcmp(replay.batchModel(j), name) == 0; ++j) {
            sum.shaded += batches[j].shaded;
            sum.passed += batches[j].passed;
        }
        if (sum.shaded * 200 >= pixels) // at least 0.005 per pixel
            std::printf("bench:   %-28s %.3f shaded, %.3f passing\n", name, double(sum.shaded) * perPixel,
                        double(sum.passed) * perPixel);
        i = j;
    }
}

} // namespace

namespace {

// A picture read back from the frame (rows of red, green, blue, alpha from the bottom), written
// as the program writes its screenshots.
void savePicture(Engine& engine, const char* name, const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    Image image;
    image.create(engine.getMessageManager(), engine.getMemoryManager(), width, height, 24);
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
        std::memcpy(image.pixels() + 3 * i, &rgba[4 * i], 3);
    saveImage(engine.getMessageManager(), engine.getMemoryManager(), engine.getFileManager(), name, image);
    image.release();
}

} // namespace

int runBenchMode(Engine& engine, Scene& scene, const EngineParams& params, int32_t frames, bool exitRules,
                 bool quiet, const uint32_t* seed)
{
    try {
        // Every buffer the run writes into is made before the first frame, so that the report's
        // own bookkeeping adds no allocation to the frames it counts.
        const size_t n = size_t(std::max(frames, 1));
        std::vector<uint64_t> steps[EngineFrameTimes::StepCount], stepAllocations[EngineFrameTimes::StepCount];
        for (std::vector<uint64_t>& s : steps)
            s.resize(n);
        for (std::vector<uint64_t>& s : stepAllocations)
            s.resize(n);
        std::vector<uint64_t> sceneTicks(n), frameTicks(n), frameEnds(n), allocationsTotal(n), allocationsMain(n), allocationsOwn(n);
        EngineFrameTimes times{};

        const uint64_t initStart = platform::counterNow();
        engine.init(params);
        if (seed)
            seedRandom(*seed);
        const uint64_t sceneStart = platform::counterNow();
        scene.init(engine, exitRules, quiet);
        // What the loads needed and no frame does goes back to the system.
        engine.getMemoryManager().trim();
        const uint64_t sceneEnd = platform::counterNow();
        engine.setFrameTimes(&times);
        uint64_t (*const counter)() = heapAllocationsCounted() ? heapAllocationsThisThread : nullptr;
        const uint64_t startUpOwn = heapAllocationsOwnThisThread(), startUpMain = heapAllocationsThisThread();

        // A screenshot the configuration asks for is taken of the last frame instead of the
        // first: the frame the report is about, the same at the same seed.
        static constexpr const char* shotCommands[] = {"sc_take_screenshot", "sc_take_screenshot_igf",
                                                       "sc_take_screenshot_tga", "sc_take_screenshot_jpg"};
        bool shotsAsked[4] = {};
        for (int32_t i = 0; i < 4; ++i)
            if ((shotsAsked[i] = engine.getConfig().isCommandIssued(shotCommands[i])))
                engine.getConfig().setCommandIssued(shotCommands[i], false);

        int32_t done = 0;
        while (done < frames && !engine.isExitRequested()) {
            if (dispatchOneMessage(engine))
                continue;
            if (done == frames - 1)
                for (int32_t i = 0; i < 4; ++i)
                    if (shotsAsked[i]) engine.getConfig().setCommandIssued(shotCommands[i], true);
            times = EngineFrameTimes{};
            times.allocationCounter = counter;
            const uint64_t start = platform::counterNow();
            engine.frame();
            const uint64_t engineEnd = platform::counterNow();
            scene.frame();
            const uint64_t end = platform::counterNow();
            for (int32_t s = 0; s < EngineFrameTimes::StepCount; ++s) {
                steps[s][size_t(done)] = times.ticks[s];
                stepAllocations[s][size_t(done)] = times.allocations[s];
            }
            sceneTicks[size_t(done)] = end - engineEnd;
            frameTicks[size_t(done)] = end - start;
            frameEnds[size_t(done)] = end;
            allocationsTotal[size_t(done)] = heapAllocationsTotal();
            allocationsMain[size_t(done)] = heapAllocationsThisThread();
            allocationsOwn[size_t(done)] = heapAllocationsOwnThisThread();
            ++done;
        }
        engine.setFrameTimes(nullptr);

        // The baseline: the last frame's geometry and state, drawn as many times as the run had frames.
        Replay replay;
        replay.capture(engine);

        const VideoMode shown = engine.getGLWindow().currentMode();
        const size_t pixelCount = size_t(std::max(shown.width, 0)) * size_t(std::max(shown.height, 0));
        // Whether the driver draws at all: a known square drawn with an occlusion count. One
        // that counted none of its pixels (Mesa's GALLIUM_NOOP) gives pictures that say nothing.
        FragmentCounter fragmentCounter(engine.getGLSubsystem());
        if (done > 0 && pixelCount > 0)
            fragmentCounter.checkDriver();
        const bool drawsNothing = fragmentCounter.drawsNothing();

        // How close the baseline's picture is to the engine's: the same frame drawn by both into
        // the back buffer and read back before any swap. Not read from a driver that draws
        // nothing: Mesa 22.3's noop driver then crashes as its context is destroyed.
        size_t differing = 0, keptDiffering = 0;
        int32_t keptModels = 0;
        if (done > 0 && pixelCount > 0 && !drawsNothing) {
            std::vector<uint8_t> enginePicture(pixelCount * 4), replayPicture(pixelCount * 4);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            engine.getRenderer().draw();
            glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
            replay.draw(engine, false, nullptr, nullptr, true);
            glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
            for (size_t i = 0; i < pixelCount; ++i)
                differing += std::memcmp(&enginePicture[i * 4], &replayPicture[i * 4], 3) != 0 ? 1 : 0;
            // The models the renderer copies from the kept picture, drawn in full instead: the
            // same frame must come out.
            // The flares do not fade between the two, which would change their pixels.
            keptModels = engine.getRenderer().keptModelsShown();
            if (keptModels > 0) {
                engine.getRenderer().draw(false);
                glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, enginePicture.data());
                engine.getRenderer().allowBackgroundCache(false);
                engine.getRenderer().draw(false);
                glReadPixels(0, 0, shown.width, shown.height, GL_RGBA, GL_UNSIGNED_BYTE, replayPicture.data());
                for (size_t i = 0; i < pixelCount; ++i)
                    keptDiffering += std::memcmp(&enginePicture[i * 4], &replayPicture[i * 4], 3) != 0 ? 1 : 0;
                // With a screenshot asked for, both pictures are written beside it, to be seen.
                if (std::find(std::begin(shotsAsked), std::end(shotsAsked), true) != std::end(shotsAsked)) {
                    savePicture(engine, "ScreenCaptures\\bench-kept.tga", enginePicture, shown.width, shown.height);
                    savePicture(engine, "ScreenCaptures\\bench-drawn-in-full.tga", replayPicture, shown.width,
                                shown.height);
                }
                engine.getRenderer().allowBackgroundCache(true);
                // Kept again, so that the fragments below are those of a frame that copies it.
                engine.getRenderer().draw(false);
            }
        }
        // Fragments of one engine frame, and of each replayed batch, per pixel of the window.
        FragmentCount engineFragments;
        std::vector<FragmentCount> batchFragments;
        if (fragmentCounter.counts()) {
            fragmentCounter.begin();
            engine.getRenderer().draw();
            engineFragments = fragmentCounter.end();
            replay.draw(engine, false, &fragmentCounter, &batchFragments);
        }
        std::vector<uint64_t> replayTicks;
        replayTicks.reserve(size_t(done));
        uint64_t replayAllocations = 0;
        for (int32_t i = 0; i < done; ++i) {
            const uint64_t start = platform::counterNow(), allocated = heapAllocationsThisThread();
            replay.draw(engine);
            replayTicks.push_back(platform::counterNow() - start);
            if (i > 0)
                replayAllocations += heapAllocationsThisThread() - allocated;
        }

        // Allocations count from the first frame that ends a second after the first one; a
        // shorter run counts from its second frame.
        int32_t from = 0;
        bool fullSecond = false;
        if (done >= 2) {
            while (from < done - 1 && frameEnds[size_t(from)] - frameEnds[0] < platform::counterFrequency())
                ++from;
            fullSecond = frameEnds[size_t(from)] - frameEnds[0] >= platform::counterFrequency();
            if (!fullSecond)
                from = 0;
        }
        const int32_t counted = done - 1 - from; // frames from + 1 to done - 1
        auto perFrame = [&](const std::vector<uint64_t>& samples) {
            if (!counter || counted <= 0)
                return -1.0;
            uint64_t sum = 0;
            for (int32_t f = from + 1; f < done; ++f)
                sum += samples[size_t(f)];
            return double(sum) / counted;
        };

        const VideoMode mode = engine.getGLWindow().currentMode();
        std::printf("bench: %d frames at %d x %d\n", done, mode.width, mode.height);
        if (done > 0) {
            std::vector<uint64_t> own(size_t(done), 0);
            for (int32_t s = 0; s < EngineFrameTimes::StepCount; ++s) {
                steps[s].resize(size_t(done));
                printSpread(stepNames[s], spreadOf(steps[s]), perFrame(stepAllocations[s]));
                if (s != EngineFrameTimes::RendererDraw && s != EngineFrameTimes::Swap)
                    for (int32_t f = 0; f < done; ++f)
                        own[size_t(f)] += steps[s][size_t(f)];
            }
            sceneTicks.resize(size_t(done));
            frameTicks.resize(size_t(done));
            printSpread("scene frame", spreadOf(sceneTicks));
            printSpread("engine own steps", spreadOf(own));
            const Spread whole = spreadOf(frameTicks);
            printSpread("whole frame", whole);
            const Spread base = spreadOf(replayTicks);
            printSpread("replay baseline", base,
                        counter && done > 1 ? double(replayAllocations) / double(done - 1) : -1.0);
            std::printf("bench: replay of %zu batches, %zu triangles; whole frame / replay baseline %.2f\n",
                        replay.batchCount(), replay.triangleCount(), base.median > 0 ? whole.median / base.median : 0.0);
            if (drawsNothing)
                std::printf("bench: replay picture not compared (the driver draws nothing)\n");
            else
                std::printf("bench: replay picture differs from the engine's in %zu of %zu pixels\n", differing,
                            pixelCount);
            if (keptModels > 0)
                std::printf("bench: the %d models of the kept picture, drawn in full, differ in %zu of %zu pixels\n",
                            keptModels, keptDiffering, pixelCount);
            printFragments(fragmentCounter, engineFragments, replay, batchFragments, pixelCount);
            std::printf("bench: start to first frame %.3f s (to engine init %.3f s, engine init %.3f s, scene init "
                        "%.3f s, first frame %.3f s)\n",
                        ticksToMs(frameEnds[0] - programStartTicks()) / 1000.0,
                        ticksToMs(initStart - programStartTicks()) / 1000.0,
                        ticksToMs(sceneStart - initStart) / 1000.0, ticksToMs(sceneEnd - sceneStart) / 1000.0,
                        ticksToMs(frameEnds[0] - sceneEnd) / 1000.0);
        }
        // What the models step works on: animated models are blended, transformed and given
        // new normals every frame, static ones only when moved.
        {
            uint32_t used = 0, animated = 0, animatedVertices = 0, animatedFaces = 0, faces = 0;
            for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot) {
                const Model* model = engine.getModelManager().getModel(slot);
                if (!model || model->isFree())
                    continue;
                ++used;
                faces += model->faceCount;
                if (model->isAnimated()) {
                    ++animated;
                    animatedVertices += model->vertexCount;
                    animatedFaces += model->faceCount;
                }
            }
            std::printf("bench: models: %u used with %u faces; %u animated with %u vertices and %u faces\n", used,
                        faces, animated, animatedVertices, animatedFaces);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("bench: peak memory %ld KiB\n", long(usage.ru_maxrss));

        if (!counter) {
            std::printf("bench: heap allocations per frame: not counted (configure with "
                        "-DPALOMIRE_COUNT_ALLOCATIONS=ON)\n");
        } else if (counted > 0) {
            std::printf("bench: heap allocations up to the first frame: engine code %llu, main thread %llu\n",
                        static_cast<unsigned long long>(startUpOwn), static_cast<unsigned long long>(startUpMain));
            const double all = double(allocationsTotal[size_t(done - 1)] - allocationsTotal[size_t(from)]) / counted;
            const double mine = double(allocationsMain[size_t(done - 1)] - allocationsMain[size_t(from)]) / counted;
            const double own = double(allocationsOwn[size_t(done - 1)] - allocationsOwn[size_t(from)]) / counted;
            std::printf("bench: heap allocations per frame %s: engine code %.2f, main thread %.2f, all threads "
                        "%.2f (%d frames)\n",
                        fullSecond ? "after the first second" : "after the first frame (run shorter than a second)",
                        own, mine, all, counted);
        } else {
            std::printf("bench: heap allocations per frame: too few frames to count\n");
        }
        std::fflush(stdout);

        fragmentCounter.release();
        scene.release();
        engine.release();
        return 0;
    } catch (const SFatalErrorExceptionStruct& failure) {
        engine.setFrameTimes(nullptr);
        scene.release();
        engine.release();
        showFatalErrorBox(failure.text);
        return 1;
    }
}
