// The "model" group: inspect a model file with its companion shader file, and import a
// Wavefront OBJ (with the texture names of its MTL materials, read in ObjImport.cpp) as a model
// file and shader file, so that people can bring models of their own. Reading and writing go
// through the engine's own model and shader file code, so a file the tool accepts or writes is
// one the program accepts.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "models/ModelFile.h"
#include "shaders/ShaderFile.h"
#include "ObjImport.h"

#include "Visible.h"

namespace fs = std::filesystem;

namespace {

int failed(const char* command, const std::string& reason) {
    std::fprintf(stderr, "palomire-tool: model %s: %s\n", command, visible(reason).c_str());
    return 1;
}

// The engine's services for one command, with the log in a private folder that is removed
// afterwards: the tool keeps no log, but the engine's readers report their problems through it.
struct Services {
    std::string logFolder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;

    Services() {
        char pattern[] = "/tmp/palomire-tool-XXXXXX";
        if (char* made = mkdtemp(pattern)) logFolder = made;
        messages.init(logFolder.empty() ? nullptr : logFolder.c_str(), "palomire-tool");
        memory.init(messages);
        // No pack folder of the tool's own: files are named by full paths and read from disk.
        files.init(messages, memory, logFolder.empty() ? nullptr : logFolder.c_str());
    }
    ~Services() {
        files.release();
        memory.release();
        messages.release();
        std::error_code ec;
        if (!logFolder.empty()) fs::remove_all(logFolder, ec);
    }

    // Errors and warnings logged since mark, one per line.
    std::string problemsSince(int32_t mark) const {
        std::string out;
        for (int32_t i = mark; i < messages.historyCount(); ++i) {
            if (messages.historyKind(i) == Info) continue;
            std::string text = messages.historyText(i);
            while (!text.empty() && (text.back() == '\n' || text.front() == '\n'))
                text.erase(text.back() == '\n' ? text.size() - 1 : 0, 1);
            // The log's decoration ("Error: ... !") is for the log; the tool's line has its own.
            for (const char* prefix : {"Error: ", "Warning: "})
                if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
            if (!text.empty() && text.back() == '!') text.pop_back();
            if (!out.empty()) out += "; ";
            out += text;
        }
        return out;
    }
};

// A disk path as the engine names it: full, so that it is not taken from the program folder.
std::string engineName(const char* path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return ec ? std::string(path) : full.lexically_normal().string();
}

bool hasModelExtension(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".mlf") == 0;
}

// The companion shader file: the model's path with "srf" as its last three characters.
std::string shaderPathOf(const std::string& modelPath) { return modelPath.substr(0, modelPath.size() - 3) + "srf"; }

// ---- model info ----------------------------------------------------------------------------

void printLayer(const ShaderLayer& layer, uint32_t index) {
    std::printf("    layer %u: texture \"%s\", flags 0x%x", index, visible(layer.textureName).c_str(), layer.flags);
    if (layer.flags & ShaderBlending) std::printf(" (blend %u/%u)", layer.sourceBlend, layer.destinationBlend);
    if (layer.frameCount > 1) std::printf(", %u frames of %u ms", layer.frameCount, layer.frameDuration);
    std::printf(", wrap %s\n", layer.wrap == 1 ? "repeat" : "clamp");
}

int infoCommand(int argc, char** argv) {
    if (argc != 2) return failed("info", "usage: palomire-tool model info FILE");
    const std::string path = engineName(argv[1]);
    const std::string shown = fs::path(argv[1]).filename().string();
    Services s;
    ModelFileData data;
    int32_t mark = s.messages.historyCount();
    if (!readModelFile(s.messages, s.memory, s.files, path.c_str(), shown.c_str(), data)) {
        const std::string reason = s.problemsSince(mark);
        return failed("info", reason.empty() ? "cannot read " + path : reason);
    }

    std::printf("%s\n", argv[1]);
    std::printf("  size %u bytes, version %d, flags 0x%x%s\n", data.fileSize, data.version, data.flags,
                data.animated() ? " (animated)" : "");
    std::printf("  faces %u, vertices %u per frame, meshes %u, texture coordinates %u\n", data.faceCount,
                data.vertexCount, data.meshCount, data.texCoordCount);
    if (data.animated())
        std::printf("  frames %u at %g per second, extra records %u\n", data.frameCount, double(data.fps),
                    data.extraCount);
    const uint64_t keyCount = uint64_t(data.vertexCount) * data.frameCount;
    if (keyCount) {
        Vector3 lo = data.keyVertices[0], hi = data.keyVertices[0];
        for (uint64_t i = 1; i < keyCount; ++i) {
            const Vector3& v = data.keyVertices[i];
            lo.set(std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z));
            hi.set(std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z));
        }
        std::printf("  bounds (%g, %g, %g) to (%g, %g, %g)%s\n", double(lo.x), double(lo.y), double(lo.z),
                    double(hi.x), double(hi.y), double(hi.z), data.frameCount > 1 ? " over all frames" : "");
    } else {
        std::printf("  bounds: no vertices\n");
    }

    // One description per mesh from the shader file beside the model; what the engine would
    // substitute for a missing or short file is shown as it would be used, with the reason.
    const std::string shaderPath = shaderPathOf(path);
    std::vector<ShaderDescription> descriptions(data.meshCount ? data.meshCount : 1);
    mark = s.messages.historyCount();
    const bool read = readShaderFile(s.messages, s.memory, s.files, shaderPath.c_str(), int32_t(data.meshCount),
                                     descriptions.data());
    const std::string problems = s.problemsSince(mark);
    std::printf("  shader file %s%s%s\n", fs::path(shaderPath).filename().c_str(), read ? "" : " (not read)",
                problems.empty() ? "" : (": " + visible(problems)).c_str());
    for (uint32_t m = 0; m < data.meshCount; ++m) {
        const Mesh& mesh = data.meshes[m];
        std::printf("  mesh %u: faces %u to %u (%u)\n", m, mesh.firstFace, mesh.firstFace + mesh.faceCount - 1,
                    mesh.faceCount);
        const ShaderDescription& d = descriptions[m];
        const uint32_t layers = d.layerCount <= uint32_t(shaderMaxLayers) ? d.layerCount : uint32_t(shaderMaxLayers);
        for (uint32_t l = 0; l < layers; ++l) printLayer(d.layers[l], l);
    }
    releaseModelFileData(s.memory, data);
    return 0;
}

// ---- model import ----------------------------------------------------------------------------

int importCommand(int argc, char** argv) {
    if (argc != 3) return failed("import", "usage: palomire-tool model import IN.obj OUT.mlf");
    const std::string out = engineName(argv[2]);
    if (!hasModelExtension(out)) return failed("import", "the output must be a .mlf file");

    ObjModel model;
    std::string error;
    const bool converted = convertObj(argv[1], model, error);
    for (const std::string& warning : model.warnings)
        std::fprintf(stderr, "palomire-tool: model import: warning: %s\n", warning.c_str());
    if (!converted) return failed("import", std::string(argv[1]) + ": " + error);

    const ModelFileData data = model.fileData();
    Services s;
    const int32_t mark = s.messages.historyCount();
    const std::string shaderPath = shaderPathOf(out);
    if (!writeModelFile(s.messages, s.memory, s.files, out.c_str(), data) ||
        !writeShaderFile(s.messages, s.memory, s.files, shaderPath.c_str(), model.shaders.data(),
                         int32_t(model.shaders.size()))) {
        const std::string reason = s.problemsSince(mark);
        return failed("import", reason.empty() ? "cannot write " + out : reason);
    }
    std::printf("%s: %u faces, %u vertices, %u meshes; shaders in %s\n", argv[2], data.faceCount, data.vertexCount,
                data.meshCount, fs::path(shaderPath).filename().c_str());
    return 0;
}

} // namespace

int runModelCommand(int argc, char** argv) {
    if (std::strcmp(argv[0], "info") == 0) return infoCommand(argc, argv);
    if (std::strcmp(argv[0], "import") == 0) return importCommand(argc, argv);
    return failed(argv[0], "unknown command (palomire-tool model --help lists them)");
}
