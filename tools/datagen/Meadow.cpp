// The floor and the grass. The scene's camera stands at (-1.84, 12.3, 35.87) looking towards +Y
// and 17.8 degrees down; the floor is the top of the rise that Land.h shapes, the grass a field
// of tufts on the part of it the camera sees, up to the brow.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "Assets.h"
#include "Land.h"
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

constexpr float cellSize = land::floorCell;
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
            // Clumps a unit or two across: the texture's small mipmap levels, which the far
            // meadow shows, keep their light and dark instead of fading to one flat colour.
            const float clumps = fractalNoise(u, v, 8, 2, 15);
            // Greens warmed by the low sun.
            Color4 lush = mix(hex(0x46702a), hex(0x527c2e), fine);
            Color4 parched = mix(hex(0x66803a), hex(0x76883e), fine);
            parched = mix(parched, hex(0x6e603a), smoothstep(0.62f, 0.8f, grain * 0.5f + fine * 0.5f) * 0.4f);
            Color4 col = mix(lush, parched, dry);
            col = scaled(col, 0.88f + 0.16f * (grain - 0.5f) + 0.1f * (mid - 0.5f) + 0.24f * (clumps - 0.5f));
            col.a = 1.0f;
            c.at(x, y) = col;
        }
    return c;
}

// Dry patches thin out with the distance from the eye and are gone past 230 units: far off to
// the sides, where the eye sees the floor at a grazing angle over the grass's end, a dry cell's
// edge showed as one long hard olive line.
bool dryCorner(float x, float y) {
    const float distance = std::hypot(x - cameraPosition.x, y - cameraPosition.y);
    return valueNoise(x / 90.0f + 11.3f, y / 90.0f + 4.1f, 1 << 16, 1 << 16, 95) * 0.75f +
               valueNoise(x / 31.0f + 2.7f, y / 31.0f + 8.9f, 1 << 16, 1 << 16, 96) * 0.25f >
           0.56f + 0.5f * smoothstep(120.0f, 230.0f, distance);
}

ModelAsset buildFloor() {
    ModelAsset m;
    m.name = "floor.mlf";
    MeshBuilder b(m);
    // A square grid over the ground ahead of the eye and to its sides, aligned with the world's
    // axes (the dry patches are laid out in world units).
    const int32_t cellsX = land::gridCellsX, cellsY = land::gridCellsY;
    const float originX = land::gridOriginX, originY = land::gridOriginY;
    // Corners of the grid, shared by neighbouring cells.
    std::vector<Vector3> v;
    std::vector<bool> dry;
    for (int32_t j = 0; j <= cellsY; ++j)
        for (int32_t i = 0; i <= cellsX; ++i) {
            const float x = originX + i * cellSize, y = originY + j * cellSize;
            v.push_back(Vector3(x, y, land::height(x, y)));
            dry.push_back(dryCorner(x, y));
        }
    const int32_t t00 = b.texCoord(0, 0), t10 = b.texCoord(1, 0), t11 = b.texCoord(1, 1), t01 = b.texCoord(0, 1);

    std::vector<std::vector<int32_t>> cellsOfPicture(groundPictures);
    for (int32_t j = 0; j < cellsY; ++j)
        for (int32_t i = 0; i < cellsX; ++i) {
            // The cells within reach, less those wholly beyond the brow, which no view sees.
            if (!land::floorCellKept(i, j)) continue;
            const int32_t a = j * (cellsX + 1) + i;
            const int32_t picture = int32_t(dry[size_t(a)]) | int32_t(dry[size_t(a + 1)]) << 1 |
                                    int32_t(dry[size_t(a + cellsX + 1)]) << 2 |
                                    int32_t(dry[size_t(a + cellsX + 2)]) << 3;
            cellsOfPicture[size_t(picture)].push_back(a);
        }
    for (int32_t k = 0; k < groundPictures; ++k) {
        b.beginMesh();
        for (int32_t a : cellsOfPicture[size_t(k)]) {
            const int32_t r = a + 1, ur = a + cellsX + 2, u = a + cellsX + 1;
            b.triangle(a, r, ur, t00, t10, t11); // counter-clockwise seen from above
            b.triangle(a, ur, u, t00, t11, t01);
        }
        b.endMesh();
        LayerSettings s;
        // The floor is seen at grazing angles up to the brow: filtered isotropically its far
        // cells smear into streaks.
        s.flags = LayerMipmaps | LayerAnisotropic;
        s.texture = "meadow_ground" + std::to_string(k) + ".tga";
        // Repeat rather than clamp: where the driver lacks edge clamping, clamp filters the
        // edges against a black border; repeat blends them with the picture's opposite side,
        // which is the same ground wherever both corners of the two edges agree.
        s.wrap = 1;
        m.shaders.push_back(s);
    }
    // Keep only the corners that cells use: the grid's square reaches past the disc.
    b.keepUsedVertices(v);
    return m;
}

// ---- Grass ----

// Kinds of tuft, each in a 256 x 256 cell of the 4 x 2 grass picture.
enum TuftKind : int32_t {
    PlainGrass, TallGrass, ShortGrass, Buttercups, Daisies, Clover, Campion, Knapweed, grassCells
};
constexpr int32_t cellsAcross = 4, cellsDown = 2, cellPixels = 256;
constexpr int32_t grassFrames = 4;
// The grass ends at the brow, so the tufts that once thinned out towards the horizon stand on
// the near meadow: about a third more of them there than when the field ran on to the horizon,
// for fewer fragments all the same (the distant tufts lay many deep).
constexpr int32_t tuftCount = 2200;
// Tufts keep this far short of the brow: the grass is drawn without depth test, so a tuft on the
// hidden slope beyond would show through the land.
constexpr float browMargin = 3.0f;

// How a kind of tuft is painted and how tall its card stands (the mean over the meadow's mix
// stays that of the single sprite of before, so the grass costs no more to draw).
struct TuftStyle {
    int32_t blades;
    float shortest, tallest;   // blade heights, fractions of the cell
    float lean;                // how far the tips bend, fraction of the cell
    float width;               // widest blade, pixels
    uint32_t rootDark, rootLight, tipDark, tipLight;
    float cardHeight;          // the card's height against the plain grass's
};

const TuftStyle tuftStyles[grassCells] = {
    {34, 0.45f, 0.9f, 0.28f, 10.0f, 0x24461a, 0x30561c, 0x7eae3c, 0xa8c058, 1.0f},  // plain meadow grass
    {30, 0.6f, 0.97f, 0.2f, 7.0f, 0x32501c, 0x3e5a20, 0xa8b450, 0xd0c878, 1.35f},   // tall grass, ripening, in seed
    {40, 0.32f, 0.62f, 0.2f, 10.0f, 0x22441e, 0x2c5026, 0x6a9e40, 0x88b04c, 0.75f},  // short, lush
    {32, 0.4f, 0.85f, 0.28f, 9.0f, 0x24461a, 0x30561c, 0x80ae3e, 0xa4bc56, 1.05f},  // with buttercups
    {36, 0.3f, 0.7f, 0.3f, 9.0f, 0x22441c, 0x2e521e, 0x6ea23c, 0x94b654, 0.85f},    // daisies in short grass
    {14, 0.25f, 0.5f, 0.3f, 8.0f, 0x22441c, 0x2c501e, 0x5e9a3a, 0x7aac48, 0.7f},    // clover under a few blades
    {26, 0.45f, 0.85f, 0.24f, 8.0f, 0x28481a, 0x345a1e, 0x88ae42, 0xaac05a, 1.2f},  // red campion
    {28, 0.45f, 0.88f, 0.26f, 8.0f, 0x28481a, 0x345a1e, 0x8cb044, 0xb0c25c, 1.15f}, // knapweed
};

// A flower head of a kind at (fx, fy), its stalk down to the roots at rootY.
void paintFlower(Canvas& c, int32_t kind, float fx, float fy, float rootY, Random& rnd) {
    strokeSegment(c, fx, fy, fx + rnd.signedUnit() * 12.0f, rootY, 3.0f, 4.0f, hex(0x3a6a22));
    switch (kind) {
    case Buttercups:
        fillDisc(c, fx, fy, 12.0f, hex(0xf2c81a), 1.5f);
        fillDisc(c, fx - 2, fy - 2, 5.0f, hex(0xfae66a), 1.5f);
        break;
    case Daisies:
        for (int32_t p = 0; p < 12; ++p) {
            const float a = 2.0f * pi * p / 12;
            strokeSegment(c, fx, fy, fx + 14.0f * std::cos(a), fy + 14.0f * std::sin(a), 5.0f, 4.0f, hex(0xf8f6f0));
        }
        fillDisc(c, fx, fy, 5.0f, hex(0xf0c020), 1.0f);
        break;
    case Clover:
        // A round head of tiny florets, white flushed with pink.
        for (int32_t p = 0; p < 14; ++p) {
            const float a = rnd.unit() * 2.0f * pi, r = 8.0f * std::sqrt(rnd.unit());
            fillDisc(c, fx + r * std::cos(a), fy + r * std::sin(a), 4.0f, mix(hex(0xf4eef0), hex(0xe8a8c0), rnd.unit()), 1.2f);
        }
        break;
    case Campion:
        for (int32_t p = 0; p < 5; ++p) {
            const float a = 2.0f * pi * (p + 0.25f) / 5;
            fillDisc(c, fx + 7.0f * std::cos(a), fy + 7.0f * std::sin(a), 6.5f, hex(0xd8406a), 1.2f);
        }
        fillDisc(c, fx, fy, 3.5f, hex(0xf0a0b8), 1.0f);
        break;
    case Knapweed:
        // A purple brush over a dark, scaly bud.
        fillDisc(c, fx, fy + 5.0f, 6.0f, hex(0x4a3a2a), 1.0f);
        for (int32_t p = 0; p < 15; ++p) {
            const float a = pi * (1.05f + 0.9f * p / 14.0f);
            strokeSegment(c, fx, fy + 2.0f, fx + 17.0f * std::cos(a), fy + 2.0f + 17.0f * std::sin(a), 4.5f, 2.5f,
                          mix(hex(0x8a4ac0), hex(0xb070d8), rnd.unit()));
        }
        break;
    default:
        break;
    }
}

// One clump of blades in a 256 x 256 cell, with its kind's flowers.
void paintTuft(Canvas& c, int32_t ox, int32_t oy, int32_t kind, Random& rnd) {
    const int32_t n = cellPixels;
    const TuftStyle& style = tuftStyles[kind];
    for (int32_t i = 0; i < style.blades; ++i) {
        const float baseX = ox + n * (0.5f + 0.34f * rnd.signedUnit() * rnd.unit());
        const float baseY = oy + n - 2.0f;
        const float height = n * rnd.between(style.shortest, style.tallest);
        const float lean = n * style.lean * rnd.signedUnit();
        const float width = rnd.between(style.width * 0.5f, style.width);
        const float shade = rnd.unit();
        const Color4 root = mix(hex(style.rootDark), hex(style.rootLight), shade);
        const Color4 tip = mix(hex(style.tipDark), hex(style.tipLight), shade);
        constexpr int32_t steps = 10;
        for (int32_t s = 0; s < steps; ++s) {
            const float t0 = float(s) / steps, t1 = float(s + 1) / steps;
            auto px = [&](float t) { return baseX + lean * t * t; };
            auto py = [&](float t) { return baseY - height * t; };
            strokeSegment(c, px(t0), py(t0), px(t1), py(t1), width * (1.0f - t0 * 0.92f), width * (1.0f - t1 * 0.92f),
                          mix(root, tip, t0));
        }
        if (kind == TallGrass && i % 3 == 0) {
            // Seed head: a slender, pale spike at the blade's tip.
            const float tx = baseX + lean, ty = baseY - height;
            strokeSegment(c, tx, ty + 26, tx + lean * 0.05f, ty - 6, 7, 3, hex(0xc8b878));
        }
    }
    if (kind == Clover) {
        // Trefoil leaves low down, under the few blades.
        for (int32_t i = 0; i < 16; ++i) {
            const float lx = ox + n * rnd.between(0.18f, 0.82f), ly = oy + n * rnd.between(0.72f, 0.93f);
            strokeSegment(c, lx, ly, lx + rnd.signedUnit() * 6.0f, oy + n - 2.0f, 2.5f, 3.0f, hex(0x2e5a22));
            for (int32_t p = 0; p < 3; ++p) {
                const float a = 2.0f * pi * p / 3 + rnd.unit();
                fillDisc(c, lx + 7.0f * std::cos(a), ly + 7.0f * std::sin(a), 7.0f, mix(hex(0x3e7a2c), hex(0x5a9a3c), rnd.unit()), 1.2f);
            }
        }
    }
    const int32_t flowers = kind == Buttercups ? 5 : kind == Daisies ? 5 : kind == Clover ? 4 : kind == Campion ? 4
                          : kind == Knapweed ? 4 : 0;
    const float highest = kind == Clover ? 0.5f : kind == Daisies ? 0.3f : 0.1f;
    for (int32_t i = 0; i < flowers; ++i) {
        const float fx = ox + n * rnd.between(0.22f, 0.78f), fy = oy + n * rnd.between(highest, highest + 0.33f);
        paintFlower(c, kind, fx, fy, oy + n - 2.0f, rnd);
    }
}

Canvas paintGrass() {
    Canvas c(cellsAcross * cellPixels, cellsDown * cellPixels, Color4{0.25f, 0.4f, 0.15f, 0.0f});
    Random rnd(303);
    for (int32_t k = 0; k < grassCells; ++k)
        paintTuft(c, (k % cellsAcross) * cellPixels, (k / cellsAcross) * cellPixels, k, rnd);
    return c;
}

// Which kind of tuft grows at (x, y): plain grass, with tall rough grass and short lush grass
// in broad swathes, and each flower in drifts of its own that come and go across the meadow.
int32_t tuftKindAt(float x, float y, Random& rnd) {
    const auto field = [&](float scale, uint32_t seed) {
        return valueNoise(x / scale + 7.1f, y / scale + 3.3f, 1 << 16, 1 << 16, seed) * 0.7f +
               valueNoise(x / (scale * 0.37f) + 1.9f, y / (scale * 0.37f) + 5.2f, 1 << 16, 1 << 16, seed + 1) * 0.3f;
    };
    float weight[grassCells];
    weight[PlainGrass] = 1.0f;
    weight[TallGrass] = 1.6f * smoothstep(0.5f, 0.72f, field(40.0f, 210));
    weight[ShortGrass] = 1.4f * smoothstep(0.5f, 0.72f, field(33.0f, 220));
    weight[Buttercups] = 2.2f * smoothstep(0.55f, 0.75f, field(26.0f, 230));
    weight[Daisies] = 2.0f * smoothstep(0.57f, 0.77f, field(21.0f, 240));
    weight[Clover] = 1.4f * smoothstep(0.58f, 0.78f, field(17.0f, 250));
    weight[Campion] = 1.6f * smoothstep(0.62f, 0.8f, field(23.0f, 260));
    weight[Knapweed] = 1.6f * smoothstep(0.62f, 0.8f, field(29.0f, 270));
    float total = 0.0f;
    for (float w : weight) total += w;
    float pick = rnd.unit() * total;
    for (int32_t k = 0; k < grassCells; ++k) {
        pick -= weight[k];
        if (pick < 0.0f) return k;
    }
    return PlainGrass;
}

// Where a kind of tuft lies in the grass picture: texture coordinates of the card's full extent
// (u across, v up; the picture's top row is v = 1), kept two texels inside the cell.
struct CellRect { float u0, u1, v0, v1; };

CellRect cellOf(int32_t kind) {
    const float cellU = 1.0f / cellsAcross, cellV = 1.0f / cellsDown;
    const float borderU = 2.0f / (cellsAcross * cellPixels), borderV = 2.0f / (cellsDown * cellPixels);
    const float u0 = (kind % cellsAcross) * cellU + borderU, vTop = 1.0f - (kind / cellsAcross) * cellV - borderV;
    return {u0, u0 + cellU - 2.0f * borderU, vTop - cellV + 2.0f * borderV, vTop};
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
        // there and thin out towards the brow, and a direction within the widest view the
        // scene's camera can have (ultra-wide windows).
        const float heading = rnd.signedUnit() * 1.35f;
        const float reach = land::browDistance(heading) - browMargin;
        const float d = 14.0f + (reach - 14.0f) * std::pow(rnd.unit(), 1.2f);
        const float x = cameraPosition.x + d * std::sin(heading);
        const float y = cameraPosition.y + d * std::cos(heading);
        const float size = rnd.between(0.9f, 1.4f) * (1.0f + d / 300.0f);
        const int32_t kind = tuftKindAt(x, y, rnd);
        const float spin = rnd.unit() * pi;
        const CardOutline& o = outline[kind];
        for (int32_t k = 0; k < 3; ++k) {
            const float a = spin + k * pi / 3.0f;
            const float halfWidth = 1.1f * size, height = 1.5f * size * tuftStyles[kind].cardHeight;
            // The card's full extent at the roots, from its left edge to its right edge.
            Vector3 p0(x - halfWidth * std::cos(a), y - halfWidth * std::sin(a), 0.0f);
            Vector3 p1(x + halfWidth * std::cos(a), y + halfWidth * std::sin(a), 0.0f);
            // The grass is drawn with back faces culled: wind each card towards the camera.
            const Vector3 normal = cross(p1 - p0, Vector3(0, 0, 1));
            if (dot(normal, cameraPosition - Vector3(x, y, land::height(x, y))) < 0) std::swap(p0, p1);
            // The roots stand on the ground, the tips straight above them.
            auto at = [&](float s, float up) {
                const float px = p0.x + (p1.x - p0.x) * s, py = p0.y + (p1.y - p0.y) * s;
                return Vector3(px, py, land::height(px, py) + height * up);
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
    bleedIntoTransparent(grass);
    assets.textures.push_back({"meadow_grass.tga", std::move(grass), 32});
}
