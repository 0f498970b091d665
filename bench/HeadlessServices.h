#pragma once
// The engine's model services without a window, for the benchmarks of the per-frame model work:
// log, memory, files (packs from packFolder), timer, configuration, shaders, octrees, cameras and
// the model manager, initialised and released in the engine's order. OpenGL calls of the shader
// manager do nothing without a context.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "models/ModelManager.h"
#include "models/OctreeBuilder.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

// The projection OpenGL makes from the camera's frustum bounds, so that culling works without a
// context.
inline void setProjectionAsOpenGLWould(Camera& camera)
{
    camera.updateViews();
    const FrustumBounds fb = camera.frustumBounds();
    Matrix4 p = Matrix4::zero();
    p[0] = 2 * fb.nearPlane / (fb.right - fb.left);
    p[5] = 2 * fb.nearPlane / (fb.top - fb.bottom);
    p[10] = -(fb.farPlane + fb.nearPlane) / (fb.farPlane - fb.nearPlane);
    p[11] = -1;
    p[14] = -2 * fb.farPlane * fb.nearPlane / (fb.farPlane - fb.nearPlane);
    camera.projection = p;
}

struct HeadlessServices {
    std::filesystem::path folder; // the log and configuration of the run, removed at the end
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    GLSubsystem gl;
    ShaderManager shaders;
    OctreeBuilder octrees;
    GLWindow window;
    CameraManager cameras;
    ModelManager models;

    // name: the log's and the folder's name; packFolder: where pack%d.pak are looked for
    // (none: the run's own empty folder).
    explicit HeadlessServices(const char* name, const char* packFolder = nullptr)
    {
        folder = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        messages.init(folder.c_str(), name);
        memory.init(messages);
        files.init(messages, memory, packFolder ? packFolder : folder.c_str());
        timer.init();
        config.init(messages, memory, files, folder.c_str(), name);
        shaders.init(messages, memory, files, timer, config, gl);
        octrees.init(messages, memory);
        cameras.init(messages, memory, window);
        models.init(messages, memory, files, timer, cameras, shaders, octrees);
    }
    ~HeadlessServices()
    {
        models.release();
        cameras.release();
        octrees.release();
        shaders.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    HeadlessServices(const HeadlessServices&) = delete;
    HeadlessServices& operator=(const HeadlessServices&) = delete;
};
