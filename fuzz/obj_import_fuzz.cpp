// The tool's OBJ import. The input is the OBJ file up to its first zero byte and, after it, the
// material library "m.mtl" beside it. Whatever the OBJ holds, a model the import accepts is one
// the program reads: written as a model file and shader file, both read back with the engine's
// own readers and keep the model's invariants.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzServices.h"
#include "ObjImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Services& s = fuzz::Services::get();
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t objSize = zero ? size_t(zero - data) : size;
    const std::string objPath = s.put("input.obj", data, objSize);
    s.put("m.mtl", zero ? zero + 1 : data + size, zero ? size - objSize - 1 : 0);

    ObjModel model;
    std::string error;
    if (!convertObj(objPath, model, error))
        return 0;
    const ModelFileData data2 = model.fileData();
    const std::string modelPath = s.folder() + "/out.mlf", shaderPath = s.folder() + "/out.srf";
    s.begin();
    if (!writeModelFile(s.messages, s.memory, s.files, modelPath.c_str(), data2) ||
        !writeShaderFile(s.messages, s.memory, s.files, shaderPath.c_str(), model.shaders.data(),
                         int32_t(model.shaders.size())))
        __builtin_trap();
    ModelFileData read;
    if (!readModelFile(s.messages, s.memory, s.files, modelPath.c_str(), "out.mlf", read) ||
        !modelDataIsConsistent(read) || read.faceCount != data2.faceCount || read.meshCount != data2.meshCount)
        __builtin_trap();
    std::vector<ShaderDescription> shaders(read.meshCount);
    if (!readShaderFile(s.messages, s.memory, s.files, shaderPath.c_str(), int32_t(read.meshCount), shaders.data()))
        __builtin_trap();
    releaseModelFileData(s.memory, read);
    s.end();
    return 0;
}
