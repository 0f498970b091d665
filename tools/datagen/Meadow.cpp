// The floor and the grass. The scene's camera stands at (-1.84, 12.3, 35.87) looking towards +Y
// and 17.8 degrees down; the floor is a disc under the domes, the grass a field of tufts in the
// part of the ground the camera sees.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "Assets.h"
#include "Noise.h"
#include "Random.h"

namespace {

constexpr float pi = 3.14159265f;
const Vector3 cameraPosition(-1.84f, 12.3f, 35.87f);

// ---- Floor ----
//
// The floor is a grid of square cells, each showing one whole ground picture. Every corner of
// the grid is either lush or dry ground, by a slow random field; a cell's picture is the one of
// sixteen made for its four corners. Along an edge a picture depends only on that edge's two
// corners and on a noise shared by all pictures, so neighbours always join without a seam,
// while the dry patches wander across cells in shapes that never repeat.

constexpr float floorRadius = 830.0f; // just inside the inner dome's foot
// The scene's camera looks along +Y, 17.8 degrees down, at most 40 degrees more down than that:
// ground farther than this behind it lies behind its eye (at y - 16 a point's depth along the
// view is 0.952 (-16) + 35.87 sin 17.8 = -4.3), in no view it can have. Those cells, half the
// disc, are left out: the same picture for half the floor's triangles.
constexpr float behindCamera = 16.0f;
constexpr float cellSize = 16.0f;
constexpr int32_t groundPictures = 16;
constexpr int32_t groundSize = 256;

// The ground picture for corners (u, v) = (0, 0), (1, 0), (0, 1), (1, 1) being dry (bit set).
Canvas paintGround(int32_t corners) {
    const int32_t n = groundSize;
    const float c00 = float(corners & 1), c10 = float((corners >> 1) & 1);
    const float c01 = float((corners >> 2) & 1), c11 = float((corners >> 3) & 1);
    Canvas c(n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            // v runs up the picture, as texture coordinates do; the canvas is painted top down.
            const float u = (x + 0.5f) / n, v = 1.0f - (y + 0.5f) / n;
            const float mid = fractalNoise(u, v, 4, 4, 12);
            const float fine = fractalNoise(u, v, 32, 2, 13);
            const float grain = fractalNoise(u, v, 96, 1, 14);
            const float corner = (c00 * (1 - u) + c10 * u) * (1 - v) + (c01 * (1 - u) + c11 * u) * v;
            const float dry = smoothstep(0.25f, 0.75f, corner + 0.3f * (mid - 0.5f));
            Color4 lush = mix(hex(0x44702a), hex(0x4e7a2e), fine);
            Color4 parched = mix(hex(0x627e34), hex(0x70863c), fine);
            parched = mix(parched, hex(0x6a5e3a), smoothstep(0.62f, 0.8f, grain * 0.5f + fine * 0.5f) * 0.4f);
            Color4 col = mix(lush, parched, dry);
            col = scaled(col, 0.9f + 0.16f * (grain - 0.5f) + 0.1f * (mid - 0.5f));
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    // A few small flowers, clear of the border so that no edge changes.
    Random rnd(77 + corners);
    const Color4 flowers[3] = {hex(0xf4f0e0), hex(0xf0d030), hex(0xb890e0)};
    for (int32_t i = 0; i < 10; ++i) {
        const float fx = rnd.between(0.08f, 0.92f) * n, fy = rnd.between(0.08f, 0.92f) * n;
        fillDisc(c, fx, fy, rnd.between(0.8f, 1.4f), flowers[rnd.below(3)], 0.8f);
    }
    return c;
}

bool dryCorner(float x, float y) {
    return valueNoise(x / 90.0f + 11.3f, y / 90.0f + 4.1f, 1 << 16, 1 << 16, 95) * 0.75f +
               valueNoise(x / 31.0f + 2.7f, y / 31.0f + 8.9f, 1 << 16, 1 << 16, 96) * 0.25f >
           0.56f;
}

ModelAsset buildFloor() {
    ModelAsset m;
    m.name = "floor.mlf";
    MeshBuilder b(m);
    const int32_t cellsAcross = int32_t(2.0f * floorRadius / cellSize) + 2;
    const float origin = -cellSize * cellsAcross * 0.5f;
    // Corners of the grid, shared by neighbouring cells.
    std::vector<Vector3> v;
    std::vector<bool> dry;
    for (int32_t j = 0; j <= cellsAcross; ++j)
        for (int32_t i = 0; i <= cellsAcross; ++i) {
            const float x = origin + i * cellSize, y = origin + j * cellSize;
            v.push_back(Vector3(x, y, 0.0f));
            dry.push_back(dryCorner(x, y));
        }
    const int32_t t00 = b.texCoord(0, 0), t10 = b.texCoord(1, 0), t11 = b.texCoord(1, 1), t01 = b.texCoord(0, 1);

    std::vector<std::vector<int32_t>> cellsOfPicture(groundPictures);
    for (int32_t j = 0; j < cellsAcross; ++j)
        for (int32_t i = 0; i < cellsAcross; ++i) {
            const float cx = origin + (i + 0.5f) * cellSize, cy = origin + (j + 0.5f) * cellSize;
            if (std::hypot(std::fabs(cx) + cellSize * 0.5f, std::fabs(cy) + cellSize * 0.5f) > floorRadius) continue;
            if (cy + cellSize * 0.5f < cameraPosition.y - behindCamera) continue;
            const int32_t a = j * (cellsAcross + 1) + i;
            const int32_t picture = int32_t(dry[size_t(a)]) | int32_t(dry[size_t(a + 1)]) << 1 |
                                    int32_t(dry[size_t(a + cellsAcross + 1)]) << 2 |
                                    int32_t(dry[size_t(a + cellsAcross + 2)]) << 3;
            cellsOfPicture[size_t(picture)].push_back(a);
        }
    for (int32_t k = 0; k < groundPictures; ++k) {
        b.beginMesh();
        for (int32_t a : cellsOfPicture[size_t(k)]) {
            const int32_t r = a + 1, ur = a + cellsAcross + 2, u = a + cellsAcross + 1;
            b.triangle(a, r, ur, t00, t10, t11); // counter-clockwise seen from above
            b.triangle(a, ur, u, t00, t11, t01);
        }
        b.endMesh();
        LayerSettings s;
        s.flags = LayerMipmaps;
        s.texture = "meadow_ground" + std::to_string(k) + ".tga";
        // Repeat rather than clamp: where the driver lacks edge clamping, clamp filters the
        // edges against a black border; repeat blends them with the picture's opposite side,
        // which is the same ground wherever both corners of the two edges agree.
        s.wrap = 1;
        m.shaders.push_back(s);
    }
    // Keep only the corners that cells use: the grid's square reaches past the disc.
    std::vector<int32_t> remap(v.size(), -1);
    std::vector<Vector3> used;
    for (Face& f : m.faces)
        for (int32_t& index : f.vertex) {
            if (remap[size_t(index)] < 0) {
                remap[size_t(index)] = int32_t(used.size());
                used.push_back(v[size_t(index)]);
            }
            index = remap[size_t(index)];
        }
    m.vertexCount = uint32_t(used.size());
    m.keyVertices = used;
    return m;
}

// ---- Grass ----

constexpr int32_t grassCells = 4;       // kinds of tuft in the 2 x 2 picture
constexpr int32_t grassFrames = 4;
constexpr int32_t tuftCount = 4000;

// One clump of blades in a 256 x 256 cell; kind 1 adds buttercups, 2 daisies, 3 seed heads.
void paintTuft(Canvas& c, int32_t ox, int32_t oy, int32_t kind, Random& rnd) {
    const int32_t n = 256;
    const int32_t blades = kind == 3 ? 26 : 34;
    for (int32_t i = 0; i < blades; ++i) {
        const float baseX = ox + n * (0.5f + 0.34f * rnd.signedUnit() * rnd.unit());
        const float baseY = oy + n - 2.0f;
        const float height = n * rnd.between(0.45f, kind == 3 ? 0.97f : 0.9f);
        const float lean = n * 0.28f * rnd.signedUnit();
        const float width = rnd.between(5.0f, 10.0f);
        const float shade = rnd.unit();
        const Color4 root = mix(hex(0x24461a), hex(0x30561c), shade);
        const Color4 tip = mix(hex(0x7eae3c), hex(0xa8c058), shade);
        constexpr int32_t steps = 10;
        for (int32_t s = 0; s < steps; ++s) {
            const float t0 = float(s) / steps, t1 = float(s + 1) / steps;
            auto px = [&](float t) { return baseX + lean * t * t; };
            auto py = [&](float t) { return baseY - height * t; };
            strokeSegment(c, px(t0), py(t0), px(t1), py(t1), width * (1.0f - t0 * 0.92f), width * (1.0f - t1 * 0.92f),
                          mix(root, tip, t0));
        }
        if (kind == 3 && i % 4 == 0) {
            // Seed head: a slender, pale spike at the blade's tip.
            const float tx = baseX + lean, ty = baseY - height;
            strokeSegment(c, tx, ty + 26, tx + lean * 0.05f, ty - 6, 7, 3, hex(0xc8b878));
        }
    }
    const int32_t flowers = kind == 1 ? 5 : (kind == 2 ? 4 : 0);
    for (int32_t i = 0; i < flowers; ++i) {
        const float fx = ox + n * rnd.between(0.22f, 0.78f), fy = oy + n * rnd.between(0.12f, 0.45f);
        strokeSegment(c, fx, fy, fx + rnd.signedUnit() * 12.0f, oy + n - 2.0f, 3.0f, 4.0f, hex(0x3a6a22));
        if (kind == 1) {
            fillDisc(c, fx, fy, 12.0f, hex(0xf2c81a), 1.5f);
            fillDisc(c, fx - 2, fy - 2, 5.0f, hex(0xfae66a), 1.5f);
        } else {
            for (int32_t p = 0; p < 12; ++p) {
                const float a = 2.0f * pi * p / 12;
                strokeSegment(c, fx, fy, fx + 14.0f * std::cos(a), fy + 14.0f * std::sin(a), 5.0f, 4.0f, hex(0xf8f6f0));
            }
            fillDisc(c, fx, fy, 5.0f, hex(0xf0c020), 1.0f);
        }
    }
}

Canvas paintGrass() {
    Canvas c(512, 512, Color4{0.25f, 0.4f, 0.15f, 0.0f});
    Random rnd(303);
    for (int32_t k = 0; k < grassCells; ++k) paintTuft(c, (k % 2) * 256, (k / 2) * 256, k, rnd);
    return c;
}

// Where a kind of tuft lies in the grass picture: texture coordinates of the card's full extent
// (u across, v up; the picture's top row is v = 1), kept two texels inside the cell.
struct CellRect { float u0, u1, v0, v1; };

CellRect cellOf(int32_t kind) {
    const float u0 = (kind % 2) * 0.5f + 0.004f, vTop = 1.0f - (kind / 2) * 0.5f - 0.004f;
    return {u0, u0 + 0.492f, vTop - 0.492f, vTop};
}

// The part of a card that shows its tuft: a trapezoid in card fractions, s across (0 at the
// card's left edge, 1 at its right) and t up (0 at the roots, 1 at the card's top). Drawn with
// blending and no depth test, every fragment of a card costs the same whether its texel is seen
// or not; trimming the card to where the picture has any alpha keeps the picture and sheds the
// fragments that add nothing.
struct CardOutline { float bottom, top, bottomLeft, bottomRight, topLeft, topRight; };

// Texels of alpha below this are written as 0 (Output's rounding to bytes).
constexpr float visibleAlpha = 0.5f / 255.0f;
// Texels kept around every visible one, so that filtering near the edge still finds the same
// neighbours; coarser mipmap levels lose only the faintest rim of their spread.
constexpr float outlineMargin = 2.0f;

// The left side of the tightest trapezoid around points (s, t), t from bottom to top: the
// line from (left at bottom, left at top) that keeps every point on its right and cuts off the
// most, searched over the bottom end. Both ends stay within the card.
void fitLeftSide(const std::vector<Vector2>& all, float bottom, float top, float& atBottom, float& atTop) {
    // Only the leftmost point of each height can bind.
    std::map<float, float> leftmost;
    for (const Vector2& p : all) {
        auto [where, added] = leftmost.try_emplace(p.y, p.x);
        if (!added) where->second = std::min(where->second, p.x);
    }
    std::vector<Vector2> points;
    for (const auto& [t, s] : leftmost) points.push_back(Vector2(s, t));
    float lowest = 1.0f;
    for (const Vector2& p : points)
        if (p.y <= bottom) lowest = std::min(lowest, p.x);
    atBottom = 0.0f;
    atTop = 0.0f;
    float best = -1.0f;
    constexpr int32_t steps = 256;
    for (int32_t i = 0; i <= steps; ++i) {
        const float b = lowest * float(i) / steps;
        float t = 1.0f;
        for (const Vector2& p : points) {
            const float f = (p.y - bottom) / (top - bottom);
            if (f > 0.0f) t = std::min(t, (p.x - b * (1.0f - f)) / f);
        }
        if (t < 0.0f) continue;
        if (b + t > best) {
            best = b + t;
            atBottom = b;
            atTop = t;
        }
    }
}

CardOutline tuftOutline(const Canvas& picture, const CellRect& cell) {
    // Every visible texel inside the card, as the corners of its square widened by the margin.
    const float texel = 1.0f / float(picture.width);
    const float ds = (0.5f + outlineMargin) * texel / (cell.u1 - cell.u0);
    const float dt = (0.5f + outlineMargin) * texel / (cell.v1 - cell.v0);
    std::vector<Vector2> points;
    float bottom = 1.0f, top = 0.0f;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const float u = (x + 0.5f) * texel, v = 1.0f - (y + 0.5f) / float(picture.height);
            const float s = (u - cell.u0) / (cell.u1 - cell.u0), t = (v - cell.v0) / (cell.v1 - cell.v0);
            if (s + ds < 0.0f || s - ds > 1.0f || t + dt < 0.0f || t - dt > 1.0f) continue;
            if (picture.at(x, y).a < visibleAlpha) continue;
            for (const float cs : {s - ds, s + ds})
                for (const float ct : {t - dt, t + dt}) {
                    const Vector2 p(std::clamp(cs, 0.0f, 1.0f), std::clamp(ct, 0.0f, 1.0f));
                    points.push_back(p);
                    bottom = std::min(bottom, p.y);
                    top = std::max(top, p.y);
                }
        }
    if (points.empty() || top <= bottom) return {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    CardOutline o{bottom, top, 0, 0, 0, 0};
    fitLeftSide(points, bottom, top, o.bottomLeft, o.topLeft);
    for (Vector2& p : points) p.x = 1.0f - p.x; // the right side is the left side of the mirror picture
    fitLeftSide(points, bottom, top, o.bottomRight, o.topRight);
    o.bottomRight = 1.0f - o.bottomRight;
    o.topRight = 1.0f - o.topRight;
    return o;
}

ModelAsset buildGrass(const Canvas& picture) {
    ModelAsset m;
    m.name = "grass.mlf";
    m.frameCount = grassFrames;
    m.fps = 0.1f;
    MeshBuilder b(m);
    Random rnd(4242);

    // Each kind's trapezoid and the texture coordinates of its corners: bottom left, bottom
    // right, top right, top left.
    CardOutline outline[grassCells];
    int32_t cornerUv[grassCells][4];
    for (int32_t k = 0; k < grassCells; ++k) {
        const CellRect cell = cellOf(k);
        const CardOutline& o = outline[k] = tuftOutline(picture, cell);
        const float s[4] = {o.bottomLeft, o.bottomRight, o.topRight, o.topLeft};
        const float t[4] = {o.bottom, o.bottom, o.top, o.top};
        for (int32_t c = 0; c < 4; ++c)
            cornerUv[k][c] = b.texCoord(cell.u0 + (cell.u1 - cell.u0) * s[c], cell.v0 + (cell.v1 - cell.v0) * t[c]);
    }

    std::vector<Vector3> rest;       // four corners per card, in cornerUv's order
    std::vector<float> swayWeight;   // 0 at the roots, 1 at the card's top
    b.beginMesh();
    for (int32_t t = 0; t < tuftCount; ++t) {
        // Distance from the camera drawn a little towards the front, so that tufts are densest
        // there and thin out towards the horizon, and a direction within the widest view the
        // scene's camera can have (ultra-wide windows). The field's centre lies farther than any butterfly flies:
        // the grass is drawn without depth test, before the nearer butterflies.
        const float d = 14.0f + 380.0f * std::pow(rnd.unit(), 1.2f);
        const float heading = rnd.signedUnit() * 1.35f;
        const float x = cameraPosition.x + d * std::sin(heading);
        const float y = cameraPosition.y + d * std::cos(heading);
        const float size = rnd.between(0.9f, 1.4f) * (1.0f + d / 300.0f);
        const int32_t kind = rnd.unit() < 0.55f ? 0 : 1 + rnd.below(3);
        const float spin = rnd.unit() * pi;
        const CardOutline& o = outline[kind];
        for (int32_t k = 0; k < 3; ++k) {
            const float a = spin + k * pi / 3.0f;
            const float halfWidth = 1.1f * size, height = 1.5f * size * (kind == 3 ? 1.2f : 1.0f);
            // The card's full extent at the roots, from its left edge to its right edge.
            Vector3 p0(x - halfWidth * std::cos(a), y - halfWidth * std::sin(a), 0.0f);
            Vector3 p1(x + halfWidth * std::cos(a), y + halfWidth * std::sin(a), 0.0f);
            // The grass is drawn with back faces culled: wind each card towards the camera.
            const Vector3 normal = cross(p1 - p0, Vector3(0, 0, 1));
            if (dot(normal, cameraPosition - Vector3(x, y, 0)) < 0) std::swap(p0, p1);
            auto at = [&](float s, float up) {
                return Vector3(p0.x + (p1.x - p0.x) * s, p0.y + (p1.y - p0.y) * s, height * up);
            };
            const int32_t base = int32_t(rest.size());
            rest.push_back(at(o.bottomLeft, o.bottom));
            rest.push_back(at(o.bottomRight, o.bottom));
            rest.push_back(at(o.topRight, o.top));
            rest.push_back(at(o.topLeft, o.top));
            swayWeight.insert(swayWeight.end(), {o.bottom, o.bottom, o.top, o.top});
            const int32_t* uv = cornerUv[kind];
            // Two consecutive triangles per card: the renderer sorts faces in pairs.
            b.triangle(base, base + 1, base + 2, uv[0], uv[1], uv[2]);
            b.triangle(base, base + 2, base + 3, uv[0], uv[2], uv[3]);
        }
    }
    b.endMesh();

    // Sway: the tips lean with a slow wind whose gusts travel across the field; the frames are
    // evenly spaced over one period, so the last blends back into the first. A point leans in
    // proportion to its height on the card, as on the untrimmed card between roots and top.
    m.vertexCount = uint32_t(rest.size());
    for (int32_t f = 0; f < grassFrames; ++f) {
        const float phase = 2.0f * pi * f / grassFrames;
        for (size_t i = 0; i < rest.size(); ++i) {
            const Vector3& p = rest[i];
            const float gust = std::sin(phase + 0.045f * p.x + 0.03f * p.y) * 0.6f + 0.4f;
            const float lean = 0.28f * swayWeight[i] * gust;
            m.keyVertices.push_back(Vector3(p.x + lean * 0.9f, p.y + lean * 0.4f, p.z - std::fabs(lean) * 0.08f));
        }
    }
    LayerSettings s;
    s.flags = LayerMipmaps | LayerBlend;
    s.texture = "meadow_grass.tga";
    s.sourceBlend = BlendSrcAlpha;
    s.destinationBlend = BlendOneMinusSrcAlpha;
    m.shaders = {s};
    return m;
}

} // namespace

void makeMeadow(AssetSet& assets) {
    for (int32_t k = 0; k < groundPictures; ++k)
        assets.textures.push_back({"meadow_ground" + std::to_string(k) + ".tga", paintGround(k), 24});
    Canvas grass = paintGrass();
    assets.models.push_back(buildFloor());
    assets.models.push_back(buildGrass(grass));
    assets.textures.push_back({"meadow_grass.tga", std::move(grass), 32});
}
