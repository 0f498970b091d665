/*
 * Checks boxes, planes, clip polygons, the point-in-triangle test and window projection, mostly
 * against values worked out by hand. One plane convention runs through it: the signed distance is
 * normal · point + distance, and positive is in front. Box face planes have the inside in front,
 * and splitByPlane keeps the front part in the polygon and puts the rest in a second one. Clipping
 * by the six face planes can therefore serve as an independent check of the box-triangle overlap
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/Geometry.h"
#include "math/Math.h"

namespace {

// A tolerance of 0 asks for exact equality; it is passed where the values should come through
// without rounding.
void expectNear(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The texture coordinates are fixed fillers for tests that look only at positions.
Triangle tri(const Vector3& a, const Vector3& b, const Vector3& c) {
    return Triangle(a, b, c, {0, 0}, {1, 0}, {0, 1});
}

BoundingBox unitBox() {
    BoundingBox box;
    box.set({-1, -1, -1}, {1, 1, 1});
    return box;
}

TEST(BoundingBox, SetAndTransform) {
    BoundingBox box = unitBox();
    expectNear(box.center, 0, 0, 0, 0);
    expectNear(box.halfSize, 1, 1, 1, 0);
    // The radius is half the box's diagonal: sqrt(1 + 1 + 1).
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(3.0f));

    box.applyTransform(Matrix4::rotationY(3.14159265f / 4));
    // Turned by 45 degrees about y, a corner reaches cos 45 + sin 45 = 1.414 along x and z, while
    // y keeps its 1.
    const float r2 = std::sqrt(2.0f);
    expectNear(box.halfSize, r2, 1, r2);
    expectNear(box.center, 0, 0, 0);
    expectNear(box.localMax, 1, 1, 1, 0);  // the local box is kept
    // The box looks the same turned either way, so the sign of this entry is what pins the
    // direction of rotation.
    EXPECT_FLOAT_EQ(box.boxTransform[2], std::sin(3.14159265f / 4));

    Matrix4 moved = Matrix4::translation({10, 0, -3});
    // The scaling applies to the box first and the translation after it: x spans 10 - 2 to 10 + 2.
    // The other order would put the centre at 20. The z extent of 1, not 1.414, shows that a new
    // transform starts from the local box and not from the rotated one.
    moved.postMultiply(Matrix4::scaling({2, 1, 1}));
    box.applyTransform(moved);
    expectNear(box.worldMin, 8, -1, -4);
    expectNear(box.worldMax, 12, 1, -2);
    expectNear(box.center, 10, 0, -3);

    // set() drops any transform.
    box.set({0, 0, 0}, {2, 4, 6});
    EXPECT_EQ(box.boxTransform[3], 0.0f);
    expectNear(box.worldMax, 2, 4, 6, 0);
    expectNear(box.center, 1, 2, 3, 0);
}

TEST(BoundingBox, FromPoints) {
    const Vector3 points[] = {{1, 5, -2}, {-3, 0, 4}, {2, 2, 2}};
    BoundingBox box;
    box.setFromPoints(points, 3);
    expectNear(box.localMin, -3, 0, -2, 0);
    expectNear(box.localMax, 2, 5, 4, 0);

    // With no points the box stays inside out, its minimum above its maximum.
    box.setFromPoints(points, 0);
    expectNear(box.localMin, 100000, 100000, 100000, 0);
    expectNear(box.localMax, -100000, -100000, -100000, 0);

    // Points beyond the initial extent still end up inside their box.
    const Vector3 far[] = {{200000, 300000, 0}, {250000, 300000, 1}};
    // Taking minimums against a start of 100000 would leave localMin.x at 100000; it has to be
    // 200000, the smallest x among the points.
    box.setFromPoints(far, 2);
    expectNear(box.localMin, 200000, 300000, 0, 0);
    expectNear(box.localMax, 250000, 300000, 1, 0);
}

TEST(BoundingBox, OverlapsCountsTouching) {
    const BoundingBox a = unitBox();
    BoundingBox b;
    b.set({1, -1, -1}, {3, 1, 1});
    EXPECT_TRUE(a.overlaps(b));
    b.set({1.001f, -1, -1}, {3, 1, 1});
    EXPECT_FALSE(a.overlaps(b));
    b.set({0.5f, 0.5f, 0.9f}, {3, 3, 3});
    EXPECT_TRUE(a.overlaps(b));
}

TEST(BoundingBox, FacePlanesFaceInward) {
    BoundingBox box;
    box.set({0, 0, 0}, {2, 4, 6});
    // Listed in facePlane's index order: -x, +x, -y, +y, -z, +z.
    const Vector3 faceCentres[6] = {{0, 2, 3}, {2, 2, 3}, {1, 0, 3}, {1, 4, 3}, {1, 2, 0}, {1, 2, 6}};
    for (int i = 0; i < 6; ++i) {
        const Plane p = box.facePlane(i);
        EXPECT_NEAR(p.signedDistance(faceCentres[i]), 0.0f, 1e-6f) << i;
        EXPECT_GT(p.signedDistance(box.center), 0.0f) << i;
        // axisTable holds the outward directions in the same order, so the inward normals are
        // their negatives.
        expectNear(p.normal, -axisTable[i].x, -axisTable[i].y, -axisTable[i].z, 0);
    }
}

TEST(BoundingBox, TriangleOverlapCases) {
    const BoundingBox box = unitBox();
    // The cases go through the kinds of separating axis. Beyond the corner, the triangle's plane
    // is x + y + z = 3.3 while the box reaches only 3. Beyond the edge, the near side lies on x +
    // y = 2.5 against the box's 2; moved to 1.5 + 0.5 = 2 it touches, and touching counts as
    // overlap.
    struct Case {
        const char* what;
        Triangle t;
        bool overlaps;
    } cases[] = {
        {"inside", tri({-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}), true},
        {"larger than the box, cutting through", tri({-5, -5, 0}, {5, -5, 0}, {0, 5, 0}), true},
        {"touching the +x face from outside", tri({1, 0, 0}, {2, 0.5f, 0}, {2, -0.5f, 0}), true},
        {"touching a corner with a vertex", tri({1, 1, 1}, {2, 1, 1}, {1, 2, 1}), true},
        {"a small gap beyond +x", tri({1.001f, 0, 0}, {2, 0.5f, 0}, {2, -0.5f, 0}), false},
        // Bounds overlap the box but the triangle's plane passes beyond the corner.
        {"plane beyond the corner", tri({2.9f, 0.2f, 0.2f}, {0.2f, 2.9f, 0.2f}, {0.2f, 0.2f, 2.9f}), false},
        // Bounds and plane overlap the box; only an edge axis separates.
        {"edge beyond the box edge", tri({2, 0.5f, 0}, {0.5f, 2, 0}, {3, 3, 0}), false},
        {"edge just reaching the box edge", tri({1.5f, 0.5f, 0}, {0.5f, 1.5f, 0}, {3, 3, 0}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(box.overlapsTriangle(c.t), c.overlaps) << c.what;
}

// Clips the triangle by the six inward face planes; whatever survives lies in the box.
int clippedVertexCount(const BoundingBox& box, const Triangle& t) {
    ClipPolygon poly, back;
    poly.fromTriangle(t);
    // poly keeps what is in front of the plane, here the inner side, and back is refilled by each
    // call and ignored. A plane adds at most one vertex to a convex polygon, so 3 + 6 = 9 stays
    // below the capacity of 16.
    for (int i = 0; i < 6; ++i) poly.splitByPlane(box.facePlane(i), back);
    return poly.vertexCount();
}

TEST(BoundingBox, TriangleOverlapAgreesWithClipping) {
    BoundingBox box;
    box.set({-1, -0.5f, -2}, {1.5f, 1, 0.5f});
    // The fixed seed makes a run repeatable, so the index printed on a failure leads back to the
    // same triangle.
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    int hits = 0;
    for (int n = 0; n < 3000; ++n) {
        const Triangle t = tri({coord(gen), coord(gen), coord(gen)}, {coord(gen), coord(gen), coord(gen)},
                               {coord(gen), coord(gen), coord(gen)});
        // Fewer than three vertices left is no polygon, so it counts as no overlap.
        const bool clipped = clippedVertexCount(box, t) >= 3;
        hits += clipped;
        ASSERT_EQ(box.overlapsTriangle(t), clipped) << n;
    }
    // Both answers must come up often; otherwise a function that always gave the same one could
    // agree with the clipping.
    EXPECT_GT(hits, 300);
    EXPECT_LT(hits, 2900);
}

TEST(Plane, BuildersNormalise) {
    // The corners run counterclockwise seen from +z, which gives the normal +z. The plane z = 2
    // then has distance -2, since 1 * 2 - 2 = 0.
    const Plane a = Plane::fromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
    expectNear(a.normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(a.distance, -2);

    // All four coefficients are divided by the normal's length of 2, turning 2z + 4 into z + 2;
    // the point at z = 1 is then 3 away.
    const Plane b = Plane::fromCoefficients(0, 0, 2, 4);
    expectNear(b.normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(b.distance, 2);
    EXPECT_FLOAT_EQ(b.signedDistance({5, 5, 1}), 3);

    const Plane c = Plane::fromNormalAndPoint({0, 3, 0}, {0, 2, 0});
    expectNear(c.normal, 0, 1, 0);
    EXPECT_FLOAT_EQ(c.distance, -2);

    // A degenerate normal is kept as computed.
    const Plane d = Plane::fromCoefficients(0, 0, 1e-6f, 3);
    EXPECT_EQ(d.normal.z, 1e-6f);
    EXPECT_EQ(d.distance, 3);
}

TEST(Plane, IntersectRay) {
    const Plane floor = Plane::fromCoefficients(0, 0, 1, 0);  // z = 0
    float t = -1;
    // t counts lengths of the direction as given, not world units: from z = 4 with steps of -2 the
    // plane is reached at t = 2.
    EXPECT_TRUE(floor.intersectRay(Ray({0, 0, 4}, {0, 0, -2}), t));
    EXPECT_FLOAT_EQ(t, 2);

    struct Case {
        const char* what;
        // The last of these rays would meet the plane at t = 0, which counts as a miss.
        Ray ray;
    } misses[] = {
        {"parallel", Ray({0, 0, 4}, {1, 0, 0})},
        {"pointing away", Ray({0, 0, 4}, {0, 0, 1})},
        {"starting on the plane", Ray({3, 1, 0}, {0, 0, -1})},
    };
    for (const Case& c : misses) {
        t = -1;
        EXPECT_FALSE(floor.intersectRay(c.ray, t)) << c.what;
    }

    // The direction (0, 3, 4) has length 5, hence 0.6 and 0.8.
    Ray r({0, 0, 0}, {0, 3, 4});
    r.normalizeDirection();
    expectNear(r.direction, 0, 0.6f, 0.8f);
}

TEST(ClipPolygon, CapacityAndFan) {
    ClipPolygon poly;
    // The polygon holds 16 vertices; the last four adds are dropped without disturbing vertex 15.
    // setCount clamps in the same way, 40 to 16 and -2 to 0.
    for (int i = 0; i < 20; ++i) poly.addVertex({float(i), 0, 0}, {0, 0});
    EXPECT_EQ(poly.vertexCount(), 16);
    EXPECT_EQ(poly.position(15).x, 15.0f);
    poly.setCount(40);
    EXPECT_EQ(poly.vertexCount(), 16);
    poly.setCount(-2);
    EXPECT_EQ(poly.vertexCount(), 0);

    poly.clear();
    // The points lie on a convex curve, and x equals the vertex index, so the loop below can tell
    // which vertices a triangle took.
    for (int i = 0; i < 5; ++i) poly.addVertex({float(i), float(i * i), 0}, {float(i), 0});
    Triangle out[3];
    // A fan over n vertices gives n - 2 triangles, here 5 - 2 = 3, all sharing vertex 0. Two
    // vertices give none.
    ASSERT_EQ(poly.fanTriangulate(out), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k].position(0).x, 0.0f);
        EXPECT_EQ(out[k].position(1).x, float(k + 1));
        EXPECT_EQ(out[k].position(2).x, float(k + 2));
        EXPECT_EQ(out[k].texCoord(2).x, float(k + 2));
    }
    poly.setCount(2);
    EXPECT_EQ(poly.fanTriangulate(out), 0);
}

TEST(ClipPolygon, SplitThroughAVertex) {
    // Vertex 0 lies on x = 0; vertex 1 in front, vertex 2 behind.
    const Triangle t(Vector3(0, 1, 0), Vector3(1, -1, 0), Vector3(-1, -1, 0), Vector2(0.5f, 1), Vector2(1, 0),
                     Vector2(0, 0));
    ClipPolygon front, back;
    front.fromTriangle(t);
    // Vertex 0 lies on the plane and goes to both sides. Edge 1-2 crosses it halfway, at (0, -1,
    // 0), and that point also goes to both, so each side ends up with three vertices.
    front.splitByPlane(Plane::fromCoefficients(1, 0, 0, 0), back);
    ASSERT_EQ(front.vertexCount(), 3);
    ASSERT_EQ(back.vertexCount(), 3);

    auto has = [](const ClipPolygon& p, const Vector3& v) {
        for (int i = 0; i < p.vertexCount(); ++i) {
            const Vector3 d = p.position(i) - v;
            if (d.length() < 1e-5f) return true;
        }
        return false;
    };
    const Vector3 crossing(0, -1, 0);
    for (const ClipPolygon* p : {&front, &back}) {
        EXPECT_TRUE(has(*p, {0, 1, 0}));
        EXPECT_TRUE(has(*p, crossing));
    }
    EXPECT_TRUE(has(front, {1, -1, 0}));
    EXPECT_TRUE(has(back, {-1, -1, 0}));
    for (int i = 0; i < front.vertexCount(); ++i) {
        EXPECT_GE(front.position(i).x, 0.0f);
        if ((front.position(i) - crossing).length() < 1e-5f) {
            // The crossing is halfway between u = 1 and u = 0, so texture coordinates are
            // interpolated along with positions.
            EXPECT_FLOAT_EQ(front.texCoord(i).x, 0.5f);
        }
    }
}

TEST(ClipPolygon, SplitOneSidedAndInPlane) {
    const Triangle t = tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // faces +z
    ClipPolygon poly, back;

    poly.fromTriangle(t);
    // A leftover vertex, to show that splitByPlane empties back before filling it.
    back.addVertex({9, 9, 9}, {0, 0});
    poly.splitByPlane(Plane::fromCoefficients(0, 0, 1, 1), back);  // all in front
    EXPECT_EQ(poly.vertexCount(), 3);
    EXPECT_EQ(back.vertexCount(), 0);

    poly.splitByPlane(Plane::fromCoefficients(0, 0, 1, -1), back);  // all behind
    EXPECT_EQ(poly.vertexCount(), 0);
    ASSERT_EQ(back.vertexCount(), 3);
    // A polygon wholly behind the plane moves over complete and in its old vertex order.
    EXPECT_EQ(back.position(1).x, 1.0f);

    poly.fromTriangle(t);
    // All distances are zero here, so the facing decides: a normal along the plane's normal goes
    // to the front, an opposite one to the back.
    poly.splitByPlane(Plane::fromCoefficients(0, 0, 1, 0), back);  // in the plane, same facing
    EXPECT_EQ(poly.vertexCount(), 3);
    EXPECT_EQ(back.vertexCount(), 0);

    poly.fromTriangle(t);
    poly.splitByPlane(Plane::fromCoefficients(0, 0, -1, 0), back);  // in the plane, facing away
    EXPECT_EQ(poly.vertexCount(), 0);
    EXPECT_EQ(back.vertexCount(), 3);

    // Within the tolerance counts as on the plane.
    poly.fromTriangle(tri({0, 0, 5e-6f}, {1, 0, -5e-6f}, {0, 1, 0}));
    // Vertices 5e-6 to either side are not cut apart; the polygon is treated as lying in the
    // plane, and its facing sends it to the front.
    poly.splitByPlane(Plane::fromCoefficients(0, 0, 1, 0), back);
    EXPECT_EQ(poly.vertexCount(), 3);
    EXPECT_EQ(back.vertexCount(), 0);
}

TEST(PointInTriangle, CornersEdgesInsideOutside) {
    struct Tri {
        Vector3 a, b, c;
    };
    // One triangle per dropped axis, plus one whose first edge has no extent in the first
    // remaining coordinate.
    const Tri tris[] = {
        {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
        {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}},
        {{1, 0, 0}, {1, 4, 0}, {1, 0, 4}},
        {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}},
    };
    for (const Tri& t : tris) {
        // The normal follows the corner order. The last triangle winds the other way from the
        // first, so both windings must be accepted.
        const Vector3 normal = cross(t.b - t.a, t.c - t.a).normalized();
        const Vector3 inside = (t.a + t.b + t.c) / 3.0f;
        const Vector3 onEdge = (t.a + t.b) * 0.5f;
        const Vector3 onOtherEdge = (t.b + t.c) * 0.5f;
        // The centroid mirrored through a corner lies outside: in the first triangle (1.33, 1.33)
        // goes through b = (4, 0) to (6.67, -1.33), and through a to (-1.33, -1.33).
        const Vector3 outside = t.b + (t.b - inside);
        const Vector3 beyondA = t.a - (inside - t.a);
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, t.a));
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, t.b));
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, t.c));
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, inside));
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, onEdge));
        EXPECT_TRUE(pointInTriangle(normal, t.a, t.b, t.c, onOtherEdge));
        EXPECT_FALSE(pointInTriangle(normal, t.a, t.b, t.c, outside));
        EXPECT_FALSE(pointInTriangle(normal, t.a, t.b, t.c, beyondA));
    }
}

TEST(ProjectToWindow, MatchesOpenGLMapping) {
    // glFrustum(-1, 1, -1, 1, 1, 1000) and a translation by (0, 0, -5), both column-major.
    const float n = 1, f = 1000;
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
    const float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    const float viewport[4] = {10, 20, 640, 480};

    // The point sits at eye z = -5, so w is 5 and x becomes 1 / 5 = 0.2; the window x is 0.6 * 640
    // + 10 = 394.
    const Vector3 w = projectToWindow({1, 0, 0}, modelView, projection, viewport);
    EXPECT_NEAR(w.x, (1.0f / 5 * 0.5f + 0.5f) * 640 + 10, 1e-3f);
    EXPECT_NEAR(w.y, 0.5f * 480 + 20, 1e-3f);
    const float clipZ = (f + n) / (f - n) * 5 - 2 * f * n / (f - n);
    EXPECT_NEAR(w.z, clipZ / 5 * 0.5f + 0.5f, 1e-5f);

    // A point on the near plane maps to depth 0, one on the far plane to depth 1.
    EXPECT_NEAR(projectToWindow({0, 0, 4}, modelView, projection, viewport).z, 0.0f, 1e-5f);
    // World z = -995 is eye z = -1000 after the translation, just as z = 4 above is eye z = -1.
    EXPECT_NEAR(projectToWindow({0, 0, -995}, modelView, projection, viewport).z, 1.0f, 1e-4f);
}

}  // namespace
