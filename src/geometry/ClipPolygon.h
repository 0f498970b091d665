#pragma once
// A convex polygon of up to 16 textured vertices, cut by planes while octrees are built and
// turned back into triangles by a fan.

#include <cstdint>

#include "geometry/Plane.h"
#include "math/Triangle.h"
#include "math/Vector.h"

class ClipPolygon {
public:
    static constexpr int32_t maxVertices = 16;

    void fromTriangle(const Triangle& triangle);
    void clear() { count = 0; }
    // Does nothing on a full polygon.
    void addVertex(const Vector3& position, const Vector2& texCoord);
    void assign(const ClipPolygon& other);
    // Clamped to 0..16.
    void setCount(int32_t n);

    // Keeps the part in front of the plane here and writes the part behind it to back. A polygon
    // lying in the plane goes to the side its own normal agrees with.
    void splitByPlane(const Plane& plane, ClipPolygon& back);
    // Writes count - 2 triangles (corners 0, k + 1, k + 2) to out; none below three vertices.
    int32_t fanTriangulate(Triangle* out) const;

    int32_t vertexCount() const { return count; }
    const Vector3& position(int32_t i) const { return positions[i]; }
    const Vector2& texCoord(int32_t i) const { return texCoords[i]; }

private:
    int32_t count = 0;
    Vector3 positions[maxVertices];
    Vector2 texCoords[maxVertices];
};

// Whether p, which lies in the plane of the triangle a, b, c with the given normal, is inside it
// (corners and edges included); decided in the two coordinates the normal is least along.
bool pointInTriangle(const Vector3& normal, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p);

// Window coordinates of a world point, as OpenGL maps it: both matrices in OpenGL's column-major
// order, viewport = (x, y, width, height). z is the depth in [0, 1] for points inside the volume.
Vector3 projectToWindow(const Vector3& point, const float* modelView, const float* projection, const float* viewport);
