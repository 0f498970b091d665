#pragma once
// Small value types for positions, directions, colours and texture coordinates. Plain values:
// no heap, no virtual operations, copied freely. All arithmetic is in 32-bit floats.

#include <cmath>
#include <cstdint>

// Below this a length (or any quantity in the geometry code) counts as zero.
inline constexpr float zeroTolerance = 0.00001f;

struct Vector2 {
    float x = 0.0f, y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    void set(float x_, float y_) { x = x_; y = y_; }

    Vector2 operator-(const Vector2& b) const { return {x - b.x, y - b.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
};

// True when a lies below or on b on both axes.
inline bool allLessOrEqual(const Vector2& a, const Vector2& b) { return a.x <= b.x && a.y <= b.y; }

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }
    void fill(float s) { x = y = z = s; }

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // The reciprocal is formed once and multiplied in; division by zero gives IEEE infinities.
    Vector3 operator/(float s) const { return *this * (1.0f / s); }
    Vector3 operator-() const { return {-x, -y, -z}; }

    Vector3& operator+=(const Vector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { return *this *= (1.0f / s); }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Rescales to length L; a vector shorter than 0.00001 * L is left as it is, so the zero
    // vector never turns into infinities.
    void setLength(float L);
    void normalize() { setLength(1.0f); }
    Vector3 normalized() const { Vector3 v = *this; v.normalize(); return v; }
};

inline Vector3 operator*(float s, const Vector3& a) { return a * s; }

inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector3 multiplyComponents(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

inline void Vector3::setLength(float L) {
    const float q = length() / L;
    if (std::fabs(q) < zeroTolerance) return;
    *this /= q;
}

// The unit axes indexed by box face: -X, +X, -Y, +Y, -Z, +Z.
inline constexpr Vector3 axisTable[6] = {
    {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},  {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f},
};

// Four floats in the order given, typically an RGBA colour. No arithmetic.
struct Vector4 {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    void set(float r_, float g_, float b_, float a_) { r = r_; g = g_; b = b_; a = a_; }
    // For OpenGL calls taking an array: glColor4fv(colour.toArray()). The four floats are
    // copied into one buffer shared by all Vector4s: valid until the next toArray anywhere, so
    // use it at once and never hand two of them to the same call.
    const float* toArray() const;
};
