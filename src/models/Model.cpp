#include "models/Model.h"

#include <cstdio>
#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "models/ModelFile.h"
#include "models/Octree.h"
#include "models/OctreeBuilder.h"
#include "shaders/ShaderManager.h"

namespace {

constexpr const char* generatedName = "Generated Model";
constexpr const char* modelFolder = "Data\\Models\\";

// The block is raw memory: no constructor has run, so the caller writes entries before reading
// them.
template <typename T>
T* allocateArray(MemoryManager& memory, uint64_t count) {
    // Zero entries still get a small real block, so a used model never holds an empty pointer.
    const uint64_t bytes = count * sizeof(T);
    return static_cast<T*>(memory.allocate(static_cast<int32_t>(bytes > 0 ? bytes : 16), false));
}

// The last version handed out; models are used from one thread.
uint64_t lastVersion = 0;

} // namespace

Model::Model() { clearFields(); }

Model::~Model() { reset(); }

void Model::clearFields() {
    services = ModelServices();
    free = true;
    header = ModelHeader();
    faceCount = vertexCount = meshCount = texCoordCount = extraCount = frameCount = 0;
    fps = 0.0f;
    faces = nullptr;
    keyVertices = nullptr;
    meshes = nullptr;
    texCoords = nullptr;
    extra = nullptr;
    meshShaders = nullptr;
    meshShaderHandles = nullptr;
    currentVertices = nullptr;
    faceNormals = nullptr;
    vertexTexCoords = nullptr;
    center = Vector3();
    dataVersion = vertexVersion = 0;
    sortOrderVersion = 0;
    transform = Matrix4::identity();
    dirty = false;
    animationTime = 0.0f;
    color[0] = color[1] = color[2] = color[3] = 1.0f;
    faceVisible = nullptr;
    visibleLeaves = nullptr;
    visibleLeafCapacity = 0;
    visibleLeafCount = 0;
    sortShaders = nullptr;
    sortDistances = nullptr;
    sortIndices = nullptr;
    sortedPairs = 0;
    ++sortOrderVersion;
    registeredHandles = 0;
    setName(generatedName);
}

void Model::setName(const char* text) {
    // Names are limited to 255 characters; longer ones are cut.
    std::snprintf(name, sizeof name, "%s", text);
}

// Leaves the pointer null, which is how the next allocateArrays tells an array it must create from
// one taken over from a file.
template <typename T>
void Model::freeArray(T*& pointer) {
    if (pointer && services.memory) services.memory->free(pointer);
    pointer = nullptr;
}

void Model::reset() {
    if (!free) {
        if (services.shaders) {
            // Must run before meshShaderHandles is freed below. Only the first registeredHandles
            // entries hold handles taken from the shader manager.
            for (uint32_t m = 0; m < registeredHandles; ++m) services.shaders->removeShader(meshShaderHandles[m]);
        }
        registeredHandles = 0;
        freeArray(faces);
        freeArray(keyVertices);
        freeArray(meshes);
        freeArray(texCoords);
        freeArray(extra);
        freeArray(meshShaders);
        freeArray(meshShaderHandles);
        freeArray(currentVertices);
        freeArray(faceNormals);
        freeArray(vertexTexCoords);
        freeArray(faceVisible);
        freeArray(visibleLeaves);
        freeArray(sortShaders);
        freeArray(sortDistances);
        freeArray(sortIndices);
        sortedPairs = 0;
    // Counts on instead of returning to 0, so an order copied from the old contents never looks
    // current. Without sorts in between, a new model goes 1, load 2, reset 3, next load 4.
    ++sortOrderVersion;
        octree.release();
        dataVersion = vertexVersion = 0;
        free = true;
        center = Vector3();
        visibleLeafCapacity = 0;
        visibleLeafCount = 0;
        dirty = false;
        header = ModelHeader();
    }
    // Outside the test because applyTransform and setColor also change a model that is free.
    faceCount = vertexCount = meshCount = texCoordCount = extraCount = frameCount = 0;
    fps = 0.0f;
    transform = Matrix4::identity();
    animationTime = 0.0f;
    setName(generatedName);
    color[0] = color[1] = color[2] = color[3] = 1.0f;
}

void Model::allocateArrays() {
    MemoryManager& memory = *services.memory;
    // After load the file's blocks are already in place here and a new allocation would lose them;
    // after copyFrom and begin the pointers are null from the reset.
    if (!faces) faces = allocateArray<Face>(memory, faceCount);
    if (!keyVertices) keyVertices = allocateArray<Vector3>(memory, static_cast<uint64_t>(frameCount) * vertexCount);
    if (!meshes) meshes = allocateArray<Mesh>(memory, meshCount);
    if (!texCoords) texCoords = allocateArray<Vector2>(memory, texCoordCount);
    if (!extra && isAnimated()) extra = allocateArray<ModelExtraRecord>(memory, extraCount);
    // From here on the pointers are overwritten untested, so a reset must have come before or the
    // old blocks would leak.
    currentVertices = allocateArray<Vector3>(memory, vertexCount);
    meshShaders = allocateArray<ShaderDescription>(memory, meshCount);
    meshShaderHandles = allocateArray<int32_t>(memory, meshCount);
    faceVisible = allocateArray<bool>(memory, faceCount);
    faceNormals = allocateArray<Vector3>(memory, faceCount);
    sortShaders = allocateArray<int32_t>(memory, faceCount);
    sortDistances = allocateArray<float>(memory, faceCount);
    sortIndices = allocateArray<int32_t>(memory, faceCount);
    sortedPairs = 0;
    ++sortOrderVersion;
    std::memset(faceVisible, 0, faceCount * sizeof(bool));
    for (uint32_t i = 0; i < faceCount; ++i) faceNormals[i] = Vector3();
    // Bytes of 0xff make each int32_t entry -1, meaning no handle yet.
    std::memset(meshShaderHandles, 0xff, meshCount * sizeof(int32_t));
    dirty = true;
}

void Model::complete(bool singleLeaf, const Octree* sourceOctree) {
    // A copied octree keeps the source's leaves, so singleLeaf matters only when the tree is built
    // here.
    if (sourceOctree) {
        octree.copyFrom(*services.messages, *services.memory, *sourceOctree);
    } else {
        services.octrees->build(octree, singleLeaf, faceCount, vertexCount, faces, keyVertices, texCoords);
    }
    // Every node could be a leaf; the culling writes at most that many entries.
    visibleLeafCapacity = octree.nodeCount > 0 ? octree.nodeCount : 1;
    visibleLeaves = allocateArray<int32_t>(*services.memory, static_cast<uint64_t>(visibleLeafCapacity));
    visibleLeafCount = 0;

    // Key frames lie one after another, so the first vertexCount entries are frame 0.
    if (vertexCount) std::memcpy(currentVertices, keyVertices, vertexCount * sizeof(Vector3));
    findVertexTexCoords();
    // Counting starts from 0 and increments first, so 0 stays the mark of a free model. The first
    // model completed gets 1 and 2, the next 3 and 4 if no vertices changed in between.
    dataVersion = ++lastVersion;
    vertexVersion = ++lastVersion;

    for (uint32_t m = 0; m < meshCount; ++m) {
        meshShaderHandles[m] = services.shaders->addShader(meshShaders[m]);
        // Raised after each handle, so at any moment reset would release exactly the handles taken
        // so far.
        registeredHandles = m + 1;
    }
}

// Notes for each vertex the first texture coordinate index a face gives it and stops once another
// face differs. If vertex 5 has index 2 in one face and 7 in the next, the model gets no
// per-vertex array. Indices are compared, not values, so two equal coordinates under different
// indices also count as a difference.
void Model::findVertexTexCoords() {
    freeArray(vertexTexCoords);
    if (!vertexCount || !faceCount || !texCoords) return;
    int32_t* given = allocateArray<int32_t>(*services.memory, vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) given[v] = -1;
    bool agree = true;
    for (uint32_t f = 0; f < faceCount && agree; ++f)
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t v = uint32_t(faces[f].vertex[k]);
            const int32_t t = faces[f].texCoord[k];
            // The range test comes first because given and texCoords are indexed with these
            // values; an index out of range ends the search just like a disagreement.
            if (v >= vertexCount || t < 0 || uint32_t(t) >= texCoordCount) agree = false;
            else if (given[v] < 0) given[v] = t;
            else if (given[v] != t) agree = false;
        }
    if (agree) {
        vertexTexCoords = allocateArray<Vector2>(*services.memory, vertexCount);
        // A vertex that no face uses still has -1 here and gets (0, 0).
        for (uint32_t v = 0; v < vertexCount; ++v) vertexTexCoords[v] = given[v] >= 0 ? texCoords[given[v]] : Vector2();
    }
    services.memory->free(given);
}

bool Model::load(const ModelServices& withServices, const char* fileName, bool singleLeaf) {
    reset();
    services = withServices;
    free = false;
    // Set before anything can fail, since the path error below reports this name.
    setName(fileName);

    // A path that does not fit the engine's 255 characters would name another file once cut.
    char path[nameSize];
    // snprintf returns the length the whole text needs, so a cut shows as 256 or more. The folder
    // takes 12 characters, which leaves 243 for the file name.
    const int written = std::snprintf(path, sizeof path, "%s%s", modelFolder, fileName);
    if (written < 0 || written >= nameSize) {
        services.messages->error("Incorrect %s file format", name);
        reset();
        return false;
    }

    ModelFileData data;
    // On failure the reader has released its own arrays and none has been taken over, so reset
    // only restores the defaults.
    if (!readModelFile(*services.messages, *services.memory, *services.files, path, fileName, data)) {
        reset();
        return false;
    }

    header.fileSize = data.fileSize;
    std::memcpy(header.magic, modelFileMagic, 5);
    header.version = data.version;
    header.flags = data.flags;
    faceCount = data.faceCount;
    vertexCount = data.vertexCount;
    meshCount = data.meshCount;
    texCoordCount = data.texCoordCount;
    extraCount = data.extraCount;
    frameCount = data.frameCount;
    fps = data.fps;
    // The blocks were read into MemoryManager arrays of exactly the model's sizes: take them over.
    faces = data.faces;
    keyVertices = data.keyVertices;
    meshes = data.meshes;
    texCoords = data.texCoords;
    extra = data.extra;
    allocateArrays();

    // The companion shader file never fails the load: the shader manager reports its problems
    // and fills what is missing with its default "empty" shader.
    char shaderPath[nameSize];
    std::snprintf(shaderPath, sizeof shaderPath, "%s", path);
    const size_t length = std::strlen(shaderPath);
    // Replaces the last three characters whatever they are: "box.abc" becomes "box.srf". The
    // length stays the same, so it fits wherever the path did.
    if (length >= 3) std::memcpy(shaderPath + length - 3, "srf", 3);
    services.shaders->readShaderFile(shaderPath, static_cast<int32_t>(meshCount), meshShaders);

    // Comes after the shader file is read, because complete registers the descriptions in
    // meshShaders.
    complete(singleLeaf, nullptr);
    return true;
}

void Model::copyFrom(const ModelServices& withServices, const Model& source) {
    // Formatted into a larger buffer and then cut to the 255 characters a name holds: a copy of
    // a copy nests the format and grows with every generation.
    char copyName[nameSize + 32];
    // The format adds 16 characters, so even a source name of 255 fits the 288 here; setName does
    // the cutting.
    std::snprintf(copyName, sizeof copyName, "Copy of \"%s\" model", source.name);

    reset();
    services = withServices;
    free = false;
    setName(copyName);

    header = source.header;
    faceCount = source.faceCount;
    vertexCount = source.vertexCount;
    meshCount = source.meshCount;
    texCoordCount = source.texCoordCount;
    extraCount = source.extraCount;
    frameCount = source.frameCount;
    fps = source.fps;
    allocateArrays();

    std::memcpy(faces, source.faces, faceCount * sizeof(Face));
    std::memcpy(keyVertices, source.keyVertices, static_cast<size_t>(frameCount) * vertexCount * sizeof(Vector3));
    std::memcpy(meshes, source.meshes, meshCount * sizeof(Mesh));
    std::memcpy(texCoords, source.texCoords, texCoordCount * sizeof(Vector2));
    // extra is allocated for animated models only, so a static copy has no block to write to.
    if (isAnimated() && extraCount) std::memcpy(extra, source.extra, extraCount * sizeof(ModelExtraRecord));
    std::memcpy(meshShaders, source.meshShaders, meshCount * sizeof(ShaderDescription));

    // The copy starts from key frame 0, not from the source's current vertices, and takes version
    // numbers and shader handles of its own.
    complete(false, &source.octree);
}

void Model::applyTransform(const Matrix4& t) {
    transform = transform * t;
    dirty = true;
    // The octree is given the whole accumulated transform, not the step t. A free model has
    // released its octree and only stores the transform.
    if (!free) octree.applyTransform(transform);
}

void Model::keepRigid(float scale) {
    if (transform.rigidDrift(scale) <= 1e-5) return;
    transform.makeRigid(scale);
    // Multiplying by the identity keeps the corrected matrix and reuses applyTransform to set
    // dirty and move the octree's boxes.
    applyTransform(Matrix4::identity());
}

void Model::verticesChanged() {
    // A free model keeps version 0.
    if (!free) vertexVersion = ++lastVersion;
}

void Model::setColor(float r, float g, float b, float a) {
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
}
