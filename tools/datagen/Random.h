#pragma once
// The generator's own seeded random source. Everything it paints or places draws from one of
// these, never from the engine's process-wide generator or the clock, so the same sources give
// the same bytes on every run.

#include <cstdint>

class Random {
public:
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}

    uint64_t next() {
        // splitmix64: small, fast and well mixed, enough for placing grass and painting noise.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    float between(float lo, float hi) { return lo + (hi - lo) * unit(); }
    float signedUnit() { return 2.0f * unit() - 1.0f; }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t state;
};
