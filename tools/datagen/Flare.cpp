// The sun's lens flare: six grey-scale element pictures drawn additively (a glow, a star of
// rays, a thin halo, a soft disc, an aperture hexagon, a rainbow ring) and the chain of elements
// along the flare axis, tinted by their colours.

#include <cmath>
#include <cstdio>

#include "Assets.h"
#include "Random.h"

namespace {

constexpr float pi = 3.14159265f;
constexpr int32_t flareSize = 128;

enum FlareTexture { Glow = 0, Rays = 1, Halo = 2, Disc = 3, Hexagon = 4, Rainbow = 5, FlareTextureCount };

float hexagonDistance(float x, float y) {
    // Distance-like measure to a regular hexagon of inner radius 1 (flat sides left and right).
    float d = 0;
    for (int32_t k = 0; k < 6; ++k) {
        const float a = pi / 3.0f * k;
        d = std::max(d, x * std::cos(a) + y * std::sin(a));
    }
    return d;
}

Canvas paintElement(int32_t kind) {
    Canvas c(flareSize, flareSize);
    Random rnd(600 + kind);
    float rayAngle[24], rayGain[24];
    for (int32_t i = 0; i < 24; ++i) {
        rayAngle[i] = 2.0f * pi * (i + 0.35f * rnd.signedUnit()) / 24.0f;
        rayGain[i] = rnd.between(0.4f, 1.0f);
    }
    for (int32_t y = 0; y < flareSize; ++y)
        for (int32_t x = 0; x < flareSize; ++x) {
            const float px = (x + 0.5f) / flareSize * 2.0f - 1.0f, py = (y + 0.5f) / flareSize * 2.0f - 1.0f;
            const float r = std::hypot(px, py);
            const float edgeFade = 1.0f - smoothstep(0.85f, 1.0f, r); // never a hard square edge
            Color4 col{0, 0, 0, 1};
            switch (kind) {
            case Glow: {
                const float g = std::exp(-r * r * 9.0f) + 0.35f * std::exp(-r * 3.2f);
                col = rgb(g, g, g);
                break;
            }
            case Rays: {
                const float a = std::atan2(py, px);
                float ray = 0;
                for (int32_t i = 0; i < 24; ++i) {
                    float d = std::fabs(a - rayAngle[i]);
                    d = std::min(d, 2.0f * pi - d);
                    ray = std::max(ray, rayGain[i] * std::exp(-d * d * 900.0f));
                }
                const float g = ray * std::exp(-r * 2.4f) + 0.5f * std::exp(-r * r * 40.0f);
                col = rgb(g, g, g);
                break;
            }
            case Halo: {
                const float g = std::exp(-std::pow((r - 0.78f) / 0.05f, 2.0f)) + 0.08f * smoothstep(0.8f, 0.0f, r);
                col = rgb(g, g, g);
                break;
            }
            case Disc: {
                const float g = 1.0f - smoothstep(0.55f, 0.8f, r);
                col = rgb(g * (0.75f + 0.25f * r), g * (0.75f + 0.25f * r), g * (0.75f + 0.25f * r));
                break;
            }
            case Hexagon: {
                const float d = hexagonDistance(px, py) / 0.78f;
                const float g = (1.0f - smoothstep(0.9f, 1.0f, d)) * (0.55f + 0.45f * d);
                col = rgb(g, g, g);
                break;
            }
            case Rainbow: {
                // A thin spectral ring: red outside, violet inside.
                const float t = (r - 0.62f) / 0.22f;
                const float band = std::exp(-std::pow((t - 0.5f) / 0.35f, 2.0f));
                const float hue = clamp01(t * 1.5f - 0.25f);
                const float cr = clamp01(1.6f - 2.4f * std::fabs(hue - 1.0f));
                const float cg = clamp01(1.6f - 2.4f * std::fabs(hue - 0.55f));
                const float cb = clamp01(1.6f - 2.4f * std::fabs(hue - 0.1f));
                col = rgb(cr * band, cg * band, cb * band);
                break;
            }
            }
            col.r *= edgeFade; col.g *= edgeFade; col.b *= edgeFade;
            c.at(x, y) = col;
        }
    return c;
}

} // namespace

void makeSunFlare(AssetSet& assets) {
    for (int32_t k = 0; k < FlareTextureCount; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "sun_flare%d.tga", k);
        assets.textures.push_back({name, paintElement(k), 24});
    }
    FlareAsset f;
    f.name = "sun.lff";
    // Additive: every element brightens what lies under it. The shader's frames are the six
    // pictures above; an element's texture index picks one.
    f.shader.flags = LayerMipmaps | LayerBlend;
    f.shader.texture = "sun_flare0.tga";
    f.shader.frameCount = FlareTextureCount;
    f.shader.frameDuration = 1000;
    f.shader.sourceBlend = BlendOne;
    f.shader.destinationBlend = BlendOne;
    // The scene's sun sits near the middle of the picture, over the meadow: a modest glow, so
    // that the flare lights the view without hiding the butterflies behind it.
    f.elements = {
        {Glow, 0.85f, 0.8f, 0.68f, 0.32f, 1.0f},
        {Rays, 0.45f, 0.42f, 0.34f, 0.55f, 1.0f},
        {Halo, 0.22f, 0.2f, 0.15f, 0.26f, 1.0f},
        {Disc, 0.18f, 0.13f, 0.07f, 0.05f, 0.62f},
        {Hexagon, 0.08f, 0.13f, 0.2f, 0.08f, 0.4f},
        {Disc, 0.07f, 0.15f, 0.1f, 0.035f, 0.18f},
        {Hexagon, 0.12f, 0.08f, 0.18f, 0.12f, -0.12f},
        {Rainbow, 0.2f, 0.2f, 0.2f, 0.22f, -0.35f},
        {Disc, 0.06f, 0.14f, 0.08f, 0.07f, -0.55f},
        {Hexagon, 0.15f, 0.1f, 0.06f, 0.15f, -0.8f},
        {Halo, 0.08f, 0.1f, 0.16f, 0.38f, -1.05f},
    };
    assets.flares.push_back(f);
}
