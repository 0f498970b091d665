#include "math/Matrix4.h"

#include <cmath>
#include <cstring>
#include <utility>

Matrix4::Matrix4() {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix4 Matrix4::zero() {
    Matrix4 r;
    for (float& v : r.m) v = 0.0f;
    return r;
}

Matrix4 Matrix4::identity() { return Matrix4(); }

Matrix4 Matrix4::scaling(const Vector3& v) {
    Matrix4 r;
    r.m[0] = v.x;
    r.m[5] = v.y;
    r.m[10] = v.z;
    return r;
}

Matrix4 Matrix4::translation(const Vector3& v) {
    Matrix4 r;
    r.m[3] = v.x;
    r.m[7] = v.y;
    r.m[11] = v.z;
    return r;
}

Matrix4 Matrix4::rotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Matrix4 r;
    r.m[5] = c;  r.m[6] = -s;
    r.m[9] = s;  r.m[10] = c;
    return r;
}

Matrix4 Matrix4::rotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Matrix4 r;
    r.m[0] = c;  r.m[2] = s;
    r.m[8] = -s; r.m[10] = c;
    return r;
}

Matrix4 Matrix4::rotationZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Matrix4 r;
    r.m[0] = c;  r.m[1] = -s;
    r.m[4] = s;  r.m[5] = c;
    return r;
}

Matrix4 Matrix4::fromArray(const float* values) {
    Matrix4 r;
    std::memcpy(r.m, values, sizeof r.m);
    return r;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            r.m[4 * row + col] = m[4 * row + 0] * b.m[col] + m[4 * row + 1] * b.m[4 + col] +
                                 m[4 * row + 2] * b.m[8 + col] + m[4 * row + 3] * b.m[12 + col];
        }
    }
    return r;
}

void Matrix4::transpose() {
    for (int row = 0; row < 4; ++row) {
        for (int col = row + 1; col < 4; ++col) std::swap(m[4 * row + col], m[4 * col + row]);
    }
}
