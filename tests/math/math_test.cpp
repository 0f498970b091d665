/*
 * Checks the vector, matrix, triangle and number helpers against results worked out by hand.
 * Matrices hold 16 floats row by row, element row * 4 + column, and act on column vectors, so the
 * right factor of a product reaches the point first. Several tests pin conventions that callers
 * can depend on, such as the direction of rotations, the order of the axis table and the buffer
 * shared by toArray. Results of rounding arithmetic are compared with a tolerance, while values
 * that are only copied or moved must match exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "math/Math.h"

namespace {

constexpr float pi = 3.14159265f;

// Compares component by component; a tolerance of 0 demands exactly equal values.
void expectNear(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(Vector3, CrossDotAndComponents) {
    expectNear(cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    expectNear(cross({0, 1, 0}, {1, 0, 0}), 0, 0, -1);
    EXPECT_EQ(dot({1, 2, 0}, {-2, 1, 5}), 0.0f);
    EXPECT_EQ(dot({1, 2, 3}, {4, 5, 6}), 32.0f);
    expectNear(multiplyComponents({1, 2, 3}, {4, 5, 6}), 4, 10, 18);
    expectNear(Vector3(8, 4, 2) / 4.0f, 2, 1, 0.5f);
    expectNear(-Vector3(1, -2, 3), -1, 2, -3);
}

TEST(Vector3, NormalizeLeavesTinyVectorsAlone) {
    Vector3 zero(0, 0, 0);
    zero.normalize();
    expectNear(zero, 0, 0, 0, 0);
    EXPECT_FALSE(std::isnan(zero.x));

    // Below some small length normalize does nothing, which avoids dividing by almost zero. A
    // caller therefore cannot assume that the result has length 1.
    Vector3 tiny(1e-6f, 0, 0);
    tiny.normalize();
    EXPECT_EQ(tiny.x, 1e-6f);

    // The length is 5, which gives 0.6 and 0.8 without awkward rounding.
    Vector3 v(3, 0, 4);
    const Vector3 copy = v.normalized();
    expectNear(copy, 0.6f, 0, 0.8f);
    expectNear(v, 3, 0, 4, 0);  // normalized() leaves the original
    v.normalize();
    expectNear(v, 0.6f, 0, 0.8f);

    Vector3 w(0, 3, 0);
    w.setLength(2);
    expectNear(w, 0, 2, 0);
}

TEST(Vector2, Operations) {
    Vector2 a(3, 4), b(1, 5);
    EXPECT_FLOAT_EQ((a - b).x, 2);
    EXPECT_FLOAT_EQ((a - b).y, -1);
    EXPECT_FLOAT_EQ((a * 2).y, 8);
    // Every component has to pass: 4 <= 5 holds but 3 <= 1 does not. Equal components do pass, as
    // the next line shows.
    EXPECT_FALSE(allLessOrEqual(a, b));
    EXPECT_TRUE(allLessOrEqual(Vector2(1, 5), b));
}

TEST(Matrix4, RotationsTurnCounterClockwise) {
    // A quarter turn takes x to y, y to z and z to x, the cycle of a right-handed system.
    expectNear(Matrix4::rotationZ(pi / 2).transformPoint({1, 0, 0}), 0, 1, 0);
    expectNear(Matrix4::rotationX(pi / 2).transformPoint({0, 1, 0}), 0, 0, 1);
    expectNear(Matrix4::rotationY(pi / 2).transformPoint({0, 0, 1}), 1, 0, 0);
    // Row layout: rotationX keeps row 0 and column 0 of the identity.
    const Matrix4 rx = Matrix4::rotationX(0.3f);
    // Element 6 is row 1, column 2 and element 9 is row 2, column 1. Swapped signs here would mean
    // a transposed matrix, which turns the other way.
    EXPECT_FLOAT_EQ(rx[6], -std::sin(0.3f));
    EXPECT_FLOAT_EQ(rx[9], std::sin(0.3f));
    EXPECT_EQ(rx[0], 1.0f);
}

TEST(Matrix4, ProductAppliesRightFactorFirst) {
    // The rotation takes (1, 0, 0) to (0, 1, 0), then the translation gives (1, 3, 3). In the
    // other order the result would be (-2, 2, 3).
    const Matrix4 m = Matrix4::translation({1, 2, 3}) * Matrix4::rotationZ(pi / 2);
    expectNear(m.transformPoint({1, 0, 0}), 1, 3, 3);

    // The in-place forms append the same way.
    Matrix4 placed;
    placed.translate({1, 2, 3});
    placed.rotateZ(pi / 2);
    expectNear(placed.transformPoint({1, 0, 0}), 1, 3, 3);

    Matrix4 tilted;
    tilted.translate({0, 0, 5});
    tilted.rotateX(pi / 2);
    // The turn about x gives (0, 0, 1), and the earlier translate then lifts it to z = 6.
    expectNear(tilted.transformPoint({0, 1, 0}), 0, 0, 6);

    Matrix4 post = Matrix4::scaling({2, 3, 4});
    // The appended translation acts first, moving the origin to (1, 1, 1), which is then scaled.
    // Multiplying from the left would leave (1, 1, 1).
    post.postMultiply(Matrix4::translation({1, 1, 1}));
    expectNear(post.transformPoint({0, 0, 0}), 2, 3, 4);
}

TEST(Matrix4, ProductElementFormula) {
    Matrix4 a, b;
    // Every element within a factor is different, so a wrong row, column or index changes the sums
    // checked below.
    for (int i = 0; i < 16; ++i) {
        a[i] = static_cast<float>(i + 1);
        b[i] = static_cast<float>(16 - i);
    }
    const Matrix4 c = a * b;
    // Row 1 of a = 5 6 7 8, column 2 of b = 14 10 6 2.
    EXPECT_FLOAT_EQ(c[4 * 1 + 2], 5 * 14 + 6 * 10 + 7 * 6 + 8 * 2);
    EXPECT_FLOAT_EQ(c[0], 1 * 16 + 2 * 12 + 3 * 8 + 4 * 4);
}

TEST(Matrix4, ProductOfTransposedFactorsIsTransposedReverseProduct) {
    // (A B)^T = B^T A^T: the camera relies on this to form the clip matrix from matrices kept
    // in OpenGL's order.
    const Matrix4 a = Matrix4::translation({1, 2, 3}) * Matrix4::rotationX(0.4f);
    const Matrix4 b = Matrix4::rotationZ(1.1f) * Matrix4::scaling({2, 1, 3});
    Matrix4 at = a, bt = b;
    at.transpose();
    bt.transpose();
    Matrix4 expected = a * b;
    expected.transpose();
    const Matrix4 got = bt * at;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5f) << i;
}

TEST(Matrix4, TransposeAndBuilders) {
    Matrix4 t = Matrix4::translation({4, 5, 6});
    Matrix4 twice = t;
    twice.transpose();
    // A translation sits in the last column, elements 3, 7 and 11. Transposed, it moves to 12, 13
    // and 14, where OpenGL expects it.
    EXPECT_EQ(twice[12], 4.0f);
    EXPECT_EQ(twice[13], 5.0f);
    EXPECT_EQ(twice[14], 6.0f);
    EXPECT_EQ(twice[3], 0.0f);
    twice.transpose();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(twice[i], t[i]);

    const Matrix4 z = Matrix4::zero();
    const Matrix4 id = Matrix4::identity();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(z[i], 0.0f);
        // The diagonal elements are 0, 5, 10 and 15, the multiples of 5.
        EXPECT_EQ(id[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    expectNear(Matrix4::scaling({2, 3, 4}).transformPoint({1, 1, 1}), 2, 3, 4);
}

// Reading and writing treat an index above 2 alike, as corner 2, so a value set through 9 is found
// again at 2.
TEST(Triangle, IndexAboveTwoAddressesLastCorner) {
    Triangle t({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}, {1, 0}, {0, 1});
    expectNear(t.position(7), 0, 1, 0, 0);
    t.setPosition(9, {5, 5, 5});
    expectNear(t.position(2), 5, 5, 5, 0);
    t.setTexCoord(3, {0.5f, 0.25f});
    EXPECT_EQ(t.texCoord(2).y, 0.25f);
    EXPECT_EQ(t.texCoord(1).x, 1.0f);
}

TEST(Numeric, NearestPowerOfTwo) {
    // Halfway values go up: 3 to 4, 6 to 8, 12 to 16. Otherwise the closer power wins: 300 is 44
    // away from 256 but 212 from 512. Zero and negative input give 0, and the last case is a tie
    // just below the largest power an int32_t can hold.
    const int32_t cases[][2] = {{1, 1},   {2, 2},    {3, 4},     {5, 4},       {6, 8},
                                {7, 8},   {12, 16},  {100, 128}, {300, 256},   {0, 0},
                                {-7, 0},  {1024, 1024}, {1 << 30, 1 << 30}, {(1 << 29) + (1 << 28), 1 << 30}};
    for (const auto& c : cases) EXPECT_EQ(nearestPowerOfTwo(c[0]), c[1]) << c[0];
}

TEST(Numeric, ClampAppliesUpperBoundFirst) {
    EXPECT_EQ(clamp(5, 0, 2), 2);
    EXPECT_EQ(clamp(-1, 0, 2), 0);
    // With crossed bounds the order shows: 1 passes the upper bound 2 unchanged and is then raised
    // to 3, so the lower bound wins.
    EXPECT_EQ(clamp(1, 3, 2), 3);
    EXPECT_EQ(clamp(1, 0, 2), 1);
    EXPECT_EQ(clamp(5.5f, 0.0f, 2.5f), 2.5f);
    EXPECT_EQ(clamp(-1.0f, 0.0f, 2.0f), 0.0f);
    EXPECT_EQ(clamp(1.0f, 3.0f, 2.0f), 3.0f);
}

TEST(Numeric, RandomRanges) {
    EXPECT_EQ(unitFromRandomInteger(0), 0.0f);
    // The largest integer maps to 1, so the unit range includes both ends.
    EXPECT_NEAR(unitFromRandomInteger(32767), 1.0f, 1e-6f);

    // A fixed seed makes the draws the same in each run, so the checks on the extremes cannot fail
    // by chance now and then.
    seedRandom(12345);
    int32_t lowest = 32767, highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int32_t k = randomInteger();
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 32767);
        lowest = std::min(lowest, k);
        highest = std::max(highest, k);
    }
    // A uniform 15-bit generator reaches both ends over this many draws.
    EXPECT_LT(lowest, 16);
    // Each of the 32768 values is expected about six times in 200000 draws, so missing all of the
    // top 16 would point to a skewed or narrower generator.
    EXPECT_GT(highest, 32767 - 16);

    for (int i = 0; i < 1000; ++i) {
        const float s = randomSigned();
        ASSERT_GE(s, -1.0f);
        ASSERT_LE(s, 1.0f);
        // The second argument is the largest distance to either side: 10 and 2 give 8 to 12.
        const float a = randomAround(10.0f, 2.0f);
        ASSERT_GE(a, 8.0f);
        ASSERT_LE(a, 12.0f);
    }
    EXPECT_EQ(randomBetween(3.5f, 3.5f), 3.5f);

    // Same seed, same sequence; one integer per call.
    seedRandom(77);
    const int32_t first = randomInteger();
    const int32_t second = randomInteger();
    seedRandom(77);
    EXPECT_EQ(unitFromRandomInteger(first), randomUnit());
    EXPECT_EQ(unitFromRandomInteger(second), randomUnit());
}

// The pointer from toArray is good only until the next call, even one on another vector: after
// b.toArray() the first pointer reads b's values. A caller that needs two arrays at once has to
// copy one.
TEST(Vector4, ToArraySharesOneBuffer) {
    const Vector4 a(0.1f, 0.2f, 0.3f, 0.4f);
    Vector4 b;
    b.set(1, 2, 3, 4);
    const float* first = a.toArray();
    EXPECT_EQ(first[0], 0.1f);
    EXPECT_EQ(first[3], 0.4f);
    const float* second = b.toArray();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first[0], 1.0f);
    EXPECT_EQ(first[2], 3.0f);
}

// The entries come in pairs for x, y and z, negative before positive: index 2 is -y and index 3 is
// +y.
TEST(Axes, TableOrder) {
    const float expected[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) expectNear(axisTable[i], expected[i][0], expected[i][1], expected[i][2], 0);
}

TEST(Matrix4, MakeRigidPutsBackARotationTimesScaleAndKeepsTheRest)
{
    // A matrix that has drifted from a rotation times a uniform scale, together with the scale
    // that makeRigid has to restore.
    struct Case {
        const char* what;
        Matrix4 m;
        float scale;
    };
    Matrix4 sheared = Matrix4::rotationZ(0.7f) * Matrix4::translation(Vector3(3, -2, 5));
    sheared[1] += 0.01f; // shear
    sheared[10] *= 1.02f; // stretch
    // The negative x factor makes the determinant negative, so this case shows whether the repair
    // keeps a mirrored matrix mirrored.
    Matrix4 mirrored = Matrix4::scaling(Vector3(-0.98f, 0.98f, 0.98f)) * Matrix4::rotationY(0.3f);
    mirrored[4] += 0.003f;
    Matrix4 grown = Matrix4::rotationX(1.2f) * Matrix4::scaling(Vector3(1.001f, 1.0f, 0.999f));
    const Case cases[] = {{"sheared and stretched", sheared, 1.0f},
                          {"mirrored dome scale", mirrored, 0.98f},
                          {"slightly grown", grown, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The matrix has to be measurably off beforehand, or the small drift after the repair
        // would prove nothing.
        EXPECT_GT(c.m.rigidDrift(c.scale), 1e-4);
        Matrix4 fixed = c.m;
        fixed.makeRigid(c.scale);
        EXPECT_LT(fixed.rigidDrift(c.scale), 1e-6);
        // The first axis keeps its direction, the translation and bottom row stay as they were.
        const Vector3 before(c.m[0], c.m[4], c.m[8]), after(fixed[0], fixed[4], fixed[8]);
        // The first axis is column 0, elements 0, 4 and 8. Two unit vectors have a dot product of
        // 1 only when they point the same way, so the other axes have to be adjusted to this one.
        EXPECT_NEAR(dot(before.normalized(), after.normalized()), 1.0f, 1e-6f);
        // Elements 3, 7 and 11 are the translation and 12 to 15 the bottom row; they must come
        // through bit for bit, hence no tolerance.
        for (int i : {3, 7, 11, 12, 13, 14, 15})
            EXPECT_EQ(fixed[i], c.m[i]) << i;
        // Handedness: the sign of the determinant stays.
        auto det = [](const Matrix4& a) {
            return a[0] * (a[5] * a[10] - a[6] * a[9]) - a[1] * (a[4] * a[10] - a[6] * a[8]) +
                   a[2] * (a[4] * a[9] - a[5] * a[8]);
        };
        EXPECT_EQ(det(fixed) < 0, det(c.m) < 0);
    }
    // A plain rotation must measure as free of drift, rounding aside.
    EXPECT_EQ(Matrix4::rotationZ(0.4f).rigidDrift(1.0f) < 1e-6, true);
}

}  // namespace
