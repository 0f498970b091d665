#pragma once
// The six clipping planes of a camera's view volume, for culling models and octree nodes.

#include "geometry/Plane.h"
#include "math/Matrix4.h"
#include "math/Vector.h"

class Frustum {
public:
    enum Side { Right = 0, Left = 1, Bottom = 2, Top = 3, Far = 4, Near = 5 };

    // From a camera's projection and view matrices, both in OpenGL's element order as
    // Camera::getProjection and Camera::getView return them. Inside points have a positive
    // distance to every plane.
    void build(const Matrix4& projection, const Matrix4& view);
    // False as soon as the sphere lies wholly outside one plane; touching from outside is outside.
    bool containsSphere(const Vector3& centre, float radius) const;

    const Plane& plane(int32_t side) const { return planes[side]; }

private:
    Plane planes[6];
};
