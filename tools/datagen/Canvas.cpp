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

void bleedIntoTransparent(Canvas& canvas) {
    const int32_t w = canvas.width, h = canvas.height;
    constexpr float shows = 0.5f / 255.0f;
    std::vector<uint8_t> filled(size_t(w) * h, 0);
    std::vector<int32_t> ring, next;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (canvas.at(x, y).a >= shows) filled[size_t(y) * w + x] = 1;
    // The first ring: texels that show nothing beside one that does.
    const auto besideFilled = [&](int32_t x, int32_t y) {
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && filled[size_t(ny) * w + nx] == 1) return true;
            }
        return false;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (!filled[size_t(y) * w + x] && besideFilled(x, y)) ring.push_back(y * w + x);
    while (!ring.empty()) {
        // Each texel of the ring takes the mean of its neighbours filled before this ring (mark
        // 1), so the result does not depend on the order within the ring.
        std::vector<Color4> colours;
        colours.reserve(ring.size());
        for (const int32_t i : ring) {
            const int32_t x = i % w, y = i / w;
            float r = 0, g = 0, b = 0;
            int32_t n = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || filled[size_t(ny) * w + nx] != 1) continue;
                    const Color4& c = canvas.at(nx, ny);
                    r += c.r; g += c.g; b += c.b; ++n;
                }
            colours.push_back(rgb(r / n, g / n, b / n, canvas.at(x, y).a));
        }
        for (size_t k = 0; k < ring.size(); ++k) {
            canvas.pixels[size_t(ring[k])] = colours[k];
            filled[size_t(ring[k])] = 2;
        }
        next.clear();
        for (const int32_t i : ring) {
            const int32_t x = i % w, y = i / w;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || filled[size_t(ny) * w + nx] != 0) continue;
                    filled[size_t(ny) * w + nx] = 3; // queued
                    next.push_back(ny * w + nx);
                }
        }
        for (const int32_t i : ring) filled[size_t(i)] = 1;
        for (const int32_t i : next) filled[size_t(i)] = 0;
        ring.swap(next);
    }
}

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
