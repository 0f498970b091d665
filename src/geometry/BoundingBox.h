#pragma once
// An axis-aligned box with an optional transform: the local box as set, and the axis-aligned
// world box around its eight transformed corners, with the centre, half-sizes and the radius of
// the enclosing sphere that the frustum tests use.

#include <cstdint>

#include "geometry/Plane.h"
#include "math/Matrix4.h"
#include "math/Triangle.h"
#include "math/Vector.h"

struct BoundingBox {
    // The extent a box grown from points starts from (inverted, so any point replaces it).
    static constexpr float initialExtent = 100000.0f;

    Vector3 localMin;
    Vector3 localMax;
    Matrix4 boxTransform;  // identity unless a transform was applied
    Vector3 worldMin;
    Vector3 worldMax;
    Vector3 center;
    Vector3 halfSize;
    float radius = 0.0f;

    void set(const Vector3& min, const Vector3& max);
    // The box around n points; with n = 0 the inverted initial extent (min 100000, max -100000).
    void setFromPoints(const Vector3* points, int32_t n);
    // Keeps the local box; the world box becomes the bounds of the eight transformed corners.
    void applyTransform(const Matrix4& m);

    // Touching boxes overlap.
    bool overlaps(const BoundingBox& other) const;
    // Face i (0..5 = -x, +x, -y, +y, -z, +z) of the world box as a plane facing into the box.
    Plane facePlane(int32_t i) const;
    // Separating-axis test of the triangle against the world box; touching counts as overlap.
    bool overlapsTriangle(const Triangle& triangle) const;

    // The twelve edges of the world box with the current OpenGL colour; needs a current context.
    void drawWire() const;

private:
    void updateWithoutTransform();
    void updateDerived();
};
