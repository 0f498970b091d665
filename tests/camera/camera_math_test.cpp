// Camera and frustum arithmetic that needs no OpenGL context.
#include <gtest/gtest.h>

#include <cmath>

#include "math/Math.h"
#include "camera/Camera.h"
#include "camera/Frustum.h"

namespace {

// What glFrustum multiplies in, in OpenGL's element order.
Matrix4 frustumMatrix(const FrustumBounds& b) {
    const float l = b.left, r = b.right, bo = b.bottom, t = b.top, n = b.nearPlane, f = b.farPlane;
    Matrix4 m = Matrix4::zero();
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - bo);
    m[8] = (r + l) / (r - l);
    m[9] = (t + bo) / (t - bo);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
    return m;
}

Camera defaultCamera(int32_t width, int32_t height) {
    Camera c;
    c.setSize(width, height);
    c.setViewport(0, 0, 4, 3);
    c.setFieldOfView(90);
    c.setPosition({0, 0, 0});
    c.setPitch(0);
    c.setHeading(0);
    return c;
}

// The view matrix back in this engine's row-major order.
Matrix4 rowMajorView(const Camera& c, int32_t kind) {
    Matrix4 m = c.getView(kind);
    m.transpose();
    return m;
}

TEST(Camera, ProjectionBoundsFollowTheAspect) {
    const FrustumBounds b = defaultCamera(640, 480).frustumBounds();
    EXPECT_NEAR(b.left, -0.7698f, 1e-4f);
    EXPECT_NEAR(b.right, 0.7698f, 1e-4f);
    EXPECT_NEAR(b.bottom, -0.5774f, 1e-4f);
    EXPECT_NEAR(b.top, 0.5774f, 1e-4f);
    EXPECT_EQ(b.nearPlane, 1.0f);
    EXPECT_EQ(b.farPlane, 1000.0f);

    const FrustumBounds wide = defaultCamera(800, 480).frustumBounds();
    EXPECT_NEAR(wide.top, 0.7673f, 1e-4f);
    EXPECT_NEAR(wide.right, 1.2789f, 1e-4f);

    Camera narrow = defaultCamera(640, 480);
    narrow.setFieldOfView(45);
    EXPECT_NEAR(narrow.frustumBounds().top, std::tan(15.0f * 3.14159265f / 180.0f), 1e-5f);
}

// The formula grows the vertical opening with the aspect; from 4:3 to 16:9 it is kept as
// written. Past 16:9 the vertical opening of 16:9 stays and the sides widen, up to 70 degrees
// each; below 4:3 the horizontal opening of 4:3 stays and the top and bottom open, up to 55
// degrees each, so that a portrait screen shows the sun, the horizon and the swarm at the sizes
// a landscape one does. At no aspect may the picture turn black (an angle of 90 degrees),
// upside down (past 90) or wider than a person could take in, and a window that is resized a
// little may not jump.
TEST(Camera, EveryAspectGivesAnUprightBoundedOpening) {
    const float degrees = 180.0f / 3.14159265f;
    const float fourByThreeTop = std::tan(30.0f / degrees), fourByThreeRight = fourByThreeTop * 4.0f / 3.0f;
    const float tallest = std::tan(55.0f / degrees);
    enum Rule { Written, Wide, Tall };
    const struct {
        int32_t width, height;
        Rule rule;
    } cases[] = {
        {240, 960, Tall}, {1080, 1920, Tall}, {1200, 1920, Tall}, {768, 1024, Tall}, {1280, 1024, Tall},
        {1024, 768, Written}, {1280, 800, Written}, {1920, 1080, Written},
        {2048, 768, Wide}, {2560, 1080, Wide}, {3072, 768, Wide}, {4096, 768, Wide}, {7680, 768, Wide}, {16384, 256, Wide},
    };
    const FrustumBounds sixteenByNine = Camera::boundsFor(1920, 1080, 90);
    for (const auto& c : cases) {
        const FrustumBounds b = Camera::boundsFor(c.width, c.height, 90);
        const float aspect = float(c.width) / float(c.height);
        ASSERT_TRUE(std::isfinite(b.top) && std::isfinite(b.right)) << c.width << "x" << c.height;
        EXPECT_GT(b.top, 0.0f) << c.width << "x" << c.height;
        EXPECT_EQ(b.bottom, -b.top);
        EXPECT_EQ(b.left, -b.right);
        EXPECT_NEAR(b.right / b.top, aspect, aspect * 1e-5f) << c.width << "x" << c.height; // square pixels
        if (c.rule == Written) {
            const float top = std::tan(aspect * 22.5f / degrees);
            EXPECT_NEAR(b.top, top, 1e-5f) << c.width << "x" << c.height;
        } else if (c.rule == Wide) {
            const float wider = sixteenByNine.top * aspect;
            EXPECT_NEAR(b.right, wider < Camera::maxHalfWidth ? wider : Camera::maxHalfWidth, 1e-4f)
                << c.width << "x" << c.height;
            EXPECT_LE(b.top, sixteenByNine.top + 1e-6f) << c.width << "x" << c.height;
        } else {
            const float taller = fourByThreeRight / aspect;
            EXPECT_NEAR(b.top, taller < tallest ? taller : tallest, 1e-4f) << c.width << "x" << c.height;
            EXPECT_LE(b.right, fourByThreeRight + 1e-6f) << c.width << "x" << c.height;
        }
        EXPECT_LT(2.0f * std::atan(b.right) * degrees, 140.01f) << c.width << "x" << c.height;
        EXPECT_LT(2.0f * std::atan(b.top) * degrees, 110.01f) << c.width << "x" << c.height;
    }
    // A portrait monitor shows the picture at about the scale of a landscape one with the same
    // short side: pixels per unit of the view plane (the sun's size, the butterflies').
    const FrustumBounds portrait = Camera::boundsFor(1080, 1920, 90);
    const float portraitScale = 540.0f / portrait.right, landscapeScale = 540.0f / sixteenByNine.top;
    EXPECT_NEAR(portraitScale / landscapeScale, 1.0f, 0.1f);
    // Continuous across the aspects, the 4:3 and 16:9 seams included: a one-pixel step moves
    // little.
    for (int32_t width = 200; width <= 6000; width += 7) {
        const FrustumBounds a = Camera::boundsFor(width, 768, 90);
        const FrustumBounds b = Camera::boundsFor(width + 1, 768, 90);
        ASSERT_LT(std::fabs(a.top - b.top), 0.01f) << width;
        ASSERT_LT(std::fabs(a.right - b.right), 0.01f) << width;
    }
    // A large field of view is held below the pole as well.
    for (const int32_t width : {1920, 1080}) {
        const FrustumBounds wideOpen = Camera::boundsFor(width, 3000 - width, 170);
        EXPECT_TRUE(std::isfinite(wideOpen.top) && std::isfinite(wideOpen.right)) << width;
        EXPECT_LT(2.0f * std::atan(wideOpen.top) * degrees, 180.0f) << width;
    }
}

TEST(Camera, ViewportPixelsOnTheFourByThreeGrid) {
    Camera c = defaultCamera(640, 480);
    const float* v = c.getViewportPixels();
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], 0);
    EXPECT_FLOAT_EQ(v[2], 640);
    EXPECT_NEAR(v[3], 480, 1e-3f);

    c.setViewport(2, 1, 2, 1.5f);
    c.setSize(1024, 768);
    const float* half = c.getViewportPixels();
    EXPECT_EQ(half, v);  // one buffer shared by all cameras
    EXPECT_FLOAT_EQ(half[0], 512);
    EXPECT_NEAR(half[1], 256, 1e-3f);
    EXPECT_FLOAT_EQ(half[2], 512);
    EXPECT_NEAR(half[3], 384, 1e-3f);
}

TEST(Camera, PitchZeroLooksDownAndPitchHalfPiAlongY) {
    Camera c = defaultCamera(640, 480);
    c.updateViews();
    // Eye space looks along -Z; with pitch 0 world -Z (down) stays eye -Z.
    const Vector3 below = rowMajorView(c, FullView).transformPoint({0, 0, -3});
    EXPECT_NEAR(below.x, 0, 1e-5f);
    EXPECT_NEAR(below.y, 0, 1e-5f);
    EXPECT_NEAR(below.z, -3, 1e-5f);

    c.setPitch(3.14159265f / 2);
    c.updateViews();
    const Vector3 ahead = rowMajorView(c, FullView).transformPoint({0, 3, 0});
    EXPECT_NEAR(ahead.x, 0, 1e-5f);
    EXPECT_NEAR(ahead.y, 0, 1e-5f);
    EXPECT_NEAR(ahead.z, -3, 1e-5f);
}

TEST(Camera, SceneCameraDirection) {
    Camera c = defaultCamera(640, 480);
    const Vector3 eye(-1.84f, 12.3f, 35.87f);
    c.setPosition(eye);
    c.setPitch(1.26f);
    c.setHeading(0.04f);
    c.updateViews();

    // A point along the stated direction lands on the eye's -Z axis.
    const Vector3 direction = Vector3(0.038f, 0.951f, -0.306f).normalized();
    const Vector3 seen = rowMajorView(c, FullView).transformPoint(eye + direction * 10.0f);
    EXPECT_NEAR(seen.x, 0, 0.01f);
    EXPECT_NEAR(seen.y, 0, 0.01f);
    EXPECT_NEAR(seen.z, -10, 0.01f);
    EXPECT_NEAR(std::asin(-direction.z) * 180 / 3.14159265f, 17.8f, 0.1f);

    // The rotation-only view turns the same way without the translation.
    const Vector3 turned = rowMajorView(c, RotationOnlyView).transformPoint(direction * 10.0f);
    EXPECT_NEAR(turned.x, 0, 0.01f);
    EXPECT_NEAR(turned.y, 0, 0.01f);
    EXPECT_NEAR(turned.z, -10, 0.01f);

    // Stored transposed: the translation part lies in elements 12 to 14.
    const Matrix4 stored = c.getView(FullView);
    EXPECT_EQ(stored[3], 0.0f);
    EXPECT_EQ(stored[7], 0.0f);
    EXPECT_EQ(stored[11], 0.0f);
    EXPECT_NE(stored[14], 0.0f);

    const Matrix4 none = c.getView(2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(none[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(Frustum, PlanesOfTheIdentityClipMatrix) {
    Frustum f;
    f.build(Matrix4::identity(), Matrix4::identity());
    const float expected[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int side = 0; side < 6; ++side) {
        const Plane& p = f.plane(side);
        EXPECT_NEAR(p.normal.x, expected[side][0], 1e-6f) << side;
        EXPECT_NEAR(p.normal.y, expected[side][1], 1e-6f) << side;
        EXPECT_NEAR(p.normal.z, expected[side][2], 1e-6f) << side;
        EXPECT_NEAR(p.distance, 1, 1e-6f) << side;
    }
    // Touching a plane from outside counts as outside.
    EXPECT_FALSE(f.containsSphere({2, 0, 0}, 1));
    EXPECT_TRUE(f.containsSphere({1.99f, 0, 0}, 1));
    EXPECT_FALSE(f.containsSphere({0, -3, 0}, 1));
    EXPECT_TRUE(f.containsSphere({0, 0, 0}, 0));
}

TEST(Frustum, SpheresAgainstACamera) {
    Camera c = defaultCamera(640, 480);
    c.setPitch(3.14159265f / 2);  // looking along +Y
    c.updateViews();
    Frustum f;
    f.build(frustumMatrix(c.frustumBounds()), c.getView(FullView));
    EXPECT_TRUE(f.containsSphere({0, 5, 0}, 1));
    EXPECT_FALSE(f.containsSphere({0, -1.5f, 0}, 1));
    EXPECT_FALSE(f.containsSphere({0, 1002, 0}, 1));  // beyond the far plane
    EXPECT_TRUE(f.containsSphere({0, 999.5f, 0}, 1));
    EXPECT_FALSE(f.containsSphere({0, 10, 9.5f}, 1));  // above the top plane (0.577 * 10)

    // The view's translation must act before the projection: a camera moved along X sees
    // what lies in front of it, not what lies in front of the origin.
    c.setPosition({50, 0, 0});
    c.updateViews();
    f.build(frustumMatrix(c.frustumBounds()), c.getView(FullView));
    EXPECT_TRUE(f.containsSphere({50, 5, 0}, 1));
    EXPECT_FALSE(f.containsSphere({0, 5, 0}, 1));

    // The rotation-only view culls relative to the eye.
    f.build(frustumMatrix(c.frustumBounds()), c.getView(RotationOnlyView));
    EXPECT_TRUE(f.containsSphere({0, 5, 0}, 1));
}

}  // namespace
