// The generated data as the program will meet it: every model, shader file, picture and the
// sun's flare read back through the engine's readers, with the properties the scene relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "camera/Camera.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "math/Matrix4.h"
#include "models/ModelFile.h"
#include "flares/LensFlareFile.h"
#include "shaders/ShaderFile.h"

namespace fs = std::filesystem;

namespace {

const std::string dataRoot = PALOMIRE_GENERATED_DATA;
const std::string resourceRoot = PALOMIRE_GENERATED_RESOURCES;

class GeneratedData : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        logDir = fs::path(PALOMIRE_TEST_DIR) / "datagen_tmp" / info->name();
        fs::remove_all(logDir);
        fs::create_directories(logDir);
        messages.init(logDir.string().c_str(), "DatagenTest");
        memory.init(messages);
        files.init(messages, memory, logDir.string().c_str());
    }
    void TearDown() override {
        files.release();
        memory.release();
        messages.release();
        fs::remove_all(logDir);
    }

    std::string modelPath(const std::string& name) const { return dataRoot + "/Data/Models/" + name; }

    // Reads a model and its shader file; every texture they name must load as a picture.
    void checkModel(const std::string& name, ModelFileData& d) {
        ASSERT_TRUE(readModelFile(messages, memory, files, modelPath(name).c_str(), name.c_str(), d)) << name;
        std::vector<ShaderDescription> shaders(d.meshCount);
        const std::string shaderPath = modelPath(name.substr(0, name.size() - 3) + "srf");
        ASSERT_TRUE(readShaderFile(messages, memory, files, shaderPath.c_str(), int32_t(d.meshCount), shaders.data()))
            << shaderPath;
        for (const ShaderDescription& s : shaders) checkTexturesOf(s);
    }

    void checkTexturesOf(const ShaderDescription& s) {
        for (uint32_t l = 0; l < s.layerCount; ++l) {
            const ShaderLayer& layer = s.layers[l];
            ASSERT_GE(layer.frameCount, 1u);
            for (uint32_t f = 0; f < layer.frameCount; ++f) {
                std::string name = layer.textureName;
                if (layer.frameCount > 1) {
                    // The numbered pictures of a sequence: one digit before the extension.
                    ASSERT_LE(layer.frameCount, 10u);
                    name[name.size() - 5] = char('0' + f);
                }
                checkPicture(name);
            }
        }
    }

    void checkPicture(const std::string& name) {
        if (!checkedPictures.insert(name).second) return;
        const std::string path = dataRoot + "/Data/Textures/" + name;
        ASSERT_TRUE(fs::exists(path)) << path;
        Image image;
        ASSERT_TRUE(readTga(messages, memory, files, path.c_str(), image)) << path;
        // Power-of-two sides: the texture upload would otherwise resample them.
        const int32_t w = image.width(), h = image.height();
        EXPECT_EQ(w & (w - 1), 0) << name;
        EXPECT_EQ(h & (h - 1), 0) << name;
        image.release();
    }

    fs::path logDir;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    std::set<std::string> checkedPictures;
};

float maxDisplacement(const ModelFileData& d, uint32_t a, uint32_t b) {
    float best = 0;
    for (uint32_t i = 0; i < d.vertexCount; ++i)
        best = std::max(best, (d.keyVertices[a * d.vertexCount + i] - d.keyVertices[b * d.vertexCount + i]).length());
    return best;
}

TEST_F(GeneratedData, ButterfliesBeatTheirWingsInAClosedCycle) {
    for (int i = 0; i <= 10; ++i) {
        const std::string name = "butterfly" + std::to_string(i) + ".mlf";
        SCOPED_TRACE(name);
        ModelFileData d;
        checkModel(name, d);
        ASSERT_TRUE(d.animated());
        EXPECT_GE(d.frameCount, 8u);
        EXPECT_GT(d.fps, 0.0f);
        EXPECT_GE(d.meshCount, 2u) << "wings and body";
        // The step from the last frame back to the first is no larger than the steps between
        // neighbouring frames: the cycle closes smoothly.
        float largestStep = 0;
        for (uint32_t f = 0; f + 1 < d.frameCount; ++f) largestStep = std::max(largestStep, maxDisplacement(d, f, f + 1));
        EXPECT_GT(largestStep, 0.0f) << "the wings move";
        EXPECT_LE(maxDisplacement(d, d.frameCount - 1, 0), largestStep * 1.05f);
        // Up is +Y, front +Z: the wings spread across X (widest when they are level), wider
        // than the body is long.
        float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
        for (uint32_t v = 0; v < d.vertexCount * d.frameCount; ++v) {
            minX = std::min(minX, d.keyVertices[v].x); maxX = std::max(maxX, d.keyVertices[v].x);
            minZ = std::min(minZ, d.keyVertices[v].z); maxZ = std::max(maxZ, d.keyVertices[v].z);
        }
        EXPECT_GT(maxX - minX, maxZ - minZ);
        EXPECT_NEAR(maxX, -minX, 0.01f) << "symmetric about the body";
        releaseModelFileData(memory, d);
    }
}

TEST_F(GeneratedData, ButterflyWingPicturesDifferFromEachOther) {
    // A coarse signature per species: mean colour of the wing and the share of the picture it
    // covers. Two species this alike would be hard to tell apart from the camera.
    struct Signature { float r, g, b, cover; std::string name; };
    std::vector<Signature> signatures;
    for (const fs::directory_entry& e : fs::directory_iterator(dataRoot + "/Data/Textures")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("butterfly_", 0) != 0 || name.find("_body") != std::string::npos) continue;
        Image image;
        ASSERT_TRUE(readTga(messages, memory, files, e.path().string().c_str(), image));
        ASSERT_EQ(image.bitsPerPixel(), 32) << "wings need alpha at the outline";
        double r = 0, g = 0, b = 0, a = 0;
        bool softEdge = false;
        const uint8_t* p = image.pixels();
        for (int32_t i = 0; i < image.width() * image.height(); ++i, p += 4) {
            const double alpha = p[3] / 255.0;
            r += p[0] * alpha; g += p[1] * alpha; b += p[2] * alpha; a += alpha;
            if (p[3] > 0 && p[3] < 255) softEdge = true;
        }
        EXPECT_TRUE(softEdge) << name << ": the outline is blended, not cut";
        ASSERT_GT(a, 0) << name;
        signatures.push_back({float(r / a / 255), float(g / a / 255), float(b / a / 255),
                              float(a / (image.width() * image.height())), name});
        image.release();
    }
    ASSERT_EQ(signatures.size(), 11u);
    for (size_t i = 0; i < signatures.size(); ++i)
        for (size_t j = i + 1; j < signatures.size(); ++j) {
            const Signature &s = signatures[i], &t = signatures[j];
            const float d = std::sqrt((s.r - t.r) * (s.r - t.r) + (s.g - t.g) * (s.g - t.g) + (s.b - t.b) * (s.b - t.b) +
                                      (s.cover - t.cover) * (s.cover - t.cover));
            EXPECT_GT(d, 0.06f) << s.name << " and " << t.name;
        }
}

TEST_F(GeneratedData, CutOutPicturesHideNoOtherColourUnderTheirOutline) {
    // Texture filtering and mipmaps mix the colours of neighbouring texels without weighting
    // them by alpha: a texel of alpha 0 beside the outline must carry the outline's own colour,
    // or it shows as a fringe round the wing or the tuft (a grey one round a black wing edge).
    std::vector<std::string> names = {"meadow_grass.tga"};
    for (const fs::directory_entry& e : fs::directory_iterator(dataRoot + "/Data/Textures")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("butterfly_", 0) == 0 && name.find("_body") == std::string::npos) names.push_back(name);
    }
    ASSERT_EQ(names.size(), 12u);
    for (const std::string& name : names) {
        Image image;
        ASSERT_TRUE(readTga(messages, memory, files, (dataRoot + "/Data/Textures/" + name).c_str(), image)) << name;
        ASSERT_EQ(image.bitsPerPixel(), 32) << name;
        const int32_t w = image.width(), h = image.height();
        const auto texel = [&](int32_t x, int32_t y) { return image.pixels() + (size_t(y) * w + x) * 4; };
        int32_t outlineTexels = 0, worst = 0;
        for (int32_t y = 1; y + 1 < h; ++y)
            for (int32_t x = 1; x + 1 < w; ++x) {
                if (texel(x, y)[3] != 0) continue;
                int32_t sum[3] = {0, 0, 0}, n = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const uint8_t* q = texel(x + dx, y + dy);
                        if (q[3] == 0) continue;
                        for (int32_t c = 0; c < 3; ++c) sum[c] += q[c];
                        ++n;
                    }
                if (n == 0) continue;
                ++outlineTexels;
                for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(texel(x, y)[c] - sum[c] / n));
            }
        EXPECT_GT(outlineTexels, 100) << name << ": no outline against transparent texels";
        EXPECT_LE(worst, 2) << name << ": a transparent texel beside the outline differs from it by " << worst;
        image.release();
    }
}

TEST_F(GeneratedData, MeadowAndSkyModelsReadWithTheirPictures) {
    for (const char* name : {"floor.mlf", "grass.mlf", "sky_0.mlf", "sky_1.mlf"}) {
        SCOPED_TRACE(name);
        ModelFileData d;
        checkModel(name, d);
        EXPECT_GT(d.faceCount, 0u);
        if (std::strcmp(name, "grass.mlf") == 0) {
            // The renderer sorts the grass's faces in pairs: each blade is two triangles.
            EXPECT_EQ(d.faceCount % 2, 0u);
            EXPECT_TRUE(d.animated());
            EXPECT_GE(d.frameCount, 2u);
        }
        // Everything lies within the camera's far distance of 1000 from the eye.
        const Vector3 eye(-1.84f, 12.3f, 35.87f);
        float farthest = 0;
        for (uint32_t v = 0; v < d.vertexCount * d.frameCount; ++v)
            farthest = std::max(farthest, (d.keyVertices[v] - Vector3(0, 0, 1.5f) - eye).length());
        EXPECT_LT(farthest, 990.0f);
        releaseModelFileData(memory, d);
    }
}

const Vector3 eye(-1.84f, 12.3f, 35.87f);

// Triangles of a model's first frame, with a lookup of those under a point of the ground.
struct Triangles {
    std::vector<Vector3> a, b, c;
    std::vector<Vector2> ta, tb, tc;

    explicit Triangles(const ModelFileData& d, const Matrix4* placement = nullptr) {
        for (uint32_t f = 0; f < d.faceCount; ++f) {
            const Face& face = d.faces[f];
            Vector3 p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = d.keyVertices[face.vertex[k]];
                if (placement) p[k] = placement->transformPoint(p[k]);
            }
            a.push_back(p[0]), b.push_back(p[1]), c.push_back(p[2]);
            ta.push_back(d.texCoords[face.texCoord[0]]), tb.push_back(d.texCoords[face.texCoord[1]]);
            tc.push_back(d.texCoords[face.texCoord[2]]);
        }
    }
    size_t size() const { return a.size(); }

    // Where the ray from origin along dir first meets a triangle: distance along dir (< 0: none)
    // and the texture coordinate there.
    float hit(const Vector3& origin, const Vector3& dir, Vector2* uv = nullptr) const {
        float best = -1.0f;
        for (size_t i = 0; i < size(); ++i) {
            const Vector3 e1 = b[i] - a[i], e2 = c[i] - a[i];
            const Vector3 p = cross(dir, e2);
            const float det = dot(e1, p);
            if (std::fabs(det) < 1e-9f) continue;
            const Vector3 s = origin - a[i];
            const float u = dot(s, p) / det;
            if (u < 0 || u > 1) continue;
            const Vector3 q = cross(s, e1);
            const float v = dot(dir, q) / det;
            if (v < 0 || u + v > 1) continue;
            const float t = dot(e2, q) / det;
            if (t <= 1e-4f || (best >= 0 && t >= best)) continue;
            best = t;
            if (uv) {
                const float w0 = 1 - u - v;
                *uv = Vector2(ta[i].x * w0 + tb[i].x * u + tc[i].x * v, ta[i].y * w0 + tb[i].y * u + tc[i].y * v);
            }
        }
        return best;
    }

    // Height of the surface straight under or over (x, y); false where there is none.
    bool heightAt(float x, float y, float& z) const {
        const float t = hit(Vector3(x, y, 10000.0f), Vector3(0, 0, -1));
        if (t < 0) return false;
        z = 10000.0f - t;
        return true;
    }
};

// The picture's colour at a texture coordinate, 0 to 1 per channel (rows bottom first).
Vector3 colourAt(const Image& image, const Vector2& uv) {
    const int32_t w = image.width(), h = image.height(), bytes = image.bitsPerPixel() / 8;
    const float u = uv.x - std::floor(uv.x);
    const int32_t x = std::min(w - 1, int32_t(u * w)), y = std::clamp(int32_t(uv.y * h), 0, h - 1);
    const uint8_t* p = image.pixels() + (size_t(y) * w + x) * bytes;
    return Vector3(p[0], p[1], p[2]) / 255.0f;
}

float luminance(const Vector3& c) { return 0.3f * c.x + 0.59f * c.y + 0.11f * c.z; }

TEST_F(GeneratedData, GrassStandsOnTheGroundTheEyeSees) {
    // Drawn without depth test, a tuft on ground hidden behind the brow would show through the
    // land: every root lies on the floor with nothing of the floor between it and the eye.
    ModelFileData grass, floor;
    checkModel("grass.mlf", grass);
    checkModel("floor.mlf", floor);
    const Triangles ground(floor);
    int checked = 0;
    for (uint32_t card = 0; card < grass.vertexCount / 4; card += 7) {
        for (uint32_t corner : {0u, 1u}) {
            const Vector3 root = grass.keyVertices[card * 4 + corner];
            float z = 0;
            ASSERT_TRUE(ground.heightAt(root.x, root.y, z)) << "a root off the floor at " << root.x << ", " << root.y;
            EXPECT_NEAR(root.z, z, 0.3f) << "at " << root.x << ", " << root.y;
        }
        // Along the line of sight to the middle of the card's foot the floor stays below it.
        const Vector3 foot = (grass.keyVertices[card * 4] + grass.keyVertices[card * 4 + 1]) * 0.5f;
        for (float t = 0.05f; t < 0.97f; t += 0.05f) {
            const Vector3 p = eye + (foot - eye) * t;
            float z = 0;
            if (ground.heightAt(p.x, p.y, z)) {
                EXPECT_LT(z, p.z + 0.05f) << "the brow hides a tuft at " << foot.x << ", " << foot.y;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
    // The flight box (x -43 to 43, y 18 to 93) lies over the floor, with grass across it.
    for (float x : {-43.0f, 0.0f, 43.0f})
        for (float y : {18.0f, 55.0f, 93.0f}) {
            float z = 0;
            EXPECT_TRUE(ground.heightAt(x, y, z)) << x << ", " << y;
            EXPECT_LT(z, 12.0f) << x << ", " << y;
        }
    float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (uint32_t v = 0; v < grass.vertexCount; ++v) {
        minX = std::min(minX, grass.keyVertices[v].x), maxX = std::max(maxX, grass.keyVertices[v].x);
        maxY = std::max(maxY, grass.keyVertices[v].y);
    }
    EXPECT_LT(minX, -43.0f);
    EXPECT_GT(maxX, 43.0f);
    EXPECT_GT(maxY, 93.0f);
    releaseModelFileData(memory, grass);
    releaseModelFileData(memory, floor);
}

TEST_F(GeneratedData, TheSunStandsInTheSkyAboveTheFarHills) {
    // The sun's fixed direction from the eye passes over the floor and meets the outer dome
    // (placed as the scene places it) on bright sky; a few degrees lower the land begins.
    ModelFileData floor, dome;
    checkModel("floor.mlf", floor);
    checkModel("sky_1.mlf", dome);
    Matrix4 placement = Matrix4::translation(Vector3(0, 0, -1.5f));
    placement = placement * Matrix4::rotationZ(0.2f);
    const Triangles ground(floor), sky(dome, &placement);
    Image picture;
    ASSERT_TRUE(readTga(messages, memory, files, (dataRoot + "/Data/Textures/sky_day.tga").c_str(), picture));

    const Vector3 sun = Vector3(5, 83, -17) / Vector3(5, 83, -17).length();
    EXPECT_LT(ground.hit(eye, sun), 0.0f) << "the sun's direction meets the ground";
    // Down from the sun in steps of a quarter degree, in the sun's own vertical plane.
    const float heading = std::atan2(sun.x, sun.y), sunElevation = std::asin(sun.z);
    float firstLand = -1;
    Vector3 sunColour, above;
    for (float below = 0.0f; below <= 8.0f; below += 0.25f) {
        const float e = sunElevation - below * 3.14159265f / 180.0f;
        const Vector3 dir(std::cos(e) * std::sin(heading), std::cos(e) * std::cos(heading), std::sin(e));
        Vector2 uv;
        const bool onGround = ground.hit(eye, dir) >= 0;
        ASSERT_GT(sky.hit(eye, dir, &uv), 0.0f) << "no dome " << below << " degrees below the sun";
        const Vector3 c = colourAt(picture, uv);
        if (below == 0.0f) sunColour = above = c;
        // The hills' edge: the picture darkens in one step, as the sky's gradient never does.
        if (onGround || luminance(c) < 0.85f * luminance(above)) {
            firstLand = below;
            break;
        }
        above = c;
    }
    std::printf("the land begins %.2f degrees below the sun\n", firstLand);
    EXPECT_GT(luminance(sunColour), 0.75f) << "bright sky round the sun";
    EXPECT_GE(firstLand, 2.0f) << "the land reaches up to the sun";
    EXPECT_LE(firstLand, 6.0f) << "no land within six degrees below the sun";
    picture.release();
    releaseModelFileData(memory, floor);
    releaseModelFileData(memory, dome);
}

// The directions of every view any window gives the scene's camera: the camera's own frustum
// for every shape from a tall strip to 8:1 (wide windows open to the sides, tall ones above and
// below), turned as the scene turns it (heading 0.04 from +Y towards +X, pitch 1.26 from
// straight down), on a grid of columns x rows over the rectangle of the largest sides, of which
// the directions that some view holds are kept.
std::vector<Vector3> widestViewDirections(int32_t columns, int32_t rows) {
    float halfWidth = 0, halfHeight = 0;
    std::vector<FrustumBounds> views;
    for (int32_t w = 100; w <= 8000; w += 50) {
        const FrustumBounds b = Camera::boundsFor(w, 1000, 90.0f);
        halfWidth = std::max(halfWidth, b.right / b.nearPlane);
        halfHeight = std::max(halfHeight, b.top / b.nearPlane);
        views.push_back(b);
    }
    const auto inSomeView = [&](float x, float y) {
        for (const FrustumBounds& b : views)
            if (std::fabs(x) <= b.right / b.nearPlane && std::fabs(y) <= b.top / b.nearPlane) return true;
        return false;
    };
    const float heading = 0.04f, pitch = 1.26f;
    const Vector3 forward(std::sin(heading) * std::sin(pitch), std::cos(heading) * std::sin(pitch), -std::cos(pitch));
    const Vector3 right(std::cos(heading), -std::sin(heading), 0);
    const Vector3 up = cross(right, forward);
    std::vector<Vector3> directions;
    for (int32_t i = 0; i < columns; ++i)
        for (int32_t j = 0; j < rows; ++j) {
            const float x = halfWidth * (2.0f * i / (columns - 1) - 1), y = halfHeight * (2.0f * j / (rows - 1) - 1);
            if (!inSomeView(x, y)) continue;
            const Vector3 d = forward + right * x + up * y;
            directions.push_back(d / d.length());
        }
    return directions;
}

// The ground of the scene, as the land is laid out: level up to 90 ahead of the eye along the
// camera's heading, then falling away as 0.004 times the square of the distance past that.
float groundHeight(float x, float y) {
    const float ahead = (x - eye.x) * std::sin(0.04f) + (y - eye.y) * std::cos(0.04f) - 90.0f;
    return ahead <= 0 ? 0.0f : -0.004f * ahead * ahead;
}

TEST_F(GeneratedData, TheFloorHoldsAllTheGroundTheEyeSees) {
    // The floor leaves out ground that no view sees. Its corners lie on the ground, and every
    // line of sight of the widest view that meets the ground within the floor's reach (600
    // across, before the slope falls out of sight), other than in grazing, meets the floor
    // there too: a cell left out that some view sees would let its lines pass on, to the far
    // side of the slope or into the sky.
    ModelFileData floor;
    checkModel("floor.mlf", floor);
    for (uint32_t v = 0; v < floor.vertexCount; ++v) {
        const Vector3& p = floor.keyVertices[v];
        ASSERT_NEAR(p.z, groundHeight(p.x, p.y), 1e-3f) << p.x << ", " << p.y;
    }
    const Triangles ground(floor);
    int32_t checked = 0;
    // Rows a third of a degree apart: the ground near the brow spans little of the view.
    for (const Vector3& d : widestViewDirections(121, 511)) {
        // March to where the line of sight first goes below the ground, then halve the step.
        const auto below = [&](float t) {
            const Vector3 p = eye + d * t;
            return p.z < groundHeight(p.x, p.y);
        };
        float hit = -1;
        for (float t = 1.0f; t < 1300.0f; t += 1.0f)
            if (below(t)) {
                float lo = t - 1.0f;
                for (int32_t k = 0; k < 12; ++k) {
                    const float mid = 0.5f * (lo + t);
                    (below(mid) ? t : lo) = mid;
                }
                hit = t;
                break;
            }
        if (hit < 0) continue;
        const Vector3 p = eye + d * hit;
        const float across = (p.x - eye.x) * std::cos(0.04f) - (p.y - eye.y) * std::sin(0.04f);
        // Lines that meet the ground at less than half a degree (near the brow, where the
        // floor's flat faces may sag below the curve) and the ground past the floor's sides are
        // left out.
        const float level = std::hypot(d.x, d.y), sx = d.x / level, sy = d.y / level;
        const float slope = (groundHeight(p.x + sx, p.y + sy) - groundHeight(p.x - sx, p.y - sy)) / 2.0f;
        if (slope - d.z / level < 0.0087f || std::fabs(across) > 600.0f) continue;
        const float found = ground.hit(eye, d);
        ASSERT_GT(found, 0.0f) << "no floor where the eye sees ground at " << p.x << ", " << p.y;
        EXPECT_NEAR(found, hit, 40.0f) << "the floor is missing in front of " << p.x << ", " << p.y;
        ++checked;
    }
    EXPECT_GT(checked, 10000);
    // What the cut is for: no face lies wholly beyond the brow (130.6 ahead) by a cell (16) or more.
    for (uint32_t f = 0; f < floor.faceCount; ++f) {
        float nearest = 1e9f;
        for (int32_t v : floor.faces[f].vertex) {
            const Vector3& p = floor.keyVertices[v];
            nearest = std::min(nearest, (p.x - eye.x) * std::sin(0.04f) + (p.y - eye.y) * std::cos(0.04f));
        }
        EXPECT_LT(nearest, 130.6f + 16.5f) << "face " << f;
    }
    releaseModelFileData(memory, floor);
}

TEST_F(GeneratedData, EveryViewOverTheFloorMeetsBothDomes) {
    // The domes leave out faces behind the floor and outside every view, and the clouds' dome
    // the band below its picture's first visible row. Every line of sight of the widest view
    // that misses the floor meets the outer dome (placed as the scene places it), and the inner
    // one at any of its turns where its picture can show anything there.
    ModelFileData floor, outerDome, innerDome;
    checkModel("floor.mlf", floor);
    checkModel("sky_1.mlf", outerDome);
    checkModel("sky_0.mlf", innerDome);
    const Matrix4 outerPlacement = Matrix4::translation(Vector3(0, 0, -1.5f)) * Matrix4::rotationZ(0.2f);
    const Triangles ground(floor), outer(outerDome, &outerPlacement);
    std::vector<Triangles> inner;
    for (float turn : {0.0f, 1.3f, 2.9f, 4.4f}) {
        const Matrix4 placement = Matrix4::translation(Vector3(0, 0, -1.5f)) * Matrix4::scaling(Vector3(0.98f, 0.98f, 0.98f)) *
                                  Matrix4::rotationZ(turn);
        inner.emplace_back(innerDome, &placement);
    }
    // The inner dome's lowest ring and the picture's rows below it (less two for the filter).
    float lowest = 1e9f, lowestV = 1;
    for (uint32_t v = 0; v < innerDome.vertexCount; ++v) lowest = std::min(lowest, innerDome.keyVertices[v].z);
    for (uint32_t f = 0; f < innerDome.faceCount; ++f)
        for (int32_t t : innerDome.faces[f].texCoord) lowestV = std::min(lowestV, innerDome.texCoords[t].y);
    Image clouds;
    ASSERT_TRUE(readTga(messages, memory, files, (dataRoot + "/Data/Textures/sky_clouds.tga").c_str(), clouds));
    ASSERT_EQ(clouds.bitsPerPixel(), 32);
    const int32_t shownRows = int32_t(lowestV * clouds.height()) - 2; // rows bottom first
    for (int32_t y = 0; y < shownRows; ++y)
        for (int32_t x = 0; x < clouds.width(); ++x)
            ASSERT_EQ(clouds.pixels()[(size_t(y) * clouds.width() + x) * 4 + 3], 0) << "a cloud below the dome's edge, row " << y;
    clouds.release();
    const float innerRadius = 860.0f * 0.98f, lowestElevation = std::asin(lowest / 860.0f);

    int32_t overTheFloor = 0;
    for (const Vector3& d : widestViewDirections(161, 139)) {
        if (ground.hit(eye, d) >= 0) continue;
        ++overTheFloor;
        ASSERT_GT(outer.hit(eye, d), 0.0f) << "a hole in the outer dome towards " << d.x << ", " << d.y << ", " << d.z;
        // Where the line meets the inner sphere, and how high that lies on the dome.
        const Vector3 o = eye - Vector3(0, 0, -1.5f);
        const float b = dot(o, d), t = -b + std::sqrt(b * b - (dot(o, o) - innerRadius * innerRadius));
        const Vector3 p = o + d * t;
        if (std::asin(p.z / innerRadius) < lowestElevation + 0.2f * 3.14159265f / 180.0f) continue;
        for (const Triangles& turned : inner)
            ASSERT_GT(turned.hit(eye, d), 0.0f) << "a hole in the clouds towards " << d.x << ", " << d.y << ", " << d.z;
    }
    EXPECT_GT(overTheFloor, 3000);
    // What the cuts are for: the outer dome keeps well under the faces of its 16 full bands.
    EXPECT_LT(outerDome.faceCount, 72u * 2u * 16u * 6u / 10u);
    releaseModelFileData(memory, floor);
    releaseModelFileData(memory, outerDome);
    releaseModelFileData(memory, innerDome);
}

TEST_F(GeneratedData, TheOuterSkyHasNoHardVerticalEdge) {
    // Mean colour step between neighbouring columns, the first and last (which meet on the dome)
    // among them: none stands out from the others as a vertical edge would, over the whole turn
    // or among the columns round it.
    Image picture;
    ASSERT_TRUE(readTga(messages, memory, files, (dataRoot + "/Data/Textures/sky_day.tga").c_str(), picture));
    const int32_t w = picture.width(), h = picture.height();
    const auto at = [&](int32_t x, int32_t y) { return colourAt(picture, Vector2((x + 0.5f) / w, (y + 0.5f) / h)); };
    std::vector<float> steps(size_t(w), 0.0f); // steps[x]: between column x - 1 (w - 1 for 0) and x
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) steps[size_t(x)] += (at(x, y) - at((x + w - 1) % w, y)).length() / h;
    std::vector<float> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const float median = sorted[sorted.size() / 2];
    EXPECT_LT(steps[0], 3.0f * median) << "the seam where the picture wraps";
    EXPECT_LT(sorted.back(), 4.0f * median) << "a hard vertical edge";
    for (int32_t x = 0; x < w; ++x) {
        std::vector<float> around;
        for (int32_t d = 2; d <= 9; ++d) {
            around.push_back(steps[size_t((x + d) % w)]);
            around.push_back(steps[size_t((x - d + w) % w)]);
        }
        std::sort(around.begin(), around.end());
        EXPECT_LT(steps[size_t(x)], 2.5f * around[around.size() / 2]) << "a vertical edge at column " << x;
    }
    picture.release();
}

TEST_F(GeneratedData, GrassCardsHoldEveryVisibleTexelOfTheirTuftAndLittleElse) {
    // A card is drawn whole, blended, without depth test: its texels of alpha 0 cost as much as
    // the others. Each card's outline in the picture must hold every visible texel of its tuft's
    // cell (short of the two-texel border the cards always kept) and be smaller. The picture
    // holds eight kinds of tuft, four cells across and two down.
    ModelFileData d;
    checkModel("grass.mlf", d);
    Image picture;
    ASSERT_TRUE(readTga(messages, memory, files, (dataRoot + "/Data/Textures/meadow_grass.tga").c_str(), picture));
    ASSERT_EQ(picture.bitsPerPixel(), 32);
    const int32_t w = picture.width(), h = picture.height();
    std::set<std::vector<uint32_t>> outlines;
    for (uint32_t f = 0; f + 1 < d.faceCount; f += 2) {
        const Face &a = d.faces[f], &b = d.faces[f + 1];
        ASSERT_EQ(a.texCoord[0], b.texCoord[0]);
        ASSERT_EQ(a.texCoord[2], b.texCoord[1]) << "the pair shares its diagonal";
        outlines.insert({uint32_t(a.texCoord[0]), uint32_t(a.texCoord[1]), uint32_t(a.texCoord[2]), uint32_t(b.texCoord[2])});
    }
    constexpr int32_t across = 4, down = 2, kinds = across * down;
    EXPECT_EQ(outlines.size(), size_t(kinds)) << "one outline for each kind of tuft";
    std::set<int32_t> cells;
    const int32_t cellW = w / across, cellH = h / down;
    const float fullCard = (1.0f / across - 4.0f / w) * (1.0f / down - 4.0f / h); // a cell short of its border
    float areas = 0;
    for (const std::vector<uint32_t>& outline : outlines) {
        Vector2 corner[4];
        Vector2 middle;
        for (int k = 0; k < 4; ++k) {
            corner[k] = d.texCoords[outline[size_t(k)]];
            middle.set(middle.x + corner[k].x * 0.25f, middle.y + corner[k].y * 0.25f);
        }
        const int32_t qx = std::min(across - 1, int32_t(middle.x * across)), qy = std::min(down - 1, int32_t(middle.y * down));
        EXPECT_TRUE(cells.insert(qx + across * qy).second) << "each kind in a cell of its own";
        float area = 0;
        for (int k = 0; k < 4; ++k)
            area += corner[k].x * corner[(k + 1) % 4].y - corner[(k + 1) % 4].x * corner[k].y;
        area *= 0.5f;
        EXPECT_GT(area, 0.0f) << "counter-clockwise in the picture, as on the card";
        EXPECT_LT(area, 0.95f * fullCard) << "tighter than the whole card";
        areas += area;
        int32_t visible = 0;
        for (int32_t y = qy * cellH; y < (qy + 1) * cellH; ++y)
            for (int32_t x = qx * cellW; x < (qx + 1) * cellW; ++x) {
                const int32_t ix = x - qx * cellW, iy = y - qy * cellH;
                if (ix < 3 || iy < 3 || ix >= cellW - 3 || iy >= cellH - 3) continue;
                if (picture.pixels()[(size_t(y) * w + x) * 4 + 3] == 0) continue;
                ++visible;
                const Vector2 p((x + 0.5f) / w, (y + 0.5f) / h); // rows run upwards, as v does
                bool inside = true;
                for (int k = 0; k < 4; ++k) {
                    const Vector2 e = corner[(k + 1) % 4] - corner[k], q = p - corner[k];
                    inside = inside && e.x * q.y - e.y * q.x >= 0.0f;
                }
                if (!inside) {
                    ADD_FAILURE() << "texel " << x << ", " << y << " lies outside its card";
                    x = w, y = h; // one report is enough
                }
            }
        EXPECT_GT(visible, 1000);
    }
    EXPECT_LT(areas, 0.8f * kinds * fullCard) << "a fifth of the cards' area and more cut off";
    picture.release();
    releaseModelFileData(memory, d);
}

TEST_F(GeneratedData, SunFlareHasAGlowAHaloAndFurtherElements) {
    const std::string path = dataRoot + "/Data/Lens Flares/sun.lff";
    LensFlareFileData flare;
    ASSERT_TRUE(readLensFlareFile(messages, memory, files, path.c_str(), "sun.lff", flare));
    EXPECT_GE(flare.elementCount, 7);
    int atLight = 0;
    for (int32_t i = 0; i < flare.elementCount; ++i)
        if (flare.elements[i].axisPosition == 1.0f) ++atLight;
    EXPECT_GE(atLight, 2) << "a glow and a halo at the light";
    ShaderDescription shader;
    const std::string shaderPath = dataRoot + "/Data/Lens Flares/sun.srf";
    ASSERT_TRUE(readShaderFile(messages, memory, files, shaderPath.c_str(), 1, &shader));
    EXPECT_NE(shader.layers[0].flags & ShaderBlending, 0u);
    EXPECT_EQ(shader.layers[0].sourceBlend, 1u) << "additive";
    EXPECT_EQ(shader.layers[0].destinationBlend, 1u) << "additive";
    for (int32_t i = 0; i < flare.elementCount; ++i) {
        EXPECT_GE(flare.elements[i].textureIndex, 0);
        EXPECT_LT(uint32_t(flare.elements[i].textureIndex), shader.layers[0].frameCount);
    }
    checkTexturesOf(shader);
    releaseLensFlareFileData(memory, flare);
}

// Width and height from a PNG's header.
bool pngSize(const std::string& path, uint32_t& w, uint32_t& h) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(24);
    if (!in.read(reinterpret_cast<char*>(head.data()), 24)) return false;
    if (std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(head.data() + 12, "IHDR", 4) != 0) return false;
    w = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
    h = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
    return true;
}

TEST_F(GeneratedData, IconAndDialogPicturesHaveTheirSizes) {
    for (uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(pngSize(resourceRoot + "/palomire-icon-" + std::to_string(size) + ".png", w, h)) << size;
        EXPECT_EQ(w, size);
        EXPECT_EQ(h, size);
    }
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(pngSize(resourceRoot + "/palomire-dialog.png", w, h));
    EXPECT_EQ(w, 157u);
    EXPECT_EQ(h, 82u);
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(GeneratedData, GeneratorGivesTheSameBytesAgain) {
    const fs::path again = logDir / "again";
    const std::string command = std::string("\"") + PALOMIRE_DATAGEN + "\" \"" + (again / "data").string() + "\" \"" +
                                (again / "resources").string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    size_t compared = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(again)) {
        if (!e.is_regular_file() || e.path().string().find("datagen-log") != std::string::npos) continue;
        const fs::path relative = fs::relative(e.path(), again);
        const std::string top = relative.begin()->string();
        const fs::path original = (top == "data" ? fs::path(dataRoot) : fs::path(resourceRoot)) /
                                  fs::relative(e.path(), again / top);
        EXPECT_EQ(contents(e.path()), contents(original)) << relative;
        ++compared;
    }
    EXPECT_GT(compared, 50u);
}

} // namespace
