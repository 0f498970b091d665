// The camera's OpenGL side on a real context: what the projection reads back and what apply
// loads.
#include <gtest/gtest.h>

#include "GlContext.h"
#include "math/Math.h"
#include "camera/Camera.h"

namespace {

// A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test here runs without a
// context. The context is a fixture member, so each test starts with a new one.
class CameraGlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ok()) << "no OpenGL context on $DISPLAY"; }

    // Sets nothing but the size. Field of view, viewport and position are those of a newly made
    // Camera, and the numbers expected below rest on them.
    static Camera defaultCamera(int32_t width, int32_t height) {
        Camera c;
        c.setSize(width, height);
        return c;
    }

    static void readMatrix(GLenum which, float out[16]) { glGetFloatv(which, out); }

    GlContext gl;
};

TEST_F(CameraGlTest, UpdateKeepsWhatOpenGLReturnsForTheFrustum) {
    Camera c = defaultCamera(640, 480);
    // Selecting the other matrix first makes the mode check below prove that update itself
    // switches to GL_PROJECTION and leaves it selected.
    glMatrixMode(GL_MODELVIEW);
    c.update();

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);

    // glFrustum(-0.7698, 0.7698, -0.5774, 0.5774, 1, 1000) in OpenGL's element order.
    const Matrix4 p = c.getProjection();
    // 2n / (r - l) = 2 / 1.5396 = 1.299. The right edge is the top edge times the aspect: 0.57735
    // * 640 / 480 = 0.7698.
    EXPECT_NEAR(p[0], 1.0f / 0.76980f, 1e-3f);
    EXPECT_NEAR(p[5], 1.0f / 0.57735f, 1e-3f);
    EXPECT_NEAR(p[10], -1001.0f / 999.0f, 1e-5f);
    EXPECT_EQ(p[11], -1.0f);
    EXPECT_NEAR(p[14], -2000.0f / 999.0f, 1e-5f);
    EXPECT_EQ(p[15], 0.0f);
    // (r + l) / (r - l) is zero because the frustum is symmetric about the view axis.
    EXPECT_EQ(p[8], 0.0f);

    float current[16];
    readMatrix(GL_PROJECTION_MATRIX, current);
    // Compared without tolerance: a matrix computed separately could differ from OpenGL's in the
    // last digits.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(current[i], p[i]) << i;
}

TEST_F(CameraGlTest, ApplyLoadsViewportAndMatrices) {
    Camera c = defaultCamera(1001, 480);
    c.setViewport(1, 0, 2, 3);
    c.setPosition({3, -4, 5});
    c.setPitch(1.0f);
    c.setHeading(0.3f);
    c.update();

    glMatrixMode(GL_MODELVIEW);
    // Starting from identity, a view found here afterwards must come from apply.
    glLoadIdentity();
    c.apply(FullView);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 250);  // 1001 * 1 / 4 = 250.25, truncated
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 500);  // 500.5
    EXPECT_EQ(viewport[3], 480);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);

    float loaded[16];
    readMatrix(GL_MODELVIEW_MATRIX, loaded);
    const Matrix4 full = c.getView(FullView);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(loaded[i], full[i]) << i;

    c.apply(RotationOnlyView);
    readMatrix(GL_MODELVIEW_MATRIX, loaded);
    const Matrix4 rotation = c.getView(RotationOnlyView);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(loaded[i], rotation[i]) << i;

    // Another kind loads the projection and leaves the modelview matrix alone.
    glMatrixMode(GL_PROJECTION);
    // Identity has 0 in element 11, so the -1 read at the end shows that apply loaded the
    // projection.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(7, 8, 9);
    c.apply(2);
    readMatrix(GL_MODELVIEW_MATRIX, loaded);
    EXPECT_EQ(loaded[12], 7.0f);
    EXPECT_EQ(loaded[13], 8.0f);
    EXPECT_EQ(loaded[0], 1.0f);
    readMatrix(GL_PROJECTION_MATRIX, loaded);
    EXPECT_EQ(loaded[11], -1.0f);
}

TEST_F(CameraGlTest, OpenGLAgreesWithTheViewMatrixConvention) {
    // Feeding the stored (transposed) view to OpenGL moves a world point to the same eye point
    // as the engine's own row-major product.
    Camera c = defaultCamera(640, 480);
    c.setPosition({-1.84f, 12.3f, 35.87f});
    c.setPitch(1.26f);
    c.setHeading(0.04f);
    c.update();
    c.apply(FullView);
    float mv[16];
    readMatrix(GL_MODELVIEW_MATRIX, mv);
    const Vector3 w(4, 20, 30);
    // OpenGL stores columns one after another, so row 0 is elements 0, 4, 8 and 12, and row 2 is
    // elements 2, 6, 10 and 14.
    const float eyeX = mv[0] * w.x + mv[4] * w.y + mv[8] * w.z + mv[12];
    const float eyeZ = mv[2] * w.x + mv[6] * w.y + mv[10] * w.z + mv[14];
    Matrix4 rowMajor = c.getView(FullView);
    rowMajor.transpose();
    const Vector3 expected = rowMajor.transformPoint(w);
    EXPECT_NEAR(eyeX, expected.x, 1e-4f);
    EXPECT_NEAR(eyeZ, expected.z, 1e-4f);
    // Rotation about the world Z then -pitch about X, then the move by -position.
    Matrix4 reference = Matrix4::rotationX(-1.26f) * Matrix4::rotationZ(0.04f) *
                        Matrix4::translation({1.84f, -12.3f, -35.87f});
    // The rightmost factor acts first, so the point is moved before it is turned.
    const Vector3 byHand = reference.transformPoint(w);
    EXPECT_NEAR(byHand.x, expected.x, 1e-4f);
    EXPECT_NEAR(byHand.y, expected.y, 1e-4f);
    EXPECT_NEAR(byHand.z, expected.z, 1e-4f);
}

}  // namespace
