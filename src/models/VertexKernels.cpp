#include "models/VertexKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace {

// Faces first to end one at a time, with Vector3's own operations.
void plainFaceNormals(const Face* faces, const Vector3* vertices, Vector3* normals, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        const Face& face = faces[i];
        const Vector3& p = vertices[face.vertex[0]];
        normals[i] = cross(vertices[face.vertex[1]] - p, vertices[face.vertex[2]] - p).normalized();
    }
}

void plainPairDistances(const Face* faces, const Vector3* vertices, const Vector3& eye, float* distance,
                        uint32_t first, uint32_t end) {
    for (uint32_t p = first; p < end; ++p) {
        const Face& face = faces[2 * p];
        const Vector3 centroid =
            (vertices[face.vertex[0]] + vertices[face.vertex[1]] + vertices[face.vertex[2]]) / 3.0f;
        distance[2 * p] = (eye - centroid).length();
    }
}

} // namespace

#if defined(__SSE2__)

namespace {

// The matrix as four columns of (row 0, row 1, row 2, 0): a point's x, y and z each scale one
// column, so one vector expression gives the three rows at once, added in the order
// transformPoint adds them: ((c0 x + c1 y) + c2 z) + c3.
struct Columns {
    __m128 c0, c1, c2, c3;
    explicit Columns(const Matrix4& m)
        : c0(_mm_setr_ps(m.m[0], m.m[4], m.m[8], 0.0f)), c1(_mm_setr_ps(m.m[1], m.m[5], m.m[9], 0.0f)),
          c2(_mm_setr_ps(m.m[2], m.m[6], m.m[10], 0.0f)), c3(_mm_setr_ps(m.m[3], m.m[7], m.m[11], 0.0f)) {}

    // p holds x, y, z in its first three lanes; the fourth lane of the result is not used.
    __m128 apply(__m128 p) const {
        const __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)), _mm_mul_ps(c2, z)), c3);
    }
};

inline Vector3 lanes(__m128 v) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return {f[0], f[1], f[2]};
}

inline __m128 load(const Vector3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); }

// With the identity matrix, transformPoint(p) is ((1 x + 0 y) + 0 z) + 0 for the first row, and
// so on. While every coordinate of p is finite, 1 x is x and 0 y and 0 z are zeros, and the
// final + 0 turns a negative zero into a positive one and leaves every other value as it is:
// the row is exactly x + 0, which can be worked out on the floats as they lie, four vertices
// (twelve floats) at a time. A blend that is not finite somewhere (an infinite or NaN
// coordinate, a difference or product that overflows) leaves its infinity or NaN in the sum of
// the results, which no later finite addend takes away; so does a sum that overflows. The
// caller looks at the sum and, when it is not finite, takes the general loop for all vertices.
bool isIdentity(const Matrix4& m) {
    const Matrix4 identity = Matrix4::identity();
    return std::memcmp(m.m, identity.m, sizeof m.m) == 0;
}

// Returns the number of vertices done (a multiple of four), the sum of their results in vertex
// order added to sum; 0 when a coordinate is out of bounds (sum then unusable).
uint32_t blendIdentityGroups(const float* f, const float* g, __m128 weight, float* o, uint32_t n, __m128& sum) {
    const __m128 zero = _mm_setzero_ps();
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4, f += 12, g += 12, o += 12) {
        const __m128 a0 = _mm_loadu_ps(f), a1 = _mm_loadu_ps(f + 4), a2 = _mm_loadu_ps(f + 8);
        const __m128 b0 = _mm_loadu_ps(g), b1 = _mm_loadu_ps(g + 4), b2 = _mm_loadu_ps(g + 8);
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3
        const __m128 p0 = _mm_add_ps(_mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(b0, a0), weight)), zero);
        const __m128 p1 = _mm_add_ps(_mm_add_ps(a1, _mm_mul_ps(_mm_sub_ps(b1, a1), weight)), zero);
        const __m128 p2 = _mm_add_ps(_mm_add_ps(a2, _mm_mul_ps(_mm_sub_ps(b2, a2), weight)), zero);
        _mm_storeu_ps(o, p0);
        _mm_storeu_ps(o + 4, p1);
        _mm_storeu_ps(o + 8, p2);
        // The four vertices with x, y, z in lanes 0 to 2, added one after the other.
        const __m128 x1x1y1z1 = _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 0, 3, 3));
        const __m128 v1 = _mm_shuffle_ps(x1x1y1z1, x1x1y1z1, _MM_SHUFFLE(3, 3, 2, 0));
        const __m128 v2 = _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 3, 2));
        const __m128 v3 = _mm_shuffle_ps(p2, p2, _MM_SHUFFLE(3, 3, 2, 1));
        sum = _mm_add_ps(sum, p0);
        sum = _mm_add_ps(sum, v1);
        sum = _mm_add_ps(sum, v2);
        sum = _mm_add_ps(sum, v3);
    }
    return i;
}

// Lanes 0 to 2 hold finite values (an infinity or NaN gives a difference that is not 0).
bool finiteLanes(__m128 v) {
    return (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), _mm_setzero_ps())) & 7) == 7;
}

} // namespace

// Each vertex is loaded and stored as four floats, the fourth being the next vertex's x: the
// store's extra float is written again, correctly, by the next vertex. The last vertex has no
// next one and goes through single floats, so nothing outside the arrays is read or written.
Vector3 blendTransformSum(const Vector3* from, const Vector3* to, float t, const Matrix4& m, Vector3* out,
                          uint32_t n) {
    if (n == 0) return Vector3();
    const __m128 weight = _mm_set1_ps(t);
    __m128 sum = _mm_setzero_ps();
    uint32_t i = 0;
    if (isIdentity(m)) {
        i = blendIdentityGroups(&from[0].x, &to[0].x, weight, &out[0].x, n, sum);
        if (!finiteLanes(sum)) {
            i = 0;
            sum = _mm_setzero_ps();
        }
        if (i == n) return lanes(sum);
    }
    const Columns columns(m);
    const float* f = &from[i].x;
    const float* g = &to[i].x;
    float* o = &out[i].x;
    for (; i + 1 < n; ++i, f += 3, g += 3, o += 3) {
        const __m128 a = _mm_loadu_ps(f);
        const __m128 b = _mm_loadu_ps(g);
        const __m128 p = columns.apply(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), weight)));
        _mm_storeu_ps(o, p);
        sum = _mm_add_ps(sum, p);
    }
    const __m128 a = load(from[n - 1]);
    const __m128 b = load(to[n - 1]);
    const __m128 p = columns.apply(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), weight)));
    out[n - 1] = lanes(p);
    return lanes(_mm_add_ps(sum, p));
}

Vector3 transformSum(const Vector3* in, const Matrix4& m, Vector3* out, uint32_t n) {
    if (n == 0) return Vector3();
    const Columns columns(m);
    const float* f = &in[0].x;
    float* o = &out[0].x;
    __m128 sum = _mm_setzero_ps();
    for (uint32_t i = 0; i + 1 < n; ++i, f += 3, o += 3) {
        const __m128 p = columns.apply(_mm_loadu_ps(f));
        _mm_storeu_ps(o, p);
        sum = _mm_add_ps(sum, p);
    }
    const __m128 p = columns.apply(load(in[n - 1]));
    out[n - 1] = lanes(p);
    return lanes(_mm_add_ps(sum, p));
}

// Four faces at a time, coordinates gathered into one register per axis: the difference, cross
// product, length, the test against zeroTolerance and the scaling by 1 / length are the
// operations of Vector3's, in their order, on four faces at once.
void faceNormals(const Face* faces, const Vector3* vertices, Vector3* normals, uint32_t n) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tolerance = _mm_set1_ps(zeroTolerance);
    const __m128 one = _mm_set1_ps(1.0f);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const Face* f = faces + i;
        __m128 corner[3][3]; // corner, axis
        for (int k = 0; k < 3; ++k) {
            const Vector3& v0 = vertices[f[0].vertex[k]];
            const Vector3& v1 = vertices[f[1].vertex[k]];
            const Vector3& v2 = vertices[f[2].vertex[k]];
            const Vector3& v3 = vertices[f[3].vertex[k]];
            corner[k][0] = _mm_setr_ps(v0.x, v1.x, v2.x, v3.x);
            corner[k][1] = _mm_setr_ps(v0.y, v1.y, v2.y, v3.y);
            corner[k][2] = _mm_setr_ps(v0.z, v1.z, v2.z, v3.z);
        }
        __m128 a[3], b[3];
        for (int axis = 0; axis < 3; ++axis) {
            a[axis] = _mm_sub_ps(corner[1][axis], corner[0][axis]);
            b[axis] = _mm_sub_ps(corner[2][axis], corner[0][axis]);
        }
        const __m128 cx = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
        const __m128 cz = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cy, cy)), _mm_mul_ps(cz, cz)));
        // Too short a vector is left as it is.
        const __m128 keep = _mm_cmplt_ps(_mm_and_ps(length, magnitude), tolerance);
        const __m128 scale = _mm_div_ps(one, length);
        const __m128 nx = _mm_or_ps(_mm_and_ps(keep, cx), _mm_andnot_ps(keep, _mm_mul_ps(cx, scale)));
        const __m128 ny = _mm_or_ps(_mm_and_ps(keep, cy), _mm_andnot_ps(keep, _mm_mul_ps(cy, scale)));
        const __m128 nz = _mm_or_ps(_mm_and_ps(keep, cz), _mm_andnot_ps(keep, _mm_mul_ps(cz, scale)));
        alignas(16) float x[4], y[4], z[4];
        _mm_store_ps(x, nx);
        _mm_store_ps(y, ny);
        _mm_store_ps(z, nz);
        for (int k = 0; k < 4; ++k) normals[i + k] = Vector3(x[k], y[k], z[k]);
    }
    plainFaceNormals(faces, vertices, normals, i, n);
}

// Four pairs at a time, coordinates gathered one register per axis: the sums, the scaling by
// 1 / 3, the difference, the squares and their sums and the square root of Vector3's, in their
// order, on four pairs at once.
void pairDistances(const Face* faces, const Vector3* vertices, const Vector3& eye, float* distance, uint32_t pairs) {
    const __m128 third = _mm_set1_ps(1.0f / 3.0f);
    const __m128 ex = _mm_set1_ps(eye.x), ey = _mm_set1_ps(eye.y), ez = _mm_set1_ps(eye.z);
    uint32_t p = 0;
    for (; p + 4 <= pairs; p += 4) {
        const Face* f = faces + 2 * p;
        __m128 sum[3];
        for (int k = 0; k < 3; ++k) {
            const Vector3& v0 = vertices[f[0].vertex[k]];
            const Vector3& v1 = vertices[f[2].vertex[k]];
            const Vector3& v2 = vertices[f[4].vertex[k]];
            const Vector3& v3 = vertices[f[6].vertex[k]];
            const __m128 x = _mm_setr_ps(v0.x, v1.x, v2.x, v3.x);
            const __m128 y = _mm_setr_ps(v0.y, v1.y, v2.y, v3.y);
            const __m128 z = _mm_setr_ps(v0.z, v1.z, v2.z, v3.z);
            if (k == 0) {
                sum[0] = x;
                sum[1] = y;
                sum[2] = z;
            } else {
                sum[0] = _mm_add_ps(sum[0], x);
                sum[1] = _mm_add_ps(sum[1], y);
                sum[2] = _mm_add_ps(sum[2], z);
            }
        }
        const __m128 dx = _mm_sub_ps(ex, _mm_mul_ps(sum[0], third));
        const __m128 dy = _mm_sub_ps(ey, _mm_mul_ps(sum[1], third));
        const __m128 dz = _mm_sub_ps(ez, _mm_mul_ps(sum[2], third));
        const __m128 length =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
        alignas(16) float d[4];
        _mm_store_ps(d, length);
        for (int k = 0; k < 4; ++k) distance[2 * (p + k)] = d[k];
    }
    plainPairDistances(faces, vertices, eye, distance, p, pairs);
}

#else

void pairDistances(const Face* faces, const Vector3* vertices, const Vector3& eye, float* distance, uint32_t pairs) {
    plainPairDistances(faces, vertices, eye, distance, 0, pairs);
}

Vector3 blendTransformSum(const Vector3* from, const Vector3* to, float t, const Matrix4& m, Vector3* out,
                          uint32_t n) {
    Vector3 sum;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = m.transformPoint(from[i] + (to[i] - from[i]) * t);
        sum += out[i];
    }
    return sum;
}

Vector3 transformSum(const Vector3* in, const Matrix4& m, Vector3* out, uint32_t n) {
    Vector3 sum;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = m.transformPoint(in[i]);
        sum += out[i];
    }
    return sum;
}

void faceNormals(const Face* faces, const Vector3* vertices, Vector3* normals, uint32_t n) {
    plainFaceNormals(faces, vertices, normals, 0, n);
}

#endif
