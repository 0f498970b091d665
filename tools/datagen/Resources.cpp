// The program icon (a monarch over a round patch of sky and meadow) and the dialogs' picture
// (the meadow under a summer sky with three butterflies), painted large and reduced.

#include <cmath>
#include <cstdio>

#include "Assets.h"
#include "Noise.h"
#include "Random.h"

namespace {

constexpr float pi = 3.14159265f;

// Places picture src centred at (cx, cy), scaled to size pixels and turned by angle.
void stamp(Canvas& dst, const Canvas& src, float cx, float cy, float size, float angle) {
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float half = size * 0.75f;
    for (int32_t y = int32_t(cy - half); y <= int32_t(cy + half); ++y)
        for (int32_t x = int32_t(cx - half); x <= int32_t(cx + half); ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const float lx = ca * dx + sa * dy, ly = -sa * dx + ca * dy;
            const float sx = (lx / size + 0.5f) * src.width - 0.5f, sy = (ly / size + 0.5f) * src.height - 0.5f;
            if (sx < -0.5f || sy < -0.5f || sx > src.width - 0.5f || sy > src.height - 0.5f) continue;
            dst.blend(x, y, src.sample(sx, sy));
        }
}

// Sky, hills and grass filling a width x height picture; horizon at horizonY (pixels from top).
void paintLandscape(Canvas& c, float horizonY, uint32_t seed) {
    Random rnd(seed);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            const float u = (x + 0.5f) / c.width;
            const float t = (y + 0.5f) / horizonY;
            Color4 col = mix(hex(0x3e74c8), hex(0xcfe0ec), std::pow(clamp01(t), 1.6f));
            // A few clouds.
            const float cloud = smoothstep(0.55f, 0.75f, fractalNoise(u, t * 0.35f, 4, 4, seed + 1));
            col = mix(col, hex(0xffffff), cloud * 0.8f * (1.0f - smoothstep(0.7f, 1.0f, t)));
            const float hill = horizonY - c.height * (0.05f + 0.08f * fractalNoise(u, 0.2f, 3, 3, seed + 2));
            const float trees = horizonY - c.height * (0.02f + 0.03f * fractalNoise(u, 0.6f, 30, 2, seed + 3));
            if (y > hill) col = hex(0x8aa6b0);
            if (y > trees) col = hex(0x4a6a3e);
            if (y > horizonY) {
                const float d = (y - horizonY) / (c.height - horizonY);
                col = mix(hex(0x6e8c48), hex(0x3f6a24), d);
                col = scaled(col, 0.85f + 0.3f * fractalNoise(u, d, 40, 2, seed + 4));
            }
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    // Blades in the foreground, longer towards the bottom.
    const int32_t blades = c.width * 2;
    for (int32_t i = 0; i < blades; ++i) {
        const float x = rnd.unit() * c.width;
        const float base = horizonY + (c.height - horizonY) * std::sqrt(rnd.unit());
        const float depth = (base - horizonY) / (c.height - horizonY);
        const float h = c.height * (0.03f + 0.12f * depth) * rnd.between(0.6f, 1.2f);
        const float lean = h * 0.3f * rnd.signedUnit();
        const Color4 col = mix(hex(0x2e5a1e), hex(0x9cc050), rnd.unit() * 0.8f);
        strokeSegment(c, x, base, x + lean, base - h, std::max(1.0f, c.width * 0.004f * (0.5f + depth)), 0.5f, col);
    }
}

Canvas paintIconMaster(int32_t n) {
    Canvas c(n, n);
    Canvas land(n, n);
    paintLandscape(land, n * 0.62f, 900);
    // A rounded square badge.
    const float radius = n * 0.2f, inset = n * 0.03f;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float qx = std::max(std::fabs(px - n * 0.5f) - (n * 0.5f - inset - radius), 0.0f);
            const float qy = std::max(std::fabs(py - n * 0.5f) - (n * 0.5f - inset - radius), 0.0f);
            const float d = std::hypot(qx, qy) - radius;
            const float cover = clamp01(0.5f - d);
            if (cover <= 0) continue;
            Color4 col = land.at(x, y);
            col.a = cover;
            c.at(x, y) = col;
        }
    const Canvas monarch = paintButterflyTopView(0, n, 0.92f);
    stamp(c, monarch, n * 0.5f, n * 0.46f, n * 0.86f, -0.18f);
    return c;
}

} // namespace

void makeResources(std::vector<ResourcePicture>& pictures) {
    const Canvas master = paintIconMaster(1024);
    for (int32_t size : {16, 32, 48, 64, 128, 256}) {
        char name[64];
        std::snprintf(name, sizeof name, "palomire-icon-%d.png", size);
        pictures.push_back({name, master.downscaled(size, size)});
    }

    // The dialogs' picture: 157 x 82, painted at four times the size.
    const int32_t w = 157 * 4, h = 82 * 4;
    Canvas scene(w, h);
    paintLandscape(scene, h * 0.5f, 901);
    stamp(scene, paintButterflyTopView(0, 256, 0.8f), w * 0.24f, h * 0.42f, h * 0.5f, -0.35f);
    stamp(scene, paintButterflyTopView(10, 256, 0.7f), w * 0.62f, h * 0.28f, h * 0.42f, 0.3f);
    stamp(scene, paintButterflyTopView(3, 256, 0.6f), w * 0.84f, h * 0.6f, h * 0.28f, 0.15f);
    pictures.push_back({"palomire-dialog.png", scene.downscaled(157, 82)});
}
