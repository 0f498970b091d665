#pragma once
// What the generator makes, before it is written: pictures, shaders, models and flares in plain
// containers. Output.cpp turns them into the engine's files with the engine's own writers.

#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"
#include "math/Math.h"
#include "models/ModelData.h"

// Layer flags and blend codes of shader files.
enum : uint32_t { LayerMipmaps = 1, LayerBlend = 2, LayerAnisotropic = 32 };
enum : uint32_t { BlendZero = 0, BlendOne = 1, BlendSrcAlpha = 4, BlendOneMinusSrcAlpha = 5 };

struct LayerSettings {
    uint32_t flags = LayerMipmaps;
    std::string texture;            // relative to Data\Textures
    uint32_t frameCount = 1;
    uint32_t frameDuration = 0;     // milliseconds
    uint32_t wrap = 0;              // 0 clamp, 1 repeat
    uint32_t environment = 0;       // 0: modulate
    uint32_t sourceBlend = BlendOne;
    uint32_t destinationBlend = BlendZero;
};

// A picture for Data\Textures: name with extension (.tga or .igf), 24 bits or 32 with alpha.
struct TextureAsset {
    std::string name;
    Canvas canvas;
    int32_t bits = 32;
};

struct ModelAsset {
    std::string name;                   // file name in Data\Models, e.g. "grass.mlf"
    uint32_t frameCount = 1;            // above 1: written with the animated flag
    float fps = 0.0f;
    uint32_t vertexCount = 0;           // per frame
    std::vector<Face> faces;
    std::vector<Vector3> keyVertices;   // frameCount * vertexCount
    std::vector<Mesh> meshes;
    std::vector<Vector2> texCoords;
    std::vector<LayerSettings> shaders; // one per mesh, written to the companion shader file
};

struct FlareElementSettings {
    int32_t textureIndex;
    float red, green, blue, size, axisPosition;
};

struct FlareAsset {
    std::string name;                   // in Data\Lens Flares, e.g. "sun.lff"
    std::vector<FlareElementSettings> elements;
    LayerSettings shader;             // its first layer names frame 0 of a numbered sequence
};

struct AssetSet {
    std::vector<TextureAsset> textures;
    std::vector<ModelAsset> models;
    std::vector<FlareAsset> flares;
};

// Helpers for building meshes.
struct MeshBuilder {
    ModelAsset& model;
    explicit MeshBuilder(ModelAsset& m) : model(m) {}
    int32_t texCoord(float u, float v) {
        model.texCoords.push_back(Vector2(u, v));
        return int32_t(model.texCoords.size() - 1);
    }
    // Counter-clockwise seen from the side the normal points to.
    void triangle(int32_t a, int32_t b, int32_t c, int32_t ta, int32_t tb, int32_t tc) {
        model.faces.push_back(Face{{a, b, c}, {ta, tb, tc}});
    }
    void beginMesh() { model.meshes.push_back(Mesh{uint32_t(model.faces.size()), 0}); }
    void endMesh() { model.meshes.back().faceCount = uint32_t(model.faces.size()) - model.meshes.back().firstFace; }
    // The model's vertices become those of v that its faces use, in the order the faces first
    // name them, and the faces are renumbered to match.
    void keepUsedVertices(const std::vector<Vector3>& v) {
        std::vector<int32_t> remap(v.size(), -1);
        std::vector<Vector3> used;
        for (Face& f : model.faces)
            for (int32_t& index : f.vertex) {
                if (remap[size_t(index)] < 0) {
                    remap[size_t(index)] = int32_t(used.size());
                    used.push_back(v[size_t(index)]);
                }
                index = remap[size_t(index)];
            }
        model.vertexCount = uint32_t(used.size());
        model.keyVertices = used;
    }
};

// Per-subject generators (each appends its pictures, models and flares).
void makeButterflies(AssetSet& assets);
// A top view of butterfly species index (0 to 10) in a size x size picture, its wings shown
// foreshortened by openness (1 flat, smaller raised), for the icon and the dialogs' picture.
Canvas paintButterflyTopView(int32_t index, int32_t size, float openness);
void makeMeadow(AssetSet& assets);
void makeSky(AssetSet& assets);
void makeSunFlare(AssetSet& assets);
// The icon sizes and the dialogs' picture, painted to match the scene.
struct ResourcePicture {
    std::string name;   // e.g. "palomire-icon-32.png"
    Canvas canvas;
};
void makeResources(std::vector<ResourcePicture>& pictures);
