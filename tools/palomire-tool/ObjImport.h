#pragma once
// Wavefront OBJ import: an OBJ file (and the MTL libraries it names) as the arrays of a model
// file and one shader description per mesh. Used by "model import" and by its fuzz target.

#include <filesystem>
#include <string>
#include <vector>

#include "models/ModelFile.h"
#include "shaders/ShaderFile.h"

struct ObjModel {
    std::vector<Vector3> vertices;
    std::vector<Vector2> texCoords;
    std::vector<Face> faces;                 // mesh after mesh
    std::vector<Mesh> meshes;                // one per material that has faces
    std::vector<ShaderDescription> shaders;  // one per mesh
    std::vector<std::string> warnings;       // what the tool prints before its summary, in order

    // A model file's view of the arrays above (a static model; the arrays stay this object's).
    ModelFileData fileData();
};

// Reads objPath into model. False with error ("line N: ...", "cannot open ...", "no faces") when
// the file cannot be read or holds no face; the warnings gathered so far stay in model.
bool convertObj(const std::filesystem::path& objPath, ObjModel& model, std::string& error);
