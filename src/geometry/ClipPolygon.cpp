/*
 * Cuts convex textured polygons by planes, turns them back into triangles, and adds a
 * point-in-triangle test and a window projection. A typical path is fromTriangle, one or more
 * calls of splitByPlane, then fanTriangulate. Vertices keep their order through a cut, which the
 * fan relies on, and texture coordinates are interpolated along with positions. Storage is fixed,
 * so nothing is allocated.
 */
#include "geometry/ClipPolygon.h"

#include <cmath>

void ClipPolygon::fromTriangle(const Triangle& triangle) {
    count = 3;
    for (int i = 0; i < 3; ++i) {
        positions[i] = triangle.positions[i];
        texCoords[i] = triangle.texCoords[i];
    }
}

void ClipPolygon::addVertex(const Vector3& position, const Vector2& texCoord) {
    if (count >= maxVertices) return;
    positions[count] = position;
    texCoords[count] = texCoord;
    ++count;
}

void ClipPolygon::assign(const ClipPolygon& other) {
    // Only the vertices in use are copied; array entries beyond count keep old values.
    if (&other == this) return;
    count = other.count;
    for (int32_t i = 0; i < count; ++i) {
        positions[i] = other.positions[i];
        texCoords[i] = other.texCoords[i];
    }
}

void ClipPolygon::setCount(int32_t n) { count = n < 0 ? 0 : (n > maxVertices ? maxVertices : n); }

// back must be a different polygon from this one, since it is cleared or overwritten while this
// one keeps its own part.
void ClipPolygon::splitByPlane(const Plane& plane, ClipPolygon& back) {
    float d[maxVertices];
    bool anyFront = false, anyBehind = false;
    for (int32_t i = 0; i < count; ++i) {
        float s = plane.signedDistance(positions[i]);
        // Distances within the tolerance become exactly 0, so a vertex almost on the plane counts
        // as on it and makes no sliver. The comparisons with 0 below depend on this.
        if (s > -zeroTolerance && s < zeroTolerance) s = 0.0f;
        d[i] = s;
        anyFront |= s > 0.0f;
        anyBehind |= s < 0.0f;
    }

    if (!anyFront && !anyBehind) {
        // Lying in the plane: the polygon's own facing decides. Fewer than three vertices have no
        // facing and count as behind.
        bool facesSameWay = false;
        if (count >= 3) {
            const Plane own = Plane::fromPoints(positions[0], positions[1], positions[2]);
            facesSameWay = dot(own.normal, plane.normal) > 0.0f;
        }
        anyFront = facesSameWay;
        anyBehind = !facesSameWay;
    }
    if (anyFront && !anyBehind) {
        back.clear();
        return;
    }
    if (anyBehind && !anyFront) {
        back.assign(*this);
        clear();
        return;
    }

    // Both parts are built aside, because the loop still reads this polygon's vertices. Starting p
    // at the last vertex includes the closing edge.
    ClipPolygon front;
    ClipPolygon behind;
    int32_t p = count - 1;
    for (int32_t c = 0; c < count; p = c, ++c) {
        const float dp = d[p], dc = d[c];
        // A vertex on the plane belongs to both parts. Edges touching it do not count as crossing,
        // so it is not added twice.
        if (dc == 0.0f) {
            front.addVertex(positions[c], texCoords[c]);
            behind.addVertex(positions[c], texCoords[c]);
            continue;
        }
        const bool crosses = (dc > 0.0f && dp < 0.0f) || (dc < 0.0f && dp > 0.0f);
        if (crosses) {
            // The signs differ, so the divisor cannot be zero. With dp = 3 and dc = -1, f is 0.75:
            // the cut lies three quarters of the way from p to c.
            const float f = dp / (dp - dc);
            const Vector3 at = positions[p] + (positions[c] - positions[p]) * f;
            const Vector2 tex(texCoords[p].x + (texCoords[c].x - texCoords[p].x) * f,
                              texCoords[p].y + (texCoords[c].y - texCoords[p].y) * f);
            // Both parts get the identical point, so no gap opens between them.
            front.addVertex(at, tex);
            behind.addVertex(at, tex);
        }
        if (dc > 0.0f) front.addVertex(positions[c], texCoords[c]);
        else behind.addVertex(positions[c], texCoords[c]);
    }
    assign(front);
    back.assign(behind);
}

int32_t ClipPolygon::fanTriangulate(Triangle* out) const {
    if (count < 3) return 0;
    // A quad gives (0, 1, 2) and (0, 2, 3). out needs room for count - 2 triangles, at most 14.
    for (int32_t k = 0; k + 2 < count; ++k) {
        out[k] = Triangle(positions[0], positions[k + 1], positions[k + 2], texCoords[0], texCoords[k + 1],
                          texCoords[k + 2]);
    }
    return count - 2;
}

bool pointInTriangle(const Vector3& normal, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& p) {
    const float nx = std::fabs(normal.x), ny = std::fabs(normal.y), nz = std::fabs(normal.z);
    const float g = std::fmax(nx, std::fmax(ny, nz));
    // The two coordinates of a point that remain after dropping the one the normal is most along.
    int dropped = 2;
    // Dropping the longest axis of the normal keeps the projected triangle from collapsing to a
    // line. On a near tie x is dropped before y, and y before z.
    if (g - nx < zeroTolerance) dropped = 0;
    else if (g - ny < zeroTolerance) dropped = 1;
    auto first = [dropped](const Vector3& v) { return dropped == 0 ? v.y : v.x; };
    auto second = [dropped](const Vector3& v) { return dropped == 2 ? v.y : v.z; };

    // Solves P = s * Q + u * R. With a = (0, 0), b = (4, 0), c = (0, 4) and p = (1, 1), both u and
    // s are 0.25, and their sum 0.5 puts p inside.
    const Vector3 P = p - a, Q = b - a, R = c - a;
    const float P1 = first(P), P2 = second(P), Q1 = first(Q), Q2 = second(Q), R1 = first(R), R2 = second(R);

    float u, s;
    // Q1 is a divisor in the general case, so when it is near zero the first equation is solved
    // for u alone.
    if (std::fabs(Q1) < zeroTolerance) {
        u = P1 / R1;
        if (!(u >= 0.0f && u <= 1.0f)) return false;
        s = (P2 - R2 * u) / Q2;
    } else {
        u = (Q1 * P2 - P1 * Q2) / (Q1 * R2 - R1 * Q2);
        // Written as a negation so that a NaN from a degenerate triangle also fails.
        if (!(u >= 0.0f && u <= 1.0f)) return false;
        s = (P1 - R1 * u) / Q1;
    }
    return s >= 0.0f && s + u <= 1.0f;
}

Vector3 projectToWindow(const Vector3& point, const float* modelView, const float* projection, const float* viewport) {
    // Column-major: element (row r, column c) at index 4c + r.
    auto apply = [](const float* m, const float in[4], float out[4]) {
        for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
    };
    const float world[4] = {point.x, point.y, point.z, 1.0f};
    float eye[4], clip[4];
    apply(modelView, world, eye);
    apply(projection, eye, clip);
    // clip[3] must not be zero, which excludes points in the eye plane of a perspective view. In a
    // viewport 800 wide starting at 0, nx = 0.5 lands at 600.
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    return {(nx * 0.5f + 0.5f) * viewport[2] + viewport[0], (ny * 0.5f + 0.5f) * viewport[3] + viewport[1],
            nz * 0.5f + 0.5f};
}
