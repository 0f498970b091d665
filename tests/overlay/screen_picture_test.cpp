// The screen picture manager on a real OpenGL context: slot allocation, shader handles taken and
// given back, and what draw puts on the screen (the placeholder picture's four squares tell the
// corners apart, so a turned or mirrored rectangle shows).

#include "overlay/ScreenPictureManager.h"
#include "shaders/ShaderGLFixture.h"

namespace {

class ScreenPictures : public ShaderGLTest {
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        pictures.init(messages, memory, shaders);
    }
    void TearDown() override
    {
        pictures.release();
        ShaderGLTest::TearDown();
    }

    // The 64 x 48 back buffer cleared to blue with the 2-D pass's 4 x 3 coordinates, then drawn.
    void drawFrame()
    {
        glViewport(0, 0, 64, 48);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 4, 0, 3, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING); // the renderer's 2-D pass draws unlit
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        pictures.draw();
        glFinish();
    }
    static Bytes pixelAt(int x, int y)
    {
        uint8_t rgb[3] = {};
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        return Bytes(rgb, rgb + 3);
    }

    ScreenPictureManager pictures;
};

const Bytes yellow = {255, 255, 128}, black = {0, 0, 0}, blue = {0, 0, 255};

TEST_F(ScreenPictures, SlotsAreTakenLowestFirstAndGivenBack)
{
    EXPECT_EQ(pictures.allocatePicture(), 0);
    EXPECT_EQ(pictures.allocatePicture(), 1);
    ASSERT_NE(pictures.getPicture(0), nullptr);
    EXPECT_FALSE(pictures.getPicture(0)->isEnabled());
    EXPECT_EQ(pictures.getPicture(0)->shaderHandle(), -1);
    pictures.freePicture(0);
    EXPECT_EQ(pictures.getPicture(0), nullptr);
    EXPECT_EQ(pictures.allocatePicture(), 0);

    EXPECT_EQ(pictures.getPicture(-1), nullptr);
    EXPECT_EQ(pictures.getPicture(ScreenPictureManager::slotCount), nullptr);
    EXPECT_EQ(pictures.getPicture(2), nullptr);
    pictures.freePicture(-1);
    pictures.freePicture(ScreenPictureManager::slotCount);

    ShaderDescription d{};
    shaders.makeDefaultDescription("empty", d);
    EXPECT_EQ(pictures.setPicture(2, Vector2(0, 0), Vector2(1, 1), d), -1);
    EXPECT_EQ(pictures.setPicture(-5, Vector2(0, 0), Vector2(1, 1), d), -1);
    EXPECT_EQ(shaders.textureCount(), 0) << "nothing was registered for a slot not allocated";

    for (int32_t i = 2; i < ScreenPictureManager::slotCount; ++i)
        ASSERT_EQ(pictures.allocatePicture(), i);
    try {
        pictures.allocatePicture();
        ADD_FAILURE() << "no fatal error";
    } catch (const SFatalErrorExceptionStruct& fatal) {
        EXPECT_STREQ(fatal.text, "Screen Picture Manager: buffer is overflowed");
    }
}

TEST_F(ScreenPictures, SettingAPictureRegistersItsShaderAndReplacesTheOldOne)
{
    int32_t slot = pictures.allocatePicture();
    ShaderDescription d{};
    shaders.makeDefaultDescription("Pics\\a.tga", d);
    int32_t handle = pictures.setPicture(slot, Vector2(1, 1), Vector2(3, 2), d);
    ScreenPicture* p = pictures.getPicture(slot);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isEnabled());
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->shaderHandle(), handle);
    EXPECT_EQ(p->color().index, 6);
    EXPECT_EQ(p->firstCorner().x, 1.0f);
    EXPECT_EQ(p->secondCorner().y, 2.0f);
    ASSERT_NE(shaders.description(handle), nullptr);
    int32_t texture = shaders.textureIndex(handle, 0, 0);

    // The old shader goes before the new one is registered: its slot is the one reused, and the
    // shared picture is held once.
    int32_t again = pictures.setPicture(slot, Vector2(0, 0), Vector2(1, 1), d);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(shaders.referenceCount(texture), 1u);

    pictures.freePicture(slot);
    EXPECT_EQ(shaders.description(handle), nullptr);
    EXPECT_EQ(shaders.textureCount(), 0);
}

TEST_F(ScreenPictures, DrawPutsTheFirstCornerAtTextureOrigin)
{
    ShaderDescription d{};
    shaders.makeDefaultDescription("empty", d);
    int32_t slot = pictures.allocatePicture();
    // 2 x 1 units from (1, 1): pixels 16 .. 48 across and 16 .. 32 up.
    pictures.setPicture(slot, Vector2(1, 1), Vector2(3, 2), d);
    drawFrame();
    EXPECT_EQ(pixelAt(24, 20), yellow) << "lower left: the placeholder's first square";
    EXPECT_EQ(pixelAt(40, 20), black);
    EXPECT_EQ(pixelAt(24, 28), black);
    EXPECT_EQ(pixelAt(40, 28), yellow);
    EXPECT_EQ(pixelAt(8, 8), blue);
    EXPECT_EQ(pixelAt(56, 40), blue);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "each picture is unbound after drawing";

    // Hidden: not drawn, but it keeps its shader.
    pictures.getPicture(slot)->setVisible(false);
    drawFrame();
    EXPECT_EQ(pixelAt(24, 20), blue);
    EXPECT_NE(shaders.description(pictures.getPicture(slot)->shaderHandle()), nullptr);

    // Corners given the other way round turn the picture round with them.
    pictures.setPicture(slot, Vector2(3, 2), Vector2(1, 1), d);
    drawFrame();
    EXPECT_EQ(pixelAt(40, 28), yellow);
    EXPECT_EQ(pixelAt(40, 20), black);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
