/*
 * Keeps a local box and the axis-aligned world box derived from it, and answers overlap questions
 * against the world box. Setting the box resets the transform and copies local to world;
 * applyTransform rebuilds the world box from the local corners. Both end in updateDerived, because
 * the overlap tests and facePlane read center and halfSize rather than the world corners. Code
 * that changes worldMin or worldMax must therefore call it as well.
 */
#include "geometry/BoundingBox.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// Works on each coordinate separately, so the resulting corners need not be points of the input.
void growTo(Vector3& min, Vector3& max, const Vector3& p) {
    min.set(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
    max.set(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
}

// Bounds of n points. The extent starts from the first point rather than from +-100000, so that
// points lying beyond 100000 still end up inside their box; with no points the box stays the
// inverted initial extent.
void boundsOf(const Vector3* points, int32_t n, Vector3& min, Vector3& max) {
    if (n <= 0) {
        min.fill(BoundingBox::initialExtent);
        max.fill(-BoundingBox::initialExtent);
        return;
    }
    min = points[0];
    max = points[0];
    for (int32_t i = 1; i < n; ++i) growTo(min, max, points[i]);
}

}  // namespace

void BoundingBox::updateDerived() {
    // World corners (0, 0, 0) and (2, 4, 4) give half-sizes (1, 2, 2), centre (1, 2, 2) and radius
    // 3. The inverted box of no points gets half-sizes of -100000, so overlaps fails against boxes
    // of ordinary size.
    halfSize = (worldMax - worldMin) * 0.5f;
    center = worldMin + halfSize;
    radius = halfSize.length();
}

void BoundingBox::updateWithoutTransform() {
    boxTransform = Matrix4::identity();
    worldMin = localMin;
    worldMax = localMax;
    updateDerived();
}

void BoundingBox::set(const Vector3& min, const Vector3& max) {
    localMin = min;
    localMax = max;
    updateWithoutTransform();
}

void BoundingBox::setFromPoints(const Vector3* points, int32_t n) {
    boundsOf(points, n, localMin, localMax);
    updateWithoutTransform();
}

void BoundingBox::applyTransform(const Matrix4& m) {
    // Replaces the earlier transform; since the corners come from the local box, repeated calls
    // neither accumulate nor let the world box grow.
    boxTransform = m;
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose minimum or maximum for x, y and z: corner 5 is maximum x, minimum
        // y, maximum z.
        const Vector3 c((i & 1) ? localMax.x : localMin.x, (i & 2) ? localMax.y : localMin.y,
                        (i & 4) ? localMax.z : localMin.z);
        corners[i] = m.transformPoint(c);
    }
    boundsOf(corners, 8, worldMin, worldMax);
    updateDerived();
}

bool BoundingBox::overlaps(const BoundingBox& other) const {
    // Boxes overlap when, on every axis, their centres are no further apart than the sum of their
    // half-sizes.
    return std::fabs(center.x - other.center.x) <= halfSize.x + other.halfSize.x &&
           std::fabs(center.y - other.center.y) <= halfSize.y + other.halfSize.y &&
           std::fabs(center.z - other.center.z) <= halfSize.z + other.halfSize.z;
}

Plane BoundingBox::facePlane(int32_t i) const {
    const Vector3& axis = axisTable[std::clamp(i, 0, 5)];
    // For a box from 0 to 2 in x, face 1 passes through x = 2 with normal (-1, 0, 0) and distance
    // 2, so the centre lies at signed distance 1.
    return Plane::fromNormalAndPoint(-axis, center + multiplyComponents(halfSize, axis));
}

namespace {

// The box radius along L and the corner projections onto L; false when L separates them.
bool overlapOnAxis(const Vector3& L, const Vector3& w0, const Vector3& w1, const Vector3& w2, const Vector3& h) {
    // L needs no unit length, because the projections and r scale alike. A zero L, from an edge
    // parallel to a box axis, makes them all 0 and separates nothing.
    const float p0 = dot(L, w0), p1 = dot(L, w1), p2 = dot(L, w2);
    const float r = std::fabs(L.x) * h.x + std::fabs(L.y) * h.y + std::fabs(L.z) * h.z;
    const float lo = std::min({p0, p1, p2});
    const float hi = std::max({p0, p1, p2});
    return !(lo > r || hi < -r);
}

}  // namespace

bool BoundingBox::overlapsTriangle(const Triangle& triangle) const {
    BoundingBox around;
    around.setFromPoints(triangle.positions, 3);
    // A cheap rejection by the triangle's own bounds before the costlier axes are tried.
    if (!overlaps(around)) return false;

    const Vector3& h = halfSize;
    // Corners relative to the box centre make the box symmetric about the origin, so one radius
    // per axis describes it.
    const Vector3 w0 = triangle.positions[0] - center;
    const Vector3 w1 = triangle.positions[1] - center;
    const Vector3 w2 = triangle.positions[2] - center;
    const Vector3 edges[3] = {w1 - w0, w2 - w0, w2 - w1};

    // The triangle's plane against the box.
    const Vector3 m = cross(edges[0], edges[1]);
    // Every corner has the same projection on the triangle's normal, so w0 stands for all three.
    if (std::fabs(dot(m, w0)) > std::fabs(m.x) * h.x + std::fabs(m.y) * h.y + std::fabs(m.z) * h.z) return false;

    // The box's own face normals.
    const float hs[3] = {h.x, h.y, h.z};
    const float c0[3] = {w0.x, w0.y, w0.z}, c1[3] = {w1.x, w1.y, w1.z}, c2[3] = {w2.x, w2.y, w2.z};
    for (int a = 0; a < 3; ++a) {
        if (std::min({c0[a], c1[a], c2[a]}) > hs[a] || std::max({c0[a], c1[a], c2[a]}) < -hs[a]) return false;
    }

    // The nine cross products of triangle edges and box axes.
    for (const Vector3& e : edges) {
        // The odd entries are the positive axes; the negative ones would only repeat the same
        // tests.
        for (int a = 1; a < 6; a += 2) {
            if (!overlapOnAxis(cross(e, axisTable[a]), w0, w1, w2, h)) return false;
        }
    }
    return true;
}

void BoundingBox::drawWire() const {
    const float x0 = worldMin.x, y0 = worldMin.y, z0 = worldMin.z;
    const float x1 = worldMax.x, y1 = worldMax.y, z1 = worldMax.z;
    // The strip covers nine of the twelve edges in one stroke; the three separate lines below add
    // the rest.
    glBegin(GL_LINE_STRIP);
    glVertex3f(x0, y0, z0);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y1, z0);
    glVertex3f(x0, y1, z0);
    glVertex3f(x0, y0, z0);
    glVertex3f(x0, y0, z1);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y1, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x0, y1, z0);
    glEnd();
    glBegin(GL_LINES);
    glVertex3f(x1, y0, z0);
    glVertex3f(x1, y0, z1);
    glVertex3f(x1, y1, z0);
    glVertex3f(x1, y1, z1);
    glVertex3f(x0, y1, z1);
    glVertex3f(x0, y0, z1);
    glEnd();
}
