#pragma once
// Scalar helpers and the random functions that drive the swarm.

#include <cstdint>

// min(value, hi), then max(that, lo): with lo > hi the result is lo.
int32_t clamp(int32_t value, int32_t lo, int32_t hi);
float clamp(float value, float lo, float hi);

// The power of two nearest to n (a tie goes to the larger one); 0 for n <= 0. n <= 2^30.
int32_t nearestPowerOfTwo(int32_t n);

// The process-wide generator of uniform integers 0 to 32767 (the C library's rand). The engine
// seeds it once (std::srand with the millisecond tick count) at the end of its init; nothing
// else does. seedRandom is that same seeding, for tests and tools.
void seedRandom(uint32_t seed);
int32_t randomInteger();

// Each draws exactly one integer from the generator.
float randomUnit();                               // [0, 1], both ends included
float randomSigned();                             // [-1, 1]
float randomBetween(float lo, float hi);          // randomUnit * (hi - lo) + lo
float randomAround(float centre, float spread);   // [centre - spread, centre + spread]

// The mapping randomUnit applies to a generator value k (0 to 32767).
inline float unitFromRandomInteger(int32_t k) { return static_cast<float>(k) * 3.0518509e-05f; }
