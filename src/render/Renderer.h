#pragma once
// The engine member that turns the state of all managers into one OpenGL frame. prepare sorts
// the depth-sorted models back to front; draw clears (or copies in the kept picture of the first
// models), draws the other models in slot order (the opaque pass, background models such as the
// sky after the rest), then the sorted list, then the debug overlays, and ends with the 2-D pass
// in which the lens flares and the screen pictures draw themselves. It owns the per-model state:
// view, culling, the two fixed lights and the material, depth test and writes, polygon offset
// and the winding of two-sided models. Where the driver has buffer objects (OpenGL 1.5 or
// GL_ARB_vertex_buffer_object) each model's corners are kept in them between frames and written
// again only when the model's vertices change; a face-sorted model whose vertices each have one
// texture coordinate is drawn from buffers of its vertices by index, the sorted corners' numbers
// sent only when they differ from the last frame's. Without buffer objects models are drawn
// through OpenGL 1.1 vertex arrays filled face by face every frame, or by index from the model's
// own vertices. The opaque pass's first models, once they and the camera have stood still for a
// few frames (the floor and the outer sky), are drawn once into a frame buffer of the renderer's
// own and copied into each frame from there (BackgroundCache), one picture per view (monitor),
// under Mesa.
// Nothing is allocated per frame once the largest model has been drawn.

#include <cstdint>

#include "math/Vector.h"
#include "models/ModelManager.h"
#include "render/BackgroundCache.h"
#include "window/GLSubsystem.h"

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
    // The two 2-D managers may be none; their draw is then left out of the 2-D pass. The GL
    // subsystem's answers (read at the first draw) decide on buffer objects and the kept picture.
    void init(MessageManager& messages, MemoryManager& memory, Config& config, const GLSubsystem& gl,
              CameraManager& cameras, ShaderManager& shaders, ModelManager& models, LensFlareManager* flares,
              ScreenPictureManager* pictures);
    // Engine shutdown: frees the draw list. Safe before init and twice.
    void release();

    // Engine frame, step 9: collects the visible depth-sorted models and sorts them farthest
    // first (the first of equal distances stays first).
    void prepare();
    // Engine frame, right after prepare: renders the frame, once into each of the camera
    // manager's views (one per monitor); the engine swaps buffers afterwards. The flares fade a
    // step in the first view unless fadeFlares is false (a frame drawn again, as the benchmark
    // does to compare pictures).
    void draw(bool fadeFlares = true);

    // The face-sorted draw's order, without drawing: the even faces of model's pairs, farthest
    // from eye first (equal distances in face order), in model.sortIndices, and every face's
    // shader (-1 outside every mesh) in model.sortShaders. Gives the number of pairs. Starts from
    // the model's last order, which costs little when few pairs changed places. Exposed for the
    // benchmark; needs init.
    uint32_t sortFacePairs(Model& model, const Vector3& eye);
    // The stretches of positions the last sort changed (first and end of each), or 0 after a
    // sort that changed nothing.
    uint32_t changedStretches(const uint32_t*& first, const uint32_t*& end) const {
        first = changedStretchFirst;
        end = changedStretchEnd;
        return changedStretchCount;
    }
    // The corners the face-sorted draws from buffers gave the driver in the last frame: their
    // visible faces less those that lie wholly outside the view, three corners each.
    uint32_t sortedCornersDrawn() const { return sortedCorners; }

    // Tests: false draws every model from client arrays, as on a driver without buffer objects.
    // Takes effect at the next draw; buffers already made are given back.
    void allowBufferObjects(bool allowed);
    // Whether the last draw kept models in buffer objects.
    bool usesBufferObjects() const { return bufferState == BuffersReady; }
    // Tests: false draws every frame whole, without the kept background. Takes effect at the
    // next draw.
    void allowBackgroundCache(bool allowed);
    // Tests and the benchmark: false draws both windings of a two-sided lit model whole, each
    // culled by the driver, instead of giving each winding only the faces that show it. Takes
    // effect at the next draw.
    void allowWindingSplit(bool allowed) { windingSplitAllowed = allowed; }
    // False gives the driver every visible face of a face-sorted model, those wholly out of the
    // view too, as the client arrays do (the benchmark's comparison).
    void allowViewCulledFaces(bool allowed) { viewCulledFacesAllowed = allowed; }
    // Tests and the benchmark: false draws every view, also one of the size of a view drawn
    // before it, which otherwise gets that view's picture copied (the same camera and size draw
    // the same picture, but for the rounding of positions at another place in the window).
    void allowViewCopies(bool allowed) { viewCopiesAllowed = allowed; }
    // How many views the last draw copied from another instead of drawing them.
    int32_t viewsCopied() const { return copiedViews; }
    // How many of the opaque pass's first models the last draw took from the kept picture
    // instead of drawing them, in the view that took the fewest (0: some view drew them all).
    int32_t keptModelsShown() const { return keptShown; }
    // A model of the opaque pass's first ones joins the kept picture once it has stood
    // unchanged, under the same camera, this many frames; at most maxKeptModels are kept, in
    // each of the first maxKeptViews views (the others are drawn whole).
    static constexpr int32_t steadyFramesBeforeKept = 8;
    static constexpr int32_t maxKeptModels = 8;
    // The models after those that stand still for a while and then change (a sky that turns in
    // steps) go into a second picture of the view, made from the first: from this many frames
    // unchanged, and at once in the frame it changes when a model stood so before.
    static constexpr int32_t steadyFramesBeforeSettled = 2;
    static constexpr int32_t maxKeptViews = 8;

    // The draw list of the last prepare, for tests and diagnostics.
    int32_t drawListCount() const { return entryCount; }
    int32_t drawListEntry(int32_t k) const { return k >= 0 && k < entryCount ? drawList[k] : -1; }

    // The two fixed lights and the material every lit model is drawn with, enabled and given
    // while the model-view matrix holds the model's view, so that the positions are in the space
    // the model is drawn in. Also what the benchmark's replay lights its batches with.
    static void setUpLights();
    // The 2-D pass that ends a view: 4 units across and 3 up from the viewport's bottom-left
    // corner, depth test and lighting off, the lens flares (fading a step when fade is true, else
    // at the strength they have) and the screen pictures over what is drawn. Also how the
    // benchmark's replay ends the picture it compares with the engine's.
    void drawTwoDimensional(bool fade);

private:
    // What one slot's buffers hold. Buffers are made at the slot's first buffered draw and kept
    // until release; a new model in the slot refills them.
    // One draw call of the indexed draw: where its corners start and the shader (-1 none).
    struct IndexRun {
        uint32_t start;
        int32_t shader;
    };
    enum BuffersHeld : uint8_t { HoldsNothing, HoldsCorners, HoldsVertices, HoldsPairs };
    struct ModelBuffers {
        BuffersHeld held;       // which draw's buffers are up to date
        uint64_t dataVersion;   // the model's, when the buffers were filled
        uint64_t vertexVersion;
        uint32_t corners;       // mesh draw: every face's three corners in face order (cornerFloats)
        uint32_t positions;     // indexed draw: the model's current vertices,
        uint32_t texCoords;     // their texture coordinates,
        uint32_t elements;      // and the sorted corners' numbers
        // The size and the usage each buffer's storage was made with: a buffer written again in
        // place has storage made for frequent change, so that the driver does not treat it as
        // data given once (Mesa notes every such write as a slow path, and formats the note).
        struct Storage {
            uint32_t bytes;
            uint32_t usage;
        };
        Storage cornerStore, positionStore, texCoordStore, elementStore;
        uint32_t* elementCopy;  // what the element buffer holds, elementCount of them
        uint32_t elementCount;
        uint32_t elementCapacity;
        uint32_t* pairVertex;   // unlit indexed draw: each (vertex, texture coordinate) pair's
        uint32_t* pairTexCoord; // vertex and coordinate, pairCount of them
        uint32_t pairCount;
        uint32_t pairCapacity;
        // Face-sorted draw: its draw calls (runCount, and one more entry for the end), the
        // culling they were made for, and whether they and the element buffer are of the
        // order the model kept.
        IndexRun* runList;
        bool* visibleCopy;
        uint32_t* pairStart;    // per position of the order, where its corners start; one more at the end
        uint32_t runCount;
        uint32_t faceCapacity;
        uint64_t sortOrderVersion;
        bool indicesCurrent;
    };
    enum BufferState : int8_t { BuffersUnknown, BuffersAbsent, BuffersReady };
    // What a model of the opaque pass is drawn from: equal records draw equal pixels. Zeroed
    // before it is filled, so that whole records compare.
    struct DrawnState {
        int32_t slot;
        const Model* model;
        uint64_t dataVersion;
        uint64_t vertexVersion;
        uint64_t shaders; // the meshes' shaders and pictures
        float color[4];
        ModelRenderFlags flags;
    };

    // At the first draw: takes the GL subsystem's buffer object calls, or decides on client
    // arrays.
    void detectBufferObjects();
    // The slot's buffers, made when missing; none when models are drawn from client arrays.
    ModelBuffers* buffersFor(int32_t slot);
    void releaseBuffers();
    // The bound buffer of target given bytes of data: in place when it has that size already.
    void writeBuffer(uint32_t target, ModelBuffers::Storage& held, size_t bytes, const void* data, uint32_t usage);

    // A slot is hidden when it is free, its model is free or its hidden flag is set; none then.
    Model* visibleModel(int32_t slot, const ModelRenderFlags*& flags) const;
    // Where the eye is in the space a model's current vertices are in.
    Vector3 eyeFor(const Camera* camera, const ModelRenderFlags& flags) const;

    // One view's picture: both passes, the overlays and the 2-D pass. steady: how many of the
    // opaque pass's first models may come from the view's kept picture (0: none); cleared: the
    // window's buffers were cleared for this frame already.
    void drawView(bool firstView, int32_t view, int32_t steady, bool cleared);
    void drawOpaquePass(const Camera* camera, int32_t view, int32_t steady, bool cleared);
    // The opaque pass's models of one group, in slot order, less the first skip of the pass
    // (counted down across both groups).
    void drawOpaqueModels(const Camera* camera, bool background, int32_t& skip);
    void drawOpaqueModel(const Camera* camera, Model& model, const ModelRenderFlags& flags, int32_t slot);
    // The opaque pass's first models as they stand this frame (leading, leadingCount) and how
    // long each has stood so; false for a model whose pictures change by themselves.
    void noteLeadingModels();
    // The view's part of the window's buffers given the kept picture of the pass's first
    // steady models (made again when they or the view changed), or cleared unless cleared
    // already: how many of them need no drawing.
    int32_t restoreBackground(const Camera* camera, int32_t view, int32_t steady, bool cleared);
    // The leading models first to end drawn into the view's part of cache (viewport in the
    // window, of height rows), upside down where it is so filled, over a copy of the same part of
    // from (models 0 to first already in it) or over cleared buffers; cacheRow is where the part
    // lies in the cache. False when the driver refused the cache's frame buffer or the copy.
    bool fillCache(BackgroundCache& cache, const BackgroundCache* from, const Camera* camera, const int32_t* viewport,
                   int32_t height, bool wholeWindow, int32_t first, int32_t end, int32_t& cacheRow);
    // Whether the views lie side by side inside the window and fill the part of it that is
    // drawn, so that what each gives its own part covers every pixel.
    bool viewsTile(int32_t views) const;
    // The picture of the first view drawn before this one at its size copied into this view's
    // part of the window; false when there is none or the copy cannot be made.
    bool copyView(int32_t view);
    void drawSortedPass(const Camera* camera);
    void setUpModel(const Camera* camera, const ModelRenderFlags& flags);
    // How the faces that look at the eye wind on the screen under the view and projection a
    // model is drawn with: 1 counter-clockwise, -1 clockwise, 0 when it is not known here (a
    // projection that is not a plain perspective one, culling off).
    float screenWinding(const Camera* camera, const ModelRenderFlags& flags) const;
    void restoreState();
    // The model drawn once for each of windings front-face windings (GL_CCW or GL_CW), in order.
    void drawModel(Model& model, const Vector3& eye, const ModelRenderFlags& flags, int32_t slot,
                   const uint32_t* fronts, int32_t windings);
    void drawMeshes(const Model& model);
    void drawMeshesBuffered(const Model& model, ModelBuffers& buffers, const uint32_t* fronts, int32_t windings,
                            const Vector3& eye);
    // The two windings' corner numbers, each mesh's visible faces in face order, in indices (the
    // second winding's from 3 * faceCount on): a face goes to the winding it shows on the
    // screen, one seen nearly edge on to both. Per winding and mesh its first number and count
    // in runs (2 * meshCount pairs), and where each winding's list ends in ends.
    void splitByWinding(const Model& model, const Vector3& eye, const uint32_t* fronts, uint32_t* runs,
                        uint32_t* ends);
    bool drawMeshesByIndex(const Model& model, ModelBuffers& buffers);
    // The unlit indexed draw's pairs and corner numbers (in buffers.elementCopy); false when a
    // face names a vertex or texture coordinate the model lacks.
    bool findCornerPairs(const Model& model, ModelBuffers& buffers);
    // The indexed draws' vertex and texture coordinate buffers brought up to date; leaves the
    // element buffer bound.
    void fillVertexBuffers(const Model& model, ModelBuffers& buffers);
    // The indexed draws' vertex and texture coordinate arrays set to the model's buffers, the
    // position buffer being bound.
    void pointAtIndexedBuffers(const ModelBuffers& buffers);
    void drawFacePairs(Model& model, const Vector3& eye, ModelBuffers* buffers);
    void drawSortedByIndex(const Model& model, uint32_t pairs);
    void drawSortedBuffered(const Model& model, uint32_t pairs, ModelBuffers& buffers);
    // The corner numbers of positions first to end of the order written again where they were;
    // false, having written the buffer nothing, when the stretch now holds another number of
    // visible faces.
    bool rewriteStretches(const Model& model, const bool* shown, ModelBuffers& buffers);
    // Which of the model's visible faces can show under the current model-view and projection:
    // those with no side of the view that all three corners lie beyond. Grows its arrays when a
    // larger model first comes.
    const bool* facesInView(const Model& model);
    // The corner array, large enough for faces faces; grows only when a larger model first shows.
    float* reserveCorners(uint32_t faces);
    uint32_t* reserveIndices(uint32_t faces);
    void drawOverlays();

    MessageManager* messages;
    MemoryManager* memory;
    Config* config;
    const GLSubsystem* gl;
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
    uint8_t* vertexSides;      // facesInView's: the sides of the view each vertex lies beyond
    uint32_t vertexSideCapacity;
    bool* facesShown;          // and the faces it leaves in
    uint32_t faceShownCapacity;
    uint32_t sortedCorners;
    // The stretches of positions the last sort by insertion changed, in order and apart; nothing
    // outside them moved. When more stretches than this arise, the last one grows over the gap.
    static constexpr uint32_t changedStretchCapacity = 64;
    uint32_t changedStretchFirst[changedStretchCapacity];
    uint32_t changedStretchEnd[changedStretchCapacity];
    uint32_t changedStretchCount;
    const Model* changedStretchModel; // the model and order version the stretches belong to
    uint64_t changedStretchVersion;
    float* corners;            // per corner: texture coordinate, normal, position (cornerFloats)
    uint32_t cornerFaceCapacity;
    uint32_t* indices;         // the indexed face-sorted draw's corners; grows like corners
    uint32_t indexFaceCapacity;

    GLSubsystem::BufferObjectCalls bufferCalls; // a copy while buffers are in use
    ModelBuffers* modelBuffers; // one per model slot, made with the first buffered draw
    BufferState bufferState;
    bool buffersAllowed;

    // What one view's part of the cache holds: the models, and the camera, viewport and cache
    // row they were drawn with. Zeroed before it is filled, so that whole records compare.
    struct KeptView {
        DrawnState kept[maxKeptModels];
        int32_t keptCount;    // 0: the view's part holds nothing usable
        uint32_t generation;  // the cache's, when it was filled
        float view[16];       // the camera's full view and projection
        float projection[16];
        int32_t viewport[4];
        int32_t cacheRow;
        float anisotropy;
        uint32_t fill;        // counts the first picture's fills and losses
        // The second picture: the first with the models after it that stand still for now.
        DrawnState settled[maxKeptModels];
        int32_t settledCount; // 0: nothing usable
        uint32_t settledOn;   // the first picture's fill it was copied from
        uint32_t settledGeneration;
    };

    // The kept picture: the opaque pass's first models, one picture per view.
    BackgroundCache background;
    bool backgroundAllowed;
    DrawnState leading[maxKeptModels];
    int32_t steadyFrames[maxKeptModels];
    int32_t formerRun[maxKeptModels]; // how long it stood before its last change (up to the cap)
    int32_t settledEnd;               // this frame: the steady models and the settled ones after them
    int32_t leadingCount;
    KeptView keptViews[maxKeptViews];
    BackgroundCache settledBackground; // the views' second pictures
    int32_t keptShown;
    bool upsideDown; // models are being drawn into the cache
    int32_t fillViewport[4]; // the viewport in the cache while it is filled
    bool filling;
    bool keptEver;   // the log has said that the cache is used
    float winding;   // screenWinding of the model being drawn
    uint32_t* windingRuns; // splitByWinding's runs; grows with the largest mesh count
    uint32_t windingRunCapacity;
    bool windingSplitAllowed;
    bool viewCulledFacesAllowed = true;
    bool viewCopiesAllowed = true;
    int32_t copiedViews = 0;
    bool lightsGiven;     // this frame, under the model-view lightsView
    float lightsView[16];
};
