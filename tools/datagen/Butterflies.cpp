// Eleven butterflies after real species. Each is painted into a wing picture that covers one
// side (lateral distance from the body across, front at the top; both sides sample it), a small
// body picture, and a model whose key frames beat the wings about the body axis.
// Model axes: up +Y, front +Z, the wings spread along X.

#include <cmath>
#include <cstdio>
#include <functional>

#include "Assets.h"
#include "Noise.h"
#include "Random.h"

namespace {

// Turns a table of outlines and per-pixel colour functions into pictures and animated models, or
// into one still top view. Control points are smoothed, scalloped and measured in that order, and
// the resulting outlines and z range feed the painting. The model is built over the same z range,
// so texture coordinates and painted wings line up only while both use one layout. Work is in
// half-span units, with x from the body outwards and z towards the front, until the model or view
// scales it. makeButterflies appends everything to the asset set, while paintButterflyTopView
// repeats the preparation and returns a canvas.
constexpr float pi = 3.14159265f;
// Width and height of the square wing picture. The top view multiplies by the same constant to
// find its sample position, so the two must stay equal.
constexpr int32_t wingTextureSize = 256;
// One full beat. Raising it alone slows the beat, because the frame rate is set separately in
// buildModel.
constexpr uint32_t wingFrames = 10;

struct Point { float x, z; };

// Closed Catmull-Rom spline through the control points: a smooth outline.
std::vector<Point> smoothOutline(const std::vector<Point>& c, int32_t stepsPerSpan) {
    // Returns c.size() * stepsPerSpan points, so nine control points at 24 steps give 216. The
    // last span runs back to the first point, which is not repeated at the end, so users of the
    // outline have to wrap round themselves.
    std::vector<Point> out;
    const size_t n = c.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& p0 = c[(i + n - 1) % n];
        const Point& p1 = c[i];
        const Point& p2 = c[(i + 1) % n];
        const Point& p3 = c[(i + 2) % n];
        for (int32_t s = 0; s < stepsPerSpan; ++s) {
            // t stops short of 1 because the end of a span is the start of the next one. At t = 0
            // the formula reduces to p1, so the curve passes through every control point.
            const float t = float(s) / stepsPerSpan, t2 = t * t, t3 = t2 * t;
            out.push_back({0.5f * (2 * p1.x + (-p0.x + p2.x) * t + (2 * p0.x - 5 * p1.x + 4 * p2.x - p3.x) * t2 +
                                   (-p0.x + 3 * p1.x - 3 * p2.x + p3.x) * t3),
                           0.5f * (2 * p1.z + (-p0.z + p2.z) * t + (2 * p0.z - 5 * p1.z + 4 * p2.z - p3.z) * t2 +
                                   (-p0.z + 3 * p1.z - 3 * p2.z + p3.z) * t3)});
        }
    }
    return out;
}

// Small bumps along the part of the outline away from the body (scalloped margins).
void scallop(std::vector<Point>& outline, float amplitude, float wavesPerUnit) {
    // Species with smooth margins pass 0 and keep their outline as it is.
    if (amplitude <= 0) return;
    float travelled = 0;
    // The shifted points go into a copy, so that normals and travelled length are measured on the
    // unmoved outline. Writing in place would let each bump disturb the next.
    std::vector<Point> result = outline;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const Point& a = outline[(i + n - 1) % n];
        const Point& b = outline[(i + 1) % n];
        travelled += std::hypot(outline[i].x - a.x, outline[i].z - a.z);
        // A quarter turn of the line between the two neighbours, which stands in for the tangent
        // at this point.
        float nx = b.z - a.z, nz = -(b.x - a.x);
        const float len = std::hypot(nx, nz);
        // Neighbours that coincide give no direction. The point stays where it is, which also
        // avoids dividing by zero; its length has already been counted.
        if (len <= 0) continue;
        nx /= len; nz /= len;
        const float reach = smoothstep(0.35f, 0.6f, outline[i].x); // only the outer margin
        // The absolute sine repeats every 1 / wavesPerUnit, about 0.071 units at 14, with a sharp
        // cusp between bumps. Taking off 0.5 lets the margin move both ways by at most half the
        // amplitude: 0.025 gives shifts of up to 0.0125.
        const float bump = amplitude * reach * (std::fabs(std::sin(travelled * wavesPerUnit * pi)) - 0.5f);
        result[i].x += nx * bump;
        result[i].z += nz * bump;
    }
    outline = result;
}

// Even-odd test: a ray runs towards larger x and each edge it crosses flips the answer. An empty
// outline gives false.
bool inside(const std::vector<Point>& poly, float x, float z) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        // An edge counts when its ends lie on different sides of z. This skips level edges, so the
        // division below cannot be by zero, and a corner shared by two edges is treated alike by
        // both.
        if ((poly[i].z > z) != (poly[j].z > z) &&
            x < (poly[j].x - poly[i].x) * (z - poly[i].z) / (poly[j].z - poly[i].z) + poly[i].x)
            in = !in;
    }
    return in;
}

// The shortest distance to any edge, including the closing one, without a sign. Callers combine it
// with inside() to know which side of the outline they are on.
float distanceToOutline(const std::vector<Point>& poly, float x, float z) {
    float best = 1e9f;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const float ax = poly[j].x, az = poly[j].z, bx = poly[i].x, bz = poly[i].z;
        const float dx = bx - ax, dz = bz - az;
        const float l2 = dx * dx + dz * dz;
        // Position of the nearest point along the edge, clamped below so that it cannot leave the
        // segment. An edge of zero length counts as its single point.
        float t = l2 > 0 ? ((x - ax) * dx + (z - az) * dz) / l2 : 0;
        t = clamp01(t);
        best = std::min(best, std::hypot(x - (ax + t * dx), z - (az + t * dz)));
    }
    return best;
}

// What a painter function is told about one point of a wing.
struct WingPoint {
    float x, z;       // wing space: lateral 0..1, longitudinal (+ front), in half-span units
    bool fore;        // forewing (else hindwing)
    float edge;       // distance to the part's outline
    float radius;     // distance from the wing root
    float angle;      // direction from the wing root, radians (0 = straight out, + towards the front)
    float noise;      // a fine mottling value in [0, 1]
};

// Veins: thin dark rays from the root plus the outline of the central cell.
float veinStrength(const WingPoint& p, int32_t count, float spread, float width, float offset) {
    // The rays are spread evenly about offset, so count must be at least 2. Six rays with spread
    // 1.3 and offset 0.35 run from -0.3 to 1.0 radians in steps of 0.26.
    float v = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float a = offset + spread * (float(i) / (count - 1) - 0.5f);
        // Angle times radius is a length across the ray, so a vein keeps its width all the way out
        // instead of widening like a wedge. At width 0.022 it is solid to 0.011 and gone at 0.022.
        const float d = std::fabs(p.angle - a) * p.radius;
        v = std::max(v, 1.0f - smoothstep(width * 0.5f, width, d));
    }
    // Near the root the rays crowd together and would merge into a blot, so they fade in between
    // radius 0.06 and 0.15.
    return v * smoothstep(0.06f, 0.15f, p.radius);
}

// One row of the table, filled by position in speciesTable, so the order of these fields must
// match the initialisers there.
struct Species {
    // Becomes part of both texture file names. The pictures and the model's layers build those
    // names separately from it, so it must be unique in the table.
    const char* name;
    float span;                      // wing span in scene units
    // Multiplied by half the span in the model: the monarch's 0.62 at span 5.2 gives a body 1.612
    // scene units long.
    float bodyLength;                // in half-span units
    Color4 bodyColor;
    // Listed clockwise from the front of the root, out to the tip and back along the rear. Lateral
    // values stay below 1 because the wing picture ends there.
    std::vector<Point> fore, hind;   // outline control points, wing space
    float scallopAmplitude;
    // Called for each pixel that is at least partly covered. Its alpha is replaced afterwards by
    // the coverage, so only the colour matters.
    std::function<Color4(const WingPoint&)> paint;
    // Border markings placed along the outline: dots of this colour at this inset (0: none).
    Color4 dotColor;
    float dotInset, dotSize, dotSpacing;
};

// Dots strung along the outer margin (monarch, peacock border rows and the like).
float marginDots(const std::vector<Point>& outline, float x, float z, float inset, float size, float spacing) {
    // Species without dots leave here, before their zero spacing could be used as a divisor.
    if (inset <= 0) return 0;
    float travelled = 0, best = 0;
    for (size_t i = 1; i < outline.size(); ++i) {
        travelled += std::hypot(outline[i].x - outline[i - 1].x, outline[i].z - outline[i - 1].z);
        // The part near the body gets no dots, but its length has already been added, so the
        // rhythm along the margin does not depend on this cut.
        if (outline[i].x < 0.3f) continue;
        // A dot is placed at an outline point that lies in the first 8% of a spacing interval.
        // With spacing 0.07 that is within 0.0056 after a multiple of 0.07. Neighbouring points
        // that both qualify overlap into one dot, since the strongest value wins.
        const float phase = std::fmod(travelled, spacing) / spacing;
        if (phase > 0.08f) continue;
        const size_t a = i - 1, b = (i + 1) % outline.size();
        float nx = outline[b].z - outline[a].z, nz = -(outline[b].x - outline[a].x);
        const float len = std::hypot(nx, nz);
        if (len <= 0) continue;
        // The inward normal: the outline runs clockwise in wing space.
        nx /= len; nz /= len;
        float cx = outline[i].x - nx * inset, cz = outline[i].z - nz * inset;
        // If the first candidate centre falls outside the outline, the one on the opposite side is
        // taken, so the dot ends up within the wing whichever way the normal points.
        if (!inside(outline, cx, cz)) { cx = outline[i].x + nx * inset; cz = outline[i].z + nz * inset; }
        const float d = std::hypot(x - cx, z - cz);
        best = std::max(best, 1.0f - smoothstep(size * 0.6f, size, d));
    }
    return best;
}

float ellipse(float x, float z, float cx, float cz, float rx, float rz) {
    const float dx = (x - cx) / rx, dz = (z - cz) / rz;
    return std::sqrt(dx * dx + dz * dz);
}

std::vector<Species> speciesTable() {
    std::vector<Species> s;
    const std::vector<Point> standardFore = {{0.03f, 0.17f}, {0.3f, 0.36f}, {0.62f, 0.5f}, {0.9f, 0.56f},
                                             {0.96f, 0.46f}, {0.82f, 0.18f}, {0.6f, -0.06f}, {0.3f, -0.04f},
                                             {0.03f, 0.02f}};
    const std::vector<Point> standardHind = {{0.03f, 0.04f}, {0.35f, 0.1f}, {0.62f, 0.02f}, {0.72f, -0.2f},
                                             {0.62f, -0.45f}, {0.4f, -0.6f}, {0.2f, -0.58f}, {0.06f, -0.38f},
                                             {0.03f, -0.15f}};
    const std::vector<Point> roundFore = {{0.03f, 0.16f}, {0.32f, 0.34f}, {0.65f, 0.46f}, {0.88f, 0.46f},
                                          {0.95f, 0.32f}, {0.85f, 0.08f}, {0.62f, -0.08f}, {0.3f, -0.06f},
                                          {0.03f, 0.02f}};
    const std::vector<Point> roundHind = {{0.03f, 0.04f}, {0.38f, 0.08f}, {0.66f, -0.04f}, {0.74f, -0.26f},
                                          {0.6f, -0.5f}, {0.36f, -0.6f}, {0.16f, -0.52f}, {0.05f, -0.32f},
                                          {0.03f, -0.12f}};

    // 0: monarch — orange, black veins, black margins with two rows of white dots.
    s.push_back({"monarch", 5.2f, 0.62f, hex(0x1a1410),
                 {{0.03f, 0.17f}, {0.3f, 0.38f}, {0.66f, 0.55f}, {0.94f, 0.6f}, {0.98f, 0.5f}, {0.84f, 0.2f},
                  {0.6f, -0.04f}, {0.3f, -0.03f}, {0.03f, 0.02f}},
                 standardHind, 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0xc8520e), hex(0xf08a24), smoothstep(0.1f, 0.6f, p.radius));
                     c = mix(c, scaled(c, 0.85f), p.noise);
                     const float vein = p.fore ? veinStrength(p, 6, 1.3f, 0.022f, 0.35f)
                                               : veinStrength(p, 6, 1.6f, 0.022f, -0.55f);
                     c = mix(c, hex(0x120c08), vein);
                     if (p.fore && p.x > 0.62f && p.z > 0.28f) {
                         c = hex(0x15100c);
                         if (std::fmod(p.x * 9.0f + p.z * 4.0f, 1.0f) < 0.3f && p.edge > 0.06f && p.x < 0.88f)
                             c = mix(c, hex(0xf3a54a), 0.9f);
                     }
                     if (p.edge < 0.075f) c = hex(0x120c08);
                     if (p.radius < 0.08f) c = hex(0x231a12);
                     return c;
                 },
                 hex(0xf4f0e6), 0.035f, 0.016f, 0.07f});

    // 1: swallowtail — yellow and black, blue lunules, a red eye spot and tails on the hindwing.
    s.push_back({"swallowtail", 5.6f, 0.7f, hex(0x1c1a14),
                 {{0.03f, 0.17f}, {0.3f, 0.4f}, {0.62f, 0.56f}, {0.92f, 0.62f}, {0.95f, 0.52f}, {0.8f, 0.2f},
                  {0.58f, -0.02f}, {0.3f, -0.02f}, {0.03f, 0.02f}},
                 {{0.03f, 0.04f}, {0.36f, 0.1f}, {0.62f, 0.0f}, {0.68f, -0.22f}, {0.56f, -0.44f},
                  {0.5f, -0.58f}, {0.48f, -0.86f}, {0.42f, -0.86f}, {0.38f, -0.6f}, {0.2f, -0.6f},
                  {0.08f, -0.44f}, {0.03f, -0.15f}},
                 0.012f,
                 [](const WingPoint& p) {
                     Color4 c = hex(0xf2d43c);
                     c = mix(c, hex(0xe8c42a), p.noise);
                     const float vein = p.fore ? veinStrength(p, 7, 1.4f, 0.03f, 0.35f)
                                               : veinStrength(p, 6, 1.5f, 0.03f, -0.6f);
                     c = mix(c, hex(0x16140e), vein);
                     if (p.fore && p.z > 0.3f && std::fmod(p.x * 6.0f, 1.0f) < 0.45f && p.x < 0.6f)
                         c = hex(0x16140e); // black bars along the leading edge
                     if (p.radius < 0.2f) c = hex(0x1a1812);
                     if (p.edge < 0.11f) {
                         c = hex(0x16140e);
                         if (p.edge > 0.025f && p.edge < 0.055f && std::fmod(p.x * 11.0f - p.z * 3.0f, 1.0f) < 0.5f)
                             c = hex(0xf2d43c); // yellow lunules
                         if (!p.fore && p.edge > 0.06f && p.edge < 0.095f && std::fmod(p.x * 8.0f + p.z * 5.0f, 1.0f) < 0.55f)
                             c = hex(0x3f66c8); // blue spots
                     }
                     if (!p.fore) {
                         const float e = ellipse(p.x, p.z, 0.2f, -0.5f, 0.07f, 0.06f);
                         if (e < 1.0f) c = e < 0.55f ? hex(0xd42a18) : hex(0x2a3ea0);
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 2: common blue — small, rounded, lilac blue, thin black edge.
    s.push_back({"blue", 3.2f, 0.6f, hex(0x2a2838), roundFore, roundHind, 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0x5f6fd8), hex(0x9fb0f6), smoothstep(0.05f, 0.7f, p.radius));
                     c = mix(c, scaled(c, 0.9f), p.noise);
                     const float vein = p.fore ? veinStrength(p, 6, 1.2f, 0.012f, 0.3f)
                                               : veinStrength(p, 5, 1.4f, 0.012f, -0.6f);
                     c = mix(c, hex(0x3a3f80), vein * 0.6f);
                     if (p.edge < 0.03f) c = hex(0x18182a);
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 3: cabbage white — white, charcoal forewing tips, one black spot.
    s.push_back({"white", 4.0f, 0.6f, hex(0x3a3a36), standardFore, roundHind, 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0xd8d8cc), hex(0xf7f6ee), smoothstep(0.05f, 0.35f, p.radius));
                     c = mix(c, scaled(c, 0.96f), p.noise);
                     if (p.fore) {
                         const float tip = ellipse(p.x, p.z, 0.98f, 0.6f, 0.3f, 0.26f);
                         if (tip < 1.0f) c = mix(hex(0x3c3c3c), c, smoothstep(0.8f, 1.0f, tip));
                         if (ellipse(p.x, p.z, 0.58f, 0.22f, 0.05f, 0.05f) < 1.0f) c = hex(0x2a2a2a);
                     } else if (ellipse(p.x, p.z, 0.45f, 0.06f, 0.05f, 0.035f) < 1.0f) {
                         c = hex(0x4a4a48);
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 4: peacock — rust red, dark scalloped margins and big eye spots on all four wings.
    s.push_back({"peacock", 4.6f, 0.62f, hex(0x2a1a16), standardFore, standardHind, 0.025f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0x6a1016), hex(0xa8202a), smoothstep(0.1f, 0.5f, p.radius));
                     c = mix(c, scaled(c, 0.85f), p.noise);
                     if (p.edge < 0.09f) c = mix(hex(0x2e221c), hex(0x4a3a30), p.noise);
                     if (p.radius < 0.12f) c = hex(0x3a2a22);
                     if (p.fore) {
                         if (p.z > 0.36f && p.x < 0.6f && std::fmod(p.x * 7.0f, 1.0f) < 0.5f) c = hex(0x1a1210);
                         const float e = ellipse(p.x, p.z, 0.74f, 0.38f, 0.17f, 0.13f);
                         if (e < 1.0f) {
                             c = e < 0.3f ? hex(0x1a1418) : e < 0.5f ? hex(0x4a78d8) : e < 0.7f ? hex(0xe8dcc0) : hex(0xd8b060);
                             if (ellipse(p.x, p.z, 0.7f, 0.42f, 0.03f, 0.03f) < 1.0f) c = hex(0xf8f8f8);
                         }
                     } else {
                         const float e = ellipse(p.x, p.z, 0.52f, -0.3f, 0.15f, 0.15f);
                         if (e < 1.0f) c = e < 0.45f ? hex(0x2a4ea8) : e < 0.7f ? hex(0x101014) : hex(0xc8c0b4);
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 5: brimstone — leaf-shaped, hooked tips, sulphur yellow with an orange dot on each wing.
    s.push_back({"brimstone", 4.4f, 0.6f, hex(0x5a5a30),
                 {{0.03f, 0.17f}, {0.35f, 0.38f}, {0.7f, 0.54f}, {0.96f, 0.62f}, {0.9f, 0.44f}, {0.82f, 0.16f},
                  {0.6f, -0.06f}, {0.3f, -0.04f}, {0.03f, 0.02f}},
                 {{0.03f, 0.04f}, {0.36f, 0.08f}, {0.64f, 0.0f}, {0.76f, -0.18f}, {0.82f, -0.3f},
                  {0.62f, -0.44f}, {0.38f, -0.6f}, {0.18f, -0.56f}, {0.05f, -0.36f}, {0.03f, -0.15f}},
                 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0xd6d83a), hex(0xf2ec5a), smoothstep(0.0f, 0.5f, p.radius));
                     c = mix(c, scaled(c, 0.93f), p.noise);
                     const float vein = p.fore ? veinStrength(p, 7, 1.3f, 0.014f, 0.3f)
                                               : veinStrength(p, 6, 1.4f, 0.014f, -0.5f);
                     c = mix(c, hex(0xb8b830), vein * 0.7f);
                     const float dot = p.fore ? ellipse(p.x, p.z, 0.5f, 0.22f, 0.035f, 0.035f)
                                              : ellipse(p.x, p.z, 0.42f, -0.2f, 0.04f, 0.04f);
                     if (dot < 1.0f) c = hex(0xe8781a);
                     if (p.edge < 0.01f) c = hex(0xc87a40);
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 6: red admiral — velvet black, a red band across the forewing and along the hindwing edge.
    s.push_back({"admiral", 4.6f, 0.62f, hex(0x1a1614),
                 {{0.03f, 0.17f}, {0.3f, 0.38f}, {0.64f, 0.54f}, {0.92f, 0.6f}, {0.96f, 0.48f}, {0.86f, 0.3f},
                  {0.84f, 0.14f}, {0.6f, -0.05f}, {0.3f, -0.03f}, {0.03f, 0.02f}},
                 standardHind, 0.012f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0x1a1412), hex(0x2e241e), p.noise);
                     if (p.fore) {
                         const float band = std::fabs((p.x - 0.2f) * 0.55f - (p.z - 0.02f) * 0.9f + 0.05f);
                         if (band < 0.07f && p.x > 0.18f && p.x < 0.8f) c = hex(0xd8401c);
                         if (p.x > 0.72f && p.z > 0.3f) {
                             const float f = std::fmod(p.x * 10.0f + p.z * 6.0f, 1.0f);
                             if (f < 0.22f && p.edge > 0.03f) c = hex(0xf4f2ec);
                         }
                         if (ellipse(p.x, p.z, 0.62f, 0.44f, 0.08f, 0.035f) < 1.0f) c = hex(0xf4f2ec);
                     } else if (p.edge < 0.09f && p.edge > 0.02f && p.x > 0.3f) {
                         c = hex(0xd8401c);
                         if (std::fmod(p.z * 12.0f, 1.0f) < 0.25f && p.edge > 0.04f && p.edge < 0.07f) c = hex(0x1a1412);
                     }
                     // Velvet black to the outline: a light fringe there reads as a halo round
                     // the wing at a distance.
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 7: small tortoiseshell — orange, black and yellow blocks on the leading edge, blue crescents.
    s.push_back({"tortoiseshell", 4.0f, 0.6f, hex(0x2a2018), standardFore, standardHind, 0.02f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0xea7424), hex(0xf69434), p.noise);
                     if (p.radius < 0.16f) c = mix(hex(0x3a2a20), c, smoothstep(0.1f, 0.16f, p.radius));
                     if (p.fore) {
                         if (p.z > 0.32f && p.x < 0.8f) {
                             const float f = std::fmod(p.x * 5.0f, 1.0f);
                             c = f < 0.55f ? hex(0x16100c) : hex(0xecd65e);
                         }
                         if (ellipse(p.x, p.z, 0.45f, 0.06f, 0.06f, 0.05f) < 1.0f) c = hex(0x16100c);
                         if (ellipse(p.x, p.z, 0.86f, 0.5f, 0.05f, 0.04f) < 1.0f) c = hex(0xf4f2ec);
                     } else if (p.radius < 0.3f) {
                         c = mix(hex(0x2a2018), c, smoothstep(0.22f, 0.3f, p.radius));
                     }
                     if (p.edge < 0.06f) {
                         c = hex(0x1a120e);
                         if (p.edge > 0.015f && p.edge < 0.04f && std::fmod(p.x * 9.0f - p.z * 5.0f, 1.0f) < 0.45f)
                             c = hex(0x3a6ad0);
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 8: zebra longwing — long narrow black wings crossed by pale yellow stripes.
    s.push_back({"zebra", 5.2f, 0.66f, hex(0x141414),
                 {{0.03f, 0.14f}, {0.35f, 0.3f}, {0.7f, 0.38f}, {0.97f, 0.38f}, {0.98f, 0.28f}, {0.7f, 0.14f},
                  {0.4f, 0.02f}, {0.03f, 0.02f}},
                 {{0.03f, 0.04f}, {0.4f, 0.06f}, {0.7f, -0.04f}, {0.78f, -0.14f}, {0.6f, -0.26f},
                  {0.3f, -0.32f}, {0.08f, -0.26f}, {0.03f, -0.1f}},
                 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0x101010), hex(0x242222), p.noise);
                     const Color4 stripe = hex(0xf2e8a0);
                     if (p.fore) {
                         if (std::fabs(p.z - 0.2f - 0.12f * p.x) < 0.035f && p.x > 0.08f && p.x < 0.6f) c = stripe;
                         if (std::fabs(p.x - 0.66f + 0.3f * (p.z - 0.2f)) < 0.035f && p.edge > 0.03f) c = stripe;
                         if (std::fabs(p.z - 0.08f) < 0.025f && p.x > 0.1f && p.x < 0.4f) c = stripe;
                     } else {
                         if (std::fabs(p.z + 0.1f + 0.05f * p.x) < 0.04f && p.x > 0.08f && p.x < 0.68f) c = stripe;
                         if (p.edge < 0.03f && p.x > 0.4f && std::fmod(p.x * 14.0f, 1.0f) < 0.3f) c = stripe;
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 9: orange-tip — white with bright orange forewing tips and a mottled hindwing.
    s.push_back({"orangetip", 3.8f, 0.6f, hex(0x3a3a30), roundFore, roundHind, 0.0f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0xdcdcd0), hex(0xf8f6ee), smoothstep(0.05f, 0.3f, p.radius));
                     if (p.fore) {
                         if (p.x > 0.5f - 0.15f * p.z) c = hex(0xf07a1c);
                         if (ellipse(p.x, p.z, 0.95f, 0.44f, 0.17f, 0.12f) < 1.0f) c = hex(0x5a5a50);
                         if (ellipse(p.x, p.z, 0.46f, 0.24f, 0.03f, 0.03f) < 1.0f) c = hex(0x1e1e1a);
                     } else {
                         c = mix(c, hex(0xa8b890), smoothstep(0.55f, 0.8f, p.noise) * 0.7f);
                     }
                     return c;
                 },
                 hex(0, 0), 0, 0, 0});

    // 10: blue morpho — large, bright metallic blue with wide black borders.
    s.push_back({"morpho", 6.8f, 0.56f, hex(0x1a1814),
                 {{0.03f, 0.17f}, {0.3f, 0.4f}, {0.62f, 0.54f}, {0.9f, 0.58f}, {0.96f, 0.46f}, {0.86f, 0.18f},
                  {0.64f, -0.06f}, {0.3f, -0.05f}, {0.03f, 0.02f}},
                 roundHind, 0.01f,
                 [](const WingPoint& p) {
                     Color4 c = mix(hex(0x1e6ee0), hex(0x6ad0ff), smoothstep(0.1f, 0.6f, p.radius) * (0.6f + 0.4f * p.noise));
                     if (p.edge < 0.12f) c = mix(hex(0x0e0e14), c, smoothstep(0.09f, 0.12f, p.edge));
                     if (p.fore && p.z > 0.4f - 0.1f * p.x) c = hex(0x0e0e14);
                     if (p.radius < 0.08f) c = hex(0x141828);
                     return c;
                 },
                 hex(0xe8f0ff), 0.055f, 0.014f, 0.12f});
    return s;
}

// The picture's top row is at zFront and its bottom row at zBack. Painting, model and top view all
// convert through these two values, so they must receive the same layout.
struct WingLayout {
    float zFront, zBack;  // longitudinal range of the picture, half-span units
};

WingLayout wingLayout(const std::vector<Point>& fore, const std::vector<Point>& hind) {
    float zMax = -1e9f, zMin = 1e9f;
    for (const Point& p : fore) { zMax = std::max(zMax, p.z); zMin = std::min(zMin, p.z); }
    for (const Point& p : hind) { zMax = std::max(zMax, p.z); zMin = std::min(zMin, p.z); }
    // The margin keeps the wings and their soft edge away from the first and last rows of the
    // picture.
    return {zMax + 0.04f, zMin - 0.04f};
}

// For each pixel, finds the part it belongs to, measures it for the painter, then adds dots, the
// overlap shadow and finally coverage. The forewing wins where the parts overlap.
Canvas paintWings(const Species& sp, const std::vector<Point>& fore, const std::vector<Point>& hind,
                  const WingLayout& layout, uint32_t seed) {
    const int32_t n = wingTextureSize;
    Canvas canvas(n, n);
    const float pixel = 1.0f / n; // one pixel in lateral units
    for (int32_t py = 0; py < n; ++py)
        for (int32_t px = 0; px < n; ++px) {
            const float x = (px + 0.5f) / n;
            // Rows count downwards while z grows towards the front, hence the subtraction. Half a
            // pixel is added so that the centre of the pixel is tested.
            const float z = layout.zFront - (py + 0.5f) / n * (layout.zFront - layout.zBack);
            const bool inFore = inside(fore, x, z);
            const bool inHind = !inFore && inside(hind, x, z);
            const float dFore = distanceToOutline(fore, x, z), dHind = distanceToOutline(hind, x, z);
            // Coverage from the signed distance to the nearer outline: one pixel of soft edge.
            float alpha;
            if (inFore || inHind) alpha = 1.0f;
            else alpha = clamp01(1.0f - std::min(dFore, dHind) / (1.5f * pixel));
            if (alpha <= 0.0f) {
                // An unseen pixel still lends its colour when mipmaps or filtering average it with
                // its neighbours, so it gets a neutral dark grey.
                canvas.at(px, py) = Color4{0.2f, 0.2f, 0.2f, 0.0f};
                continue;
            }
            WingPoint p;
            p.x = x;
            p.z = z;
            // Pixels of the soft edge lie outside both parts. They join the nearer one and get
            // edge 0, so they take its border colour.
            p.fore = inFore || (!inHind && dFore <= dHind);
            p.edge = inFore ? dFore : (inHind ? dHind : 0.0f);
            // Each part has its own root, so veins and radial shading fan out from different
            // points on the body.
            const float rootZ = p.fore ? 0.08f : -0.06f;
            p.radius = std::hypot(x - 0.02f, z - rootZ);
            p.angle = std::atan2(z - rootZ, x - 0.02f);
            p.noise = fractalNoise(x, (z - layout.zBack) / (layout.zFront - layout.zBack), 8, 4, seed);
            Color4 c = sp.paint(p);
            // Dots cannot reach deeper than inset plus size, 0.051 for the monarch against a limit
            // of 0.07 here. The test matters for speed, since marginDots walks the whole outline
            // for each pixel.
            if (sp.dotInset > 0 && p.edge < sp.dotInset * 2.0f) {
                const float dot = marginDots(p.fore ? fore : hind, x, z, sp.dotInset, sp.dotSize, sp.dotSpacing);
                c = mix(c, sp.dotColor, dot);
            }
            // A faint shadow where the forewing overlaps the hindwing reads as two wings.
            if (inFore && inside(hind, x, z) && dFore < 0.02f) c = scaled(c, 0.75f);
            // Set last, because the painter and the mixing above may have left some other alpha in
            // the colour.
            c.a = alpha;
            canvas.at(px, py) = c;
        }
    return canvas;
}

Canvas paintBody(const Species& sp, uint32_t seed) {
    Canvas canvas(64, 128);
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            // u runs round the body and v along it from the head. The model gives its head the
            // texture coordinate 1, which belongs to the top row, just as the wings have their
            // front there.
            const float u = (x + 0.5f) / canvas.width, v = (y + 0.5f) / canvas.height;
            const float fur = fractalNoise(u, v, 16, 3, seed);
            Color4 c = mix(scaled(sp.bodyColor, 0.7f), mix(sp.bodyColor, hex(0x8a7a60), 0.25f), fur);
            // Rings along the abdomen.
            if (v > 0.45f && std::fmod(v * 18.0f, 1.0f) < 0.18f) c = scaled(c, 0.7f);
            c.a = 1.0f;
            canvas.at(x, y) = c;
        }
    return canvas;
}

// Wing angle over one beat (radians, up positive): a quick downstroke, a slower upstroke.
float wingAngle(float phase) {
    // Periodic in phase, so values below 0 or above 1 are fine and the last frame leads smoothly
    // into the first. The middle angle 0.42 appears again in buildModel's bend and has to change
    // together with it.
    const float c = std::cos(2.0f * pi * phase);
    return 0.42f + 0.88f * c; // from about -26 to +75 degrees
}

ModelAsset buildModel(const Species& sp, int32_t index, const std::vector<Point>& /*fore*/,
                      const std::vector<Point>& /*hind*/, const WingLayout& layout) {
    ModelAsset m;
    char name[64];
    std::snprintf(name, sizeof name, "butterfly%d.mlf", index);
    m.name = name;
    m.frameCount = wingFrames;
    m.fps = 14.0f;
    MeshBuilder b(m);
    const float R = sp.span * 0.5f;

    // Rest positions (x lateral signed, z longitudinal) of every vertex, and its hinge data.
    struct Rest { float lateral; float side; float z; float y; bool wing; };
    std::vector<Rest> rest;

    // Wings: a grid per side over the picture's rectangle.
    constexpr int32_t cols = 5, rows = 6;
    const float lateralStart = 0.03f;
    int32_t sideBase[2];
    int32_t uvBase = 0;
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i <= cols; ++i) {
            const float u = lateralStart + (1.0f - lateralStart) * i / cols;
            const float v = float(j) / rows; // 0 = rear, 1 = front
            const int32_t t = b.texCoord(u, v);
            if (i == 0 && j == 0) uvBase = t;
        }
    for (int32_t side = 0; side < 2; ++side) {
        sideBase[side] = int32_t(rest.size());
        const float sign = side == 0 ? 1.0f : -1.0f;
        for (int32_t j = 0; j <= rows; ++j)
            for (int32_t i = 0; i <= cols; ++i) {
                const float lateral = (lateralStart + (1.0f - lateralStart) * i / cols) * R;
                const float z = (layout.zBack + (layout.zFront - layout.zBack) * j / rows) * R;
                rest.push_back({lateral, sign, z, 0.0f, true});
            }
    }
    b.beginMesh();
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < cols; ++i) {
                const int32_t a = sideBase[side] + j * (cols + 1) + i;
                const int32_t ta = uvBase + j * (cols + 1) + i;
                // Normals point down at rest (towards the scene's low light); the left side mirrors
                // the lateral axis, so its corners go the other way round.
                if (side == 0) {
                    b.triangle(a, a + 1, a + cols + 2, ta, ta + 1, ta + cols + 2);
                    b.triangle(a, a + cols + 2, a + cols + 1, ta, ta + cols + 2, ta + cols + 1);
                } else {
                    b.triangle(a, a + cols + 2, a + 1, ta, ta + cols + 2, ta + 1);
                    b.triangle(a, a + cols + 1, a + cols + 2, ta, ta + cols + 1, ta + cols + 2);
                }
            }
    b.endMesh();

    // Body: a spindle along Z (head, thorax, abdomen) and two antennae.
    b.beginMesh();
    constexpr int32_t segments = 8, rings = 10;
    const float headZ = 0.24f * R, tailZ = headZ - sp.bodyLength * R;
    const int32_t bodyBase = int32_t(rest.size());
    std::vector<int32_t> ringUv;
    for (int32_t r = 0; r <= rings; ++r) {
        const float t = float(r) / rings; // 0 head, 1 tail
        const float z = headZ + (tailZ - headZ) * t;
        float radius;
        if (t < 0.12f) radius = 0.045f * std::sin(t / 0.12f * pi * 0.5f + 0.2f);       // head
        else if (t < 0.38f) radius = 0.05f;                                               // thorax
        else radius = 0.04f * (1.0f - std::pow((t - 0.38f) / 0.62f, 2.0f)) + 0.008f;     // abdomen
        radius *= R;
        for (int32_t s = 0; s <= segments; ++s) {
            const float a = 2.0f * pi * s / segments;
            if (s < segments) rest.push_back({radius * std::cos(a), 1.0f, z, radius * std::sin(a), false});
            ringUv.push_back(b.texCoord(float(s) / segments, 1.0f - t));
        }
    }
    for (int32_t r = 0; r < rings; ++r)
        for (int32_t s = 0; s < segments; ++s) {
            const int32_t a = bodyBase + r * segments + s, an = bodyBase + r * segments + (s + 1) % segments;
            const int32_t c = a + segments, cn = an + segments;
            const int32_t ta = ringUv[r * (segments + 1) + s], tan_ = ringUv[r * (segments + 1) + s + 1];
            const int32_t tc = ringUv[(r + 1) * (segments + 1) + s], tcn = ringUv[(r + 1) * (segments + 1) + s + 1];
            // Outward: going round the ring counter-clockwise seen from the front (+Z), towards the tail.
            b.triangle(a, c, an, ta, tc, tan_);
            b.triangle(an, c, cn, tan_, tc, tcn);
        }
    // Antennae: from the head, forward and out, widening to club tips; each is two quads crossed
    // along it, one flat and one upright, so that it shows its width from every side instead of
    // thinning to a broken line where the camera sees a flat quad edge on.
    const int32_t tipUv0 = b.texCoord(0.2f, 0.98f), tipUv1 = b.texCoord(0.8f, 0.98f);
    for (int32_t side = 0; side < 2; ++side) {
        const float sign = side == 0 ? 1.0f : -1.0f;
        const float baseX = sign * 0.02f * R, baseY = 0.03f * R, tipX = sign * 0.26f * R, tipY = 0.16f * R;
        const float w = 0.006f * R, club = 0.013f * R;
        for (int32_t upright = 0; upright < 2; ++upright) {
            const float bx = upright ? 0.0f : w, by = upright ? w : 0.0f;
            const float cx = upright ? 0.0f : club, cy = upright ? club : 0.0f;
            const int32_t a = int32_t(rest.size());
            rest.push_back({baseX - bx, 1.0f, headZ, baseY - by, false});
            rest.push_back({baseX + bx, 1.0f, headZ, baseY + by, false});
            rest.push_back({tipX + cx, 1.0f, headZ + 0.42f * R, tipY + cy, false});
            rest.push_back({tipX - cx, 1.0f, headZ + 0.42f * R, tipY - cy, false});
            b.triangle(a, a + 1, a + 2, tipUv0, tipUv1, tipUv1);
            b.triangle(a, a + 2, a + 3, tipUv0, tipUv1, tipUv0);
        }
    }
    b.endMesh();

    // Key frames: wing angle about the body axis, the hindwing a little behind the forewing, the
    // outer wing bending a little further, and the body bobbing against the stroke.
    m.vertexCount = uint32_t(rest.size());
    for (uint32_t f = 0; f < wingFrames; ++f) {
        const float phase = float(f) / wingFrames;
        const float bob = -0.06f * R * std::cos(2.0f * pi * phase);
        for (const Rest& r : rest) {
            if (!r.wing) {
                // Body vertices: r.lateral is the x offset, r.y the height.
                m.keyVertices.push_back(Vector3(r.lateral, r.y + bob, r.z));
                continue;
            }
            const float lag = -0.05f * (r.z / R);
            const float base = wingAngle(phase + lag);
            const float bend = 0.18f * (base - 0.42f) * (r.lateral / R);
            const float a = base + bend;
            m.keyVertices.push_back(Vector3(r.side * r.lateral * std::cos(a), r.lateral * std::sin(a) + bob, r.z));
        }
    }

    LayerSettings wings;
    wings.flags = LayerMipmaps | LayerBlend;
    wings.texture = std::string("butterfly_") + sp.name + ".tga";
    wings.sourceBlend = BlendSrcAlpha;
    wings.destinationBlend = BlendOneMinusSrcAlpha;
    LayerSettings body = wings;
    body.texture = std::string("butterfly_") + sp.name + "_body.tga";
    m.shaders = {wings, body};
    return m;
}

} // namespace

void makeButterflies(AssetSet& assets) {
    const std::vector<Species> table = speciesTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const Species& sp = table[i];
        std::vector<Point> fore = smoothOutline(sp.fore, 24);
        std::vector<Point> hind = smoothOutline(sp.hind, 24);
        scallop(fore, sp.scallopAmplitude, 14.0f);
        scallop(hind, sp.scallopAmplitude, 14.0f);
        const WingLayout layout = wingLayout(fore, hind);
        Canvas wings = paintWings(sp, fore, hind, layout, 1000u + uint32_t(i));
        bleedIntoTransparent(wings);
        assets.textures.push_back({std::string("butterfly_") + sp.name + ".tga", std::move(wings), 32});
        assets.textures.push_back({std::string("butterfly_") + sp.name + "_body.tga", paintBody(sp, 2000u + uint32_t(i)), 24});
        assets.models.push_back(buildModel(sp, int32_t(i), fore, hind, layout));
    }
}

// Goes through the same preparation and seed as makeButterflies, so for indices in the table the
// view shows the same wings as the model's texture. openness must be above 0, as positions are
// divided by it.
Canvas paintButterflyTopView(int32_t index, int32_t size, float openness) {
    const std::vector<Species> table = speciesTable();
    // An index past the end wraps round, so 11 picks the first species again.
    const Species& sp = table[size_t(index) % table.size()];
    std::vector<Point> fore = smoothOutline(sp.fore, 24);
    std::vector<Point> hind = smoothOutline(sp.hind, 24);
    scallop(fore, sp.scallopAmplitude, 14.0f);
    scallop(hind, sp.scallopAmplitude, 14.0f);
    const WingLayout layout = wingLayout(fore, hind);
    const Canvas wings = paintWings(sp, fore, hind, layout, 1000u + uint32_t(index));
    // The larger of width and length has to fit the square. With a length of about 1.3, openness 1
    // gives an extent of 2, so a 64-pixel picture has 32 pixels per half-span; at openness 0.5 the
    // length decides instead.
    const float extent = std::max(2.0f * openness, layout.zFront - layout.zBack);
    const float scale = size / extent; // pixels per half-span
    const float zMid = 0.5f * (layout.zFront + layout.zBack);
    Canvas out(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const float lx = (x + 0.5f - size * 0.5f) / scale;
            const float z = zMid - (y + 0.5f - size * 0.5f) / scale;
            // Folds both sides onto the one painted wing and undoes the foreshortening: at
            // openness 0.5, a point 0.25 from the middle reads the picture at 0.5.
            const float lateral = std::fabs(lx) / openness;
            if (lateral > 1.0f || z > layout.zFront || z < layout.zBack) continue;
            // The reverse of paintWings' step from pixel to position, including its half pixel, so
            // the centre of a painted pixel comes back as a whole number.
            const float tx = lateral * wingTextureSize - 0.5f;
            const float ty = (layout.zFront - z) / (layout.zFront - layout.zBack) * wingTextureSize - 0.5f;
            out.at(x, y) = wings.sample(tx, ty);
        }
    // The body over the wings' roots.
    const float headZ = 0.24f, tailZ = headZ - sp.bodyLength;
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const float lx = (x + 0.5f - size * 0.5f) / scale;
            const float z = zMid - (y + 0.5f - size * 0.5f) / scale;
            const float t = (headZ - z) / (headZ - tailZ);
            if (t < 0 || t > 1) continue;
            const float radius = t < 0.1f ? 0.035f : (t < 0.38f ? 0.045f : 0.035f * (1.0f - (t - 0.38f) / 0.62f) + 0.008f);
            // Distance inside the body's edge in output pixels, shifted by a half: full half a
            // pixel inside, 0.5 on the edge, none half a pixel outside. The soft rim then mixes
            // with the wings already painted.
            const float cover = clamp01((radius - std::fabs(lx)) * scale + 0.5f);
            if (cover > 0) out.blend(x, y, sp.bodyColor, cover);
        }
    return out;
}
