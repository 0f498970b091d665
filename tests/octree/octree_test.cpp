/*
 * Builds octrees with OctreeBuilder from small face lists made in memory and checks their layout,
 * their limits and the search for leaves inside a camera frustum. Each test fills a Mesh3, sends
 * it through the fixture's build and reads the node array and face list of the resulting Octree
 * directly; checkStructure walks both for some of the subdivided trees. The fixture holds the
 * message, memory and builder objects, which start in that order and are released in reverse.
 * Octrees draw on the same memory manager, so tests release them before TearDown, and several
 * compare used slot counts around the build.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "math/Math.h"
#include "models/Octree.h"
#include "models/OctreeBuilder.h"
#include "camera/Camera.h"
#include "camera/Frustum.h"

namespace {

// A face list model: vertices, texture coordinates, faces.
struct Mesh3 {
    std::vector<Vector3> vertices;
    // The faces made here all use indices 0, 1, 2 into this list, so three entries serve a mesh of
    // any size. The build call gets no count for them.
    std::vector<Vector2> texCoords{{0, 0}, {1, 0}, {0, 1}};
    std::vector<Face> faces;

    void addTriangle(const Vector3& a, const Vector3& b, const Vector3& c) {
        // Taken before the corners are appended, so it is the index of the first one. Corners are
        // never shared: the third triangle added to an empty mesh gets vertices 6, 7 and 8.
        const int32_t v = static_cast<int32_t>(vertices.size());
        vertices.push_back(a);
        vertices.push_back(b);
        vertices.push_back(c);
        faces.push_back(Face{{v, v + 1, v + 2}, {0, 1, 2}});
    }
};

// The unit cube the model manager builds in memory: 8 corners at +-0.5, 12 faces.
Mesh3 unitCube() {
    Mesh3 m;
    // Bit 0 of i chooses x, bit 1 y and bit 2 z: corner 5 (binary 101) is (0.5, -0.5, 0.5). The
    // quads below rely on this numbering.
    for (int i = 0; i < 8; ++i) m.vertices.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    // Each row walks round one side, neighbours differing in one bit. The sides come as z low, z
    // high, y low, y high, x low, x high; the first row holds the corners with bit 2 clear.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        // Both triangles share the diagonal from q[0] to q[2], which works because the corners are
        // listed round the side and not crosswise.
        m.faces.push_back(Face{{q[0], q[1], q[2]}, {0, 1, 2}});
        m.faces.push_back(Face{{q[0], q[2], q[3]}, {0, 1, 2}});
    }
    return m;
}

class OctreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart when several test processes run at
        // once.
        folder = std::filesystem::temp_directory_path() /
                 ("octree-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "OctreeTest");
        memory.init(messages);
        builder.init(messages, memory);
    }
    void TearDown() override {
        // The builder was given the memory manager and both were given the message manager, so
        // each goes before what it was given. The folder is deleted after the message manager that
        // received its path.
        builder.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(folder);
    }

    void build(Octree& out, const Mesh3& m, bool singleLeaf) {
        builder.build(out, singleLeaf, static_cast<uint32_t>(m.faces.size()), static_cast<uint32_t>(m.vertices.size()),
                      m.faces.data(), m.vertices.data(), m.texCoords.data());
    }

    // Pre-order layout, octant children, and leaves that list distinct faces they overlap.
    void checkStructure(const Octree& o, const Mesh3& m) {
        // An ASSERT leaves only this helper, not the test that called it, so the caller's
        // remaining checks still run after a failure here.
        ASSERT_GT(o.nodeCount, 0);
        // Running total of the leaf list lengths. Since each leaf's firstFace must equal it, the
        // lists lie back to back in node order. An empty leaf adds nothing, so the next leaf has
        // the same firstFace.
        int32_t listed = 0;
        std::set<int32_t> covered;
        for (int32_t i = 0; i < o.nodeCount; ++i) {
            const OctreeNode& n = o.nodes[i];
            // Both bounds are asserted because the child walk below uses lastInSubtree to decide
            // which nodes it may read.
            ASSERT_GE(n.lastInSubtree, i);
            ASSERT_LT(n.lastInSubtree, o.nodeCount);
            if (n.isLeaf) {
                EXPECT_EQ(n.lastInSubtree, i);
                EXPECT_EQ(n.firstFace, listed);
                std::set<int32_t> inLeaf;
                for (uint32_t k = 0; k < n.faceCount; ++k) {
                    const int32_t f = o.faceList[n.firstFace + k];
                    // The index is used on the model's faces just below, so a bad one has to stop
                    // the walk and not merely be reported.
                    ASSERT_GE(f, 0);
                    ASSERT_LT(f, static_cast<int32_t>(m.faces.size()));
                    EXPECT_TRUE(inLeaf.insert(f).second) << "face " << f << " twice in leaf " << i;
                    covered.insert(f);
                    const Face& face = m.faces[f];
                    const Triangle t(m.vertices[face.vertex[0]], m.vertices[face.vertex[1]], m.vertices[face.vertex[2]],
                                     {}, {}, {});
                    // This checks one direction only: a listed face must touch the leaf's box. A
                    // leaf that misses a face it overlaps is not noticed as long as another leaf
                    // lists that face.
                    EXPECT_TRUE(n.box.overlapsTriangle(t)) << "face " << f << " leaf " << i;
                }
                // A list of consecutive faces in order is known as a run, which culling marks
                // with one fill; any other list is walked.
                bool run = n.faceCount > 0;
                // The list 4, 5, 6 is a run starting at 4; 4, 6, 7 fails at k = 1, since 6 is not
                // 4 + 1. An empty leaf starts with run false and must carry -1.
                for (uint32_t k = 0; k < n.faceCount; ++k)
                    run = run && o.faceList[n.firstFace + k] == o.faceList[n.firstFace] + int32_t(k);
                EXPECT_EQ(n.faceRun, run ? o.faceList[n.firstFace] : -1) << "leaf " << i;
                listed += static_cast<int32_t>(n.faceCount);
                continue;
            }
            EXPECT_EQ(n.faceRun, -1);
            // Eight children, each an octant of this cube, each subtree right after the last.
            int32_t child = i + 1;
            for (int c = 0; c < 8; ++c) {
                // Checked before the node is read: lastInSubtree is already known to be below
                // nodeCount, so a child index up to it is in range.
                ASSERT_LE(child, n.lastInSubtree);
                const BoundingBox& b = o.nodes[child].box;
                EXPECT_NEAR(b.halfSize.x, n.box.halfSize.x * 0.5f, 1e-5f);
                // Bit 2 of c moves along x, bit 1 along y and bit 0 along z, by the parent's
                // half-size, which is a child's full side. With a parent from (-1, -1, -1) and
                // half-size 1, c = 6 starts at (0, 0, -1). The x half-size serves all axes because
                // the boxes are cubes.
                const Vector3 expectedMin = n.box.worldMin + Vector3((c >> 2) & 1, (c >> 1) & 1, c & 1) * n.box.halfSize.x;
                EXPECT_NEAR(b.worldMin.x, expectedMin.x, 1e-5f);
                EXPECT_NEAR(b.worldMin.y, expectedMin.y, 1e-5f);
                EXPECT_NEAR(b.worldMin.z, expectedMin.z, 1e-5f);
                // Steps over the child's whole subtree: a child at node 1 whose subtree ends at 9
                // puts the next child at 10.
                child = o.nodes[child].lastInSubtree + 1;
            }
            // After the eighth child the walk stands one past the subtree, so equality rules out
            // stray nodes between the last child and the recorded end.
            EXPECT_EQ(child - 1, n.lastInSubtree);
        }
        EXPECT_EQ(listed, o.faceListLength);
        // The set holds only indices already checked to be in range, so equal sizes mean that no
        // face is missing.
        EXPECT_EQ(covered.size(), m.faces.size()) << "every face lies in some leaf";
    }

    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    OctreeBuilder builder;
};

TEST_F(OctreeTest, SingleLeafListsEveryFaceInOrder) {
    const Mesh3 cube = unitCube();
    // Counted after SetUp, so that slots taken by the fixture's own objects do not enter the
    // comparison.
    const int32_t before = memory.usedSlots();
    Octree o;
    build(o, cube, true);
    ASSERT_EQ(o.nodeCount, 1);
    const OctreeNode& root = o.nodes[0];
    EXPECT_TRUE(root.isLeaf);
    EXPECT_EQ(root.lastInSubtree, 0);
    EXPECT_EQ(root.firstFace, 0);
    EXPECT_EQ(root.faceCount, 12u);
    ASSERT_EQ(o.faceListLength, 12);
    for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(o.faceList[i], i);

    // A cube around the centre, half-size 0.5 plus twice the tolerance.
    EXPECT_NEAR(root.box.center.x, 0, 1e-7f);
    EXPECT_NEAR(root.box.center.z, 0, 1e-7f);
    EXPECT_FLOAT_EQ(root.box.halfSize.x, 0.5f + 2 * 0.00001f);
    EXPECT_FLOAT_EQ(root.box.halfSize.y, root.box.halfSize.x);
    EXPECT_FLOAT_EQ(root.box.halfSize.z, root.box.halfSize.x);

    // The build frees its own arrays: only the octree's two remain.
    EXPECT_EQ(memory.usedSlots(), before + 2);
    o.release();
    EXPECT_EQ(memory.usedSlots(), before);
    // A second release is allowed and must leave the octree empty.
    o.release();
    EXPECT_EQ(o.nodeCount, 0);
}

// The triangle spans 4 by 1 by 1 units, so its centre is (12, 20.5, 30.5). The longest axis sets
// the cube on all three: y alone would need a half-size of 0.5, but gets x's 2 plus twice the
// tolerance 0.00001, which is 2.00002.
TEST_F(OctreeTest, RootCubeAroundAnOffCentreModel) {
    Mesh3 m;
    m.addTriangle({10, 20, 30}, {14, 20, 30}, {10, 21, 31});
    Octree o;
    build(o, m, true);
    const BoundingBox& b = o.nodes[0].box;
    EXPECT_NEAR(b.center.x, 12, 1e-5f);
    EXPECT_NEAR(b.center.y, 20.5f, 1e-5f);
    EXPECT_NEAR(b.center.z, 30.5f, 1e-5f);
    EXPECT_NEAR(b.halfSize.y, 2.00002f, 1e-5f);
    o.release();
}

TEST_F(OctreeTest, NodesThatDoNotSplit) {
    Mesh3 one;
    one.addTriangle({-5, -5, 0}, {5, -5, 0}, {0, 5, 3});
    Octree o;
    build(o, one, false);
    EXPECT_EQ(o.nodeCount, 1) << "one triangle stays one leaf";
    EXPECT_EQ(o.nodes[0].faceCount, 1u);
    o.release();

    // A root of x half-size exactly 0.6 holding two triangles: find the extent that gives it.
    bool found = false;
    // The root's half-size is the extent plus a small tolerance, rounded to float, so the loop
    // tries each float in turn. Neighbouring floats here lie about 0.00000006 apart, which makes
    // some 500 tries at most.
    for (float a = 0.59997f; a < 0.60000f && !found; a = std::nextafter(a, 1.0f)) {
        Mesh3 two;
        two.addTriangle({-a, -a, -a}, {a, -a, -a}, {-a, a, -a});
        two.addTriangle({a, a, a}, {-a, a, a}, {a, -a, a});
        Octree probe;
        build(probe, two, false);
        // Compared exactly on purpose: the limit itself is under test, and a half-size just above
        // it would be a different case.
        if (probe.nodes[0].box.halfSize.x == 0.6f) {
            found = true;
            EXPECT_EQ(probe.nodeCount, 1);
        }
        probe.release();
    }
    EXPECT_TRUE(found);

    // With half-size about 0.61 the root is above the limit and splits, while its children, at
    // about 0.305, are below it. That gives 1 + 8 = 9 nodes.
    Mesh3 larger;
    larger.addTriangle({-0.61f, -0.61f, -0.61f}, {0.61f, -0.61f, -0.61f}, {-0.61f, 0.61f, -0.61f});
    larger.addTriangle({0.61f, 0.61f, 0.61f}, {-0.61f, 0.61f, 0.61f}, {0.61f, -0.61f, 0.61f});
    build(o, larger, false);
    EXPECT_EQ(o.nodeCount, 9);
    o.release();
}

TEST_F(OctreeTest, TwoCornerTrianglesLandInTheCornerOctants) {
    Mesh3 m;
    m.addTriangle({-1, -1, -1}, {-0.9f, -1, -1}, {-1, -0.9f, -1});
    m.addTriangle({1, 1, 1}, {0.9f, 1, 1}, {1, 0.9f, 1});
    Octree o;
    build(o, m, false);
    ASSERT_EQ(o.nodeCount, 9);
    EXPECT_FALSE(o.nodes[0].isLeaf);
    EXPECT_EQ(o.nodes[0].lastInSubtree, 8);
    for (int32_t i = 1; i <= 8; ++i) EXPECT_TRUE(o.nodes[i].isLeaf);
    // Children are made x outermost, z innermost: the low corner is node 1, the high one node 8.
    EXPECT_EQ(o.nodes[1].faceCount, 1u);
    EXPECT_EQ(o.nodes[8].faceCount, 1u);
    ASSERT_EQ(o.faceListLength, 2);
    EXPECT_EQ(o.faceList[o.nodes[1].firstFace], 0);
    EXPECT_EQ(o.faceList[o.nodes[8].firstFace], 1);
    checkStructure(o, m);
    o.release();
}

TEST_F(OctreeTest, SubdividedLeavesNameModelFacesOnce) {
    // A large face across the whole model is clipped into pieces in many leaves; each of those
    // leaves names it once, by its model index.
    Mesh3 m;
    // A fixed seed repeats the engine's sequence on each run. The distributions and the order in
    // which arguments are evaluated may still differ between toolchains, so the checks below use
    // bounds and not exact counts.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> at(-3.0f, 3.0f), offset(-0.3f, 0.3f);
    for (int i = 0; i < 200; ++i) {
        const Vector3 c(at(gen), at(gen), at(gen));
        m.addTriangle(c, c + Vector3(offset(gen), offset(gen), offset(gen)), c + Vector3(offset(gen), offset(gen), offset(gen)));
    }
    // Added after the 200 small ones, so its index is 200, the number counted in the leaves below.
    m.addTriangle({-3, -3, -3}, {3, -3, 3}, {3, 3, -3});
    const int32_t before = memory.usedSlots();
    Octree o;
    build(o, m, false);
    EXPECT_GT(o.nodeCount, 9);
    checkStructure(o, m);
    int leavesWithBig = 0;
    for (int32_t i = 0; i < o.nodeCount; ++i) {
        const OctreeNode& n = o.nodes[i];
        if (!n.isLeaf) continue;
        // The root's half-size lies between about 3 and 3.3, so three halvings bring it under 0.6.
        // Even a full tree of that depth has 1 + 8 + 64 + 512 = 585 nodes, too few for the node
        // capacity to stop a split early.
        EXPECT_TRUE(n.box.halfSize.x <= 0.6f || n.faceCount <= 1) << i;
        for (uint32_t k = 0; k < n.faceCount; ++k) leavesWithBig += o.faceList[n.firstFace + k] == 200;
    }
    // More than eight leaves can hold the face only if the tree goes deeper than the root's own
    // children.
    EXPECT_GT(leavesWithBig, 8);
    EXPECT_EQ(memory.usedSlots(), before + 2);
    o.release();
}

TEST_F(OctreeTest, SubdivisionStopsAtTheNodeCapacity) {
    // Thousands of tiny scattered triangles in a big cube would want far more than 4096 nodes.
    Mesh3 m;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> at(-40.0f, 40.0f);
    for (int i = 0; i < 3000; ++i) {
        const Vector3 c(at(gen), at(gen), at(gen));
        m.addTriangle(c, c + Vector3(0.01f, 0, 0), c + Vector3(0, 0.01f, 0));
    }
    const int32_t before = memory.usedSlots();
    Octree o;
    build(o, m, false);
    EXPECT_LE(o.nodeCount, OctreeBuilder::maxBuildNodes);
    // Each split adds eight nodes, so the count has the form 1 + 8k; with room for 4096 the
    // largest possible is 4089. The lower bound shows that splitting went on until the room was
    // nearly used up.
    EXPECT_GT(o.nodeCount, OctreeBuilder::maxBuildNodes - 8 * 8);
    checkStructure(o, m);
    EXPECT_EQ(memory.usedSlots(), before + 2);
    o.release();
}

TEST_F(OctreeTest, SplitThatWouldOverflowTheScratchIsUndone) {
    // More tiny triangles in one octant than the scratch buffer holds: the root cannot split
    // and stays one leaf with every face.
    Mesh3 m;
    const int32_t count = OctreeBuilder::maxScratchTriangles + 100;
    m.vertices.reserve(3 * count);
    for (int32_t i = 0; i < count; ++i) {
        // A grid of 256 columns, with the row in i / 256. Triangle 778 is column 10 of row 3, at x
        // = -0.98046875. Columns end just short of -0.5, well inside the low half of the root.
        const float x = -1.0f + 0.5f * static_cast<float>(i % 256) / 256.0f;
        const float y = -1.0f + 0.5f * static_cast<float>(i / 256) / 512.0f;
        m.addTriangle({x, y, -1}, {x + 0.001f, y, -1}, {x, y + 0.001f, -1});
    }
    // Stretches the model to +1 on each axis, which puts the root's centre at the origin. Without
    // it the centre would lie in the middle of the grid, and the tiny triangles would spread over
    // several octants.
    m.addTriangle({1, 1, 1}, {0.9f, 1, 1}, {1, 0.9f, 1});
    const int32_t before = memory.usedSlots();
    Octree o;
    build(o, m, false);
    ASSERT_EQ(o.nodeCount, 1);
    EXPECT_TRUE(o.nodes[0].isLeaf);
    EXPECT_EQ(o.nodes[0].faceCount, static_cast<uint32_t>(count + 1));
    EXPECT_EQ(memory.usedSlots(), before + 2);
    o.release();
}

TEST_F(OctreeTest, VisibleLeavesFollowTheTransform) {
    Mesh3 m;
    m.addTriangle({-2, -2, -2}, {-1.9f, -2, -2}, {-2, -1.9f, -2});
    m.addTriangle({2, 2, 2}, {1.9f, 2, 2}, {2, 1.9f, 2});
    Octree o;
    build(o, m, false);
    ASSERT_EQ(o.nodeCount, 9);

    Camera camera;
    camera.setSize(640, 480);
    camera.setPosition({0, -20, 0});
    camera.setPitch(3.14159265f / 2);  // looking along +Y at the model
    camera.updateViews();
    const FrustumBounds fb = camera.frustumBounds();
    // An OpenGL perspective matrix stored by columns. Elements 8 and 9 stay zero, which is right
    // only when the view is symmetrical about its axis.
    Matrix4 projection = Matrix4::zero();
    projection[0] = 2 * fb.nearPlane / (fb.right - fb.left);
    projection[5] = 2 * fb.nearPlane / (fb.top - fb.bottom);
    projection[10] = -(fb.farPlane + fb.nearPlane) / (fb.farPlane - fb.nearPlane);
    projection[11] = -1;
    projection[14] = -2 * fb.farPlane * fb.nearPlane / (fb.farPlane - fb.nearPlane);
    Frustum frustum;
    frustum.build(projection, camera.getView(FullView));

    int32_t leaves[9];
    // All eight children are listed, the six without faces too: the search goes by boxes. The
    // results are node indices in pre-order, hence 1 to 8.
    EXPECT_EQ(o.findVisibleLeaves(frustum, leaves, 9), 8);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(leaves[i], i + 1);
    EXPECT_EQ(o.findVisibleLeaves(frustum, leaves, 3), 3) << "never more than the capacity";

    // Moved behind the camera, the root fails and nothing is listed.
    o.applyTransform(Matrix4::translation({0, -100, 0}));
    EXPECT_NEAR(o.nodes[0].box.center.y, -100, 1e-4f);
    EXPECT_EQ(o.findVisibleLeaves(frustum, leaves, 9), 0);

    // Moved to the right edge of the view (half-width about 15.4 at 20 units): the x-high
    // children lie beyond the right plane. The transform replaces the earlier one.
    o.applyTransform(Matrix4::translation({18, 0, 0}));
    // The half-width grows with distance, from about 15.4 at 20 units to about 16.9 at 22, the
    // cube's far side. The x-low children start at x = 16 and can still reach into the view; the
    // x-high ones start at 18.
    const int32_t n = o.findVisibleLeaves(frustum, leaves, 9);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 8);
    for (int32_t i = 0; i < n; ++i) EXPECT_LE(leaves[i], 4) << "only x-low children (nodes 1 to 4)";

    // A copy is independent and keeps the world boxes.
    Octree copy;
    copy.copyFrom(messages, memory, o);
    ASSERT_EQ(copy.nodeCount, o.nodeCount);
    ASSERT_EQ(copy.faceListLength, o.faceListLength);
    EXPECT_NE(copy.nodes, o.nodes);
    EXPECT_NE(copy.faceList, o.faceList);
    EXPECT_FLOAT_EQ(copy.nodes[3].box.worldMin.x, o.nodes[3].box.worldMin.x);
    EXPECT_EQ(copy.faceList[1], o.faceList[1]);
    EXPECT_EQ(copy.nodes[0].lastInSubtree, 8);
    // Released before the copy is searched, so the copy has to answer from its own arrays. It must
    // find the same n leaves, which depends on the moved boxes having been copied.
    o.release();
    EXPECT_EQ(copy.findVisibleLeaves(frustum, leaves, 9), n);
    copy.release();
}

}  // namespace
