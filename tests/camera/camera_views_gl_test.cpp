// The cameras of a wallpaper on two monitors of different aspect: between frames a camera has
// the widest monitor's size and a projection that holds both monitors' (what the models are
// culled against), and each view gets its own size, place and projection when it is drawn.
#include <gtest/gtest.h>

#include <algorithm>

#include "GlContext.h"
#include "camera/CameraManager.h"
#include "input/InputDevices.h"
#include "platform/fake/Fake.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "window/Services.h"

TEST(CameraViews, TheCullingProjectionHoldsEveryMonitorAndEachViewHasItsOwn) {
    GlContext context;
    ASSERT_TRUE(context.ok()) << "no OpenGL context on $DISPLAY";
    platform::fake::reset();
    // A 5:4 monitor beside one wider than 16:9: the 5:4 one sees higher, the wide one further
    // across, so neither monitor's projection alone would hold the other's.
    platform::fake::setDesktopSize(4352, 1080);
    const platform::MonitorRect monitors[] = {{0, 0, 1280, 1024}, {1280, 0, 3072, 1080}};
    platform::fake::setMonitors(monitors, 2);

    Services s;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;
    window.init(s.messages, s.memory, s.timer, s.config, input, gl, platform::desktopWindow(), "Test 1.00", true,
                false);
    CameraManager cameras;
    cameras.init(s.messages, s.memory, window);
    ASSERT_EQ(cameras.viewCount(), 2);

    cameras.frame();
    Camera* camera = cameras.getCamera(0);
    EXPECT_EQ(camera->width, 3072);
    EXPECT_EQ(camera->height, 1080);
    const FrustumBounds square = Camera::boundsFor(1280, 1024, 90);
    const FrustumBounds wide = Camera::boundsFor(3072, 1080, 90);
    ASSERT_GT(wide.right, square.right * 1.01f);
    // Glfrustum's scale factors: 2n / (r - l) across, 2n / (t - b) up: the culling projection
    // holds the widest and the tallest of the two views.
    EXPECT_NEAR(camera->getProjection()[0], 1.0f / wide.right, 1e-4f);
    EXPECT_NEAR(camera->getProjection()[5], 1.0f / std::max(square.top, wide.top), 1e-4f);

    ASSERT_TRUE(cameras.applyView(0));
    EXPECT_EQ(camera->width, 1280);
    EXPECT_EQ(camera->originY, 1080 - 1024); // glViewport counts from the bottom
    EXPECT_NEAR(camera->getProjection()[5], 1.0f / square.top, 1e-4f);
    ASSERT_TRUE(cameras.applyView(1));
    EXPECT_EQ(camera->originX, 1280);
    EXPECT_NEAR(camera->getProjection()[0], 1.0f / wide.right, 1e-4f);
    EXPECT_FALSE(cameras.applyView(2));

    cameras.release();
    window.release();
}
