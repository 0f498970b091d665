/*
 * Turns painted canvases and assembled model and flare data into the engine's structures and saves
 * them below the data root. Each public function fills a temporary structure, builds a path and
 * hands both to an engine writer, returning false on failure. Models and flares produce two files:
 * the main one, then a shader file beside it whose name differs only in its last three letters.
 */
#include "Output.h"

#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "models/ModelFile.h"
#include "flares/LensFlareFile.h"
#include "shaders/ShaderFile.h"

namespace {

// Clamping first keeps the cast within a byte's range; adding 0.5 rounds to nearest, so 0.5 gives
// 128 and 1.0 gives 255.
uint8_t toByte(float v) { return uint8_t(clamp01(v) * 255.0f + 0.5f); }

std::string pathOf(const OutputServices& out, const char* folder, const std::string& name) {
    return out.dataRoot + "/Data/" + folder + "/" + name;
}

ShaderDescription describe(const LayerSettings& settings) {
    ShaderDescription d;
    // Zeroing the whole structure gives the fields not set below, and the bytes after a short
    // texture name, fixed contents.
    std::memset(&d, 0, sizeof d);
    d.layerCount = 1;
    for (ShaderLayer& layer : d.layers) {
        layer.flags = settings.flags;
        std::snprintf(layer.textureName, sizeof layer.textureName, "%s", settings.texture.c_str());
        layer.frameCount = settings.frameCount;
        layer.frameDuration = settings.frameDuration;
        layer.wrap = settings.wrap;
        layer.environment = settings.environment;
        layer.sourceBlend = settings.sourceBlend;
        layer.destinationBlend = settings.destinationBlend;
    }
    return d;
}

// The companion shader file of a model or flare file: the same path ending in "srf".
std::string companionShaderPath(const std::string& path) { return path.substr(0, path.size() - 3) + "srf"; }

// Makes one description per entry in the order given, so a model's shaders keep the order of its
// list. The path is the model's or flare's own: sky_1.mlf leads to sky_1.srf.
bool writeShaders(const OutputServices& out, const std::string& path, const std::vector<LayerSettings>& layers) {
    std::vector<ShaderDescription> descriptions;
    for (const LayerSettings& s : layers) descriptions.push_back(describe(s));
    return writeShaderFile(*out.messages, *out.memory, *out.files, companionShaderPath(path).c_str(),
                           descriptions.data(), int32_t(descriptions.size()));
}

} // namespace

bool writeTexture(const OutputServices& out, const TextureAsset& texture) {
    const Canvas& c = texture.canvas;
    Image image;
    image.create(*out.messages, *out.memory, c.width, c.height, texture.bits);
    if (!image.pixels()) return false;
    const int32_t bytes = texture.bits / 8;
    for (int32_t y = 0; y < c.height; ++y) {
        // The engine keeps rows bottom first; the canvas is painted top first.
        uint8_t* row = image.pixels() + size_t(c.height - 1 - y) * c.width * bytes;
        for (int32_t x = 0; x < c.width; ++x) {
            const Color4& p = c.at(x, y);
            uint8_t* px = row + size_t(x) * bytes;
            px[0] = toByte(p.r);
            px[1] = toByte(p.g);
            px[2] = toByte(p.b);
            // With 24 bits a pixel has three bytes, so a fourth would land on the next pixel's
            // first, or past the end of the image.
            if (bytes == 4) px[3] = toByte(p.a);
        }
    }
    const std::string path = pathOf(out, "Textures", texture.name);
    const bool ok = saveImage(*out.messages, *out.memory, *out.files, path.c_str(), image);
    image.release();
    return ok;
}

bool writeModel(const OutputServices& out, const ModelAsset& model) {
    ModelFileData d;
    d.flags = model.frameCount > 1 ? modelFlagAnimated : 0;
    d.faceCount = uint32_t(model.faces.size());
    d.vertexCount = model.vertexCount;
    d.meshCount = uint32_t(model.meshes.size());
    d.texCoordCount = uint32_t(model.texCoords.size());
    d.extraCount = 0;
    d.frameCount = model.frameCount;
    d.fps = model.frameCount > 1 ? model.fps : 0.0f;
    // The structure's pointers are not const, hence the casts; they point straight into the
    // model's vectors, so the model must stay alive and unchanged until the write returns.
    d.faces = const_cast<Face*>(model.faces.data());
    d.keyVertices = const_cast<Vector3*>(model.keyVertices.data());
    d.meshes = const_cast<Mesh*>(model.meshes.data());
    d.texCoords = const_cast<Vector2*>(model.texCoords.data());
    // All frames share one array, so 100 vertices in 5 frames need 500 entries. The product is
    // taken in size_t, and both count checks run before any file is written.
    if (model.keyVertices.size() != size_t(model.vertexCount) * model.frameCount) {
        out.messages->error("%s: %u key vertices for %u frames of %u", model.name.c_str(),
                            unsigned(model.keyVertices.size()), model.frameCount, model.vertexCount);
        return false;
    }
    if (model.shaders.size() != model.meshes.size()) {
        out.messages->error("%s: %u shaders for %u meshes", model.name.c_str(), unsigned(model.shaders.size()),
                            unsigned(model.meshes.size()));
        return false;
    }
    const std::string path = pathOf(out, "Models", model.name);
    return writeModelFile(*out.messages, *out.memory, *out.files, path.c_str(), d) &&
           writeShaders(out, path, model.shaders);
}

bool writeFlare(const OutputServices& out, const FlareAsset& flare) {
    std::vector<LensFlareElement> elements;
    for (const FlareElementSettings& e : flare.elements)
        elements.push_back({e.textureIndex, e.red, e.green, e.blue, e.size, e.axisPosition});
    const std::string path = pathOf(out, "Lens Flares", flare.name);
    // A flare has a single shader, passed as a list of one once the flare file itself is written.
    return writeLensFlareFile(*out.messages, *out.files, path.c_str(), elements.data(), int32_t(elements.size())) &&
           writeShaders(out, path, {flare.shader});
}
