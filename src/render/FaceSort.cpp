// The renderer's face sort: face pairs back to front from the last frame's order, and the
// sorted model drawn from the corner array, by index from the model's vertices, or from buffers
// where only the changed stretches of the order are written again.

#include "render/Renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "base/memory/MemoryManager.h"
#include "models/Model.h"
#include "models/VertexKernels.h"
#include "shaders/ShaderManager.h"
#include "render/RendererInternal.h"

using namespace render;

uint32_t Renderer::sortFacePairs(Model& model, const Vector3& eye) {
    // Faces 2k and 2k + 1 form a quad that shares the distance of face 2k; with an odd count the
    // last face has no partner and is left out. Distances are measured on the current (world)
    // vertices, the same space as the eye, so a moved or animated model still sorts right.
    const uint32_t pairs = model.faceCount / 2;
    int32_t* order = model.sortIndices;
    float* distance = model.sortDistances;
    pairDistances(model.faces, model.currentVertices, eye, distance, pairs);

    // The meshes and their shaders do not change while the model keeps its order from sort to
    // sort: each face's shader is filled in with the first order.
    if (model.sortedPairs != pairs || pairs == 0) {
        int32_t* faceShader = model.sortShaders;
        std::fill(faceShader, faceShader + model.faceCount, -1);
        for (uint32_t m = 0; m < model.meshCount; ++m) {
            const Mesh& mesh = model.meshes[m];
            const uint32_t first = std::min(mesh.firstFace, model.faceCount);
            const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
            std::fill(faceShader + first, faceShader + end, model.meshShaderHandles[m]);
        }
    }

    // Farthest first; equal distances keep face order, so the picture does not flicker. Keys are
    // the distance's bits inverted (non-negative floats order as their bits) above the face
    // number: all different, and in ascending order they are exactly that order. The two key
    // buffers grow only when a larger model first shows.
    if (pairs > sortKeyCapacity) {
        memory->free(sortKeys);
        sortKeys = static_cast<uint64_t*>(memory->allocate(int32_t(sizeof(uint64_t) * 2 * pairs), false));
        sortKeyCapacity = pairs;
    }
    auto keyOf = [distance](uint32_t face) {
        uint32_t bits;
        std::memcpy(&bits, &distance[face], sizeof bits);
        return (uint64_t(~bits) << 32) | face;
    };
    uint64_t* keys = sortKeys;
    if (model.sortedPairs == pairs && pairs > 0) {
        // The camera rarely moves and the faces move slowly, so last frame's order is nearly
        // this one's: an insertion sort from it moves few keys. When it would move many (a jump
        // of the camera, a new animation), the radix sort below takes over.
        // Each key is made as the insertion reaches it: the keys before it are in order.
        keys[0] = keyOf(uint32_t(order[0]));
        uint64_t budget = uint64_t(pairs) * 4 + 64;
        // Each insertion that moves a key changes the positions from where it lands to where it
        // stood; they are gathered as stretches, those that meet or overlap joined into one.
        uint32_t* const first = changedStretchFirst;
        uint32_t* const end = changedStretchEnd;
        uint32_t count = 0;
        uint32_t p = 1;
        for (; p < pairs; ++p) {
            const uint64_t key = keyOf(uint32_t(order[p]));
            uint32_t q = p;
            while (q > 0 && keys[q - 1] > key) {
                keys[q] = keys[q - 1];
                --q;
            }
            keys[q] = key;
            const uint64_t steps = p - q;
            if (steps > budget) break;
            budget -= steps;
            if (steps > 0) {
                uint32_t from = q;
                while (count > 0 && end[count - 1] >= from) from = std::min(from, first[--count]);
                if (count == changedStretchCapacity) from = first[--count];
                first[count] = from;
                end[count++] = p + 1;
            }
        }
        if (p == pairs) {
            changedStretchCount = count;
            if (count > 0) {
                for (uint32_t r = 0; r < count; ++r)
                    for (uint32_t k = first[r]; k < end[r]; ++k) order[k] = int32_t(uint32_t(keys[k]));
                ++model.sortOrderVersion;
                changedStretchModel = &model;
                changedStretchVersion = model.sortOrderVersion;
            }
            return pairs;
        }
    }

    // A stable radix sort on the distance part, from face order, keeps ties in face order.
    uint64_t* spare = sortKeys + sortKeyCapacity;
    for (uint32_t p = 0; p < pairs; ++p) keys[p] = keyOf(2 * p);
    for (int32_t shift = 32; shift < 64; shift += 8) {
        uint32_t start[257] = {};
        for (uint32_t p = 0; p < pairs; ++p) ++start[((keys[p] >> shift) & 0xff) + 1];
        if (pairs && start[((keys[0] >> shift) & 0xff) + 1] == pairs) continue; // one digit: nothing moves
        for (int32_t d = 0; d < 256; ++d) start[d + 1] += start[d];
        for (uint32_t p = 0; p < pairs; ++p) spare[start[(keys[p] >> shift) & 0xff]++] = keys[p];
        std::swap(keys, spare);
    }
    for (uint32_t p = 0; p < pairs; ++p) order[p] = int32_t(uint32_t(keys[p]));
    model.sortedPairs = pairs;
    ++model.sortOrderVersion;
    changedStretchFirst[0] = 0;
    changedStretchEnd[0] = pairs;
    changedStretchCount = 1;
    changedStretchModel = &model;
    changedStretchVersion = model.sortOrderVersion;
    return pairs;
}

void Renderer::drawFacePairs(Model& model, const Vector3& eye, ModelBuffers* buffers) {
    const uint32_t pairs = sortFacePairs(model, eye);
    if (model.vertexTexCoords) {
        if (buffers)
            drawSortedBuffered(model, pairs, *buffers);
        else
            drawSortedByIndex(model, pairs);
        return;
    }
    const int32_t* order = model.sortIndices;
    // A face outside every mesh has -1 and is drawn with no shader bound.
    const int32_t* faceShader = model.sortShaders;

    // Consecutive faces with the same shader share one bind and one draw call: the triangles
    // reach OpenGL in the same order and with the same state as one by one. The whole sorted
    // model is written into the corner array; each run draws its own stretch of it.
    float* const base = reserveCorners(model.faceCount);
    enableCornerArrays(base, false);
    float* out = base;
    float* runStart = base;
    bool open = false;
    int32_t bound = -1;
    for (uint32_t p = 0; p < pairs; ++p) {
        for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
            if (!model.faceVisible[i]) continue;
            const int32_t shader = faceShader[i];
            if (!open || shader != bound) {
                if (open) {
                    glDrawArrays(GL_TRIANGLES, GLint((runStart - base) / cornerFloats),
                                 GLsizei((out - runStart) / cornerFloats));
                    shaders->unbindShader();
                }
                if (shader >= 0) shaders->bindShader(shader);
                bound = shader;
                open = true;
                runStart = out;
            }
            out = writeCorners(out, model, i, false);
        }
    }
    if (open) {
        glDrawArrays(GL_TRIANGLES, GLint((runStart - base) / cornerFloats), GLsizei((out - runStart) / cornerFloats));
        shaders->unbindShader();
    }
    disableCornerArrays(out != base ? out - cornerFloats : nullptr, false);
}

uint32_t* Renderer::reserveIndices(uint32_t faces) {
    if (faces > indexFaceCapacity) {
        memory->free(indices);
        indices = static_cast<uint32_t*>(memory->allocate(int32_t(sizeof(uint32_t) * 3 * faces), false));
        indexFaceCapacity = faces;
    }
    return indices;
}

void Renderer::drawSortedByIndex(const Model& model, uint32_t pairs) {
    // Each vertex has one texture coordinate: the vertices are drawn where the model keeps them
    // and only the sorted corners' numbers are written, a fifth of the bytes of whole corners,
    // and each vertex is transformed once however many faces share it. The triangles reach
    // OpenGL in the same order, with the same corners, as from the corner array.
    const int32_t* order = model.sortIndices;
    const int32_t* faceShader = model.sortShaders;
    uint32_t* const base = reserveIndices(model.faceCount);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, GLsizei(sizeof(Vector3)), model.currentVertices);
    glTexCoordPointer(2, GL_FLOAT, GLsizei(sizeof(Vector2)), model.vertexTexCoords);
    uint32_t* out = base;
    uint32_t* runStart = base;
    bool open = false;
    int32_t bound = -1;
    auto drawRun = [&] {
        glDrawElements(GL_TRIANGLES, GLsizei(out - runStart), GL_UNSIGNED_INT, runStart);
        shaders->unbindShader();
    };
    for (uint32_t p = 0; p < pairs; ++p) {
        for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
            if (!model.faceVisible[i]) continue;
            const int32_t shader = faceShader[i];
            if (!open || shader != bound) {
                if (open) drawRun();
                if (shader >= 0) shaders->bindShader(shader);
                bound = shader;
                open = true;
                runStart = out;
            }
            const Face& face = model.faces[i];
            out[0] = uint32_t(face.vertex[0]);
            out[1] = uint32_t(face.vertex[1]);
            out[2] = uint32_t(face.vertex[2]);
            out += 3;
        }
    }
    if (open) drawRun();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // The last corner's texture coordinate stays current, as after the corner array.
    if (out != base) glTexCoord2fv(&model.vertexTexCoords[out[-1]].x);
}

const bool* Renderer::facesInView(const Model& model) {
    // The clip coordinates of each vertex under the matrices the driver draws with. A face whose
    // three corners all lie beyond one side of the view gives no fragment, wherever its clipping
    // would have cut it, so leaving it out changes no pixel; the driver is spared its corners and
    // its set-up. A vertex counts as beyond a side only by a thousandth of its distance from it,
    // so that the driver's own rounding of the same product can never put back in view a face
    // left out here. A corner that is not a number lies beyond no side.
    if (!viewCulledFacesAllowed) return model.faceVisible;
    float view[16], projection[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, view);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    float clip[16]; // column after column, projection times model-view
    for (int32_t column = 0; column < 4; ++column)
        for (int32_t row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int32_t k = 0; k < 4; ++k) sum += projection[4 * k + row] * view[4 * column + k];
            clip[4 * column + row] = sum;
        }
    if (model.vertexCount > vertexSideCapacity) {
        memory->free(vertexSides);
        vertexSides = static_cast<uint8_t*>(memory->allocate(int32_t(model.vertexCount), false));
        vertexSideCapacity = model.vertexCount;
    }
    if (model.faceCount > faceShownCapacity) {
        memory->free(facesShown);
        facesShown = static_cast<bool*>(memory->allocate(int32_t(sizeof(bool) * model.faceCount), false));
        faceShownCapacity = model.faceCount;
    }
    constexpr float margin = 1e-3f;
    const Vector3* vertices = model.currentVertices;
#if defined(__SSE2__)
    // Four clip coordinates at once: bits 0 to 2 for the sides below -w, 4 to 6 above w.
    const __m128 column0 = _mm_loadu_ps(clip), column1 = _mm_loadu_ps(clip + 4), column2 = _mm_loadu_ps(clip + 8),
                 column3 = _mm_loadu_ps(clip + 12);
    const __m128 signBit = _mm_set1_ps(-0.0f), slackScale = _mm_set1_ps(margin);
    for (uint32_t v = 0; v < model.vertexCount; ++v) {
        const Vector3& p = vertices[v];
        const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(column0, _mm_set1_ps(p.x)), _mm_mul_ps(column1, _mm_set1_ps(p.y))),
                                    _mm_add_ps(_mm_mul_ps(column2, _mm_set1_ps(p.z)), column3));
        const __m128 w = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 slack = _mm_mul_ps(slackScale, _mm_add_ps(_mm_andnot_ps(signBit, c), _mm_andnot_ps(signBit, w)));
        const __m128 reach = _mm_add_ps(w, slack);
        const int below = _mm_movemask_ps(_mm_cmplt_ps(c, _mm_xor_ps(reach, signBit)));
        const int above = _mm_movemask_ps(_mm_cmpgt_ps(c, reach));
        vertexSides[v] = uint8_t(((below & 7) | ((above & 7) << 4)));
    }
#else
    for (uint32_t v = 0; v < model.vertexCount; ++v) {
        const Vector3& p = vertices[v];
        float c[4];
        for (int32_t row = 0; row < 4; ++row)
            c[row] = clip[row] * p.x + clip[4 + row] * p.y + clip[8 + row] * p.z + clip[12 + row];
        const float w = c[3];
        uint8_t sides = 0;
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float slack = margin * (std::fabs(c[axis]) + std::fabs(w));
            if (c[axis] < -w - slack) sides |= uint8_t(1u << axis);
            if (c[axis] > w + slack) sides |= uint8_t(16u << axis);
        }
        vertexSides[v] = sides;
    }
#endif
    for (uint32_t f = 0; f < model.faceCount; ++f) {
        const Face& face = model.faces[f];
        facesShown[f] = model.faceVisible[f] &&
                        (vertexSides[face.vertex[0]] & vertexSides[face.vertex[1]] & vertexSides[face.vertex[2]]) == 0;
    }
    return facesShown;
}

bool Renderer::rewriteStretches(const Model& model, const bool* shown, ModelBuffers& b) {
    // Each stretch holds the same pairs as before in another order, so their corners take the
    // same places in the list as before; a stretch whose corners come out at another count was
    // not the same faces after all, and the caller writes the whole list.
    uint32_t* const held = b.elementCopy;
    bool anyCorner = false;
    for (uint32_t r = 0; r < changedStretchCount; ++r) {
        const uint32_t first = changedStretchFirst[r], end = changedStretchEnd[r];
        uint32_t k = b.pairStart[first];
        for (uint32_t p = first; p < end; ++p) {
            b.pairStart[p] = k;
            for (uint32_t i = uint32_t(model.sortIndices[p]), last = i + 1; i <= last; ++i) {
                if (!shown[i]) continue;
                const Face& face = model.faces[i];
                held[k] = uint32_t(face.vertex[0]);
                held[k + 1] = uint32_t(face.vertex[1]);
                held[k + 2] = uint32_t(face.vertex[2]);
                k += 3;
            }
        }
        if (k != b.pairStart[end]) return false;
        anyCorner = anyCorner || k != b.pairStart[first];
    }
    if (!anyCorner) return true;
    // Only the stretches go to the buffer, through a mapping (a part written with a sub-data
    // call is what the noop driver cannot take); without one, or when it fails, the whole list.
    uint32_t* mapped = bufferCalls.mapBuffer ? static_cast<uint32_t*>(bufferCalls.mapBuffer(elementArrayBuffer, writeOnly))
                                             : nullptr;
    if (mapped)
        for (uint32_t r = 0; r < changedStretchCount; ++r) {
            const uint32_t from = b.pairStart[changedStretchFirst[r]], to = b.pairStart[changedStretchEnd[r]];
            std::memcpy(mapped + from, held + from, sizeof(uint32_t) * (to - from));
        }
    if (!mapped || !bufferCalls.unmapBuffer(elementArrayBuffer))
        writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * b.elementCount, held, dynamicDraw);
    return true;
}

void Renderer::drawSortedBuffered(const Model& model, uint32_t pairs, ModelBuffers& b) {
    // The draw by index, from buffers: the vertices are sent again only when they changed, their
    // texture coordinates once per model, and the sorted corners' numbers only when they differ
    // from what the element buffer already holds; when neither the order nor the culling
    // changed they are the same numbers and are not even written. They are all written before
    // the first draw call, so no draw waits for a later change.
    fillVertexBuffers(model, b);
    uint32_t* const held = b.elementCopy;
    // The faces the culling left that can show in this view: those wholly beyond one of its sides
    // are left out of the corner numbers.
    const bool* const shown = facesInView(model);
    // One sort since the last draw moved faces within a stretch of the order only, the culling
    // is the same and one shader draws them all: the corner numbers of that stretch alone are
    // written again, in place, where they were (the stretch holds the same faces).
    const bool sameCulling = b.indicesCurrent && std::memcmp(b.visibleCopy, shown, model.faceCount * sizeof(bool)) == 0;
    if (sameCulling && b.sortOrderVersion + 1 == model.sortOrderVersion && b.runCount <= 1 &&
        changedStretchModel == &model && changedStretchVersion == model.sortOrderVersion &&
        changedStretchCount > 0 && changedStretchEnd[changedStretchCount - 1] <= pairs &&
        rewriteStretches(model, shown, b))
        b.sortOrderVersion = model.sortOrderVersion;
    if (!sameCulling || b.sortOrderVersion != model.sortOrderVersion) {
        std::memcpy(b.visibleCopy, shown, model.faceCount * sizeof(bool));
        const int32_t* order = model.sortIndices;
        const int32_t* faceShader = model.sortShaders;
        IndexRun* const runList = b.runList;
        uint32_t runCount = 0;
        const uint32_t heldCount = b.elementCount;
        uint32_t k = 0;
        bool changed = false;
        auto put = [&](uint32_t value) {
            if (k >= heldCount || held[k] != value) {
                held[k] = value;
                changed = true;
            }
            ++k;
        };
        for (uint32_t p = 0; p < pairs; ++p) {
            b.pairStart[p] = k;
            for (uint32_t i = uint32_t(order[p]), last = i + 1; i <= last; ++i) {
                if (!shown[i]) continue;
                const int32_t shader = faceShader[i];
                if (runCount == 0 || shader != runList[runCount - 1].shader) runList[runCount++] = IndexRun{k, shader};
                const Face& face = model.faces[i];
                put(uint32_t(face.vertex[0]));
                put(uint32_t(face.vertex[1]));
                put(uint32_t(face.vertex[2]));
            }
        }
        b.pairStart[pairs] = k;
        // The whole list is written again when any number in it changed: Mesa's noop driver
        // (22.3) crashes on a part of a buffer written after a draw read it, and a frame of the
        // still camera's grass mostly changes nothing at all.
        if (changed || k != heldCount)
            writeBuffer(elementArrayBuffer, b.elementStore, sizeof(uint32_t) * k, held, dynamicDraw);
        b.elementCount = k;
        runList[runCount].start = k;
        b.runCount = runCount;
        b.sortOrderVersion = model.sortOrderVersion;
        b.indicesCurrent = true;
    }
    const IndexRun* const runList = b.runList;
    const uint32_t runCount = b.runCount;
    const uint32_t k = b.elementCount;
    sortedCorners += k;

    pointAtIndexedBuffers(b);
    for (uint32_t r = 0; r < runCount; ++r) {
        if (runList[r].shader >= 0) shaders->bindShader(runList[r].shader);
        glDrawElements(GL_TRIANGLES, GLsizei(runList[r + 1].start - runList[r].start), GL_UNSIGNED_INT,
                       bufferOffset(sizeof(uint32_t) * runList[r].start));
        shaders->unbindShader();
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    bufferCalls.bindBuffer(elementArrayBuffer, 0);
    // The last corner's texture coordinate stays current, as after the corner array: that of the
    // last visible face in the order, drawn or left out of the view.
    for (uint32_t p = pairs; p-- > 0;) {
        const uint32_t i = uint32_t(model.sortIndices[p]);
        const uint32_t last = model.faceVisible[i + 1] ? i + 1 : model.faceVisible[i] ? i : UINT32_MAX;
        if (last == UINT32_MAX) continue;
        glTexCoord2fv(&model.vertexTexCoords[model.faces[last].vertex[2]].x);
        break;
    }
}
