#include "platform/x11/DesktopPixels.h"

#include <cstddef>

namespace platform::x11 {

// What of a desktop pixel is not its background: the least opacity a foreground needs to give
// that pixel over that background, and the foreground premultiplied by it. A pixel equal to its
// background is fully clear; anti-aliased edges keep their partial cover.
void separateFromBackground(const uint8_t* pixel, const uint8_t* background, uint8_t* out)
{
    int alpha = 0; // in 1/255
    for (int c = 0; c < 3; ++c) {
        const int p = pixel[c], b = background[c];
        int a = 0;
        if (p > b)
            a = ((p - b) * 255 + (255 - b) - 1) / (255 - b);
        else if (p < b)
            a = ((b - p) * 255 + b - 1) / b;
        if (a > alpha)
            alpha = a;
    }
    if (alpha <= 2) { // the last bits of a picture's noise are background too
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        // foreground * alpha = pixel - (1 - alpha) * background
        int f = pixel[c] - (background[c] * (255 - alpha) + 127) / 255;
        out[c] = static_cast<uint8_t>(f < 0 ? 0 : (f > alpha ? alpha : f));
    }
    out[3] = static_cast<uint8_t>(alpha);
}

namespace {

// Whether a separated pixel (premultiplied RGBA) is black at part cover: a shadow.
bool isShade(const uint8_t* rgba)
{
    constexpr int darkest = 24; // the colour's channels at most this, once un-premultiplied
    return rgba[3] < 255 && rgba[0] * 255 <= darkest * rgba[3] && rgba[1] * 255 <= darkest * rgba[3] &&
           rgba[2] * 255 <= darkest * rgba[3];
}

} // namespace

void iconsOfBlock(const uint8_t* pixels, const uint8_t* background, bool oneColour, int width, int height,
                  uint8_t* rgba, bool fillInside)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i)
        separateFromBackground(&pixels[i * 3], oneColour ? background : &background[i * 3], &rgba[i * 4]);
    if (!fillInside)
        return;
    // Alpha of the least cover alone would make an icon's colours near the background's
    // see-through; inside an icon (the pixel and its eight neighbours all differ from the
    // background) the desktop's pixel is the icon's own. A shadow is not an icon: the soft dark
    // shadow a desktop program draws under its labels (xfdesktop's) darkens its background
    // evenly, which the least cover gives as black at part cover. Made opaque, it and the edges
    // of the letters next to it would carry the backdrop under them over the meadow: a box in
    // the backdrop's colour around each label.
    std::vector<uint8_t> icon(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        icon[i] = rgba[i * 4 + 3] != 0 && !isShade(&rgba[i * 4]);
    std::vector<uint8_t> inside(count, 0);
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy)
                for (int dx = -1; dx <= 1 && all; ++dx)
                    all = icon[static_cast<std::size_t>(y + dy) * width + x + dx] != 0;
            inside[static_cast<std::size_t>(y) * width + x] = all;
        }
    for (std::size_t i = 0; i < count; ++i)
        if (inside[i]) {
            rgba[i * 4] = pixels[i * 3];
            rgba[i * 4 + 1] = pixels[i * 3 + 1];
            rgba[i * 4 + 2] = pixels[i * 3 + 2];
            rgba[i * 4 + 3] = 255;
        }
}

// The colour that fills most of a picture, when one does (at least half of it); false otherwise.
bool dominantColour(const std::vector<uint8_t>& rgb, uint8_t colour[3])
{
    const std::size_t pixels = rgb.size() / 3;
    if (pixels == 0)
        return false;
    // Boyer-Moore majority vote over the pixels, then a count to confirm it.
    uint32_t candidate = 0;
    std::size_t weight = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint32_t p = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
        if (weight == 0) {
            candidate = p;
            weight = 1;
        } else if (p == candidate) {
            ++weight;
        } else {
            --weight;
        }
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels; ++i)
        if (((uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2]) == candidate)
            ++count;
    if (count * 2 < pixels)
        return false;
    colour[0] = static_cast<uint8_t>(candidate >> 16);
    colour[1] = static_cast<uint8_t>(candidate >> 8);
    colour[2] = static_cast<uint8_t>(candidate);
    return true;
}

bool mostlyEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return false;
    std::size_t same = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        bool close = true;
        for (int c = 0; c < 3; ++c)
            close = close && (a[i + c] > b[i + c] ? a[i + c] - b[i + c] : b[i + c] - a[i + c]) <= 2;
        same += close;
    }
    return same * 2 >= a.size() / 3;
}

} // namespace platform::x11
