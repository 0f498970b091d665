// Wavefront OBJ import for the tool's "model import": the vertices, texture coordinates and
// faces of an OBJ file, grouped into one mesh per material, and the texture names and
// translucency of its MTL materials, as the arrays of a model file and its shader descriptions.

#include "ObjImport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;

namespace {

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

} // namespace

ModelFileData ObjModel::fileData()
{
    ModelFileData data;
    data.faceCount = uint32_t(faces.size());
    data.vertexCount = uint32_t(vertices.size());
    data.meshCount = uint32_t(meshes.size());
    data.texCoordCount = uint32_t(texCoords.size());
    data.faces = faces.data();
    data.keyVertices = vertices.data();
    data.meshes = meshes.data();
    data.texCoords = texCoords.data();
    return data;
}

bool convertObj(const fs::path& objPath, ObjModel& model, std::string& error) {
    model = ObjModel{};
    ObjReader reader;
    if (!reader.read(objPath)) {
        error = reader.error;
        return false;
    }

    // Corners without a texture coordinate share one (0, 0) entry after the file's own.
    if (reader.untexturedCorner == -2 || reader.texCoords.empty()) {
        const int32_t index = int32_t(reader.texCoords.size());
        reader.texCoords.push_back(Vector2(0, 0));
        for (ObjMesh& mesh : reader.meshes)
            for (Face& face : mesh.faces)
                for (int32_t& t : face.texCoord)
                    if (t == -2) t = index;
    }

    // Meshes are contiguous runs of faces, one per material that has faces.
    for (const ObjMesh& mesh : reader.meshes) {
        if (mesh.faces.empty()) continue;
        model.meshes.push_back(Mesh{uint32_t(model.faces.size()), uint32_t(mesh.faces.size())});
        model.faces.insert(model.faces.end(), mesh.faces.begin(), mesh.faces.end());
        const Material* material = reader.material(mesh.material);
        if (!mesh.material.empty() && !material)
            model.warnings.push_back("material \"" + mesh.material + "\" is not defined");
        ShaderDescription d;
        std::memset(&d, 0, sizeof d);
        makeDefaultDescription(material ? material->texture.c_str() : "empty", d);
        if (material && material->translucent) {
            d.layers[0].flags |= ShaderBlending;
            d.layers[0].sourceBlend = 4;      // source alpha
            d.layers[0].destinationBlend = 5; // one minus source alpha
        }
        if (!engineReadsPicture(d.layers[0].textureName))
            model.warnings.push_back(std::string("texture \"") + d.layers[0].textureName +
                                     "\" must be converted to .tga, .jpg or .igf");
        model.shaders.push_back(d);
    }
    if (model.faces.empty()) {
        error = "no faces";
        return false;
    }
    if (model.shaders.size() == 2)
        model.warnings.push_back("with exactly two materials the program alpha-blends both");

    model.vertices = std::move(reader.vertices);
    model.texCoords = std::move(reader.texCoords);
    return true;
}
