#pragma once
// A picture being painted: float RGBA, row 0 at the top (the way a painter thinks); the output
// layer turns it into the engine's bottom-first Image.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct Color4 {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

inline Color4 rgb(float r, float g, float b, float a = 1.0f) { return {r, g, b, a}; }
inline Color4 hex(uint32_t v, float a = 1.0f) {
    return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, a};
}
inline Color4 mix(const Color4& p, const Color4& q, float t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}
inline Color4 scaled(const Color4& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
inline float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

struct Canvas {
    int32_t width = 0, height = 0;
    std::vector<Color4> pixels;

    Canvas() = default;
    Canvas(int32_t w, int32_t h, Color4 fill = {0, 0, 0, 0}) : width(w), height(h), pixels(size_t(w) * h, fill) {}

    Color4& at(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
    const Color4& at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }

    // "Over" compositing of c with coverage a (c.a is multiplied in).
    void blend(int32_t x, int32_t y, const Color4& c, float coverage = 1.0f) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        Color4& d = at(x, y);
        const float a = clamp01(c.a * coverage);
        const float outA = a + d.a * (1.0f - a);
        if (outA <= 0.0f) return;
        d.r = (c.r * a + d.r * d.a * (1.0f - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1.0f - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1.0f - a)) / outA;
        d.a = outA;
    }

    // Bilinear sample with clamped edges, in pixel coordinates.
    Color4 sample(float x, float y) const {
        x = std::clamp(x, 0.0f, float(width - 1));
        y = std::clamp(y, 0.0f, float(height - 1));
        const int32_t x0 = int32_t(x), y0 = int32_t(y);
        const int32_t x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
        const float tx = x - x0, ty = y - y0;
        return mix(mix(at(x0, y0), at(x1, y0), tx), mix(at(x0, y1), at(x1, y1), tx), ty);
    }

    // Box-filtered reduction to a smaller size (colour weighted by alpha, so transparent
    // pixels do not darken the edges).
    Canvas downscaled(int32_t w, int32_t h) const {
        Canvas out(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t sx0 = x * width / w, sx1 = std::max(sx0 + 1, (x + 1) * width / w);
                const int32_t sy0 = y * height / h, sy1 = std::max(sy0 + 1, (y + 1) * height / h);
                float r = 0, g = 0, b = 0, a = 0;
                int32_t n = 0;
                for (int32_t sy = sy0; sy < sy1; ++sy)
                    for (int32_t sx = sx0; sx < sx1; ++sx) {
                        const Color4& c = at(sx, sy);
                        r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a; ++n;
                    }
                Color4& o = out.at(x, y);
                if (a > 0) { o.r = r / a; o.g = g / a; o.b = b / a; }
                o.a = a / n;
            }
        return out;
    }
};

// Gives every texel that shows nothing (alpha below half a step of 255) the colour of the
// nearest texels that show something, ring by ring outwards, keeping its alpha. Filtering and
// mipmaps blend a picture's colours without weighting them by alpha, so the colour hidden under
// alpha 0 shows as a fringe round a cut-out's outline unless it is the outline's own.
void bleedIntoTransparent(Canvas& canvas);

// Fills a closed polygon (pixel coordinates) with 4 x 4 supersampled coverage.
void fillPolygon(Canvas& canvas, const std::vector<float>& xy, const Color4& color);
// A soft disc: full inside radius - soft, fading to nothing at radius.
void fillDisc(Canvas& canvas, float cx, float cy, float radius, const Color4& color, float soft = 1.0f);
// A tapered stroke from (x0, y0) with width w0 to (x1, y1) with width w1.
void strokeSegment(Canvas& canvas, float x0, float y0, float x1, float y1, float w0, float w1, const Color4& color);
