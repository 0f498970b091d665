#include "math/Vector.h"

namespace {
// Shared by every Vector4; the engine is single-threaded.
float vector4Array[4];
}

const float* Vector4::toArray() const {
    vector4Array[0] = r;
    vector4Array[1] = g;
    vector4Array[2] = b;
    vector4Array[3] = a;
    return vector4Array;
}
