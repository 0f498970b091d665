#pragma once
// A camera manager over real message and memory managers and a constructed window (not
// opened: its current mode is the default 800 x 600).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "window/GLWindow.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "camera/CameraManager.h"

class CameraManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("camera-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "CameraTest");
        memory.init(messages);
        baseline = memory.usedSlots();
        cameras.init(messages, memory, window);
    }
    void TearDown() override {
        cameras.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    GLWindow window;
    CameraManager cameras;
    int32_t baseline = 0;
};
