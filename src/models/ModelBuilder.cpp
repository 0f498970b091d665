/*
 * Drives a Model through its private steps so that code can fill the arrays by hand: begin empties
 * the target and allocates, finish passes it to Model::complete and lets go of it.
 */
#include "models/ModelBuilder.h"

#include <cstring>

#include "models/ModelFile.h"

void ModelBuilder::begin(Model& target, const ModelServices& services, uint32_t flags, uint32_t faceCount,
                         uint32_t vertexCount, uint32_t meshCount, uint32_t texCoordCount, uint32_t extraCount,
                         uint32_t frameCount) {
    model = &target;
    target.reset();
    target.services = services;
    target.free = false;
    target.header.fileSize = 0;
    std::memcpy(target.header.magic, modelFileMagic, 5);
    target.header.version = modelFileVersion;
    // Needed before allocateArrays, which reads the flag to decide whether extra gets a block.
    target.header.flags = flags;
    const bool animated = (flags & modelFlagAnimated) != 0;
    target.faceCount = faceCount;
    target.vertexCount = vertexCount;
    target.meshCount = meshCount;
    target.texCoordCount = texCoordCount;
    target.extraCount = animated ? extraCount : 0;
    target.frameCount = animated ? frameCount : 1;
    target.allocateArrays();
    // Only faces and meshes start zeroed; the other arrays behind the accessors must be filled
    // before finish.
    std::memset(target.faces, 0, faceCount * sizeof(Face));
    std::memset(target.meshes, 0, meshCount * sizeof(Mesh));
}

void ModelBuilder::finish(bool singleLeaf) {
    if (!model) return;
    model->complete(singleLeaf, nullptr);
    model = nullptr;
}
