/*
 * Owns the node and face-list arrays of one model's octree and answers culling queries over them.
 * OctreeBuilder fills the arrays after create, applyTransform moves the boxes, and
 * findVisibleLeaves walks the nodes in a single forward loop without recursion.
 */
#include "models/Octree.h"

#include <cstring>
#include <memory>

#include "base/memory/MemoryManager.h"
#include "camera/Frustum.h"

void Octree::create(MessageManager& messages_, MemoryManager& memory_, int32_t nodeCount_, int32_t faceListLength_) {
    release();
    messages = &messages_;
    memory = &memory_;
    nodeCount = nodeCount_ > 0 ? nodeCount_ : 0;
    faceListLength = faceListLength_ > 0 ? faceListLength_ : 0;
    nodes = static_cast<OctreeNode*>(memory->allocate(static_cast<int32_t>(sizeof(OctreeNode)) * nodeCount, false));
    std::uninitialized_default_construct_n(nodes, nodeCount);
    faceList = static_cast<int32_t*>(memory->allocate(static_cast<int32_t>(sizeof(int32_t)) * faceListLength, false));
}

void Octree::copyFrom(MessageManager& messages_, MemoryManager& memory_, const Octree& source) {
    // Copying onto itself would lose everything, because create releases the arrays before the
    // loop reads them.
    if (&source == this) return;
    create(messages_, memory_, source.nodeCount, source.faceListLength);
    for (int32_t i = 0; i < nodeCount; ++i) nodes[i] = source.nodes[i];
    if (faceListLength) std::memcpy(faceList, source.faceList, sizeof(int32_t) * faceListLength);
}

void Octree::release() {
    if (memory) {
        if (nodes) memory->free(nodes);
        if (faceList) memory->free(faceList);
    }
    nodes = nullptr;
    faceList = nullptr;
    nodeCount = 0;
    faceListLength = 0;
}

void Octree::applyTransform(const Matrix4& m) {
    for (int32_t i = 0; i < nodeCount; ++i) nodes[i].box.applyTransform(m);
}

int32_t Octree::findVisibleLeaves(const Frustum& frustum, int32_t* leaves, int32_t capacity) const {
    int32_t count = 0;
    for (int32_t i = 0; i < nodeCount; ++i) {
        const OctreeNode& node = nodes[i];
        if (frustum.containsSphere(node.box.center, node.box.radius)) {
            if (node.isLeaf && count < capacity) leaves[count++] = i;
        } else if (!node.isLeaf) {
            // Jumps to the last node of the rejected subtree, and the loop's increment then steps
            // past it: with node 1 outside and its lastInSubtree 9, node 10 is tested next. A
            // visible inner node adds nothing itself; its children follow directly.
            i = node.lastInSubtree;
        }
    }
    return count;
}

void Octree::drawNodes() const {
    for (int32_t i = 0; i < nodeCount; ++i) nodes[i].box.drawWire();
}
