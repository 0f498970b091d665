// The whole engine on a real X server: a key reaching its window is translated into window
// messages, and the frame's screenshot rule answers F10 once and a typed letter never.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/Engine.h"
#include "files/DiskPath.h"
#include "platform/Platform.h"

namespace {

struct EngineKeysTest : ::testing::Test {
    std::string folder;
    Engine* engine = nullptr;
    int framesWithScreenshot = 0;

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need DISPLAY";
        if (std::system("command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        char pattern[] = "/tmp/palomire-keys-XXXXXX";
        folder = mkdtemp(pattern);
        if (FILE* f = std::fopen((folder + "/Keys.ini").c_str(), "w")) {
            std::fputs("v_fullscreen 0\nv_resolutin 320x240\n", f);
            std::fclose(f);
        }
        engine = new Engine();
        EngineParams params{};
        params.applicationName = "Keys";
        params.version = 100;
        params.logFolder = folder.c_str();
        params.configFolder = folder.c_str();
        params.packFolder = folder.c_str();
        params.showCursor = 1;
        params.showInTaskbar = 1;
        engine->init(params);
    }
    void TearDown() override
    {
        if (engine) {
            engine->release();
            delete engine;
        }
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    // Start-up's loop for a while: one message, or else one frame; a screenshot written by the
    // frame is counted after it.
    void run(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            platform::WindowMessage message;
            if (platform::peekMessage(message)) {
                platform::translateMessage(message);
                platform::dispatchMessage(message);
                continue;
            }
            engine->frame();
            // The capture manager carries the command out in the same frame: a picture on disk
            // is the answer. It is removed at once, so the next one (same name) counts again.
            const char* name = engine->getCaptureManager().lastScreenshotName();
            char disk[4096];
            if (name[0] && resolveDiskPath(name, disk, sizeof(disk)) && std::filesystem::exists(disk)) {
                ++framesWithScreenshot;
                std::filesystem::remove(disk);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Sent to the engine window itself, so that no other window's focus matters.
    bool press(const std::string& command, const std::string& keys)
    {
        const std::string window = std::to_string(engine->getGLWindow().windowHandle());
        return std::system(("xdotool " + command + " --window " + window + " " + keys + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(EngineKeysTest, F10TakesOneScreenshotAndATypedLetterNone)
{
    run(200); // the window is shown
    ASSERT_TRUE(press("key", "F10"));
    run(400);
    EXPECT_EQ(framesWithScreenshot, 1);
    EXPECT_EQ(engine->getInputDevices().lastKeyEvent().present, 0); // gone after its one frame

    framesWithScreenshot = 0;
    ASSERT_TRUE(press("type", "y"));
    run(400);
    EXPECT_EQ(framesWithScreenshot, 0);
    EXPECT_FALSE(engine->isExitRequested());
}

} // namespace
