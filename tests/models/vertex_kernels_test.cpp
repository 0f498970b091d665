// The model update's vertex loops against the plain per-vertex expressions: equal bit for bit,
// at every length around the four-float steps and for values of every sign and size.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "math/Matrix4.h"
#include "models/VertexKernels.h"

namespace {

bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}
bool sameBits(const Vector3& a, const Vector3& b) { return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z); }

struct Data {
    std::vector<Vector3> from, to;
    Matrix4 m;
    Data(uint32_t n, uint32_t seed, bool identity) {
        std::mt19937 random(seed);
        // Exponents from 2^-20 to 2^20, so that sums round at every step.
        std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
        std::uniform_int_distribution<int> exponent(-20, 20);
        auto value = [&] { return std::ldexp(mantissa(random), exponent(random)); };
        for (uint32_t i = 0; i < n; ++i) {
            from.push_back({value(), value(), value()});
            to.push_back({value(), value(), value()});
        }
        // Negative and positive zeros, which the identity keeps apart only until its + 0.
        if (n > 2) {
            from[1] = {-0.0f, 0.0f, -0.0f};
            to[1] = {-0.0f, -0.0f, 0.0f};
        }
        if (identity) return;
        m = Matrix4::rotationX(0.7f) * Matrix4::rotationZ(-2.1f) * Matrix4::scaling({1.5f, 0.25f, 3.0f});
        m[3] = 12.5f;
        m[7] = -0.3f;
        m[11] = 1e6f;
    }
};

// What a coordinate of vertex n / 2 is made: the identity matrix works on the floats directly
// only while the blend is finite, and must give the general loop's results otherwise (a blend
// of two finite coordinates can overflow).
enum class Odd { none, huge, infinite, nan, overflow };

TEST(VertexKernelsTest, BlendTransformAndSumMatchThePlainExpressions) {
    for (bool identity : {false, true})
        for (Odd odd : {Odd::none, Odd::huge, Odd::infinite, Odd::nan, Odd::overflow})
            for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 1001u})
                for (float t : {0.0f, 0.37f, 1.0f}) {
                    SCOPED_TRACE(testing::Message() << (identity ? "identity, " : "general, ") << int(odd) << ", "
                                                    << n << " vertices, t " << t);
                    Data d(n, n * 7 + 1, identity);
                    if (n > 0 && odd != Odd::none) {
                        const float value = odd == Odd::huge       ? 3e30f
                                            : odd == Odd::infinite ? -INFINITY
                                                                   : NAN;
                        d.to[n / 2].y = value;
                        if (odd == Odd::overflow) {
                            d.from[n / 2].y = -3e38f;
                            d.to[n / 2].y = 3e38f;
                        }
                    }
                    // One more vertex than asked for, so that a write past the end would show; the
                    // results start at a 16-byte boundary or 12 bytes past one.
                    const Vector3 guard(-7.0f, -7.0f, -7.0f);
                    std::vector<Vector3> outPlain(n);
                    Vector3 sumPlain;
                    for (uint32_t i = 0; i < n; ++i) {
                        outPlain[i] = d.m.transformPoint(d.from[i] + (d.to[i] - d.from[i]) * t);
                        sumPlain += outPlain[i];
                    }
                    for (uint32_t shift : {0u, 1u}) {
                        std::vector<Vector3> buffer(n + 2, guard);
                        Vector3* out = buffer.data() + shift;
                        const Vector3 sum = blendTransformSum(d.from.data(), d.to.data(), t, d.m, out, n);
                        for (uint32_t i = 0; i < n; ++i)
                            ASSERT_TRUE(sameBits(out[i], outPlain[i])) << "vertex " << i << ", shift " << shift;
                        EXPECT_TRUE(sameBits(sum, sumPlain));
                        EXPECT_TRUE(sameBits(out[n], guard));
                    }

                    std::vector<Vector3> still(n + 1, guard);
                    Vector3 stillSumPlain;
                    for (uint32_t i = 0; i < n; ++i) stillSumPlain += d.m.transformPoint(d.from[i]);
                    const Vector3 stillSum = transformSum(d.from.data(), d.m, still.data(), n);
                    for (uint32_t i = 0; i < n; ++i)
                        ASSERT_TRUE(sameBits(still[i], d.m.transformPoint(d.from[i]))) << "vertex " << i;
                    EXPECT_TRUE(sameBits(stillSum, stillSumPlain));
                    EXPECT_TRUE(sameBits(still[n], guard));
                }
}

// Face normals against Vector3's own cross product and normalisation, with degenerate faces (a
// zero cross product), faces too small to be rescaled, and faces whose cross product overflows.
TEST(VertexKernelsTest, FaceNormalsMatchThePlainExpressions) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    std::vector<Vector3> vertices;
    for (int i = 0; i < 60; ++i) vertices.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // 60, 61, 62: a face of about 1e-4 on a side, whose cross product is below the tolerance.
    vertices.push_back({1.0f, 1.0f, 1.0f});
    vertices.push_back({1.0001f, 1.0f, 1.0f});
    vertices.push_back({1.0f, 1.0001f, 1.0f});
    // 63, 64: far enough apart for the cross product's squares to overflow.
    vertices.push_back({3e19f, -2e19f, 1e19f});
    vertices.push_back({-1e19f, 4e19f, 2e19f});
    std::uniform_int_distribution<int32_t> index(0, 59);
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 1001u}) {
        SCOPED_TRACE(testing::Message() << n << " faces");
        std::vector<Face> faces(n);
        for (uint32_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) faces[i].vertex[k] = index(random);
            switch (i % 7) {
            case 2: faces[i].vertex[1] = faces[i].vertex[2] = faces[i].vertex[0]; break;
            case 4: faces[i] = Face{{60, 61, 62}, {0, 0, 0}}; break;
            case 6: faces[i] = Face{{index(random), 63, 64}, {0, 0, 0}}; break;
            default: break;
            }
        }
        const Vector3 guard(-7.0f, -7.0f, -7.0f);
        std::vector<Vector3> normals(n + 1, guard);
        faceNormals(faces.data(), vertices.data(), normals.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            const Vector3& p = vertices[faces[i].vertex[0]];
            const Vector3 plain =
                cross(vertices[faces[i].vertex[1]] - p, vertices[faces[i].vertex[2]] - p).normalized();
            ASSERT_TRUE(sameBits(normals[i], plain)) << "face " << i;
        }
        EXPECT_TRUE(sameBits(normals[n], guard));
    }
}

// The face-pair sort's distances against Vector3's centroid and length, at every length around
// the four-pair steps, with values of every size; the odd faces' entries stay untouched.
TEST(VertexKernelsTest, PairDistancesMatchThePlainExpressions) {
    const Data data(64, 11, false);
    const std::vector<Vector3>& vertices = data.from;
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> index(0, 63);
    const Vector3 eye(0.3f, -1e3f, 7.5f);
    for (uint32_t pairs : {0u, 1u, 3u, 4u, 5u, 8u, 11u, 1001u}) {
        SCOPED_TRACE(testing::Message() << pairs << " pairs");
        std::vector<Face> faces(2 * pairs);
        for (Face& face : faces)
            for (int k = 0; k < 3; ++k) face.vertex[k] = index(random);
        std::vector<float> distance(2 * pairs + 1, -7.0f);
        pairDistances(faces.data(), vertices.data(), eye, distance.data(), pairs);
        for (uint32_t p = 0; p < pairs; ++p) {
            const Face& face = faces[2 * p];
            const Vector3 centroid =
                (vertices[face.vertex[0]] + vertices[face.vertex[1]] + vertices[face.vertex[2]]) / 3.0f;
            ASSERT_TRUE(sameFloat(distance[2 * p], (eye - centroid).length())) << "pair " << p;
            ASSERT_EQ(distance[2 * p + 1], -7.0f);
        }
        EXPECT_EQ(distance[2 * pairs], -7.0f);
    }
}

} // namespace
