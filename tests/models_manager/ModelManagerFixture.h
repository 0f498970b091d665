#pragma once
// A model manager over the real services in a private folder, without a display: the shader
// manager registers the "empty" pictures with no context current (OpenGL calls then do nothing),
// and the active camera's projection is set from its frustum bounds instead of read back from
// OpenGL. Models are built in memory with the ModelBuilder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "models/ModelBuilder.h"
#include "models/ModelManager.h"
#include "models/OctreeBuilder.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

class ModelManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("model-manager-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), "ModelManagerTest");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        timer.init();
        config.init(messages, memory, files, folder.c_str(), "ModelManagerTest");
        shaders.init(messages, memory, files, timer, config, gl);
        octrees.init(messages, memory);
        cameras.init(messages, memory, window);
        models.init(messages, memory, files, timer, cameras, shaders, octrees);
        placeCamera({0.0f, 0.0f, 5.0f}, 0.0f);
    }
    void TearDown() override {
        models.release();
        cameras.release();
        octrees.release();
        shaders.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::filesystem::remove_all(folder);
    }

    // The active camera at position, turned by pitch (0 looks down -Z), matrices without OpenGL.
    void placeCamera(const Vector3& position, float pitch) {
        Camera* camera = cameras.getCamera(cameras.getActiveCamera());
        ASSERT_NE(camera, nullptr);
        camera->setPosition(position);
        camera->setPitch(pitch);
        camera->updateViews();
        const FrustumBounds fb = camera->frustumBounds();
        Matrix4 p = Matrix4::zero();
        p[0] = 2 * fb.nearPlane / (fb.right - fb.left);
        p[5] = 2 * fb.nearPlane / (fb.top - fb.bottom);
        p[10] = -(fb.farPlane + fb.nearPlane) / (fb.farPlane - fb.nearPlane);
        p[11] = -1;
        p[14] = -2 * fb.farPlane * fb.nearPlane / (fb.farPlane - fb.nearPlane);
        camera->projection = p;
    }

    // Builds into a newly allocated slot a model of the given faces over frames key frames of
    // vertexCount vertices each (keys laid out frame after frame), one mesh, and returns the slot.
    int32_t buildModel(const std::vector<Vector3>& keys, uint32_t vertexCount, uint32_t frames, float fps,
                       const std::vector<Face>& faceList, bool singleLeaf = true) {
        const int32_t slot = models.allocateSlot();
        Model* model = models.getModel(slot);
        ModelBuilder builder;
        builder.begin(*model, models.getServices(), frames > 1 ? 1u : 0u, uint32_t(faceList.size()), vertexCount, 1,
                      1, 0, frames);
        builder.setFramesPerSecond(fps);
        std::memcpy(builder.keyVertices(), keys.data(), keys.size() * sizeof(Vector3));
        std::memcpy(builder.faces(), faceList.data(), faceList.size() * sizeof(Face));
        builder.meshes()[0] = Mesh{0, uint32_t(faceList.size())};
        builder.texCoords()[0] = Vector2(0, 0);
        shaders.makeDefaultDescription("empty", builder.meshShaders()[0]);
        builder.finish(singleLeaf);
        return slot;
    }

    bool logged(const std::string& text) const {
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (std::string(messages.historyText(i)).find(text) != std::string::npos) return true;
        return false;
    }

    std::filesystem::path folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    GLSubsystem gl;
    ShaderManager shaders;
    OctreeBuilder octrees;
    GLWindow window; // never opened: its current mode is the default size
    CameraManager cameras;
    ModelManager models;
};
