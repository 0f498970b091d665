#pragma once
// A textured triangle: corner k uses position k and texture coordinate k. The octree builder and
// the clip polygons cut faces into these.

#include "math/Vector.h"

struct Triangle {
    Vector3 positions[3];
    Vector2 texCoords[3];

    Triangle() = default;
    Triangle(const Vector3& p0, const Vector3& p1, const Vector3& p2,
             const Vector2& t0, const Vector2& t1, const Vector2& t2)
        : positions{p0, p1, p2}, texCoords{t0, t1, t2} {}

    // An index above 2 addresses corner 2.
    const Vector3& position(uint32_t i) const { return positions[i < 2 ? i : 2]; }
    void setPosition(uint32_t i, const Vector3& v) { positions[i < 2 ? i : 2] = v; }
    const Vector2& texCoord(uint32_t i) const { return texCoords[i < 2 ? i : 2]; }
    void setTexCoord(uint32_t i, const Vector2& v) { texCoords[i < 2 ? i : 2] = v; }
};
