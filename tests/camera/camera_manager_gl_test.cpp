// The manager's frame on a real context: sizes from the window's mode, matrices for every used
// camera.
#include <gtest/gtest.h>

#include "CameraManagerFixture.h"
#include "GlContext.h"

namespace {

class CameraManagerFrameTest : public CameraManagerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok()) << "no OpenGL context on $DISPLAY";
        CameraManagerFixture::SetUp();
    }
    GlContext gl;
};

TEST_F(CameraManagerFrameTest, FrameSizesAndUpdatesEveryUsedCamera) {
    const int32_t scene = cameras.createCamera();
    Camera* c = cameras.getCamera(scene);
    c->setSize(10, 10);  // frame takes the window's size again
    c->setPosition({0, 0, 5});
    c->setPitch(1.0f);
    cameras.frame();

    const VideoMode mode = window.currentMode();
    for (int32_t index : {0, scene}) {
        const Camera* camera = cameras.getCamera(index);
        EXPECT_EQ(camera->width, mode.width);
        EXPECT_EQ(camera->height, mode.height);
        const Matrix4 p = camera->getProjection();
        EXPECT_EQ(p[11], -1.0f) << "a perspective projection read back from OpenGL";
        EXPECT_NEAR(p[5], 1.0f / camera->frustumBounds().top, 1e-4f);
    }
    EXPECT_NEAR(c->getView(FullView)[14], -5.0f * std::cos(1.0f), 1e-5f);
}

}  // namespace
