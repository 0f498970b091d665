#pragma once
// Periodic value noise: smooth random fields that repeat after a whole number of lattice cells,
// so textures painted with them tile without seams.

#include <cmath>
#include <cstdint>

inline uint32_t hashLattice(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

inline float latticeValue(int32_t x, int32_t y, uint32_t seed) {
    return static_cast<float>(hashLattice(x, y, seed) & 0xffffff) / 16777215.0f;
}

inline int32_t wrapIndex(int32_t i, int32_t period) {
    const int32_t r = i % period;
    return r < 0 ? r + period : r;
}

// Noise in [0, 1] over (x, y) in lattice units, repeating every periodX by periodY cells.
inline float valueNoise(float x, float y, int32_t periodX, int32_t periodY, uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    float tx = x - fx, ty = y - fy;
    tx = tx * tx * tx * (tx * (tx * 6.0f - 15.0f) + 10.0f);
    ty = ty * ty * ty * (ty * (ty * 6.0f - 15.0f) + 10.0f);
    const int32_t x0 = wrapIndex(ix, periodX), x1 = wrapIndex(ix + 1, periodX);
    const int32_t y0 = wrapIndex(iy, periodY), y1 = wrapIndex(iy + 1, periodY);
    const float a = latticeValue(x0, y0, seed), b = latticeValue(x1, y0, seed);
    const float c = latticeValue(x0, y1, seed), d = latticeValue(x1, y1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal sum of octaves over the unit square (u, v in [0, 1)), periodic in both directions.
// baseCells is the lattice size of the first octave; the result stays in [0, 1].
inline float fractalNoise(float u, float v, int32_t baseCells, int32_t octaves, uint32_t seed, float gain = 0.5f) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    int32_t cells = baseCells;
    for (int32_t o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(u * cells, v * cells, cells, cells, seed + 101u * o);
        total += amplitude;
        amplitude *= gain;
        cells *= 2;
    }
    return sum / total;
}

// The same, periodic only across u (for sky bands that wrap around the horizon).
inline float fractalNoiseU(float u, float v, int32_t baseCellsU, int32_t baseCellsV, int32_t octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    int32_t cu = baseCellsU, cv = baseCellsV;
    for (int32_t o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(u * cu, v * cv, cu, 1 << 20, seed + 101u * o);
        total += amplitude;
        amplitude *= 0.5f;
        cu *= 2;
        cv *= 2;
    }
    return sum / total;
}
