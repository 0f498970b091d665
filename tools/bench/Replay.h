#pragma once
// The bench's baseline: the frame the run ended on, taken from the engine once (every visible
// face in the renderer's passes and order, with the state each draw had) and drawn again
// straight from arrays, without the engine, lit with the renderer's lights and ended with its
// 2-D pass.

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/FragmentCounter.h"

class Camera;
class Engine;
class Model;
struct ModelRenderFlags;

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
    void capture(Engine& engine);

    // One frame from the arrays: clear, every batch, finish, and the swap unless asked not to.
    // With a counter, each batch's fragments are counted into perBatch (one entry a batch). With
    // overlays, the renderer's 2-D pass draws the lens flares (at the strength the engine's last
    // frame gave them) and the screen pictures over the batches, so that the picture can be
    // compared with the engine's whole.
    void draw(Engine& engine, bool swap = true, FragmentCounter* counter = nullptr,
              std::vector<FragmentCount>* perBatch = nullptr, bool overlays = false);

    size_t batchCount() const { return batches.size(); }
    const char* batchModel(size_t index) const { return batches[index].modelName; }
    size_t triangleCount() const;

private:
    static void enable(GLenum what, bool on) { on ? glEnable(what) : glDisable(what); }

    // A batch with the camera's matrices, the model's flags and the state shader binds.
    ReplayBatch& begin(Engine& engine, const Camera& camera, const Model& model, const ModelRenderFlags& flags,
                       int32_t shader);

    // Face i of the model, its three corners added to the batch's arrays.
    static void addFace(ReplayBatch& b, const Model& model, uint32_t i);
    // The model's batches: one per mesh, or one per run of same-shader faces when it is face-sorted.
    void captureModel(Engine& engine, const Camera& camera, Model& model, const ModelRenderFlags& flags);

    std::vector<ReplayBatch> batches;
};
