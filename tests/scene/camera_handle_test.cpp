// The scene's camera handle through a whole engine on the fake window system.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Engine.h"
#include "base_log/TempDir.h"
#include "platform/fake/Fake.h"
#include "camera/CameraManager.h"

namespace {

// Follows one camera from creation to release inside a whole engine: the handle's camera takes
// index 1 beside the engine's own camera 0, becomes active, is moved, and on release hands the
// active place back to camera 0. The steps share the engine's camera manager and build on each
// other, so their order matters.
TEST(CameraHandle, CreateActivateRelease) {
    TempDir dir;
    platform::fake::reset();
    EngineParams p{};
    p.applicationName = "Palomire";
    p.version = 100;
    p.logFolder = dir.path().c_str();
    p.configFolder = dir.path().c_str();
    p.packFolder = dir.path().c_str();
    auto engine = std::make_unique<Engine>();
    engine->init(p);

    CameraManager& cameras = engine->getCameraManager();
    ASSERT_NE(cameras.getCamera(0), nullptr) << "the engine's init made camera 0";
    EXPECT_EQ(cameras.getActiveCamera(), 0);

    CameraHandle handle;
    handle.create(*engine);
    EXPECT_EQ(handle.index(), 1);
    ASSERT_NE(handle.get(), nullptr);
    EXPECT_EQ(handle.get(), cameras.getCamera(1));
    EXPECT_EQ(handle.get()->width, engine->getGLWindow().currentMode().width);
    handle.activate();
    EXPECT_EQ(cameras.getActiveCamera(), 1);

    handle.get()->setPosition({1, 2, 3});
    engine->frame();  // the camera manager's frame runs inside the engine's
    // The view undoes the camera's place: with no turn, a camera at (1, 2, 3) shifts the world by
    // (-1, -2, -3), held in elements 12 to 14.
    const Matrix4 view = handle.get()->getView(FullView);
    EXPECT_EQ(view[12], -1.0f);
    EXPECT_EQ(view[13], -2.0f);
    EXPECT_EQ(view[14], -3.0f);

    handle.release();
    EXPECT_EQ(cameras.getActiveCamera(), 0);
    EXPECT_EQ(cameras.getCamera(1), nullptr);
    EXPECT_EQ(handle.get(), nullptr);

    engine->release();
    EXPECT_EQ(cameras.getCamera(0), nullptr) << "released with the engine";
}

}  // namespace
