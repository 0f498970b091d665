#include "math/Numeric.h"

#include <cstdlib>

int32_t clamp(int32_t value, int32_t lo, int32_t hi) {
    const int32_t upper = value < hi ? value : hi;
    return upper > lo ? upper : lo;
}

float clamp(float value, float lo, float hi) {
    const float upper = value < hi ? value : hi;
    return upper > lo ? upper : lo;
}

int32_t nearestPowerOfTwo(int32_t n) {
    if (n <= 0) return 0;
    int32_t b = 1;
    while (b < n) b *= 2;
    const int32_t h = b / 2;
    return (b - n > n - h) ? h : b;
}

// The process-wide generator is the C library's: the engine seeds it with std::srand at the end
// of its init, and seedRandom is the same call. glibc's RAND_MAX + 1 is 2^31, so the low 15 bits
// are uniform.
static_assert(RAND_MAX >= 32767, "the generator must reach 15 bits");

void seedRandom(uint32_t seed) { std::srand(seed); }

int32_t randomInteger() { return std::rand() & 0x7fff; }

float randomUnit() { return unitFromRandomInteger(randomInteger()); }
float randomSigned() { return 2.0f * randomUnit() - 1.0f; }
float randomBetween(float lo, float hi) { return randomUnit() * (hi - lo) + lo; }
float randomAround(float centre, float spread) { return randomSigned() * spread + centre; }
