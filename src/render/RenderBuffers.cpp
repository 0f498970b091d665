// The renderer's buffer objects: the choice at the first draw, one slot's buffers, their writes
// in place, and the draws of lit meshes, of unlit meshes by index and of an indexed model's
// vertices from them.

#include "render/Renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "models/Model.h"
#include "shaders/ShaderManager.h"
#include "render/RendererInternal.h"

using namespace render;

namespace {

// The buffered draw of lit faces keeps the corners' texture coordinates apart from their normal
// (3) and position (3), which change with the vertices.
constexpr int32_t texCoordFloats = 2;
constexpr int32_t litCornerFloats = 6;
constexpr GLsizei litCornerStride = GLsizei(litCornerFloats * sizeof(float));

inline void writeCornerTexCoords(float* out, const Model& model, uint32_t i) {
    const Face& face = model.faces[i];
    for (int32_t k = 0; k < 3; ++k, out += texCoordFloats) {
        const Vector2& t = model.texCoords[face.texCoord[k]];
        out[0] = t.x;
        out[1] = t.y;
    }
}

inline void writeLitCorners(float* out, const Model& model, uint32_t i) {
    const Face& face = model.faces[i];
    const Vector3 n = model.faceNormals[i];
    for (int32_t k = 0; k < 3; ++k) out = put(put(out, n), model.currentVertices[face.vertex[k]]);
}

// The end of the run of visible faces that starts at face i (visible), at most end.
inline uint32_t visibleRunEnd(const Model& model, uint32_t i, uint32_t end) {
    const void* hidden = std::memchr(model.faceVisible + i, 0, end - i);
    return hidden ? uint32_t(static_cast<const bool*>(hidden) - model.faceVisible) : end;
}

// Each mesh's runs of visible faces, with the mesh's shader bound around them: draw(first, end)
// for every run. The last face drawn, or -1.
// A mesh's shader replaces the last one's without unbinding it first (binding sets every state
// a shader has, and only what differs changes); one that cannot be bound leaves none bound. The
// last mesh's shader stays bound: the caller unbinds it.
template <class Draw>
int64_t drawVisibleRuns(const Model& model, ShaderManager& shaders, Draw draw) {
    int64_t lastFace = -1;
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const uint32_t first = std::min(mesh.firstFace, model.faceCount);
        const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
        if (!shaders.bindShader(model.meshShaderHandles[m])) shaders.unbindShader();
        for (uint32_t i = first; i < end;) {
            if (!model.faceVisible[i]) {
                ++i;
                continue;
            }
            const uint32_t runStart = i;
            i = visibleRunEnd(model, i, end);
            draw(runStart, i);
            lastFace = i - 1;
        }
    }
    return lastFace;
}

// After a draw from buffers: the last corner drawn (of face lastFace, none when -1) leaves its
// texture coordinate and normal current, as the corner arrays do.
void leaveLastCornerCurrent(const Model& model, int64_t lastFace) {
    if (lastFace < 0) return;
    const Face& face = model.faces[lastFace];
    glTexCoord2fv(&model.texCoords[face.texCoord[2]].x);
    glNormal3fv(&model.faceNormals[lastFace].x);
}

} // namespace

void Renderer::detectBufferObjects() {
    bufferState = BuffersAbsent;
    bufferCalls = GLSubsystem::BufferObjectCalls();
    const GLSubsystem::BufferObjectCalls* calls = gl ? gl->bufferObjects() : nullptr;
    if (!buffersAllowed || !calls || !memory) return;
    modelBuffers = static_cast<ModelBuffers*>(memory->allocate(int32_t(sizeof(ModelBuffers) * maxEntries), false));
    std::memset(modelBuffers, 0, sizeof(ModelBuffers) * maxEntries);
    bufferCalls = *calls;
    bufferState = BuffersReady;
    messages->info("...Renderer keeps models in buffer objects");
}

Renderer::ModelBuffers* Renderer::buffersFor(int32_t slot) {
    if (bufferState == BuffersUnknown) detectBufferObjects();
    if (bufferState != BuffersReady || slot < 0 || slot >= maxEntries) return nullptr;
    ModelBuffers& b = modelBuffers[slot];
    if (!b.corners) {
        uint32_t names[4] = {};
        bufferCalls.genBuffers(4, names);
        // A driver that names none is treated as one without buffers, for this slot.
        if (!names[0] || !names[1] || !names[2] || !names[3]) {
            bufferCalls.deleteBuffers(4, names);
            return nullptr;
        }
        b.corners = names[0];
        b.positions = names[1];
        b.texCoords = names[2];
        b.elements = names[3];
        b.held = HoldsNothing;
        b.cornerStore = b.positionStore = b.texCoordStore = b.elementStore = ModelBuffers::Storage{0, 0};
        b.dataVersion = b.vertexVersion = 0;
    }
    return &b;
}

void Renderer::releaseBuffers() {
    if (modelBuffers) {
        for (int32_t slot = 0; slot < maxEntries; ++slot) {
            ModelBuffers& b = modelBuffers[slot];
            if (b.corners) {
                const uint32_t names[4] = {b.corners, b.positions, b.texCoords, b.elements};
                bufferCalls.deleteBuffers(4, names);
            }
            if (memory) {
                memory->free(b.elementCopy);
                memory->free(b.pairVertex);
                memory->free(b.pairTexCoord);
                memory->free(b.runList);
                memory->free(b.visibleCopy);
                memory->free(b.pairStart);
            }
        }
        if (memory) memory->free(modelBuffers);
    }
    modelBuffers = nullptr;
    bufferCalls = GLSubsystem::BufferObjectCalls();
    bufferState = BuffersUnknown;
}

void Renderer::writeBuffer(uint32_t target, ModelBuffers::Storage& held, size_t bytes, const void* data,
                           uint32_t usage) {
    // Of the size and usage it has, a buffer is overwritten in place: new storage each frame
    // would be allocated (and, when large, mapped afresh and faulted in) by the driver every
    // time. Storage made for data given once is made again, once, when the data changes.
    if (bytes == held.bytes && usage == held.usage && bytes > 0) {
        bufferCalls.bufferSubData(target, 0, intptr_t(bytes), data);
        return;
    }
    bufferCalls.bufferData(target, intptr_t(bytes), data, usage);
    held = ModelBuffers::Storage{uint32_t(bytes), usage};
}

void Renderer::splitByWinding(const Model& model, const Vector3& eye, const uint32_t* fronts, uint32_t* runs,
                              uint32_t* ends) {
    // A face seen within about three degrees of edge on is given to both windings: the driver
    // culls it in the one it does not show, as it culls every face when both draw them all.
    // Elsewhere the driver's own sign, from window positions in floats, agrees with this one.
    // One pass over the faces writes each to both lists and moves on in those it belongs to.
    constexpr float edgeOn = 0.05f;
    // Looking at the eye and drawn counter-clockwise are the same for winding 1, the opposite for -1.
    const bool towardsEye[2] = {(fronts[0] == GL_CCW) == (winding > 0.0f), (fronts[1] == GL_CCW) == (winding > 0.0f)};
    uint32_t* out[2] = {indices, indices + 3 * size_t(model.faceCount)};
    const uint32_t meshes = model.meshCount;
    for (uint32_t m = 0; m < meshes; ++m) {
        const Mesh& mesh = model.meshes[m];
        const uint32_t first = std::min(mesh.firstFace, model.faceCount);
        const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
        uint32_t* const start[2] = {out[0], out[1]};
        for (uint32_t i = first; i < end; ++i) {
            if (!model.faceVisible[i]) continue;
            // The normal of the corners' own order, whatever normal the lights see.
            const Face& face = model.faces[i];
            const Vector3& p = model.currentVertices[face.vertex[0]];
            const Vector3 n = cross(model.currentVertices[face.vertex[1]] - p, model.currentVertices[face.vertex[2]] - p);
            const Vector3 d = eye - p;
            const float along = n.x * d.x + n.y * d.y + n.z * d.z;
            const float nn = n.x * n.x + n.y * n.y + n.z * n.z, dd = d.x * d.x + d.y * d.y + d.z * d.z;
            const bool sure = along * along > edgeOn * edgeOn * nn * dd;
            const bool towards = along > 0.0f;
            for (int32_t w = 0; w < 2; ++w) {
                out[w][0] = 3 * i;
                out[w][1] = 3 * i + 1;
                out[w][2] = 3 * i + 2;
                out[w] += (!sure || towards == towardsEye[w]) ? 3 : 0;
            }
        }
        for (int32_t w = 0; w < 2; ++w) {
            runs[2 * (w * meshes + m)] = uint32_t(start[w] - indices);
            runs[2 * (w * meshes + m) + 1] = uint32_t(out[w] - start[w]);
        }
    }
    ends[0] = uint32_t(out[0] - indices);
    ends[1] = uint32_t(out[1] - indices);
}

void Renderer::drawMeshesBuffered(const Model& model, ModelBuffers& b, const uint32_t* fronts, int32_t windings,
                                  const Vector3& eye) {
    // The same triangles in the same order and with the same state as the client arrays: the
    // buffers hold every face at its own place, and each mesh draws its runs of visible faces.
    // The corners' texture coordinates, fixed with the model's data, have a buffer of their own;
    // their normals and positions are written again when the vertices move.
    const bool anyVisible = anyFaceVisible(model);
    const bool newData = b.held != HoldsCorners || b.dataVersion != model.dataVersion;
    // Every mesh's faces are written (a face outside them is never drawn), face by face.
    auto eachMeshFace = [&model](float* base, uint32_t floatsPerFace, auto&& write) {
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            float* out = base + size_t(first) * floatsPerFace;
            for (uint32_t i = first; i < end; ++i, out += floatsPerFace) write(out, i);
        }
    };
    if (anyVisible && newData) {
        float* const base = reserveCorners(model.faceCount);
        eachMeshFace(base, 3 * texCoordFloats,
                     [&model](float* out, uint32_t i) { writeCornerTexCoords(out, model, i); });
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(float) * 3 * texCoordFloats * model.faceCount, base,
                    staticDraw);
    }
    bufferCalls.bindBuffer(arrayBuffer, b.corners);
    if (anyVisible && (newData || b.vertexVersion != model.vertexVersion)) {
        // Straight into the buffer where the driver maps it (nothing of the last frame still
        // reads it, the frame ended with a finish), else into the corner array and copied.
        auto writeFaces = [&](float* base) {
            eachMeshFace(base, 3 * litCornerFloats,
                         [&model](float* out, uint32_t i) { writeLitCorners(out, model, i); });
        };
        const size_t bytes = sizeof(float) * litCornerFloats * 3 * model.faceCount;
        const uint32_t usage = newData ? staticDraw : dynamicDraw;
        const bool sameStorage = b.cornerStore.bytes == bytes && b.cornerStore.usage == usage && bytes > 0;
        float* mapped = sameStorage && bufferCalls.mapBuffer
                            ? static_cast<float*>(bufferCalls.mapBuffer(arrayBuffer, writeOnly))
                            : nullptr;
        if (mapped) writeFaces(mapped);
        // An unmap that fails lost what was written (the driver's storage went away meanwhile).
        if (!mapped || !bufferCalls.unmapBuffer(arrayBuffer)) {
            float* const base = reserveCorners(model.faceCount);
            writeFaces(base);
            writeBuffer(arrayBuffer, b.cornerStore, bytes, base, usage);
        }
        b.held = HoldsCorners;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, litCornerStride, bufferOffset(0));
    glVertexPointer(3, GL_FLOAT, litCornerStride, bufferOffset(3 * sizeof(float)));
    bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
    glTexCoordPointer(2, GL_FLOAT, 0, bufferOffset(0));
    int64_t lastFace = -1;
    if (windings == 2 && winding != 0.0f && windingSplitAllowed && anyVisible) {
        // Both windings of a two-sided model: each draws, by index, only the faces that show
        // it on the screen, and every corner goes through the driver's vertex stage once
        // instead of twice. The same faces reach the screen in the same order.
        reserveIndices(2 * model.faceCount);
        if (windingRunCapacity < 4 * model.meshCount) {
            memory->free(windingRuns);
            windingRuns = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * 4 * model.meshCount), false));
            windingRunCapacity = 4 * model.meshCount;
        }
        uint32_t ends[2];
        splitByWinding(model, eye, fronts, windingRuns, ends);
        const uint32_t second = 3 * model.faceCount; // where the second winding's list starts
        bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
        // The buffer keeps room for every face in both windings and is written whole or through
        // a mapping, never in part (which Mesa's noop driver does not take after a draw).
        const size_t bytes = sizeof(uint32_t) * 6 * model.faceCount;
        const bool sameStorage = b.elementStore.bytes == bytes && b.elementStore.usage == dynamicDraw;
        uint32_t* mapped = sameStorage && bufferCalls.mapBuffer
                               ? static_cast<uint32_t*>(bufferCalls.mapBuffer(elementArrayBuffer, writeOnly))
                               : nullptr;
        if (mapped) {
            std::memcpy(mapped, indices, sizeof(uint32_t) * ends[0]);
            std::memcpy(mapped + second, indices + second, sizeof(uint32_t) * (ends[1] - second));
        }
        if (!mapped || !bufferCalls.unmapBuffer(elementArrayBuffer))
            writeBuffer(elementArrayBuffer, b.elementStore, bytes, indices, dynamicDraw);
        for (int32_t w = 0; w < 2; ++w) {
            glFrontFace(fronts[w]);
            for (uint32_t m = 0; m < model.meshCount; ++m) {
                if (!shaders->bindShader(model.meshShaderHandles[m])) shaders->unbindShader();
                const uint32_t* run = windingRuns + 2 * (w * model.meshCount + m);
                if (run[1] > 0)
                    glDrawElements(GL_TRIANGLES, GLsizei(run[1]), GL_UNSIGNED_INT, bufferOffset(sizeof(uint32_t) * run[0]));
            }
        }
        bufferCalls.bindBuffer(elementArrayBuffer, 0);
        // The last face the runs would have drawn: the last visible one of the last mesh with any.
        for (uint32_t m = model.meshCount; m-- > 0 && lastFace < 0;) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            for (uint32_t i = end; i-- > first;)
                if (model.faceVisible[i]) {
                    lastFace = i;
                    break;
                }
        }
    } else {
        for (int32_t w = 0; w < windings; ++w) {
            glFrontFace(fronts[w]);
            lastFace = drawVisibleRuns(model, *shaders, [](uint32_t first, uint32_t end) {
                glDrawArrays(GL_TRIANGLES, GLint(first * 3), GLsizei((end - first) * 3));
            });
        }
    }
    shaders->unbindShader();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(arrayBuffer, 0);
    leaveLastCornerCurrent(model, lastFace);
}

void Renderer::fillVertexBuffers(const Model& model, ModelBuffers& b) {
    const bool newModel = b.held != HoldsVertices || b.dataVersion != model.dataVersion;
    if (newModel) {
        const uint32_t cornerCapacity = 3 * model.faceCount;
        if (b.elementCapacity < cornerCapacity) {
            memory->free(b.elementCopy);
            b.elementCopy = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * cornerCapacity), false));
            b.elementCapacity = cornerCapacity;
        }
        if (b.faceCapacity < model.faceCount) {
            memory->free(b.runList);
            memory->free(b.visibleCopy);
            memory->free(b.pairStart);
            b.runList = static_cast<IndexRun*>(memory->allocate(int32_t(sizeof(IndexRun) * (model.faceCount + 1)), false));
            b.pairStart = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * (model.faceCount + 1)), false));
            b.visibleCopy = static_cast<bool*>(memory->allocate(int32_t(sizeof(bool) * (model.faceCount + 1)), false));
            b.faceCapacity = model.faceCount;
        }
        b.elementCount = 0;
        b.runCount = 0;
        b.indicesCurrent = false;
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(Vector2) * model.vertexCount, model.vertexTexCoords,
                    staticDraw);
    }
    bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
    bufferCalls.bindBuffer(arrayBuffer, b.positions);
    if (newModel || b.vertexVersion != model.vertexVersion) {
        writeBuffer(arrayBuffer, b.positionStore, sizeof(Vector3) * model.vertexCount, model.currentVertices,
                    newModel ? staticDraw : dynamicDraw);
        b.held = HoldsVertices;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
}

bool Renderer::findCornerPairs(const Model& model, ModelBuffers& b) {
    // Each distinct (vertex, texture coordinate) of the faces once, in order of first use; every
    // face's corners in face order as numbers of those pairs.
    const uint32_t corners = 3 * model.faceCount;
    if (b.elementCapacity < corners) {
        memory->free(b.elementCopy);
        b.elementCopy = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.elementCapacity = corners;
    }
    if (b.pairCapacity < corners) {
        memory->free(b.pairVertex);
        memory->free(b.pairTexCoord);
        b.pairVertex = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.pairTexCoord = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * corners), false));
        b.pairCapacity = corners;
    }
    // Per vertex its first pair, and per pair the next of the same vertex: short chains.
    int32_t* const firstOfVertex =
        static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * (model.vertexCount + 1)), false));
    int32_t* const nextOfVertex = static_cast<int32_t*>(memory->allocate(int32_t(sizeof(int32_t) * (corners + 1)), false));
    std::fill(firstOfVertex, firstOfVertex + model.vertexCount, -1);
    uint32_t count = 0;
    bool valid = true;
    for (uint32_t c = 0; c < corners && valid; ++c) {
        const Face& face = model.faces[c / 3];
        const int32_t v = face.vertex[c % 3], t = face.texCoord[c % 3];
        if (v < 0 || uint32_t(v) >= model.vertexCount || t < 0 || uint32_t(t) >= model.texCoordCount) {
            valid = false;
            break;
        }
        int32_t pair = firstOfVertex[v];
        while (pair >= 0 && b.pairTexCoord[pair] != uint32_t(t)) pair = nextOfVertex[pair];
        if (pair < 0) {
            pair = int32_t(count++);
            b.pairVertex[pair] = uint32_t(v);
            b.pairTexCoord[pair] = uint32_t(t);
            nextOfVertex[pair] = firstOfVertex[v];
            firstOfVertex[v] = pair;
        }
        b.elementCopy[c] = uint32_t(pair);
    }
    memory->free(firstOfVertex);
    memory->free(nextOfVertex);
    b.pairCount = valid ? count : 0;
    b.elementCount = valid ? corners : 0;
    return valid;
}

void Renderer::pointAtIndexedBuffers(const ModelBuffers& b) {
    // Positions from the bound position buffer, texture coordinates from their own; the element
    // buffer stays bound for the draws.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, GLsizei(sizeof(Vector3)), bufferOffset(0));
    bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
    glTexCoordPointer(2, GL_FLOAT, GLsizei(sizeof(Vector2)), bufferOffset(0));
    bufferCalls.bindBuffer(arrayBuffer, 0);
}

bool Renderer::drawMeshesByIndex(const Model& model, ModelBuffers& b) {
    // An unlit model: no normal reaches its pixels, so a corner is its vertex and texture
    // coordinate, and the model is drawn by index from one buffer entry per such pair, every
    // face's corners in face order, written once per model. A turning model then sends its
    // pairs' positions each frame (the sky's inner dome: 1,168 instead of 6,480 whole corners).
    // False, having drawn nothing, for faces that name no vertex or coordinate of the model.
    if (!anyFaceVisible(model)) {
        // Nothing to draw; the meshes still bind their shaders, as in the other draws.
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            shaders->bindShader(model.meshShaderHandles[m]);
            shaders->unbindShader();
        }
        return true;
    }
    const bool newModel = b.held != HoldsPairs || b.dataVersion != model.dataVersion;
    if (newModel) {
        b.held = HoldsNothing;
        b.indicesCurrent = false;
        if (!findCornerPairs(model, b)) return false;
        Vector2* const coordinates = reinterpret_cast<Vector2*>(reserveCorners(model.faceCount));
        for (uint32_t p = 0; p < b.pairCount; ++p) coordinates[p] = model.texCoords[b.pairTexCoord[p]];
        bufferCalls.bindBuffer(arrayBuffer, b.texCoords);
        writeBuffer(arrayBuffer, b.texCoordStore, sizeof(Vector2) * b.pairCount, coordinates, staticDraw);
        bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
        writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * b.elementCount, b.elementCopy, staticDraw);
    } else {
        bufferCalls.bindBuffer(elementArrayBuffer, b.elements);
    }
    bufferCalls.bindBuffer(arrayBuffer, b.positions);
    if (newModel || b.vertexVersion != model.vertexVersion) {
        Vector3* const positions = reinterpret_cast<Vector3*>(reserveCorners(model.faceCount));
        for (uint32_t p = 0; p < b.pairCount; ++p) positions[p] = model.currentVertices[b.pairVertex[p]];
        writeBuffer(arrayBuffer, b.positionStore, sizeof(Vector3) * b.pairCount, positions,
                    newModel ? staticDraw : dynamicDraw);
        b.held = HoldsPairs;
        b.dataVersion = model.dataVersion;
        b.vertexVersion = model.vertexVersion;
    }
    pointAtIndexedBuffers(b);
    const int64_t lastFace = drawVisibleRuns(model, *shaders, [](uint32_t first, uint32_t end) {
        glDrawElements(GL_TRIANGLES, GLsizei((end - first) * 3), GL_UNSIGNED_INT,
                       bufferOffset(sizeof(uint32_t) * 3 * first));
    });
    shaders->unbindShader();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(elementArrayBuffer, 0);
    leaveLastCornerCurrent(model, lastFace);
    return true;
}
