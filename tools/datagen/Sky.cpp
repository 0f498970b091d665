// The two sky domes: sky_1 (outer) with the daylight gradient and a distant horizon of hills and
// a tree line, sky_0 (inner) with clouds, drawn by the scene at alpha 0.3. Both are spheres
// around the origin seen from inside, within the camera's far distance of 1000 (the eye stands
// some 38 units from the centre). The scene lowers both by 1.5, scales the inner one by 0.98
// and turns the outer one by 0.2 radians about Z.

#include <cmath>

#include "Assets.h"
#include "Noise.h"
#include "Random.h"

namespace {

constexpr float pi = 3.14159265f;
constexpr float degrees = pi / 180.0f;
constexpr float outerRadius = 880.0f;
constexpr float innerRadius = 860.0f;
// The sun's direction from the eye, (5, 83, -17), seen in the outer dome's own frame after the
// scene's 0.2 radian turn: the sky is a little brighter and warmer around it.
const float sunAzimuth = std::atan2(83.0f, 5.0f) - 0.2f;

// Elevations of the dome's rings (degrees) and where each falls in the picture (0 bottom, 1 top).
// The horizon band gets most of the picture's rows: the camera sees it at a grazing angle.
struct Ring { float elevation, v; };
const std::vector<Ring> outerRings = {
    {-30, 0.0f}, {-8, 0.06f}, {-3, 0.12f}, {-1, 0.18f}, {0, 0.24f}, {1, 0.32f}, {2, 0.4f}, {3, 0.48f},
    {4.5f, 0.56f}, {6.5f, 0.63f}, {9, 0.69f}, {13, 0.75f}, {19, 0.81f}, {27, 0.86f}, {37, 0.9f},
    {50, 0.94f}, {65, 0.97f}, {80, 0.99f}, {90, 1.0f}};
const std::vector<Ring> innerRings = {
    {-2, 0.0f}, {1, 0.06f}, {3, 0.14f}, {5, 0.24f}, {8, 0.34f}, {12, 0.44f}, {17, 0.54f}, {24, 0.64f},
    {32, 0.73f}, {42, 0.81f}, {54, 0.88f}, {68, 0.94f}, {80, 0.98f}, {90, 1.0f}};

// The elevation (degrees) a picture row stands for: the inverse of the ring table, piecewise
// linear like the texture interpolation between rings.
float elevationAt(const std::vector<Ring>& rings, float v) {
    for (size_t i = 1; i < rings.size(); ++i)
        if (v <= rings[i].v) {
            const float t = (v - rings[i - 1].v) / (rings[i].v - rings[i - 1].v);
            return rings[i - 1].elevation + t * (rings[i].elevation - rings[i - 1].elevation);
        }
    return 90.0f;
}

float angularGap(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 2.0f * pi);
    return d > pi ? 2.0f * pi - d : d;
}

// Heights (degrees) of the tree crowns along the horizon, one entry per picture column: woods
// of round crowns standing on the nearest hills, with gaps of open field between them.
std::vector<float> treeLine(int32_t columns, const std::vector<float>& ground) {
    std::vector<float> top(ground);
    Random rnd(2024);
    const int32_t trees = 1400;
    for (int32_t t = 0; t < trees; ++t) {
        const float u = rnd.unit();
        const float wood = fractalNoiseU(u, 0.5f, 12, 1, 3, 24);
        if (wood < 0.4f) continue;
        const float height = (0.8f + 1.6f * rnd.unit()) * smoothstep(0.4f, 0.5f, wood);
        const float radius = (0.0025f + 0.003f * rnd.unit()) * (0.6f + 0.4f * height);
        const int32_t from = int32_t(std::floor((u - radius) * columns)), to = int32_t(std::ceil((u + radius) * columns));
        for (int32_t x = from; x <= to; ++x) {
            const int32_t column = ((x % columns) + columns) % columns;
            const float d = ((x + 0.5f) / columns - u) / radius;
            if (std::fabs(d) >= 1.0f) continue;
            // A crown: a rounded cap on a short trunk, in degrees above the hill under it.
            const float crown = height * (0.55f + 0.45f * std::sqrt(1.0f - d * d));
            top[size_t(column)] = std::max(top[size_t(column)], ground[size_t(column)] + crown);
        }
    }
    return top;
}

Canvas paintOuterSky() {
    const int32_t w = 1024, h = 512;
    Canvas c(w, h);
    std::vector<float> farTop(w), nearTop(w);
    for (int32_t x = 0; x < w; ++x) {
        const float u = (x + 0.5f) / w;
        farTop[size_t(x)] = 2.4f + 5.5f * fractalNoiseU(u, 0.3f, 5, 1, 4, 21);
        nearTop[size_t(x)] = 1.4f + 2.6f * fractalNoiseU(u, 0.7f, 9, 1, 4, 22);
    }
    const std::vector<float> treeTop = treeLine(w, nearTop);
    for (int32_t y = 0; y < h; ++y) {
        const float v = 1.0f - (y + 0.5f) / h;
        const float e = elevationAt(outerRings, v);
        for (int32_t x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w;
            const float azimuth = 2.0f * pi * u;
            // Daylight: deep blue overhead, pale and hazy at the horizon, a little warmer low
            // down towards the sun's side.
            const float up = clamp01(e / 90.0f);
            Color4 col = mix(hex(0xd4e2ec), hex(0x78a8e0), std::pow(up, 0.3f));
            col = mix(col, hex(0x3a6ec4), smoothstep(0.3f, 1.0f, up));
            const float warm = std::exp(-angularGap(azimuth, sunAzimuth) * 1.5f) * std::exp(-std::max(e, 0.0f) / 5.0f);
            col = mix(col, hex(0xf6ecd8), 0.45f * warm);
            const Color4 haze = mix(hex(0xbcd0d8), col, 0.3f);

            // Far hills, bluish with distance; nearer hills; woods on the nearest.
            if (e < farTop[size_t(x)]) {
                const float shade = fractalNoiseU(u, e * 0.2f, 40, 2, 2, 25);
                col = mix(mix(hex(0x8aa6b0), hex(0x9ab4b8), shade), haze, 0.25f);
            }
            if (e < treeTop[size_t(x)]) {
                const float shade = fractalNoiseU(u, e * 0.6f, 300, 8, 2, 26);
                const bool tree = e >= nearTop[size_t(x)];
                // Fields on the near hills run on from the floor's far green and pale upwards.
                const float rise = clamp01(e / std::max(nearTop[size_t(x)], 0.1f));
                Color4 near = tree ? mix(hex(0x2f4a30), hex(0x44623a), shade)
                                   : mix(mix(hex(0x3e6a26), hex(0x487230), shade), hex(0x587c3e), rise);
                col = mix(near, haze, tree ? 0.25f : 0.04f + 0.14f * rise);
            }
            if (e < 0.0f) {
                // Distant meadow under the horizon: where the floor ends the dome carries on.
                const float shade = fractalNoiseU(u, e * 0.3f, 60, 4, 2, 27);
                Color4 field = mix(hex(0x3e6a26), hex(0x487230), shade); // the floor's colour far away
                col = mix(field, haze, 0.04f * smoothstep(-3.0f, 0.0f, e));
            }
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    }
    return c;
}

Canvas paintClouds() {
    const int32_t w = 1024, h = 512;
    Canvas c(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const float v = 1.0f - (y + 0.5f) / h;
        const float e = elevationAt(innerRings, v);
        for (int32_t x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w;
            // Clouds thin out towards the zenith's pole pinch and vanish below the horizon.
            const float density = fractalNoiseU(u, v * 1.6f, 10, 5, 5, 31);
            const float detail = fractalNoiseU(u, v * 1.6f, 40, 20, 3, 32);
            float cover = smoothstep(0.48f, 0.68f, density * 0.8f + detail * 0.2f);
            cover *= smoothstep(2.0f, 7.0f, e) * (1.0f - 0.6f * smoothstep(60.0f, 88.0f, e));
            Color4 col = mix(hex(0xb8c0cc), hex(0xffffff), smoothstep(0.4f, 0.8f, detail));
            col.a = cover;
            c.at(x, y) = col;
        }
    }
    return c;
}

// The floor hides the part of a dome that lies well below the horizon from the scene's camera
// (35.9 units above the ground, within 13 of the middle): a point 1 degree below the horizon
// of the outer dome (16.9 units below the ground at the dome's 880) is seen through the ground
// less than 620 units from the middle, where the floor, 807 units across at its narrowest,
// covers it. Such rings are left out of the model; the picture keeps their part of the
// texture, so what shows is what showed before.
ModelAsset buildDome(const char* name, float radius, const std::vector<Ring>& allRings, float lowestShown,
                     const LayerSettings& shader) {
    ModelAsset m;
    m.name = name;
    MeshBuilder b(m);
    constexpr int32_t sectors = 72;
    std::vector<Vector3> v;
    std::vector<Ring> rings;
    for (const Ring& ring : allRings)
        if (ring.elevation >= lowestShown) rings.push_back(ring);
    const int32_t ringCount = int32_t(rings.size());
    for (int32_t r = 0; r < ringCount; ++r) {
        const float e = rings[r].elevation * degrees;
        for (int32_t s = 0; s < sectors; ++s) {
            const float a = 2.0f * pi * s / sectors;
            v.push_back(Vector3(radius * std::cos(e) * std::cos(a), radius * std::cos(e) * std::sin(a), radius * std::sin(e)));
        }
        // One more texture column than vertices: the seam's last column has u = 1.
        for (int32_t s = 0; s <= sectors; ++s) b.texCoord(float(s) / sectors, rings[r].v);
    }
    b.beginMesh();
    for (int32_t r = 0; r + 1 < ringCount; ++r)
        for (int32_t s = 0; s < sectors; ++s) {
            const int32_t a = r * sectors + s, an = r * sectors + (s + 1) % sectors;
            const int32_t c = a + sectors, cn = an + sectors;
            const int32_t ta = r * (sectors + 1) + s, tan_ = ta + 1, tc = ta + sectors + 1, tcn = tc + 1;
            // Seen from inside, counter-clockwise: the dome's front faces look at the centre.
            b.triangle(a, cn, an, ta, tcn, tan_);
            b.triangle(a, c, cn, ta, tc, tcn);
        }
    b.endMesh();
    m.vertexCount = uint32_t(v.size());
    m.keyVertices = v;
    m.shaders = {shader};
    return m;
}

} // namespace

void makeSky(AssetSet& assets) {
    assets.textures.push_back({"sky_day.tga", paintOuterSky(), 24});
    assets.textures.push_back({"sky_clouds.tga", paintClouds(), 32});

    LayerSettings outer;
    outer.flags = LayerMipmaps;
    outer.texture = "sky_day.tga";
    outer.wrap = 1;
    LayerSettings inner;
    inner.flags = LayerMipmaps | LayerBlend;
    inner.texture = "sky_clouds.tga";
    inner.wrap = 1;
    inner.sourceBlend = BlendSrcAlpha;
    inner.destinationBlend = BlendOneMinusSrcAlpha;
    assets.models.push_back(buildDome("sky_1.mlf", outerRadius, outerRings, -1.0f, outer));
    assets.models.push_back(buildDome("sky_0.mlf", innerRadius, innerRings, -90.0f, inner));
}
