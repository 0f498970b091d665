/*
 * Builds planes in normal-and-distance form and intersects them with rays. Each builder fills in
 * raw values and then calls normalise, so that signedDistance gives true lengths.
 */
#include "geometry/Plane.h"

#include <cmath>

void Plane::normalise() {
    const float len = normal.length();
    if (len >= zeroTolerance) {
        normal = normal / len;
        // Scaling both keeps the same plane: (0, 0, 2) with -4 becomes (0, 0, 1) with -2.
        distance /= len;
    }
}

Plane Plane::fromPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
    Plane p;
    // Swapping b and c turns the normal round.
    p.normal = cross(b - a, c - a);
    p.distance = -dot(p.normal, a);
    p.normalise();
    return p;
}

Plane Plane::fromNormalAndPoint(const Vector3& n, const Vector3& point) {
    Plane p;
    p.normal = n;
    p.distance = -dot(n, point);
    p.normalise();
    return p;
}

Plane Plane::fromCoefficients(float x, float y, float z, float w) {
    Plane p;
    p.normal.set(x, y, z);
    p.distance = w;
    p.normalise();
    return p;
}

bool Plane::intersectRay(const Ray& ray, float& t) const {
    const float s = dot(normal, ray.direction);
    if (std::fabs(s) < zeroTolerance) return false;
    const float at = -(dot(normal, ray.origin) + distance) / s;
    if (!(at > 0.0f)) return false;
    t = at;
    return true;
}
