#pragma once
// The plain records a model is made of, shared by the model, its file format, the octree build
// and the renderer. Layouts are those of the model file, so blocks are read straight into them.

#include <cstdint>

// One triangle: three vertex indices, then three texture-coordinate indices, corner by corner.
// Front faces wind counter-clockwise.
struct Face {
    int32_t vertex[3];
    int32_t texCoord[3];
};
static_assert(sizeof(Face) == 24, "a face is 24 bytes in the model file");

// A contiguous run of faces drawn with one shader.
struct Mesh {
    uint32_t firstFace;
    uint32_t faceCount;
};
static_assert(sizeof(Mesh) == 8, "a mesh is 8 bytes in the model file");

// Eight bytes that animated files carry per extra record; kept and copied, never interpreted.
struct ModelExtraRecord {
    uint8_t bytes[8];
};
static_assert(sizeof(ModelExtraRecord) == 8, "an extra record is 8 bytes in the model file");
