#pragma once
// Shared by the renderer's files (Renderer.cpp, RenderBuffers.cpp, FaceSort.cpp,
// KeptBackground.cpp, OverlayPass.cpp); never included outside this folder: the buffer object
// codes, the corner layout of the vertex arrays and the small helpers that fill and point them.

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "math/Vector.h"
#include "models/Model.h"

namespace render {


constexpr uint32_t arrayBuffer = 0x8892;        // GL_ARRAY_BUFFER
constexpr uint32_t elementArrayBuffer = 0x8893; // GL_ELEMENT_ARRAY_BUFFER
constexpr uint32_t staticDraw = 0x88E4;         // GL_STATIC_DRAW
constexpr uint32_t dynamicDraw = 0x88E8;        // GL_DYNAMIC_DRAW
constexpr uint32_t writeOnly = 0x88B9;          // GL_WRITE_ONLY

// An offset into the bound buffer, where the array calls take a pointer.
inline const void* bufferOffset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// One corner in the vertex arrays: texture coordinate (2), normal (3), position (3).
constexpr int32_t cornerFloats = 8;
constexpr GLsizei cornerStride = GLsizei(cornerFloats * sizeof(float));

// A vector's three floats at out; the place after them.
inline float* put(float* out, const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return out + 3;
}

// Writes the three corners of face i; the face-sorted draw sends no normal and leaves it out.
inline float* writeCorners(float* out, const Model& model, uint32_t i, bool withNormal) {
    const Face& face = model.faces[i];
    for (int32_t k = 0; k < 3; ++k) {
        const Vector2& t = model.texCoords[face.texCoord[k]];
        out[0] = t.x;
        out[1] = t.y;
        if (withNormal) put(out + 2, model.faceNormals[i]);
        put(out + 5, model.currentVertices[face.vertex[k]]);
        out += cornerFloats;
    }
    return out;
}

// The arrays hold every attribute the immediate calls gave, so the driver gets the same vertices.
inline void enableCornerArrays(const float* corners, bool withNormal) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, cornerStride, corners);
    glVertexPointer(3, GL_FLOAT, cornerStride, corners + 5);
    if (withNormal) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, cornerStride, corners + 2);
    }
}

// After the arrays are switched off, the current texture coordinate (and normal) are set to
// those of the last corner drawn, as one call per corner would have left them: a later model
// that sends no normal is lit with that normal.
inline void disableCornerArrays(const float* lastCorner, bool withNormal) {
    if (withNormal) glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (!lastCorner) return;
    glTexCoord2fv(lastCorner);
    if (withNormal) glNormal3fv(lastCorner + 2);
}

// The culling's flags are bytes of 0 or 1: the library's byte search runs through them.
inline bool anyFaceVisible(const Model& model) {
    return model.faceCount > 0 && std::memchr(model.faceVisible, 1, model.faceCount) != nullptr;
}

// What a frame starts by clearing, in the window or in the cache.
constexpr GLbitfield everyBuffer = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

} // namespace render
