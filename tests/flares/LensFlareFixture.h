#pragma once
// A lens flare manager over real services, with a small OpenGL context so that the shader
// manager can upload the flares' pictures and a camera can take its projection from OpenGL. The
// log goes to a private folder; flare files are named relative to the program folder (the test
// programs' folder), so each test writes its own uniquely named files there and removes them.
// The model manager is left uninitialised: nothing occludes a flare.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/GlContext.h"
#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "models/ModelManager.h"
#include "camera/CameraManager.h"
#include "flares/LensFlareManager.h"
#include "shaders/ShaderManager.h"

class LensFlareFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                 ("flare-test-" + std::to_string(getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        dataFolder = std::filesystem::path(PALOMIRE_TEST_DIR) / "Data" / "Lens Flares";
        std::filesystem::create_directories(dataFolder);
        prefix = "flare-test-" + std::to_string(getpid()) + "-" + info->name() + "-";
        ASSERT_TRUE(context.ok()) << "needs an X server with GLX";
        messages.init(folder.c_str(), "FlareTest");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        timer.init();
        config.init(messages, memory, files, folder.c_str(), "FlareTest");
        shaders.init(messages, memory, files, timer, config, gl);
        flares.init(messages, memory, files, timer, cameras, gl, shaders, models);
    }
    void TearDown() override
    {
        flares.release();
        shaders.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        for (const std::string& name : written)
            std::filesystem::remove(dataFolder / name, ignored);
    }

    // Bytes of a flare file: header (size, magic, version), count, elements.
    static std::vector<uint8_t> flareBytes(const std::vector<LensFlareElement>& elements, const char* magic = "VNLFF",
                                           int32_t version = 100)
    {
        std::vector<uint8_t> out(17 + 24 * elements.size());
        const uint32_t size = uint32_t(out.size());
        const int32_t count = int32_t(elements.size());
        std::memcpy(out.data(), &size, 4);
        std::memcpy(out.data() + 4, magic, 5);
        std::memcpy(out.data() + 9, &version, 4);
        std::memcpy(out.data() + 13, &count, 4);
        if (!elements.empty())
            std::memcpy(out.data() + 17, elements.data(), 24 * elements.size());
        return out;
    }
    // This test's own name for a flare or shader file.
    std::string named(const std::string& name) const { return prefix + name; }
    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        written.push_back(named(name));
        FILE* f = std::fopen((dataFolder / named(name)).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // A shader file of one still picture beside the flare file.
    void writeShader(const std::string& name, const char* picture)
    {
        ShaderDescription d{};
        makeDefaultDescription(picture, d);
        written.push_back(named(name));
        ASSERT_TRUE(writeShaderFile(messages, memory, files, ("Data\\Lens Flares\\" + named(name)).c_str(), &d, 1));
    }
    bool logged(const std::string& text) const
    {
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (std::strstr(messages.historyText(i), text.c_str()))
                return true;
        return false;
    }

    std::filesystem::path folder;
    std::filesystem::path dataFolder;
    std::string prefix;
    std::vector<std::string> written;
    GlContext context;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    GLSubsystem gl;
    ShaderManager shaders;
    CameraManager cameras;
    ModelManager models;
    LensFlareManager flares;
};
