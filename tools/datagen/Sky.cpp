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

// The land beyond the brow, as level bands (degrees) per heading: the tops of the far hills, of
// the nearer hills and of the woods on them.
constexpr int32_t skylineColumns = 4096;

float skylineAt(const std::vector<float>& table, float t) {
    const float x = t * skylineColumns - 0.5f;
    const int32_t i = int32_t(std::floor(x));
    const float f = x - std::floor(x);
    const float a = table[size_t((i % skylineColumns + skylineColumns) % skylineColumns)];
    const float b = table[size_t(((i + 1) % skylineColumns + skylineColumns) % skylineColumns)];
    return a + (b - a) * f;
}

struct SkylineTables {
    std::vector<float> farTop, nearTop, treeTop;
};

SkylineTables makeSkyline() {
    SkylineTables s;
    s.farTop.resize(skylineColumns);
    s.nearTop.resize(skylineColumns);
    const float sunHeading = land::headingOf(land::sunDirection);
    for (int32_t i = 0; i < skylineColumns; ++i) {
        const float t = (i + 0.5f) / skylineColumns;
        // Far hills: low where the sun stands over them (between 15.4 and 14.2 degrees down;
        // the sun stands 11.6 degrees down), higher away to either side.
        const float gap = angularGap(2.0f * pi * t, sunHeading);
        const float nearSun = std::exp(-std::pow(gap / 0.3f, 2.0f));
        const float range = 1.2f + 3.6f * (1.0f - nearSun);
        s.farTop[size_t(i)] = -15.4f + range * fractalNoiseU(t, 0.3f, 9, 1, 5, 21);
        // Nearer, darker hills, lower still, opening into the valley towards the sun; the brow
        // in front hides their feet (18 degrees down straight ahead).
        const float opening = std::exp(-std::pow(gap / 0.2f, 2.0f));
        s.nearTop[size_t(i)] = -17.8f + 2.4f * fractalNoiseU(t, 0.7f, 13, 1, 4, 22) - 1.2f * opening;
    }
    // Woods of round crowns on the nearer hills, in stretches with open fields between them.
    s.treeTop = s.nearTop;
    Random rnd(2024);
    for (int32_t k = 0; k < 2600; ++k) {
        const float t = rnd.unit();
        const float wood = fractalNoiseU(t, 0.5f, 14, 1, 3, 24);
        const float grow = smoothstep(0.42f, 0.58f, wood);
        if (grow <= 0.0f) continue;
        const float heightDeg = (0.25f + 0.35f * rnd.unit()) * grow;
        const float radius = (0.0009f + 0.0011f * rnd.unit()) * (0.6f + 0.4f * grow);
        const int32_t from = int32_t(std::floor((t - radius) * skylineColumns));
        const int32_t to = int32_t(std::ceil((t + radius) * skylineColumns));
        for (int32_t x = from; x <= to; ++x) {
            const int32_t column = ((x % skylineColumns) + skylineColumns) % skylineColumns;
            const float d = ((x + 0.5f) / skylineColumns - t) / radius;
            if (std::fabs(d) >= 1.0f) continue;
            const float crown = heightDeg * (0.5f + 0.5f * std::sqrt(1.0f - d * d));
            s.treeTop[size_t(column)] = std::max(s.treeTop[size_t(column)], s.nearTop[size_t(column)] + crown);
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
            const float farTop = skylineAt(skyline.farTop, t);
            const float nearTop = skylineAt(skyline.nearTop, t);
            const float treeTop = skylineAt(skyline.treeTop, t);
            const float sunSide = std::exp(-angularGap(heading, sunHeading) / 0.8f);
            // The air between the eye and the land: pale, warm towards the sun.
            const float hazeElevation = std::atan(std::tan((farTop + 0.5f) * degrees) * land::bandScale(heading));
            const Color4 haze = mix(skyColour(heading, hazeElevation / degrees, farTop + 0.5f), hex(0xc8ccc8), 0.25f);
            Color4 col = skyColour(heading, elevation / degrees, e);

            if (eLow < farTop) {
                // Far hills: backlit, blue-grey, in haze that thickens towards their feet, where
                // the valley's air lies deepest.
                const float shade = fractalNoiseU(t, e * 0.15f, 90, 3, 3, 25);
                Color4 hill = mix(hex(0x5e6e86), hex(0x6e7c92), shade);
                hill = mix(hill, hex(0xa08c7a), 0.25f * sunSide);
                hill = mix(hill, haze, 0.3f + 0.3f * (1.0f - smoothstep(farTop - 3.0f, farTop, e)));
                col = mix(col, hill, below(farTop));
            }
            if (eLow < treeTop) {
                // Nearer hills: darker and greener, less haze; woods on them, fields between.
                const float tree = 1.0f - below(nearTop);
                const float shade = fractalNoiseU(t, e * 0.5f, 700, 12, 2, 26);
                const float fields = fractalNoiseU(t, e * 0.4f, 160, 6, 3, 27);
                const Color4 wood = mix(mix(hex(0x2e4434), hex(0x3e5440), shade), haze, 0.22f);
                const Color4 open = mix(mix(mix(hex(0x4e6a3c), hex(0x627844), fields), hex(0x767e50),
                                            smoothstep(0.6f, 0.75f, fields) * 0.6f),
                                        haze, 0.26f);
                Color4 land = mix(open, wood, tree);
                land = mix(land, hex(0x9a8a6a), 0.15f * sunSide * 0.75f);
                col = mix(col, land, below(treeTop));
            }
            if (eLow < nearTop - 0.6f) {
                // The valley floor below the rise: fields and hedges, hazier the farther they lie
                // (the higher the eye sees them).
                const float fields = fractalNoiseU(t, e * 0.6f, 220, 10, 3, 28);
                const float hedge = smoothstep(0.47f, 0.5f, fractalNoiseU(t, e * 1.4f, 400, 24, 2, 29)) *
                                    (1.0f - smoothstep(0.5f, 0.53f, fractalNoiseU(t, e * 1.4f, 400, 24, 2, 29)));
                Color4 field = mix(hex(0x56743a), hex(0x728848), fields);
                field = mix(field, hex(0x3a5230), 0.5f * hedge);
                const float depth = smoothstep(-30.0f, nearTop, e);
                col = mix(col, mix(field, haze, 0.2f + 0.35f * depth), below(nearTop - 0.6f));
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
