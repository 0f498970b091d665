#pragma once
// The renderer on a real 640 x 480 window of the X server with Mesa (Xvfb under make test): the
// engine's own window, GL subsystem, shader manager, octree builder, cameras and models, built
// in memory. Frames are read back from the back buffer before any swap.
//
// Three plain pictures (white, red, blue) are written to the program folder's Data\Textures
// under names of this process and removed at the end.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "window/GLWindow.h"
#include "input/InputDevices.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "models/ModelBuilder.h"
#include "models/ModelManager.h"
#include "models/OctreeBuilder.h"
#include "render/Renderer.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

struct Pixel {
    int r, g, b;
};

// A square of a test model in a plane z = const: two faces, counter-clockwise seen from +z
// (towards the eye of the tests) unless it faces down.
struct TestQuad {
    float x0, y0, x1, y1, z;
    bool facesDown = false;
};

class RenderFixture : public ::testing::Test {
protected:
    static constexpr int width = 640;
    static constexpr int height = 480;

    void SetUp() override {
        char pattern[] = "/tmp/palomire-render-XXXXXX";
        folder = mkdtemp(pattern);
        messages.init(folder.c_str(), "RenderTest");
        memory.init(messages);
        files.init(messages, memory, folder.c_str());
        timer.init();
        config.init(messages, memory, files, folder.c_str(), "RenderTest");
        std::snprintf(config.values().v_resolutin, sizeof config.values().v_resolutin, "%dx%d", width, height);
        config.values().v_fullscreen = 0;
        window.init(messages, memory, timer, config, input, gl, 0, "Render Test 1.00", true, false);
        shaders.init(messages, memory, files, timer, config, gl);
        octrees.init(messages, memory);
        cameras.init(messages, memory, window);
        models.init(messages, memory, files, timer, cameras, shaders, octrees);
        renderer.init(messages, memory, config, gl, cameras, shaders, models, nullptr, nullptr);

        const std::string stem = "render-test-" + std::to_string(getpid()) + "-";
        white = stem + "white.tga";
        red = stem + "red.tga";
        blue = stem + "blue.tga";
        writePicture(white, 255, 255, 255);
        writePicture(red, 255, 0, 0);
        writePicture(blue, 0, 0, 255);
        ramp = stem + "ramp.tga";
        writePicture(ramp, 0, 0, 0, true);
        placeCamera({0, 0, 3});
    }
    void TearDown() override {
        renderer.release();
        models.release();
        cameras.release();
        octrees.release();
        shaders.release();
        window.release();
        config.release();
        files.release();
        memory.release();
        messages.release();
        for (const std::string& name : {white, red, blue, ramp})
            std::filesystem::remove(std::filesystem::path(PALOMIRE_TEST_DIR) / "Data" / "Textures" / name);
        std::filesystem::remove_all(folder);
    }

    // A plain picture, or with ramp one whose 16 pixels all differ: there a wrong texture
    // coordinate shows.
    void writePicture(const std::string& name, uint8_t r, uint8_t g, uint8_t b, bool ramp = false) {
        Image image;
        image.create(messages, memory, 4, 4, 24);
        for (int i = 0; i < 16; ++i) {
            image.pixels()[3 * i] = ramp ? uint8_t(i * 16) : r;
            image.pixels()[3 * i + 1] = ramp ? uint8_t(255 - i * 16) : g;
            image.pixels()[3 * i + 2] = ramp ? uint8_t((i % 4) * 64) : b;
        }
        const std::string path = "Data\\Textures\\" + name;
        ASSERT_TRUE(saveImage(messages, memory, files, path.c_str(), image));
        image.release();
    }

    // The active camera at position, looking straight down (-Z), heading 0: world x goes right
    // and world y up on the screen.
    void placeCamera(const Vector3& position) {
        Camera* camera = cameras.getCamera(cameras.getActiveCamera());
        ASSERT_NE(camera, nullptr);
        camera->setPosition(position);
        camera->setPitch(0);
        camera->setHeading(0);
    }

    // A picture's shader description, alpha-blended when asked.
    ShaderDescription describe(const std::string& picture, bool blended) {
        ShaderDescription d;
        std::memset(&d, 0, sizeof d);
        shaders.makeDefaultDescription(picture.c_str(), d);
        if (blended) {
            d.layers[0].flags |= ShaderBlending;
            d.layers[0].sourceBlend = 4;      // source alpha
            d.layers[0].destinationBlend = 5; // one minus source alpha
        }
        return d;
    }

    // Builds into a new slot a model with one face pair per quad (faces 2q and 2q + 1) plus the
    // extra triangles, and the given meshes as (first face, face count, picture) runs. With
    // seams, the second face of each quad gives its corners other texture coordinates, so that
    // its vertices have two each, as at the seam of a dome.
    struct MeshRun {
        uint32_t first, count;
        std::string picture;
    };
    int32_t buildModel(const std::vector<TestQuad>& quads, const std::vector<MeshRun>& meshes, bool blended,
                       const std::vector<std::vector<Vector3>>& triangles = {}, bool seams = false) {
        std::vector<Vector3> vertices;
        std::vector<Face> faces;
        for (const TestQuad& q : quads) {
            const int32_t v = int32_t(vertices.size());
            vertices.push_back({q.x0, q.y0, q.z});
            vertices.push_back({q.x1, q.y0, q.z});
            vertices.push_back({q.x1, q.y1, q.z});
            vertices.push_back({q.x0, q.y1, q.z});
            if (q.facesDown) {
                faces.push_back(Face{{v, v + 2, v + 1}, {0, 2, 1}});
                faces.push_back(Face{{v, v + 3, v + 2}, {0, 3, 2}});
            } else {
                faces.push_back(Face{{v, v + 1, v + 2}, {0, 1, 2}});
                faces.push_back(seams ? Face{{v, v + 2, v + 3}, {1, 3, 0}} : Face{{v, v + 2, v + 3}, {0, 2, 3}});
            }
        }
        for (const std::vector<Vector3>& t : triangles) {
            const int32_t v = int32_t(vertices.size());
            vertices.insert(vertices.end(), t.begin(), t.end());
            faces.push_back(Face{{v, v + 1, v + 2}, {0, 1, 2}});
        }
        const int32_t slot = models.allocateSlot();
        ModelBuilder builder;
        builder.begin(*models.getModel(slot), models.getServices(), 0, uint32_t(faces.size()), uint32_t(vertices.size()),
                      uint32_t(meshes.size()), 4, 0, 1);
        std::memcpy(builder.keyVertices(), vertices.data(), vertices.size() * sizeof(Vector3));
        std::memcpy(builder.faces(), faces.data(), faces.size() * sizeof(Face));
        const Vector2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::memcpy(builder.texCoords(), uv, sizeof uv);
        for (size_t m = 0; m < meshes.size(); ++m) {
            builder.meshes()[m] = Mesh{meshes[m].first, meshes[m].count};
            builder.meshShaders()[m] = describe(meshes[m].picture, blended);
        }
        builder.finish(true);
        return slot;
    }

    // One engine frame as far as the renderer goes: cameras, models, prepare and draw.
    void renderFrame() {
        cameras.frame();
        models.frame();
        renderer.prepare();
        renderer.draw();
    }

    // The back buffer at window pixel (x, y), y counted from the bottom.
    Pixel pixel(int x, int y) {
        uint8_t rgba[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return Pixel{rgba[0], rgba[1], rgba[2]};
    }
    std::vector<uint8_t> frame() {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    static ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int slack = 3) {
        if (std::abs(actual.r - expected.r) <= slack && std::abs(actual.g - expected.g) <= slack &&
            std::abs(actual.b - expected.b) <= slack)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b
                                             << "), expected (" << expected.r << ", " << expected.g << ", "
                                             << expected.b << ")";
    }

    std::string folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    Timer timer;
    Config config;
    InputDevices input;
    GLSubsystem gl;
    GLWindow window;
    ShaderManager shaders;
    OctreeBuilder octrees;
    CameraManager cameras;
    ModelManager models;
    Renderer renderer;
    std::string white, red, blue, ramp;
};
