// The two sky domes: sky_1 (outer) with the daylight gradient, the valley below the rise and the
// far hills, sky_0 (inner) with clouds, drawn by the scene at alpha 0.3. Both are spheres around
// the origin seen from inside, within the camera's far distance of 1000 (the eye stands some 38
// units from the centre). The scene lowers both by 1.5, scales the inner one by 0.98 and turns
// the outer one by 0.2 radians about Z.
//
// The outer picture is painted as the eye sees it: every pixel stands for a point of the dome,
// which the scene's placement puts somewhere in the world, and its colour is chosen by the
// heading of that point from the eye and by the level band (Land.h) it lies in. So the far hills
// lie where Land.h wants them however far the eye stands from the dome's centre, they run level
// across the screen like the brow in front of them, and because the heading goes once round as
// the picture's columns do, every band of the picture wraps without a seam.

#include <cmath>

#include "Assets.h"
#include "Land.h"
#include "Noise.h"
#include "Random.h"

namespace {

constexpr float pi = 3.14159265f;
constexpr float degrees = pi / 180.0f;
constexpr float outerRadius = 880.0f;
constexpr float innerRadius = 860.0f;
// The scene's placement of the outer dome.
constexpr float outerTurn = 0.2f;
constexpr float domeDrop = -1.5f;
// The scene's scale of the inner dome.
constexpr float innerScale = 0.98f;

// Elevations of the dome's rings (degrees, from the dome's centre) and where each falls in the
// picture (0 bottom, 1 top). The band the eye sees over the brow, the valley and the far hills
// between about 28 and 9 degrees below the dome's centre line, gets most of the rows.
struct Ring { float elevation, v; };
// Between -20 and -6 the picture's rows are spread evenly over the elevation, so the model
// needs rings there only to follow the sphere: two degrees apart (the chord then lies within 0.14
// units of the sphere, well under a pixel seen from the eye) and where the floor's horizon
// cuts the band, so that the triangles wholly below it can be left out.
std::vector<Ring> makeOuterRings() {
    std::vector<Ring> rings = {{-34, 0.0f}, {-26, 0.04f}, {-21, 0.08f}};
    for (int32_t e = -20; e <= -6; e += 2) rings.push_back({float(e), 0.12f + 0.6f * (e + 20) / 14.0f});
    for (const Ring& r : {Ring{-4, 0.76f}, Ring{-1, 0.8f}, Ring{3, 0.84f}, Ring{9, 0.88f}, Ring{17, 0.92f},
                          Ring{29, 0.95f}, Ring{45, 0.975f}, Ring{65, 0.99f}, Ring{90, 1.0f}})
        rings.push_back(r);
    return rings;
}
const std::vector<Ring> outerRings = makeOuterRings();
const std::vector<Ring> innerRings = {
    {-8, 0.0f}, {-4, 0.04f}, {-1, 0.09f}, {1, 0.14f}, {3, 0.19f}, {5, 0.26f}, {8, 0.34f}, {12, 0.44f}, {17, 0.54f},
    {24, 0.64f}, {32, 0.73f}, {42, 0.81f}, {54, 0.88f}, {68, 0.94f}, {80, 0.98f}, {90, 1.0f}};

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

// A heading as a fraction of the full turn, for noise that repeats once round.
float turnOf(float heading) {
    const float t = heading / (2.0f * pi);
    return t - std::floor(t);
}

// The eye's view of the outer dome's point at picture column u and dome elevation e (degrees):
// heading and elevation in radians.
void eyeDirection(float u, float e, float& heading, float& elevation) {
    const float a = 2.0f * pi * u + outerTurn, el = e * degrees;
    const Vector3 world(outerRadius * std::cos(el) * std::cos(a), outerRadius * std::cos(el) * std::sin(a),
                        outerRadius * std::sin(el) + domeDrop);
    const Vector3 d = world - land::eye;
    heading = land::headingOf(d);
    elevation = land::elevationOf(d);
}

// The land beyond the brow, as level bands (degrees) per heading: four ranges of hills one
// behind the other, each a skyline of ridges, the nearer two with woods along their tops.
constexpr int32_t skylineColumns = 8192;
constexpr int32_t ranges = 4; // 0 the farthest

float skylineAt(const std::vector<float>& table, float t) {
    const float x = t * skylineColumns - 0.5f;
    const int32_t i = int32_t(std::floor(x));
    const float f = x - std::floor(x);
    const float a = table[size_t((i % skylineColumns + skylineColumns) % skylineColumns)];
    const float b = table[size_t(((i + 1) % skylineColumns + skylineColumns) % skylineColumns)];
    return a + (b - a) * f;
}

// Ridged noise in [0, 1] across the turn: sharp crests and rounded hollows, as worn hills have.
float ridges(float t, float v, int32_t cells, int32_t octaves, uint32_t seed) {
    float sum = 0.0f, amplitude = 1.0f, total = 0.0f;
    int32_t c = cells;
    for (int32_t o = 0; o < octaves; ++o) {
        const float n = valueNoise(t * c, v, c, 1 << 20, seed + 131u * o);
        sum += amplitude * (1.0f - std::fabs(2.0f * n - 1.0f));
        total += amplitude;
        amplitude *= 0.45f;
        c *= 2;
    }
    return sum / total;
}

struct SkylineTables {
    // Per range: the top of the land, and of its woods (the land's own top where it has none).
    std::vector<float> top[ranges], treeTop[ranges];
};

SkylineTables makeSkyline() {
    SkylineTables s;
    const float sunHeading = land::headingOf(land::sunDirection);
    // Lowest top, height of the ridges away from the sun and near it, lattice cells round the
    // turn. Near the sun every range stays low, so the sun stands in open sky above them (it
    // stands 11.6 degrees down; the farthest crests there stay below 13.8), and the nearer
    // ranges part into the valley that runs on towards it; the brow in front hides the feet of
    // the nearest (18 degrees down straight ahead).
    struct Range { float base, away, nearSun, opening; int32_t cells; uint32_t seed; };
    const Range table[ranges] = {{-16.2f, 10.0f, 2.4f, 0.0f, 16, 21},
                                 {-16.9f, 7.0f, 1.8f, 0.5f, 26, 22},
                                 {-17.5f, 4.2f, 1.2f, 1.1f, 40, 23},
                                 {-18.0f, 2.4f, 0.8f, 1.4f, 64, 24}};
    for (int32_t k = 0; k < ranges; ++k) {
        std::vector<float>& top = s.top[k];
        top.resize(skylineColumns);
        const Range& r = table[k];
        for (int32_t i = 0; i < skylineColumns; ++i) {
            const float t = (i + 0.5f) / skylineColumns;
            const float gap = angularGap(2.0f * pi * t, sunHeading);
            const float nearSun = std::exp(-std::pow(gap / 0.35f, 2.0f));
            const float height = r.nearSun + (r.away - r.nearSun) * (1.0f - nearSun);
            // Broad swells carry the ridges, so each range rises and falls in hills, not teeth.
            const float swell = fractalNoiseU(t, 0.37f * k, r.cells / 4 + 2, 1, 3, r.seed + 40u);
            const float crest = ridges(t, 0.71f * k + 0.3f, r.cells, 5, r.seed);
            const float opening = r.opening * std::exp(-std::pow(gap / 0.16f, 2.0f));
            // Out of every view, past 70 degrees to either side, the ranges sink low: there the
            // level bands turn steeply in the picture, and tall hills would stand in it as
            // near-vertical outlines.
            const float side = angularGap(2.0f * pi * t, land::cameraHeading);
            const float sideFade = 1.0f - 0.85f * smoothstep(70.0f * degrees, 100.0f * degrees, side);
            top[size_t(i)] = r.base + sideFade * height * (0.55f * swell + 0.45f * crest * (0.4f + 0.6f * swell)) - opening;
        }
        // No flank steeper than three degrees up for one across: the ridged crests would
        // otherwise stand as cliffs, a hard vertical edge in the picture. Two sweeps round the
        // turn lower whatever rises faster from its neighbour.
        const float steepest = 3.0f * 360.0f / skylineColumns;
        for (int32_t sweep = 0; sweep < 2; ++sweep) {
            for (int32_t i = 1; i <= skylineColumns; ++i)
                top[size_t(i % skylineColumns)] = std::min(top[size_t(i % skylineColumns)], top[size_t(i - 1)] + steepest);
            for (int32_t i = skylineColumns - 2; i >= -1; --i) {
                const size_t at = size_t((i + skylineColumns) % skylineColumns);
                top[at] = std::min(top[at], top[size_t(i + 1)] + steepest);
            }
        }
        // Woods of round crowns on the two nearer ranges, in stretches with open fields between.
        s.treeTop[k] = top;
        if (k < 2) continue;
        Random rnd(2024u + uint32_t(k));
        const float crownSize = k == 3 ? 1.0f : 0.6f;
        for (int32_t n = 0; n < (k == 3 ? 5200 : 6400); ++n) {
            const float t = rnd.unit();
            const float wood = fractalNoiseU(t, 0.5f + k, 14 + 6 * k, 1, 3, 24u + uint32_t(k));
            const float grow = smoothstep(0.4f, 0.56f, wood);
            const float heightDeg = (0.18f + 0.3f * rnd.unit()) * crownSize;
            const float radius = (0.0005f + 0.0007f * rnd.unit()) * crownSize;
            if (grow <= 0.0f) continue;
            const int32_t from = int32_t(std::floor((t - radius) * skylineColumns));
            const int32_t to = int32_t(std::ceil((t + radius) * skylineColumns));
            for (int32_t x = from; x <= to; ++x) {
                const int32_t column = ((x % skylineColumns) + skylineColumns) % skylineColumns;
                const float d = ((x + 0.5f) / skylineColumns - t) / radius;
                if (std::fabs(d) >= 1.0f) continue;
                const float crown = grow * heightDeg * std::sqrt(1.0f - d * d);
                s.treeTop[k][size_t(column)] = std::max(s.treeTop[k][size_t(column)], top[size_t(column)] + crown);
            }
        }
    }
    return s;
}

// The sky's own colour in a direction from the eye (heading, elevation in degrees, and the
// direction's level band): pale and warm low down, golden round the low sun, deep blue overhead.
Color4 skyColour(float heading, float e, float band) {
    static const Vector3 sun = land::sunDirection / land::sunDirection.length();
    const float eRad = e * degrees;
    const Vector3 dir(std::cos(eRad) * std::sin(heading), std::cos(eRad) * std::cos(heading), std::sin(eRad));
    const float gap = std::acos(std::clamp(dot(dir, sun), -1.0f, 1.0f));
    const float up = clamp01((e + 14.5f) / 104.5f); // 0 at the far hills, 1 overhead
    Color4 col = mix(hex(0xdfe2dc), hex(0x8cb2da), std::pow(up, 0.45f));
    col = mix(col, hex(0x4676c2), smoothstep(0.35f, 1.0f, up));
    // Warm light of the low sun: a wide glow round it and a golden band along the hills.
    const float sunSide = std::exp(-angularGap(heading, land::headingOf(sun)) / 0.9f);
    const float low = std::exp(-std::max(band + 14.5f, 0.0f) / 7.0f);
    col = mix(col, hex(0xf3d2a0), clamp01(0.55f * low * (0.35f + 0.65f * sunSide)));
    col = mix(col, hex(0xfbe6b8), clamp01(0.6f * std::exp(-gap / 0.22f)));
    col = mix(col, hex(0xfff6e0), clamp01(0.7f * std::exp(-gap / 0.05f)));
    return col;
}

Canvas paintOuterSky() {
    const int32_t w = 2048, h = 512;
    Canvas c(w, h);
    const SkylineTables skyline = makeSkyline();
    const float sunHeading = land::headingOf(land::sunDirection);
    for (int32_t y = 0; y < h; ++y) {
        const float v = 1.0f - (y + 0.5f) / h;
        const float domeElevation = elevationAt(outerRings, v);
        // The dome elevations of the row's lower and upper edges: the outlines of the land are
        // blended by how much of the texel they cover, so that the picture, stretched over the
        // widest screens, shows them smooth rather than stepped.
        const float lowerEdge = elevationAt(outerRings, v - 0.5f / h), upperEdge = elevationAt(outerRings, v + 0.5f / h);
        for (int32_t x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w;
            float heading = 0.0f, elevation = 0.0f, edgeHeading = 0.0f, low = 0.0f, high = 0.0f;
            eyeDirection(u, domeElevation, heading, elevation);
            eyeDirection(u, lowerEdge, edgeHeading, low);
            eyeDirection(u, upperEdge, edgeHeading, high);
            const float e = land::bandOf(heading, elevation) / degrees;
            const float eLow = land::bandOf(heading, low) / degrees;
            const float eHigh = std::max(land::bandOf(heading, high) / degrees, eLow + 1e-4f);
            // The share of the texel below an outline at band top.
            auto below = [&](float top) { return clamp01((top - eLow) / (eHigh - eLow)); };
            const float t = turnOf(heading);
            const float sunSide = std::exp(-angularGap(heading, sunHeading) / 0.8f);
            // Which side the sun stands on, seen along this heading: the slopes that face it
            // catch its light, those turned away lie in shade (straight towards it, every face
            // the eye sees is in its own shadow, against the light; straight away from it the
            // light falls square on every face, and the sides change over without a step).
            const float towardsSun = std::clamp(std::sin(sunHeading - heading) / std::sin(0.6f), -1.0f, 1.0f);
            // The air between the eye and the land: pale, warm towards the sun.
            const float hazeTop = skylineAt(skyline.top[0], t) + 0.5f;
            const float hazeElevation = std::atan(std::tan(hazeTop * degrees) * land::bandScale(heading));
            const Color4 haze = mix(skyColour(heading, hazeElevation / degrees, hazeTop), hex(0xc8ccc8), 0.25f);
            Color4 col = skyColour(heading, elevation / degrees, e);

            // The ranges from the farthest to the nearest, each over the last: bluer, paler and
            // flatter in colour the farther they lie, the valleys between them filled with haze
            // that rises from each range's feet.
            static const uint32_t farColour[ranges] = {0x8190ad, 0x647890, 0x4a6656, 0x3a5834};
            static const uint32_t litColour[ranges] = {0xa4a6b6, 0x97a08c, 0x86944e, 0x78903e};
            static const uint32_t woodColour[ranges] = {0x6a7890, 0x566a78, 0x324a3a, 0x263e2a};
            static const float hazeShare[ranges] = {0.42f, 0.27f, 0.14f, 0.05f};
            static const float mistDepth[ranges] = {1.6f, 1.4f, 1.1f, 0.9f};
            for (int32_t k = 0; k < ranges; ++k) {
                const float top = skylineAt(skyline.top[k], t), treeTop = skylineAt(skyline.treeTop[k], t);
                if (eLow >= treeTop) continue;
                // The slope across the view: the skyline's rise per degree of heading, and the
                // gullies that run down from its crests, whose sides turn to and from the sun.
                const float dt = 1.0f / skylineColumns;
                // Taken over a few degrees, and felt most near the crest: the crest's small
                // wiggles carried down the whole face stood there as light and dark streaks.
                const float across = (skylineAt(skyline.top[k], t + 12.0f * dt) - skylineAt(skyline.top[k], t - 12.0f * dt)) /
                                     (24.0f * dt * 360.0f);
                const float depth = top - e; // degrees below the crest
                // The gullies wander as they run down, so that they read as folds of the slope
                // and not as streaks down the whole face.
                const float gullyAt = 1.5f * depth + 3.0f * k;
                const float gully = fractalNoiseU(t, gullyAt, 70 * (k + 2), 1, 3, 60u + uint32_t(k)) -
                                    fractalNoiseU(t + 0.0012f, gullyAt, 70 * (k + 2), 1, 3, 60u + uint32_t(k));
                // On the two far ranges, a few pixels high, gullies would only streak the face.
                const float gullyWeight = k >= 2 ? 1.8f : 0.5f;
                const float crestSlope = 0.4f + 0.6f * std::exp(-depth / 1.5f);
                const float facing =
                    std::clamp(-towardsSun * (4.0f * crestSlope * across + gullyWeight * gully), -1.0f, 1.0f);
                // Each range a little darker just under its crest and lighter down its face
                // into the haze, so that the one in front stands out against the one behind.
                // Not round the sun, where the crests stand in its glow against the light.
                const float sunGap = angularGap(heading, sunHeading);
                const float crestShade =
                    1.0f - 0.35f * std::exp(-depth / 0.8f) * (1.0f - std::exp(-std::pow(sunGap / 0.35f, 2.0f)));
                const float light = clamp01(0.45f + 0.55f * facing) * crestShade;
                Color4 hill = mix(hex(farColour[k]), hex(litColour[k]), light * (1.0f - 0.6f * (1.0f - std::fabs(towardsSun))));
                // Fields and woods on the nearer ranges, ever smaller towards their crests.
                if (k >= 2) {
                    const float fields = fractalNoiseU(t, 0.45f * e, 260 * k, 8 * k, 3, 70u + uint32_t(k));
                    const float woods = smoothstep(0.52f, 0.6f, fractalNoiseU(t, 0.3f * e, 120 * k, 5 * k, 3, 80u + uint32_t(k)));
                    const float crowns = fractalNoiseU(t, 0.9f * e, 1400, 40, 2, 90u + uint32_t(k));
                    hill = mix(hill, hex(0x7e8a4e), 0.25f * smoothstep(0.55f, 0.7f, fields));
                    const Color4 wood = mix(hex(woodColour[k]), scaled(hex(woodColour[k]), 1.35f), crowns * light);
                    hill = mix(hill, wood, std::max(woods, 1.0f - below(top)));
                } else {
                    hill = mix(hill, hex(woodColour[k]), (1.0f - below(top)) * 0.6f);
                }
                // A rim of light along the crests against the low sun.
                const float rim = (1.0f - smoothstep(0.0f, 0.12f, e < treeTop ? treeTop - e : 1.0f)) * sunSide;
                hill = mix(hill, hex(0xe8d2a8), 0.35f * rim);
                hill = mix(hill, hex(0xa08c7a), 0.2f * sunSide);
                // Haze: the range's own, thickening into the mist at its feet.
                const float mist = smoothstep(0.0f, mistDepth[k], depth);
                hill = mix(hill, haze, clamp01(hazeShare[k] + 0.28f * mist * (k < 3 ? 1.0f : 0.3f)));
                col = mix(col, hill, below(treeTop));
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
            cover *= smoothstep(-6.0f, 3.0f, e) * (1.0f - 0.6f * smoothstep(60.0f, 88.0f, e));
            Color4 col = mix(hex(0xb8c0cc), hex(0xffffff), smoothstep(0.4f, 0.8f, detail));
            col.a = cover;
            c.at(x, y) = col;
        }
    }
    return c;
}

// The highest elevation (radians) of the floor seen from the eye along each heading, the
// floor's horizon: what lies lower along that heading is hidden by the floor, which is drawn
// opaque before the sky. Tabulated every tenth of a degree of heading round the camera's, over
// every heading the widest view reaches; the floor's surface is the model's own (flat triangles
// between the grid's corners, which sag below the ground's curve), sampled every half unit.
class FloorHorizon {
public:
    FloorHorizon() : table(size_t(2 * halfSteps + 1)) {
        for (int32_t k = -halfSteps; k <= halfSteps; ++k) {
            const float heading = land::cameraHeading + k * step;
            const float ux = std::sin(heading), uy = std::cos(heading);
            float best = -pi / 2.0f;
            for (float d = 0.5f; d < 1400.0f; d += 0.5f) {
                float z = 0.0f;
                if (land::floorHeight(land::eye.x + d * ux, land::eye.y + d * uy, z))
                    best = std::max(best, std::atan2(z - land::eye.z, d));
            }
            table[size_t(k + halfSteps)] = best;
        }
    }
    // The lowest horizon of the two table entries round a heading; below every view at the sides.
    float at(float heading) const {
        const float x = std::remainder(heading - land::cameraHeading, 2.0f * pi) / step;
        const int32_t k = int32_t(std::floor(x));
        if (k < -halfSteps || k + 1 > halfSteps) return -pi / 2.0f;
        return std::min(table[size_t(k + halfSteps)], table[size_t(k + 1 + halfSteps)]);
    }

private:
    static constexpr float step = 0.1f * degrees;
    static constexpr int32_t halfSteps = 900; // 90 degrees to either side
    std::vector<float> table;
};

// Whether the eye can see a point of the world in some view: inside the widest view and not
// below the floor's horizon. Margins: 0.02 of the view plane (about a degree) and half a degree
// of elevation, more than the spacing at which faces are sampled.
bool eyeCanSee(const FloorHorizon& horizon, const Vector3& point) {
    const Vector3 d = point - land::eye;
    if (!land::inWidestView(d, 0.02f)) return false;
    return land::elevationOf(d) >= horizon.at(land::headingOf(d)) - 0.5f * degrees;
}

// A dome seen from inside: rings of 72 sectors at the given elevations. A face is kept when the
// eye can see some point of it (sampled every sixteenth of its sides) where the scene places
// the dome (scale, turn about Z, drop); for a dome that turns, at any turn.
// The picture keeps its rows for the faces left out, so what shows is what showed before.
ModelAsset buildDome(const char* name, float radius, const std::vector<Ring>& rings, const FloorHorizon& horizon,
                     float turn, float scale, bool turning, const LayerSettings& shader) {
    ModelAsset m;
    m.name = name;
    MeshBuilder b(m);
    constexpr int32_t sectors = 72;
    std::vector<Vector3> v;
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
    // Where the scene shows a model point p, turned by an angle about Z.
    const auto placed = [&](const Vector3& p, float angle) {
        const float c = std::cos(angle), sn = std::sin(angle);
        return Vector3(scale * (c * p.x - sn * p.y), scale * (sn * p.x + c * p.y), scale * p.z + domeDrop);
    };
    const auto seen = [&](int32_t i0, int32_t i1, int32_t i2) {
        constexpr int32_t n = 16;
        const Vector3 &p0 = v[size_t(i0)], &p1 = v[size_t(i1)], &p2 = v[size_t(i2)];
        for (int32_t a = 0; a <= n; ++a)
            for (int32_t c = 0; a + c <= n; ++c) {
                const Vector3 p = p0 + (p1 - p0) * (float(a) / n) + (p2 - p0) * (float(c) / n);
                if (!turning) {
                    if (eyeCanSee(horizon, placed(p, turn))) return true;
                    continue;
                }
                // A turning dome brings each point round every heading: a face is hidden only
                // if its points are at every turn (steps of a fifth of a sector).
                for (int32_t k = 0; k < sectors * 5; ++k)
                    if (eyeCanSee(horizon, placed(p, 2.0f * pi * k / (sectors * 5)))) return true;
            }
        return false;
    };
    b.beginMesh();
    for (int32_t r = 0; r + 1 < ringCount; ++r) {
        // The faces of a turning dome's band are all alike: one answer serves every sector.
        const bool upperSeen = turning && seen(r * sectors, r * sectors + sectors + 1, r * sectors + 1);
        const bool lowerSeen = turning && seen(r * sectors, r * sectors + sectors, r * sectors + sectors + 1);
        for (int32_t s = 0; s < sectors; ++s) {
            const int32_t a = r * sectors + s, an = r * sectors + (s + 1) % sectors;
            const int32_t c = a + sectors, cn = an + sectors;
            const int32_t ta = r * (sectors + 1) + s, tan_ = ta + 1, tc = ta + sectors + 1, tcn = tc + 1;
            // Seen from inside, counter-clockwise: the dome's front faces look at the centre.
            if (turning ? upperSeen : seen(a, cn, an)) b.triangle(a, cn, an, ta, tcn, tan_);
            if (turning ? lowerSeen : seen(a, c, cn)) b.triangle(a, c, cn, ta, tc, tcn);
        }
    }
    b.endMesh();
    // Keep only the vertices that faces use.
    b.keepUsedVertices(v);
    m.shaders = {shader};
    return m;
}

// The outer dome's rings from -20 degrees up: lower ones lie behind the floor in every view
// (the eye sees no lower over the brow than 18 degrees down, straight ahead; to the sides the
// level brow stands higher), which meets the outer dome some 16 degrees below its centre line.
std::vector<Ring> ringsFrom(const std::vector<Ring>& all, float lowest) {
    std::vector<Ring> rings;
    for (const Ring& ring : all)
        if (ring.elevation >= lowest) rings.push_back(ring);
    return rings;
}

// The clouds' rings from where their picture first shows anything: the lowest row with a texel
// that is not transparent, less two rows for the filter's reach; a ring there takes its place
// in the picture from the rings round it, so the texture lies on the dome as before.
std::vector<Ring> cloudRings(const Canvas& clouds) {
    const int32_t h = clouds.height;
    int32_t lowestRow = h - 1; // rows run top down: the lowest row shown is the last one found
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < clouds.width; ++x)
            if (clouds.at(x, y).a >= 0.5f / 255.0f) {
                lowestRow = y;
                break;
            }
    const float v = std::max(0.0f, 1.0f - (lowestRow + 1 + 2) / float(h));
    const float lowest = elevationAt(innerRings, v);
    std::vector<Ring> rings = {{lowest, v}};
    for (const Ring& ring : innerRings)
        if (ring.elevation > lowest) rings.push_back(ring);
    return rings;
}

} // namespace

void makeSky(AssetSet& assets) {
    assets.textures.push_back({"sky_day.tga", paintOuterSky(), 24});
    Canvas clouds = paintClouds();
    const std::vector<Ring> inner = cloudRings(clouds);
    assets.textures.push_back({"sky_clouds.tga", std::move(clouds), 32});

    LayerSettings outer;
    outer.flags = LayerMipmaps;
    outer.texture = "sky_day.tga";
    outer.wrap = 1;
    LayerSettings innerLayer;
    innerLayer.flags = LayerMipmaps | LayerBlend;
    innerLayer.texture = "sky_clouds.tga";
    innerLayer.wrap = 1;
    innerLayer.sourceBlend = BlendSrcAlpha;
    innerLayer.destinationBlend = BlendOneMinusSrcAlpha;
    const FloorHorizon horizon;
    assets.models.push_back(buildDome("sky_1.mlf", outerRadius, ringsFrom(outerRings, -20.0f), horizon, outerTurn,
                                      1.0f, false, outer));
    assets.models.push_back(buildDome("sky_0.mlf", innerRadius, inner, horizon, 0.0f, innerScale, true, innerLayer));
}
