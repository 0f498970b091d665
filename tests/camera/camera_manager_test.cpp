/*
 * Checks how the camera manager hands out, activates and takes back its camera slots, without
 * running a frame. The fixture supplies an initialised manager, a window and a memory manager.
 * Slot 0 exists from init on and is the fallback for the active camera; further slots are created,
 * released and reused by index. The tests read the effect back through getCamera, getActiveCamera
 * and the memory manager's slot count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CameraManagerFixture.h"

namespace {

using CameraManagerTest = CameraManagerFixture;

TEST_F(CameraManagerTest, InitMakesCameraZeroActiveWithDefaults) {
    EXPECT_EQ(cameras.getActiveCamera(), 0);
    const Camera* c = cameras.getCamera(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, window.currentMode().width);
    EXPECT_EQ(c->height, window.currentMode().height);
    EXPECT_EQ(c->viewportWidth, 4.0f);
    EXPECT_EQ(c->viewportHeight, 3.0f);
    EXPECT_EQ(c->fieldOfView, 90.0f);
    EXPECT_EQ(c->pitch, 0.0f);
    EXPECT_EQ(cameras.getCamera(1), nullptr);
}

TEST_F(CameraManagerTest, SlotsAndTheActiveCamera) {
    const int32_t scene = cameras.createCamera();
    EXPECT_EQ(scene, 1);
    cameras.setActiveCamera(scene);
    EXPECT_EQ(cameras.getActiveCamera(), 1);

    // A changed camera that is released and made again starts from the defaults.
    cameras.getCamera(1)->setFieldOfView(30);
    cameras.releaseCamera(1);
    EXPECT_EQ(cameras.getActiveCamera(), 0) << "the active camera hands over to camera 0";
    EXPECT_EQ(cameras.getCamera(1), nullptr);
    EXPECT_EQ(cameras.createCamera(), 1);
    EXPECT_EQ(cameras.getCamera(1)->fieldOfView, 90.0f);

    cameras.releaseCamera(0);
    EXPECT_NE(cameras.getCamera(0), nullptr) << "camera 0 is never released";
    cameras.releaseCamera(-1);
    cameras.releaseCamera(128);

    // Invalid or free indices fall back to camera 0.
    const int32_t fallbacks[] = {-1, 128, 5};
    for (int32_t index : fallbacks) {
        // Camera 1 is made active again in each round; otherwise the active camera would already
        // be 0 and the fallback would prove nothing.
        cameras.setActiveCamera(1);
        cameras.setActiveCamera(index);
        EXPECT_EQ(cameras.getActiveCamera(), 0) << index;
    }
    EXPECT_EQ(cameras.getCamera(-1), nullptr);
    EXPECT_EQ(cameras.getCamera(128), nullptr);

    // Releasing a camera that is not active leaves the active one alone.
    const int32_t other = cameras.createCamera();
    cameras.setActiveCamera(1);
    cameras.releaseCamera(other);
    EXPECT_EQ(cameras.getActiveCamera(), 1);
}

TEST_F(CameraManagerTest, TheHundredAndTwentyNinthCameraIsFatal) {
    // Init has taken slot 0, so creating indices 1 to maxCameras - 1 fills the table.
    for (int32_t i = 1; i < CameraManager::maxCameras; ++i) ASSERT_EQ(cameras.createCamera(), i);
    bool thrown = false;
    try {
        cameras.createCamera();
    } catch (const SFatalErrorExceptionStruct& e) {
        thrown = true;
        EXPECT_STREQ(e.text, "Camera Manager: buffer is overflowed");
    }
    EXPECT_TRUE(thrown);

    // The lowest free slot is taken first.
    cameras.releaseCamera(40);
    // Released as 40, then 7, but reused as 7, then 40: the index decides, not the order of
    // release.
    cameras.releaseCamera(7);
    EXPECT_EQ(cameras.createCamera(), 7);
    EXPECT_EQ(cameras.createCamera(), 40);
}

TEST_F(CameraManagerTest, ReleaseGivesTheTablesBack) {
    EXPECT_EQ(memory.usedSlots(), baseline + 2);
    cameras.release();
    EXPECT_EQ(memory.usedSlots(), baseline);
    EXPECT_EQ(cameras.getCamera(0), nullptr);
    cameras.release();  // twice is harmless

    // Release must also cope with a manager that was never initialised.
    CameraManager never;
    never.release();
}

}  // namespace
