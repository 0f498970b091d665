/*
 * Rasterises polygons, discs and tapered strokes into a Canvas. Each shape is reduced to a pixel
 * box clipped to the canvas, coverage from 0 to 1 is worked out per pixel, and Canvas::blend
 * composites the colour. Strokes become four-cornered polygons, so they share the polygon path and
 * its even-odd inside test.
 */
#include "Canvas.h"

namespace {

bool insidePolygon(const std::vector<float>& xy, float px, float py) {
    bool inside = false;
    const size_t n = xy.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        // An edge counts only when its ends lie on different sides of py, so yj - yi is never zero
        // here and a shared vertex is not counted twice.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

} // namespace

void fillPolygon(Canvas& canvas, const std::vector<float>& xy, const Color4& color) {
    if (xy.size() < 6) return;
    float minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (size_t i = 0; i < xy.size(); i += 2) {
        minX = std::min(minX, xy[i]); maxX = std::max(maxX, xy[i]);
        minY = std::min(minY, xy[i + 1]); maxY = std::max(maxY, xy[i + 1]);
    }
    const int32_t x0 = std::max(0, int32_t(std::floor(minX))), x1 = std::min(canvas.width - 1, int32_t(std::ceil(maxX)));
    const int32_t y0 = std::max(0, int32_t(std::floor(minY))), y1 = std::min(canvas.height - 1, int32_t(std::ceil(maxY)));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            int32_t hits = 0;
            for (int32_t s = 0; s < 16; ++s)
                if (insidePolygon(xy, x + (s % 4 + 0.5f) / 4.0f, y + (s / 4 + 0.5f) / 4.0f)) ++hits;
            if (hits) canvas.blend(x, y, color, hits / 16.0f);
        }
}

void fillDisc(Canvas& canvas, float cx, float cy, float radius, const Color4& color, float soft) {
    const int32_t x0 = std::max(0, int32_t(cx - radius - 1)), x1 = std::min(canvas.width - 1, int32_t(cx + radius + 1));
    const int32_t y0 = std::max(0, int32_t(cy - radius - 1)), y1 = std::min(canvas.height - 1, int32_t(cy + radius + 1));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // With radius 10 and soft 2, d = 9 gives 0.5; the floor on soft prevents division by
            // zero.
            const float cover = clamp01((radius - d) / std::max(soft, 0.001f));
            if (cover > 0) canvas.blend(x, y, color, cover);
        }
}

void strokeSegment(Canvas& canvas, float x0, float y0, float x1, float y1, float w0, float w1, const Color4& color) {
    const float dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    if (len <= 0.0f) return;
    const float nx = -dy / len, ny = dx / len;
    // Corners run up one side and back down the other, so the outline does not cross itself.
    fillPolygon(canvas, {x0 + nx * w0 * 0.5f, y0 + ny * w0 * 0.5f, x1 + nx * w1 * 0.5f, y1 + ny * w1 * 0.5f,
                         x1 - nx * w1 * 0.5f, y1 - ny * w1 * 0.5f, x0 - nx * w0 * 0.5f, y0 - ny * w0 * 0.5f},
                color);
}
