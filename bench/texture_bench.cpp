// Texture upload: a 1024 x 1024 picture made into an OpenGL texture through the engine's Texture
// (power-of-two check and copy, the driver's or our own mipmaps), against glTexImage2D of the
// same bytes alone. The first upload of a process is timed apart: on Mesa's software renderer
// it also compiles the code that builds the mipmaps, which start-up pays once.
// Needs an X display with GLX; without one every benchmark is skipped with the reason.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "platform/Platform.h"
#include "shaders/Texture.h"

namespace {

int64_t ignoreMessages(platform::WindowHandle, uint32_t, uint64_t, int64_t) { return 0; }

// One window with a current OpenGL context and the GL subsystem on it, made once for the program.
struct Context {
    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Config config;
    GLSubsystem gl;
    platform::WindowHandle window = 0;
    std::string problem; // why there is no context
    double firstUploadMs[2] = {-1, -1}; // without and with mipmaps

    Context()
    {
        folder = std::filesystem::temp_directory_path() / ("texture-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "TextureBench");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        config.init(messages, memory, files, folder.c_str(), "TextureBench");
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            problem = "no X display: set DISPLAY (for example scripts/with-xvfb build/bench/texture_bench)";
            return;
        }
        if (!platform::registerWindowClass("texture bench", ignoreMessages)) {
            problem = std::string("the X display ") + display + " cannot be opened";
            return;
        }
        platform::WindowDescription d{"texture bench", "texture bench", platform::NormalWindow, 0, 0, 0, 64, 64,
                                      false, 32, 24, 8};
        window = platform::createWindow(d);
        if (!window || !platform::openDeviceContext(window) ||
            !platform::setPixelFormat(window, platform::choosePixelFormat(window, 32, 24, 8)) ||
            !platform::createRenderingContext(window) || !platform::makeCurrent(window)) {
            problem = std::string("no OpenGL context on ") + display;
            return;
        }
        gl.init(messages, memory, config);
    }
    ~Context()
    {
        if (window) {
            gl.release();
            platform::deleteRenderingContext(window);
            platform::destroyWindow(window);
        }
        platform::unregisterWindowClass("texture bench");
        platform::closeDisplay();
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void makePicture(Image& image, int32_t side)
    {
        image.create(messages, memory, side, side, 32);
        uint8_t* p = image.pixels();
        for (int32_t i = 0; i < image.byteCount(); ++i)
            p[i] = uint8_t((i * 31) ^ (i >> 11));
    }
};

Context& context()
{
    static Context c;
    return c;
}

bool ready(benchmark::State& state)
{
    if (!context().problem.empty()) {
        state.SkipWithError(context().problem.c_str());
        return false;
    }
    return true;
}

// Texture::create of a 1024 x 1024 RGBA picture (1000 x 1000 when range(1): resized to 1024 first),
// without and with mipmaps; glFinish makes the driver's work part of the time.
void BM_TextureCreate(benchmark::State& state)
{
    if (!ready(state))
        return;
    Context& c = context();
    const bool mipmaps = state.range(0) != 0;
    Image picture;
    c.makePicture(picture, state.range(1) ? 1000 : 1024);
    Texture texture;
    if (c.firstUploadMs[mipmaps] < 0 && !state.range(1)) {
        const auto start = std::chrono::steady_clock::now();
        texture.create(c.messages, c.memory, c.gl, picture, mipmaps);
        glFinish();
        c.firstUploadMs[mipmaps] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    for (auto _ : state) {
        texture.create(c.messages, c.memory, c.gl, picture, mipmaps);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OpenGL reported an error");
    texture.destroy();
    if (!state.range(1))
        state.counters["first_upload_ms"] = c.firstUploadMs[mipmaps];
    state.SetLabel(std::string(mipmaps ? "mipmaps" : "no mipmaps") + (state.range(1) ? ", 1000 x 1000" : ""));
}
BENCHMARK(BM_TextureCreate)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The floor under the engine's upload: glTexImage2D of the same 1024 x 1024 bytes into one
// texture name, no mipmaps, nothing copied.
void BM_TexImageOnly(benchmark::State& state)
{
    if (!ready(state))
        return;
    Context& c = context();
    Image picture;
    c.makePicture(picture, 1024);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, 4, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels());
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OpenGL reported an error");
    glDeleteTextures(1, &name);
}
BENCHMARK(BM_TexImageOnly)->Unit(benchmark::kMillisecond);

// The mipmap chain built on the CPU with the 2 x 2 box filter and uploaded level by level, as
// Texture does where the driver cannot generate mipmaps: what the upload would cost if it never
// asked the driver for them.
void BM_CpuMipmapChain(benchmark::State& state)
{
    if (!ready(state))
        return;
    Context& c = context();
    Image picture, level;
    c.makePicture(picture, 1024);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        level.copyFrom(c.messages, c.memory, picture);
        int32_t side = 1024;
        glTexImage2D(GL_TEXTURE_2D, 0, 4, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.pixels());
        for (GLint index = 1; side > 1; ++index) {
            side /= 2;
            level.resize(side, side, Halve);
            glTexImage2D(GL_TEXTURE_2D, index, 4, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.pixels());
        }
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("OpenGL reported an error");
    glDeleteTextures(1, &name);
}
BENCHMARK(BM_CpuMipmapChain)->Unit(benchmark::kMillisecond);

} // namespace
