/*
 * Builds an Octree by clipping a model's triangles into ever smaller cubes, then keeps only the
 * face numbers of the pieces. build puts the triangles into a root node, subdivide recurses while
 * collect does the clipping, and the finished leaves are stripped of repeated faces and copied
 * into the target. The node pool and scratch buffers are reused from build to build, so init must
 * come first and a builder can run only one build at a time.
 */
#include "models/OctreeBuilder.h"

#include <algorithm>
#include <memory>

#include "base/memory/MemoryManager.h"
#include "geometry/ClipPolygon.h"

namespace {

template <typename T> T* allocateArray(MemoryManager& memory, int64_t count) {
    return static_cast<T*>(memory.allocate(static_cast<int32_t>(sizeof(T) * count), false));
}

// A triangle clipped to a cube is a convex polygon of at most 3 + 6 corners: 7 fan pieces.
constexpr int32_t maxPiecesPerTriangle = 7;

}  // namespace

void OctreeBuilder::init(MessageManager& messages_, MemoryManager& memory_) {
    messages = &messages_;
    memory = &memory_;
    buildNodes = allocateArray<BuildNode>(memory_, maxBuildNodes);
    std::uninitialized_default_construct_n(buildNodes, maxBuildNodes);
    scratch = allocateArray<Triangle>(memory_, maxScratchTriangles);
    std::uninitialized_default_construct_n(scratch, maxScratchTriangles);
    scratchFaces = allocateArray<int32_t>(memory_, maxScratchTriangles);
    nodesUsed = 0;
}

// Only the three pools go back here: build frees the per-node arrays before it returns.
void OctreeBuilder::release() {
    if (memory) {
        if (buildNodes) memory->free(buildNodes);
        if (scratch) memory->free(scratch);
        if (scratchFaces) memory->free(scratchFaces);
    }
    buildNodes = nullptr;
    scratch = nullptr;
    scratchFaces = nullptr;
    nodesUsed = 0;
}

// Covers from up to but not including to. The pointers are cleared so that a later pass over the
// same nodes frees nothing twice.
void OctreeBuilder::freeNodeArrays(int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        BuildNode& node = buildNodes[i];
        if (node.triangles) memory->free(node.triangles);
        if (node.sourceFaces) memory->free(node.sourceFaces);
        node.triangles = nullptr;
        node.sourceFaces = nullptr;
        node.triangleCount = 0;
    }
}

// Clips the triangles of node n to box and leaves the pieces in scratch, with the face each came
// from at the same index in scratchFaces. The results last only until the next call.
bool OctreeBuilder::collect(int32_t n, const BoundingBox& box, int32_t& collected) {
    const BuildNode& node = buildNodes[n];
    collected = 0;
    ClipPolygon polygon, back;
    for (int32_t t = 0; t < node.triangleCount; ++t) {
        if (!box.overlapsTriangle(node.triangles[t])) continue;
        polygon.fromTriangle(node.triangles[t]);
        for (int32_t side = 0; side < 6; ++side) polygon.splitByPlane(box.facePlane(side), back);
        // Tested before writing and for the worst case, so a nearly full buffer is refused even if
        // this triangle would yield a single piece.
        if (collected + maxPiecesPerTriangle > maxScratchTriangles) return false;
        const int32_t pieces = polygon.fanTriangulate(scratch + collected);
        for (int32_t k = 0; k < pieces; ++k) scratchFaces[collected + k] = node.sourceFaces[t];
        collected += pieces;
    }
    return true;
}

void OctreeBuilder::subdivide(int32_t n, bool singleLeaf) {
    BuildNode& node = buildNodes[n];
    // The root is a cube and each split halves it evenly, so x stands for all three axes. h is
    // also the full edge of a child.
    const float h = node.box.halfSize.x;
    const bool wanted = !singleLeaf && h > minSplitHalfSize && node.triangleCount > 1;
    // Children not made yet (siblings of nodes being subdivided) keep their places in the node
    // array, so a split only goes ahead when its eight children fit besides them.
    bool split = wanted && nodesUsed + nodesPromised + 8 <= maxBuildNodes;

    if (split) {
        node.isLeaf = false;
        nodesPromised += 8;
        int32_t made = 0;
        const Vector3 m = node.box.worldMin;
        for (int i = 0; i < 2 && split; ++i) {
            for (int j = 0; j < 2 && split; ++j) {
                for (int k = 0; k < 2 && split; ++k) {
                    const int32_t c = nodesUsed++;
                    --nodesPromised;
                    ++made;
                    BuildNode& child = buildNodes[c];
                    child.isLeaf = true;
                    child.lastInSubtree = c;
                    child.triangleCount = 0;
                    // Cleared before collect, because a failure there leads to the undo below,
                    // which frees whatever these pointers hold.
                    child.triangles = nullptr;
                    child.sourceFaces = nullptr;
                    child.distinctFaces = 0;
                    child.box.set(m + Vector3(i * h, j * h, k * h), m + Vector3((i + 1) * h, (j + 1) * h, (k + 1) * h));

                    int32_t collected = 0;
                    if (!collect(n, child.box, collected)) {
                        split = false;  // too many pieces for the scratch buffer
                        break;
                    }
                    child.triangleCount = collected;
                    child.triangles = allocateArray<Triangle>(*memory, collected);
                    child.sourceFaces = allocateArray<int32_t>(*memory, collected);
                    for (int32_t t = 0; t < collected; ++t) {
                        child.triangles[t] = scratch[t];
                        child.sourceFaces[t] = scratchFaces[t];
                    }
                    // Must follow the copy out of scratch, since deeper collect calls overwrite
                    // it. Descending before the next sibling is made also gives the node array its
                    // pre-order.
                    subdivide(c, false);
                }
            }
        }
        if (!split) {
            // Undo the children made so far: this node stays a leaf with its own triangles.
            nodesPromised -= 8 - made;
            // Nodes from n + 1 on all descend from n, so the whole tail can go. If the third child
            // failed, made is 3 and the five promises never used were returned above. The node's
            // own triangles were kept through the split, which lets it become a leaf again.
            freeNodeArrays(n + 1, nodesUsed);
            nodesUsed = n + 1;
            node.isLeaf = true;
        }
    } else {
        node.isLeaf = true;
    }
    // The newest node is the last descendant; for a leaf that is n itself.
    node.lastInSubtree = nodesUsed - 1;
}

void OctreeBuilder::build(Octree& target, bool singleLeaf, uint32_t faceCount, uint32_t vertexCount,
                          const Face* faces, const Vector3* vertices, const Vector2* texCoords) {
    nodesUsed = 1;
    nodesPromised = 0;
    BuildNode& root = buildNodes[0];

    // The root is a cube around the centre of the model's bounds, a little larger than the
    // largest extent so that no vertex lies on its surface.
    BoundingBox bounds;
    bounds.setFromPoints(vertices, static_cast<int32_t>(vertexCount));
    const float e = std::max(bounds.halfSize.x, std::max(bounds.halfSize.y, bounds.halfSize.z)) + zeroTolerance;
    const Vector3 grow(zeroTolerance, zeroTolerance, zeroTolerance);
    const Vector3 extent(e, e, e);
    root.box.set(bounds.center - extent - grow, bounds.center + extent + grow);
    root.isLeaf = true;
    root.lastInSubtree = 0;
    root.distinctFaces = 0;

    const int32_t count = static_cast<int32_t>(faceCount);
    root.triangleCount = count;
    root.triangles = allocateArray<Triangle>(*memory, count);
    root.sourceFaces = allocateArray<int32_t>(*memory, count);
    for (int32_t f = 0; f < count; ++f) {
        const Face& face = faces[f];
        root.triangles[f] = Triangle(vertices[face.vertex[0]], vertices[face.vertex[1]], vertices[face.vertex[2]],
                                     texCoords[face.texCoord[0]], texCoords[face.texCoord[1]],
                                     texCoords[face.texCoord[2]]);
        root.sourceFaces[f] = f;
    }

    subdivide(0, singleLeaf);

    // Pieces of one face clipped into the same leaf name that face once: keep each leaf's first
    // mention of every face, in order.
    int32_t* seenInLeaf = static_cast<int32_t*>(memory->allocate(static_cast<int32_t>(sizeof(int32_t) * count), true));
    // Node 0 can be a leaf, so 0 could not mean "not seen yet".
    for (int32_t f = 0; f < count; ++f) seenInLeaf[f] = -1;
    int32_t faceListLength = 0;
    for (int32_t i = 0; i < nodesUsed; ++i) {
        BuildNode& node = buildNodes[i];
        if (!node.isLeaf) continue;
        int32_t distinct = 0;
        for (int32_t t = 0; t < node.triangleCount; ++t) {
            const int32_t f = node.sourceFaces[t];
            if (seenInLeaf[f] == i) continue;
            seenInLeaf[f] = i;
            // Compacts in place: distinct never exceeds t, so no unread entry is overwritten.
            // Faces 4, 4, 7 become 4, 7.
            node.sourceFaces[distinct++] = f;
        }
        node.distinctFaces = distinct;
        faceListLength += distinct;
    }
    memory->free(seenInLeaf);

    target.create(*messages, *memory, nodesUsed, faceListLength);
    int32_t k = 0;
    for (int32_t i = 0; i < nodesUsed; ++i) {
        const BuildNode& node = buildNodes[i];
        OctreeNode& out = target.nodes[i];
        out.box = node.box;
        out.isLeaf = node.isLeaf;
        out.lastInSubtree = node.lastInSubtree;
        out.firstFace = k;
        out.faceCount = node.isLeaf ? static_cast<uint32_t>(node.distinctFaces) : 0u;
        out.faceRun = -1;
        if (!node.isLeaf) continue;
        bool run = node.distinctFaces > 0;
        for (int32_t t = 0; t < node.distinctFaces; ++t) {
            target.faceList[k++] = node.sourceFaces[t];
            // Faces 5, 6, 7 give faceRun 5, while 5, 7 leave it at -1. An empty leaf has no run
            // either.
            run = run && node.sourceFaces[t] == node.sourceFaces[0] + t;
        }
        if (run) out.faceRun = node.sourceFaces[0];
    }

    // Includes the inner nodes, which still hold the triangles they had before splitting.
    freeNodeArrays(0, nodesUsed);
    nodesUsed = 0;
}
