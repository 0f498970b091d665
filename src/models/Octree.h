#pragma once
// A tree of axis-aligned cubes over a model's faces, kept as one flat array in depth-first
// pre-order (the subtree of node n is n to nodes[n].lastInSubtree). Leaves list the model faces
// they hold. The boxes follow the model's transform, so culling happens in world space.

#include <cstdint>

#include "geometry/BoundingBox.h"
#include "math/Matrix4.h"

class MessageManager;
class MemoryManager;
class Frustum;

struct OctreeNode {
    BoundingBox box;
    bool isLeaf = true;
    int32_t lastInSubtree = 0;
    int32_t firstFace = 0;   // leaves: first entry in faceList
    uint32_t faceCount = 0;  // leaves: entries in faceList
    // Leaves whose entries are the model faces faceRun, faceRun + 1, ... in that order (a single
    // leaf over a whole model is one): culling marks them with one fill. -1 for any other list.
    int32_t faceRun = -1;
};

class Octree {
public:
    Octree() = default;
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // OctreeBuilder: allocates both arrays (nodes default, face list uncleared); an octree that
    // already holds arrays gives them back first.
    void create(MessageManager& messages, MemoryManager& memory, int32_t nodeCount, int32_t faceListLength);
    // Model copy: an independent copy of source, world boxes included.
    void copyFrom(MessageManager& messages, MemoryManager& memory, const Octree& source);
    // Gives both arrays back; safe on an empty octree and twice.
    void release();

    // Model: every node box takes m as its transform (m is the model's complete transform).
    void applyTransform(const Matrix4& m);
    // Model manager: writes the indices of the leaves whose box sphere passes the frustum to
    // leaves (at most capacity of them) and returns their number. Whole subtrees whose cube is
    // outside are skipped.
    int32_t findVisibleLeaves(const Frustum& frustum, int32_t* leaves, int32_t capacity) const;
    // Renderer debug view: every node box as a wire frame in the current colour.
    void drawNodes() const;

    MessageManager* messages = nullptr;
    MemoryManager* memory = nullptr;
    int32_t nodeCount = 0;
    int32_t faceListLength = 0;
    OctreeNode* nodes = nullptr;
    int32_t* faceList = nullptr;  // model face indices
};
