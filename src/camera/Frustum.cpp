#include "camera/Frustum.h"

void Frustum::build(const Matrix4& projection, const Matrix4& view) {
    // Both factors are stored transposed, so V x P on the arrays is P * V in the same storage:
    // row r of the mathematical clip matrix is elements r, r + 4, r + 8, r + 12.
    const Matrix4 clip = view * projection;
    auto row = [&clip](int r, float out[4]) {
        for (int c = 0; c < 4; ++c) out[c] = clip[r + 4 * c];
    };
    float r0[4], r1[4], r2[4], r3[4];
    row(0, r0);
    row(1, r1);
    row(2, r2);
    row(3, r3);
    auto make = [&r3](const float* other, float sign) {
        return Plane::fromCoefficients(r3[0] + sign * other[0], r3[1] + sign * other[1], r3[2] + sign * other[2],
                                       r3[3] + sign * other[3]);
    };
    planes[Right] = make(r0, -1.0f);
    planes[Left] = make(r0, 1.0f);
    planes[Bottom] = make(r1, 1.0f);
    planes[Top] = make(r1, -1.0f);
    planes[Far] = make(r2, -1.0f);
    planes[Near] = make(r2, 1.0f);
}

bool Frustum::containsSphere(const Vector3& centre, float radius) const {
    for (const Plane& p : planes) {
        if (-radius >= p.signedDistance(centre)) return false;
    }
    return true;
}
