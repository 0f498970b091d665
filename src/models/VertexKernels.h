#pragma once
// The per-vertex work of the model update, run for every vertex of every visible animated model
// each frame. The results are the same, bit for bit, as the plain expressions beside each
// function: the same operations in the same order, four floats at a time where the processor
// has SSE2.

#include <cstdint>

#include "math/Matrix4.h"
#include "math/Vector.h"
#include "models/ModelData.h"

// out[i] = m.transformPoint(from[i] + (to[i] - from[i]) * t) for i < n; returns the sum of the
// out[i] taken in vertex order (sum += out[i] from a zero sum).
Vector3 blendTransformSum(const Vector3* from, const Vector3* to, float t, const Matrix4& m, Vector3* out,
                          uint32_t n);

// out[i] = m.transformPoint(in[i]) for i < n; returns their sum in vertex order.
Vector3 transformSum(const Vector3* in, const Matrix4& m, Vector3* out, uint32_t n);

// normals[i] = cross(q - p, r - p).normalized() for the corners p, q, r of faces[i], i < n.
void faceNormals(const Face* faces, const Vector3* vertices, Vector3* normals, uint32_t n);

// distance[2p] = (eye - (a + b + c) / 3.0f).length() for the corners a, b, c of faces[2p],
// p < pairs: the face-pair sort's distances. The odd entries are left as they are.
void pairDistances(const Face* faces, const Vector3* vertices, const Vector3& eye, float* distance, uint32_t pairs);
