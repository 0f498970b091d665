/*
 * Builds, multiplies and repairs 4 x 4 transforms. The factories start from the identity and
 * overwrite only the entries that differ, so the rest of the matrix needs no attention. For a
 * matrix that has gathered rounding errors, rigidDrift measures the damage and makeRigid removes
 * it; both must be given the same scale.
 */
#include "math/Matrix4.h"

#include <cmath>
#include <cstring>
#include <utility>

// The diagonal lies at indices 0, 5, 10 and 15, the multiples of 5.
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

// A quarter turn takes (0, 1, 0) to (0, 0, 1).
Matrix4 Matrix4::rotationX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    Matrix4 r;
    r.m[5] = c;  r.m[6] = -s;
    r.m[9] = s;  r.m[10] = c;
    return r;
}

// The minus sign sits below the diagonal here, unlike in the other two, so that a quarter turn
// takes z to x.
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

// The product is gathered in a separate matrix because both operands are read until the last
// entry; postMultiply can therefore assign it back to its own left operand.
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
        // Starts right of the diagonal, since visiting both halves would swap each pair back.
        for (int col = row + 1; col < 4; ++col) std::swap(m[4 * row + col], m[4 * col + row]);
    }
}

// Compares the dot products of the columns with those of a perfect matrix. At scale 2, a column of
// length 2.02 gives 4.0804 / 4 - 1, a drift of about 0.02. The scale must not be 0, as its square
// is the divisor.
double Matrix4::rigidDrift(float scale) const
{
    const double s2 = double(scale) * double(scale);
    double worst = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k)
                d += double(m[4 * k + i]) * double(m[4 * k + j]);
            worst = std::fmax(worst, std::fabs(d / s2 - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

void Matrix4::makeRigid(float scale)
{
    // Columns are the images of the model's axes; Gram-Schmidt in double, then scaled.
    double c[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            c[j][k] = m[4 * k + j];
    // Only the sign is used, to tell a mirrored matrix, and it has to be taken before the columns
    // change.
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                       c[1][0] * (c[0][1] * c[2][2] - c[0][2] * c[2][1]) +
                       c[2][0] * (c[0][1] * c[1][2] - c[0][2] * c[1][1]);
    auto norm = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero column stays zero rather than being divided by its length.
        if (l > 0.0)
            for (int k = 0; k < 3; ++k)
                v[k] /= l;
    };
    norm(c[0]);
    // The length of the second column's share along the first, which must already be a unit
    // vector. With (1, 0, 0) and (0.1, 1, 0) it is 0.1, and removing it leaves (0, 1, 0).
    const double d01 = c[0][0] * c[1][0] + c[0][1] * c[1][1] + c[0][2] * c[1][2];
    for (int k = 0; k < 3; ++k)
        c[1][k] -= d01 * c[0][k];
    norm(c[1]);
    const double hand = det < 0.0 ? -1.0 : 1.0;
    // The third column is rebuilt as a cross product, so its old values count only through the
    // sign. For x, y and -z axes the product is +z, and hand = -1 turns it back.
    c[2][0] = hand * (c[0][1] * c[1][2] - c[0][2] * c[1][1]);
    c[2][1] = hand * (c[0][2] * c[1][0] - c[0][0] * c[1][2]);
    c[2][2] = hand * (c[0][0] * c[1][1] - c[0][1] * c[1][0]);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            m[4 * k + j] = float(c[j][k] * double(scale));
}
