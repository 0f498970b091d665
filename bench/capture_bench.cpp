// Cost of one recorded movie frame at 800 x 600: the capture manager's frame step while
// recording (back-buffer read-back, then encoding and writing), once per encoder, and the
// read-back alone. Needs an X server with GLX (run under scripts/with-xvfb).

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "capture/CaptureManager.h"
#include "config/Config.h"
#include "config/SettingNames.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "platform/system/System.h"
#include "shaders/ShaderManager.h"

namespace {

// Times movie capture against a real window: each benchmark builds its own engine, paints a
// synthetic frame with the clock paused, then times the work on it. The recording run issues the
// start command, lets one capture step act on it, and times further steps until a stop command
// ends the movie. The read-back run never starts recording and reads the pixels directly, so its
// figure can be set against the full step. Both rely on the window's OpenGL context being current.
const char* const encoders[] = {"rawvideo", "mjpeg", "ffv1", "mpeg4"};

struct Engine800x600 {
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;
    ShaderManager shaders;
    CaptureManager capture;
    std::filesystem::path captures;

    Engine800x600()
    {
        captures = std::filesystem::path(platform::programFolder()) / "ScreenCaptures";
        messages.init(nullptr, "CaptureBench");
        memory.init(messages);
        files.init(messages, memory, nullptr);
        timer.init();
        config.init(messages, memory, files, nullptr, "CaptureBench");
        // Set after config.init and before window.init, which is handed the configuration; the
        // size must agree with the 800 x 600 written out in draw and readBackOnly.
        std::strcpy(config.values().v_resolutin, "800x600");
        config.values().v_fullscreen = 0;
        config.values().v_vsync = 0;
        window.init(messages, memory, timer, config, input, gl, 0, "Capture bench", true, false);
        shaders.init(messages, memory, files, timer, config, gl);
        capture.init(messages, memory, files, config, window, shaders);
    }
    ~Engine800x600()
    {
        capture.release();
        shaders.release();
        window.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(captures);
    }
    // A frame that changes every time, as a running scene does.
    static void draw(int k)
    {
        glViewport(0, 0, 800, 600);
        glClearColor((k % 256) / 255.0f, 0.3f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // The 200-wide box starts at 0 to 599, so it ends by x = 799 and stays inside the picture;
        // k = 100 gives 700 % 600 = 100.
        glScissor((k * 7) % 600, 100, 200, 300);
        glClearColor(0.9f, 0.8f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // glClear obeys the scissor box, so leaving it on would confine the next frame's
        // background clear to this rectangle.
        glDisable(GL_SCISSOR_TEST);
        glFinish(); // drawing is not what is measured
    }
};

void recordedFrame(benchmark::State& state)
{
    const char* encoder = encoders[state.range(0)];
    setenv("PALOMIRE_AVI_CODEC", encoder, 1);
    Engine800x600 engine;
    engine.config.setCommandIssued(setting::sc_start_movie_record, true);
    Engine800x600::draw(0);
    engine.capture.frame();
    if (!engine.capture.isRecording()) {
        state.SkipWithError("recording did not start");
        return;
    }
    int k = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Engine800x600::draw(k++);
        state.ResumeTiming();
        engine.capture.frame();
    }
    state.SetLabel(encoder);
    state.SetItemsProcessed(state.iterations());
    engine.config.setCommandIssued(setting::sc_stop_movie_record, true);
    engine.capture.frame();
}
BENCHMARK(recordedFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void readBackOnly(benchmark::State& state)
{
    Engine800x600 engine;
    // Four bytes per BGRA pixel make rows of 3,200 bytes, a multiple of every pack alignment
    // OpenGL allows, so no row padding can overrun the buffer.
    std::vector<uint8_t> rows(800 * 600 * 4);
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Engine800x600::draw(k++);
        state.ResumeTiming();
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 800, 600, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(readBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
