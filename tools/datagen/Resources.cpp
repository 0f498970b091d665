// The program icon (a monarch over a round patch of sky and meadow) and the dialogs' picture
// (the meadow on its rise under the low sun, with three butterflies), painted large and reduced.

#include <cmath>
#include <cstdio>

#include "Assets.h"
#include "Noise.h"
#include "Random.h"

namespace {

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

// The scene in small: the low sun in a warm sky over hazy far hills, the meadow's brow below
// them, grass and drifts of flowers in front, filling a width x height picture; the brow at
// horizonY (pixels from top), the sun at sunX (a fraction of the width) when it shows.
void paintLandscape(Canvas& c, float horizonY, uint32_t seed, float sunX = -1.0f) {
    Random rnd(seed);
    const float sunPx = sunX * c.width, sunPy = horizonY - c.height * 0.13f;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            const float u = (x + 0.5f) / c.width;
            const float t = (y + 0.5f) / horizonY;
            Color4 col = mix(hex(0x4676c2), hex(0xa8c4e0), std::pow(clamp01(t), 0.9f));
            col = mix(col, hex(0xf0d8b0), std::pow(clamp01(t), 5.0f) * 0.8f);
            // A few thin clouds, high up.
            const float cloud = smoothstep(0.6f, 0.8f, fractalNoise(u, t * 0.35f, 4, 4, seed + 1));
            col = mix(col, hex(0xf4f4f4), cloud * 0.5f * (1.0f - smoothstep(0.4f, 0.8f, t)));
            if (sunX >= 0.0f) {
                const float r = std::hypot(x + 0.5f - sunPx, y + 0.5f - sunPy) / c.height;
                col = mix(col, hex(0xfbe2b0), clamp01(0.85f * std::exp(-r / 0.22f)));
                col = mix(col, hex(0xfffaf0), clamp01(2.0f * std::exp(-r / 0.045f)));
            }
            // Far hills in haze, nearer ones darker, just over the brow.
            const float far = horizonY - c.height * (0.03f + 0.07f * fractalNoise(u, 0.2f, 3, 3, seed + 2));
            const float nearer = horizonY - c.height * (0.008f + 0.02f * fractalNoise(u, 0.6f, 9, 2, seed + 3));
            if (y > far) col = mix(hex(0x6e7c92), col, 0.3f);
            if (y > nearer) col = mix(hex(0x3e5440), col, 0.25f);
            if (y > horizonY) {
                const float d = (y - horizonY) / (c.height - horizonY);
                col = mix(hex(0x76904a), hex(0x46702a), std::pow(d, 0.6f));
                col = scaled(col, 0.85f + 0.3f * fractalNoise(u, d, 40, 2, seed + 4));
            }
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    // Blades in the foreground, longer towards the bottom, and flowers in drifts among them.
    const int32_t blades = c.width * 2;
    const Color4 flowerColours[4] = {hex(0xf2c81a), hex(0xf8f6f0), hex(0xd8406a), hex(0x9a5ac8)};
    for (int32_t i = 0; i < blades; ++i) {
        const float x = rnd.unit() * c.width;
        const float base = horizonY + (c.height - horizonY) * std::sqrt(rnd.unit());
        const float depth = (base - horizonY) / (c.height - horizonY);
        const float h = c.height * (0.03f + 0.12f * depth) * rnd.between(0.6f, 1.2f);
        const float lean = h * 0.3f * rnd.signedUnit();
        const Color4 col = mix(hex(0x2e5a1e), hex(0xa8c058), rnd.unit() * 0.8f);
        strokeSegment(c, x, base, x + lean, base - h, std::max(1.0f, c.width * 0.004f * (0.5f + depth)), 0.5f, col);
        const float u = x / c.width;
        const int32_t kind = rnd.below(4);
        const float drift = fractalNoise(u, depth * 0.5f, 6, 2, seed + 10 + uint32_t(kind));
        if (i % 3 == 0 && drift > 0.6f)
            fillDisc(c, x + lean, base - h, std::max(1.0f, c.height * 0.008f * (0.4f + depth)), flowerColours[kind], 1.0f);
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
    paintLandscape(scene, h * 0.56f, 901, 0.46f);
    stamp(scene, paintButterflyTopView(0, 256, 0.8f), w * 0.24f, h * 0.42f, h * 0.5f, -0.35f);
    stamp(scene, paintButterflyTopView(10, 256, 0.7f), w * 0.62f, h * 0.28f, h * 0.42f, 0.3f);
    stamp(scene, paintButterflyTopView(3, 256, 0.6f), w * 0.84f, h * 0.6f, h * 0.28f, 0.15f);
    pictures.push_back({"palomire-dialog.png", scene.downscaled(157, 82)});
}
