#pragma once
// A textured triangle mesh with optional vertex key frames: loaded from a model file, copied
// from another model, or built in memory (ModelBuilder). The model manager owns models in slots
// and updates them every frame; the renderer draws them. Everything a model points at comes
// from the MemoryManager and goes back in reset.

#include <cstdint>

#include "math/Math.h"
#include "models/ModelData.h"
#include "models/Octree.h"
#include "shaders/ShaderFile.h"

class MessageManager;
class MemoryManager;
class FileManager;
class Timer;
class OctreeBuilder;
class ShaderManager;

// The services a model works with; the model manager hands its own to every load, copy and build.
struct ModelServices {
    MessageManager* messages = nullptr;
    MemoryManager* memory = nullptr;
    FileManager* files = nullptr;
    Timer* timer = nullptr;
    ShaderManager* shaders = nullptr;
    OctreeBuilder* octrees = nullptr;
};

// The first 17 bytes of a model file, as read (a built model: size 0, magic, 112, its flags).
struct ModelHeader {
    uint32_t fileSize = 0;
    char magic[5] = {0, 0, 0, 0, 0};
    int32_t version = 0;
    uint32_t flags = 0; // bit 0: animated; the other bits mean nothing
};

class Model {
public:
    static constexpr int32_t nameSize = 256;

    Model();
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Model manager: loads "Data\Models\" + fileName with its companion shader file. False when
    // the file is missing, damaged or of another version (reported; the model is then free).
    bool load(const ModelServices& services, const char* fileName, bool singleLeaf);
    // Model manager: becomes an independent copy of source (never fails; transform and colour
    // are not copied).
    void copyFrom(const ModelServices& services, const Model& source);
    // Gives back everything the model owns and returns it to the free, default state.
    void reset();

    // Scene: transform <- transform * t (t acts first); the octree's boxes follow.
    void applyTransform(const Matrix4& t);
    // Scene, after its small steps of motion: when the transform's 3 x 3 part has drifted more
    // than 1e-5 from a rotation times scale (the rounding of thousands of products a day), it is
    // made one again, the motion kept; the octree's boxes follow.
    void keepRigid(float scale);
    void setColor(float r, float g, float b, float a);
    // Whoever writes currentVertices or faceNormals other than the model manager's update calls
    // this afterwards, so that a drawer's copy of them is known to be old.
    void verticesChanged();
    void setFramesPerSecond(float framesPerSecond) { fps = framesPerSecond; }

    const char* getName() const { return name; }
    const Vector3& getCenter() const { return center; }
    bool isFree() const { return free; }
    bool isAnimated() const { return (header.flags & 1u) != 0; }

    // ---- Data, read and written by the model manager and the renderer ----
    ModelServices services;
    bool free;
    ModelHeader header;
    char name[nameSize];

    uint32_t faceCount;
    uint32_t vertexCount;   // per key frame
    uint32_t meshCount;
    uint32_t texCoordCount;
    uint32_t extraCount;
    uint32_t frameCount;
    float fps;

    Face* faces;                      // faceCount
    Vector3* keyVertices;             // frameCount * vertexCount, frame after frame
    Mesh* meshes;                     // meshCount
    Vector2* texCoords;               // texCoordCount
    ModelExtraRecord* extra;          // extraCount, animated models only
    ShaderDescription* meshShaders;   // meshCount
    int32_t* meshShaderHandles;       // meshCount

    Vector3* currentVertices;         // vertexCount, world space, current frame
    Vector3* faceNormals;             // faceCount
    // When every face gives each of its vertices the texture coordinate the others give it (a
    // vertex has one coordinate), that coordinate per vertex, vertexCount of them; else none.
    // Lets the renderer draw the vertices as they lie, by index.
    Vector2* vertexTexCoords;
    Vector3 center;

    // Numbers that no two states share, never 0 for a used model: dataVersion is taken by each
    // load, copy and build (faces, texture coordinates, meshes), vertexVersion by that and by
    // every change of currentVertices or faceNormals. A drawer keeping its own copy of a model's
    // corners compares them with the ones its copy was made from.
    uint64_t dataVersion;
    uint64_t vertexVersion;

    Matrix4 transform;
    bool dirty;
    float animationTime;
    float color[4];

    Octree octree;

    // Culling state of the last update: one flag per face, the visible octree leaves.
    bool* faceVisible;                // faceCount
    int32_t* visibleLeaves;           // visibleLeafCapacity
    int32_t visibleLeafCapacity;
    int32_t visibleLeafCount;

    // Scratch of the face-sorted draw, one entry per face. sortIndices keeps the last order,
    // sortedPairs its length (0 when there is none yet): the next sort starts from it.
    // sortOrderVersion: counts the sorts that changed the order, so a drawer knows its copy old.
    int32_t* sortShaders;
    float* sortDistances;
    int32_t* sortIndices;
    uint32_t sortedPairs;
    uint64_t sortOrderVersion;

private:
    friend class ModelBuilder;

    void clearFields();
    void findVertexTexCoords();
    void setName(const char* text);
    // Allocates every array from the counts (faces, key vertices, meshes, texture coordinates
    // and extra records only when the matching pointer is still empty) and sets dirty.
    void allocateArrays();
    // Shared end of load, copy and build: octree (built, or copied from sourceOctree), current
    // vertices from key frame 0, one shader handle per mesh.
    void complete(bool singleLeaf, const Octree* sourceOctree);
    template <typename T> void freeArray(T*& pointer);

    uint32_t registeredHandles; // shader handles taken so far, released by reset
};
