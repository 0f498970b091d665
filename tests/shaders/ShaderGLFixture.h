#pragma once
// A real OpenGL context (Xvfb and Mesa) made through the engine's X layer, the GL subsystem
// initialised on it, and a ShaderManager over a pack of test pictures.

#include <GL/gl.h>
#include <GL/glext.h>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "base/time/Timer.h"
#include "image/ImageFiles.h"
#include "image/ImageTestSupport.h"
#include "platform/Platform.h"
#include "shaders/ShaderManager.h"

class ShaderGLTest : public PictureTest {
protected:
    static int64_t ignoreMessages(platform::WindowHandle, uint32_t, uint64_t, int64_t) { return 0; }

    void SetUp() override
    {
        PictureTest::SetUp();
        std::vector<std::pair<std::string, Bytes>> entries;
        {
            FileManager writing; // the pictures are written before the pack they go into exists
            writing.init(messages, memory, dir.c_str());
            for (const Picture& p : pictures())
                entries.push_back({"Data\\Textures\\" + p.name, pictureFile(writing, p)});
        }
        openFilesWith(entries);
        timer.init();
        config.init(messages, memory, files, dir.c_str(), "Test");

        ASSERT_TRUE(platform::registerWindowClass("pictures test", ignoreMessages)) << "no X server (DISPLAY)";
        platform::WindowDescription d{"pictures test", "t", platform::NormalWindow, 0, 0, 0, 64, 48, false, 32, 24, 8};
        window = platform::createWindow(d);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(platform::openDeviceContext(window));
        ASSERT_TRUE(platform::setPixelFormat(window, platform::choosePixelFormat(window, 32, 24, 8)));
        ASSERT_TRUE(platform::createRenderingContext(window));
        ASSERT_TRUE(platform::makeCurrent(window));
        gl.init(messages, memory, config);
        shaders.init(messages, memory, files, timer, config, gl);
    }

    void TearDown() override
    {
        shaders.release();
        gl.release();
        if (window) {
            platform::deleteRenderingContext(window);
            platform::destroyWindow(window);
        }
        platform::unregisterWindowClass("pictures test");
        platform::closeDisplay();
        config.release();
        PictureTest::TearDown();
    }

    struct Picture {
        std::string name;
        int32_t width, height, bits;
    };
    // The pictures in the pack, each an IGF or TGA of pattern bytes.
    static std::vector<Picture> pictures()
    {
        return {{"Pics\\a.tga", 4, 4, 24}, {"wide.igf", 640, 8, 24}, {"big.igf", 768, 4, 24},
                {"mip.tga", 256, 64, 32},  {"one.igf", 1, 1, 24},    {"grey.igf", 2, 2, 8},
                {"odd.igf", 3, 5, 24}};
    }
    Bytes pictureFile(FileManager& writing, const Picture& p)
    {
        Image image;
        patternImage(image, p);
        std::string file = path("picture");
        if (p.name.size() > 3 && p.name.substr(p.name.size() - 3) == "tga")
            EXPECT_TRUE(writeTga(messages, memory, writing, file.c_str(), image));
        else
            EXPECT_TRUE(writeIgf(messages, memory, writing, file.c_str(), image));
        return readDisk(file);
    }
    void patternImage(Image& image, const Picture& p)
    {
        fill(image, p.width, p.height, p.bits, patternBytes(size_t(p.width * p.height * p.bits / 8), uint32_t(p.width + p.height)));
    }

    // Size of a level of the texture bound to GL_TEXTURE_2D (0 x 0 for a level it lacks).
    static std::pair<int, int> levelSize(int level)
    {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        return {w, h};
    }
    static GLint boundTexture()
    {
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }
    // The GL name of the texture behind a shader's layer and frame.
    GLuint glNameOf(int32_t handle, int32_t layer = 0, int32_t frame = 0)
    {
        const Texture* t = shaders.texture(shaders.textureIndex(handle, layer, frame));
        return t ? t->glName() : 0;
    }
    ShaderDescription still(const char* name, uint32_t flags = 0)
    {
        ShaderDescription d{};
        shaders.makeDefaultDescription(name, d);
        d.layers[0].flags = flags;
        return d;
    }

    Timer timer;
    Config config;
    GLSubsystem gl;
    ShaderManager shaders;
    platform::WindowHandle window = 0;
};
