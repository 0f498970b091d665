// The "model" group: inspect a model file with its companion shader file, and import a
// Wavefront OBJ (with the texture names of its MTL materials) as a model file and shader file, so
// that people can bring models of their own. Reading and writing go through the engine's own
// model and shader file code, so a file the tool accepts or writes is one the program accepts.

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

struct Material {
    std::string name;
    std::string texture = "empty"; // a material without a picture shows the engine's placeholder
    bool translucent = false;
};

struct ObjMesh {
    std::string material;
    std::vector<Face> faces;
};

struct ObjReader {
    std::vector<Vector3> vertices;
    std::vector<Vector2> texCoords;
    std::vector<Material> materials;
    std::vector<ObjMesh> meshes; // one per material, in order of first use
    std::vector<std::string> warnings;
    int32_t untexturedCorner = -1; // the (0, 0) texture coordinate added for corners without one
    size_t current = 0;
    std::string error;

    bool fail(size_t line, const std::string& what) {
        error = "line " + std::to_string(line) + ": " + what;
        return false;
    }

    size_t meshFor(const std::string& material) {
        for (size_t i = 0; i < meshes.size(); ++i)
            if (meshes[i].material == material) return i;
        meshes.push_back({material, {}});
        return meshes.size() - 1;
    }

    // An OBJ index (1-based, or negative from the end of the list so far) as a 0-based one.
    static bool resolve(const std::string& text, size_t count, int32_t& out) {
        if (text.empty()) return false;
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (*end || errno || value == 0) return false;
        const long long index = value > 0 ? value - 1 : (long long)(count) + value;
        if (index < 0 || index >= (long long)(count) || index > INT32_MAX) return false;
        out = int32_t(index);
        return true;
    }

    bool readMaterials(const fs::path& file, size_t line) {
        std::ifstream in(file);
        if (!in) return fail(line, "cannot open material library " + file.string());
        std::string text;
        Material* material = nullptr;
        while (std::getline(in, text)) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            if (key == "newmtl") {
                materials.push_back({});
                material = &materials.back();
                std::getline(words >> std::ws, material->name);
                while (!material->name.empty() && std::isspace((unsigned char)material->name.back()))
                    material->name.pop_back();
            } else if (material && key == "map_Kd") {
                // Options come before the file name: the picture is the last word. Only its own
                // name is kept, since pictures are looked up in the texture folder.
                std::string word, last;
                while (words >> word) last = word;
                std::replace(last.begin(), last.end(), '\\', '/');
                last = fs::path(last).filename().string();
                if (!last.empty()) material->texture = last;
            } else if (material && (key == "d" || key == "Tr")) {
                float value = 1.0f;
                if (words >> value) material->translucent = key == "d" ? value < 1.0f : value > 0.0f;
            } else if (material && key == "map_d") {
                material->translucent = true;
            }
        }
        return true;
    }

    bool read(const fs::path& file) {
        std::ifstream in(file);
        if (!in) {
            error = "cannot open " + file.string();
            return false;
        }
        std::string text, material;
        current = meshFor("");
        for (size_t line = 1; std::getline(in, text); ++line) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            if (key == "v") {
                Vector3 v;
                if (!(words >> v.x >> v.y >> v.z)) return fail(line, "a vertex needs three numbers");
                vertices.push_back(v);
            } else if (key == "vt") {
                Vector2 t;
                if (!(words >> t.x)) return fail(line, "a texture coordinate needs a number");
                if (!(words >> t.y)) t.y = 0.0f;
                texCoords.push_back(t);
            } else if (key == "usemtl") {
                std::getline(words >> std::ws, material);
                while (!material.empty() && std::isspace((unsigned char)material.back())) material.pop_back();
                current = meshFor(material);
            } else if (key == "mtllib") {
                std::string name;
                std::getline(words >> std::ws, name);
                while (!name.empty() && std::isspace((unsigned char)name.back())) name.pop_back();
                if (!readMaterials(file.parent_path() / name, line)) return false;
            } else if (key == "f") {
                if (!readFace(words, line)) return false;
            }
            // Normals, groups, smoothing and everything else carry nothing the model file keeps.
        }
        return true;
    }

    // A polygon of three or more corners "v", "v/vt", "v//vn" or "v/vt/vn", fanned into triangles.
    bool readFace(std::istringstream& words, size_t line) {
        std::vector<int32_t> v, t;
        std::string corner;
        while (words >> corner) {
            const size_t slash = corner.find('/');
            int32_t vi = 0, ti = -1;
            if (!resolve(corner.substr(0, slash), vertices.size(), vi))
                return fail(line, "vertex index \"" + corner + "\" names no vertex");
            if (slash != std::string::npos) {
                const size_t second = corner.find('/', slash + 1);
                const std::string tt = corner.substr(slash + 1, second == std::string::npos ? std::string::npos
                                                                                            : second - slash - 1);
                if (!tt.empty() && !resolve(tt, texCoords.size(), ti))
                    return fail(line, "texture index \"" + corner + "\" names no texture coordinate");
            }
            if (ti < 0) {
                if (untexturedCorner < 0) untexturedCorner = -2; // placed after the file's own
                ti = untexturedCorner;
            }
            v.push_back(vi);
            t.push_back(ti);
        }
        if (v.size() < 3) return fail(line, "a face needs at least three corners");
        for (size_t k = 1; k + 1 < v.size(); ++k)
            meshes[current].faces.push_back(Face{{v[0], v[k], v[k + 1]}, {t[0], t[k], t[k + 1]}});
        return true;
    }

    const Material* material(const std::string& name) const {
        for (const Material& m : materials)
            if (m.name == name) return &m;
        return nullptr;
    }
};

bool engineReadsPicture(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name == "empty";
    const char* ext = name.c_str() + dot + 1;
    return strcasecmp(ext, "tga") == 0 || strcasecmp(ext, "jpg") == 0 || strcasecmp(ext, "igf") == 0;
}

int importCommand(int argc, char** argv) {
    if (argc != 3) return failed("import", "usage: palomire-tool model import IN.obj OUT.mlf");
    const std::string out = engineName(argv[2]);
    if (!hasModelExtension(out)) return failed("import", "the output must be a .mlf file");

    ObjReader obj;
    if (!obj.read(argv[1])) return failed("import", std::string(argv[1]) + ": " + obj.error);

    // Corners without a texture coordinate share one (0, 0) entry after the file's own.
    if (obj.untexturedCorner == -2 || obj.texCoords.empty()) {
        const int32_t index = int32_t(obj.texCoords.size());
        obj.texCoords.push_back(Vector2(0, 0));
        for (ObjMesh& mesh : obj.meshes)
            for (Face& face : mesh.faces)
                for (int32_t& t : face.texCoord)
                    if (t == -2) t = index;
    }

    // Meshes are contiguous runs of faces, one per material that has faces.
    std::vector<Face> faces;
    std::vector<Mesh> meshes;
    std::vector<ShaderDescription> shaders;
    for (const ObjMesh& mesh : obj.meshes) {
        if (mesh.faces.empty()) continue;
        meshes.push_back(Mesh{uint32_t(faces.size()), uint32_t(mesh.faces.size())});
        faces.insert(faces.end(), mesh.faces.begin(), mesh.faces.end());
        const Material* material = obj.material(mesh.material);
        if (!mesh.material.empty() && !material)
            std::fprintf(stderr, "palomire-tool: model import: warning: material \"%s\" is not defined\n",
                         mesh.material.c_str());
        ShaderDescription d;
        std::memset(&d, 0, sizeof d);
        makeDefaultDescription(material ? material->texture.c_str() : "empty", d);
        if (material && material->translucent) {
            d.layers[0].flags |= ShaderBlending;
            d.layers[0].sourceBlend = 4;      // source alpha
            d.layers[0].destinationBlend = 5; // one minus source alpha
        }
        if (!engineReadsPicture(d.layers[0].textureName))
            std::fprintf(stderr,
                         "palomire-tool: model import: warning: texture \"%s\" must be converted to .tga, .jpg or "
                         ".igf\n",
                         d.layers[0].textureName);
        shaders.push_back(d);
    }
    if (faces.empty()) return failed("import", std::string(argv[1]) + ": no faces");
    if (shaders.size() == 2)
        std::fprintf(stderr, "palomire-tool: model import: warning: with exactly two materials the program "
                             "alpha-blends both\n");

    ModelFileData data;
    data.faceCount = uint32_t(faces.size());
    data.vertexCount = uint32_t(obj.vertices.size());
    data.meshCount = uint32_t(meshes.size());
    data.texCoordCount = uint32_t(obj.texCoords.size());
    data.faces = faces.data();
    data.keyVertices = obj.vertices.data();
    data.meshes = meshes.data();
    data.texCoords = obj.texCoords.data();

    Services s;
    const int32_t mark = s.messages.historyCount();
    const std::string shaderPath = shaderPathOf(out);
    if (!writeModelFile(s.messages, s.memory, s.files, out.c_str(), data) ||
        !writeShaderFile(s.messages, s.memory, s.files, shaderPath.c_str(), shaders.data(), int32_t(shaders.size()))) {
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
