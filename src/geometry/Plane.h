#pragma once
// Planes and rays. A point p lies on the plane when normal . p + distance = 0; points on the side
// the normal points to have a positive signed distance.

#include "math/Vector.h"

struct Ray {
    Vector3 origin;
    Vector3 direction;

    Ray() = default;
    Ray(const Vector3& origin_, const Vector3& direction_) : origin(origin_), direction(direction_) {}

    void normalizeDirection() { direction.normalize(); }
};

struct Plane {
    Vector3 normal;
    float distance = 0.0f;

    // Every builder normalises: when the normal is at least 0.00001 long, normal and distance are
    // both divided by its length; a degenerate normal is kept as computed.
    static Plane fromPoints(const Vector3& a, const Vector3& b, const Vector3& c);
    static Plane fromNormalAndPoint(const Vector3& n, const Vector3& p);
    static Plane fromCoefficients(float x, float y, float z, float w);

    float signedDistance(const Vector3& p) const { return dot(normal, p) + distance; }

    // True with the ray parameter t when the ray meets the plane at t > 0; a ray parallel to the
    // plane, pointing away, or starting on it reports no hit (t is then left unchanged).
    bool intersectRay(const Ray& ray, float& t) const;

private:
    void normalise();
};
