// The model file (.mlf). A file the reader accepts keeps the invariants every user of the model
// relies on (indices within their lists, mesh runs within the faces), and the writer writes it
// back to a file that reads the same.

#include <cstring>

#include "FuzzServices.h"
#include "models/ModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const std::string path = s.put("input.mlf", data, size);
    s.begin();
    ModelFileData model;
    if (readModelFile(s.messages, s.memory, s.files, path.c_str(), "input.mlf", model)) {
        if (!modelDataIsConsistent(model))
            __builtin_trap();
        const std::string copyPath = s.folder() + "/copy.mlf";
        if (!writeModelFile(s.messages, s.memory, s.files, copyPath.c_str(), model))
            __builtin_trap();
        ModelFileData again;
        if (!readModelFile(s.messages, s.memory, s.files, copyPath.c_str(), "copy.mlf", again))
            __builtin_trap();
        if (again.faceCount != model.faceCount || again.vertexCount != model.vertexCount ||
            again.meshCount != model.meshCount || again.texCoordCount != model.texCoordCount ||
            again.frameCount != model.frameCount || again.extraCount != model.extraCount ||
            std::memcmp(again.faces, model.faces, sizeof(Face) * model.faceCount) != 0 ||
            std::memcmp(again.meshes, model.meshes, sizeof(Mesh) * model.meshCount) != 0)
            __builtin_trap();
        releaseModelFileData(s.memory, again);
    }
    releaseModelFileData(s.memory, model);
    s.end();
    return 0;
}
