#pragma once
// Builds model octrees. Owns two scratch buffers for the engine's lifetime so a build only
// allocates the per-node triangle arrays and the finished octree.

#include <cstdint>

#include "geometry/BoundingBox.h"
#include "math/Triangle.h"
#include "math/Vector.h"
#include "models/ModelData.h"
#include "models/Octree.h"

class MessageManager;
class MemoryManager;

class OctreeBuilder {
public:
    static constexpr int32_t maxBuildNodes = 4096;
    static constexpr int32_t maxScratchTriangles = 65536;
    // A node splits while its x half-size is above this and it holds more than one triangle.
    static constexpr float minSplitHalfSize = 0.6f;

    OctreeBuilder() = default;
    OctreeBuilder(const OctreeBuilder&) = delete;
    OctreeBuilder& operator=(const OctreeBuilder&) = delete;

    // Engine start-up: allocates the build nodes and the scratch triangles once.
    void init(MessageManager& messages, MemoryManager& memory);
    // Engine shutdown: frees both; safe before init and twice.
    void release();

    // Model completion step: builds target from the faces over the given vertices (the first
    // key frame) and texture coordinates. With singleLeaf the octree is one cube around the
    // model whose leaf lists faces 0 to faceCount - 1. Otherwise nodes split into eight cubes,
    // the triangles clipped to each; every leaf lists each model face it holds once. A node
    // stays a leaf where splitting would exceed the builder's node or scratch capacity.
    void build(Octree& target, bool singleLeaf, uint32_t faceCount, uint32_t vertexCount, const Face* faces,
               const Vector3* vertices, const Vector2* texCoords);

private:
    struct BuildNode {
        BoundingBox box;
        bool isLeaf;
        int32_t lastInSubtree;
        int32_t triangleCount;
        Triangle* triangles;    // owned during the build
        int32_t* sourceFaces;   // model face of each triangle, parallel to triangles
        int32_t distinctFaces;  // leaves, after the build: sourceFaces holds this many distinct faces
    };

    void subdivide(int32_t n, bool singleLeaf);
    // Clips the triangles of node n that overlap box into the scratch buffer; false when they
    // would not fit.
    bool collect(int32_t n, const BoundingBox& box, int32_t& collected);
    void freeNodeArrays(int32_t from, int32_t to);

    MessageManager* messages = nullptr;
    MemoryManager* memory = nullptr;
    BuildNode* buildNodes = nullptr;
    Triangle* scratch = nullptr;
    int32_t* scratchFaces = nullptr;
    int32_t nodesUsed = 0;
    int32_t nodesPromised = 0;  // children of splits under way that are not made yet
};
