#pragma once
// A 4 x 4 float matrix stored row by row (row r, column c at index 4r + c) and applied to column
// vectors: p' = M * p. OpenGL wants the transpose of this storage; only the camera converts.
// Appending a transform (postMultiply, translate, rotateX, rotateZ) multiplies on the right, so
// the appended transform acts on a point before everything already in the matrix.

#include "math/Vector.h"

struct Matrix4 {
    float m[16];

    // A new matrix is the identity.
    Matrix4();

    static Matrix4 zero();
    static Matrix4 identity();
    static Matrix4 scaling(const Vector3& v);
    static Matrix4 translation(const Vector3& v);
    // Counter-clockwise about the axis when the axis points at the viewer; angles in radians.
    static Matrix4 rotationX(float a);
    static Matrix4 rotationY(float a);
    static Matrix4 rotationZ(float a);
    // From sixteen floats in storage order (for matrices read back from OpenGL).
    static Matrix4 fromArray(const float* values);

    float& operator[](int i) { return m[i]; }
    const float& operator[](int i) const { return m[i]; }
    const float* data() const { return m; }

    Matrix4 operator*(const Matrix4& b) const;

    void postMultiply(const Matrix4& b) { *this = *this * b; }
    void translate(const Vector3& v) { postMultiply(translation(v)); }
    void rotateX(float a) { postMultiply(rotationX(a)); }
    void rotateZ(float a) { postMultiply(rotationZ(a)); }
    void transpose();

    // How far the 3 x 3 part is from a rotation times scale: the largest entry of
    // (MᵀM) / scale² - I, 0 for a rotation scaled by scale. Products of many small turns drift
    // from it by the rounding of each product.
    double rigidDrift(float scale) const;
    // The 3 x 3 part made a rotation times scale again, keeping the first axis's direction, the
    // plane of the first two and the handedness; the translation and the bottom row stay.
    void makeRigid(float scale);

    // (M * (p, 1)).xyz; the bottom row is ignored, no division by w. In the header because the
    // model update calls it once per vertex of every animated model each frame.
    Vector3 transformPoint(const Vector3& p) const {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
                m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }
};
