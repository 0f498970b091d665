#include "image/Image.h"

#include <GL/gl.h>

#include <cstring>

#include "base/memory/MemoryManager.h"

namespace {

bool isKnownDepth(int32_t bits)
{
    return bits == 8 || bits == 24 || bits == 32;
}

// Size of a pixel block in bytes, or -1 when it cannot be one (negative or beyond 32 bits).
int64_t blockSize(int32_t width, int32_t height, int32_t bits)
{
    if (width < 0 || height < 0)
        return -1;
    int64_t size = int64_t(width) * int64_t(height) * (bits / 8);
    return size > INT32_MAX ? -1 : size;
}

// The source coordinate of result coordinate i out of count, scaled by scale (1, 128 or 256),
// for a source of size sourceCount: i * (sourceCount - 1) * scale / (count - 1). A single result
// row or column takes coordinate 0.
int64_t scaledPosition(int32_t i, int32_t count, int32_t sourceCount, int64_t scale)
{
    if (count <= 1)
        return 0;
    return int64_t(i) * (sourceCount - 1) * scale / (count - 1);
}

int32_t clampIndex(int64_t i, int32_t count)
{
    return i < 0 ? 0 : i >= count ? count - 1 : int32_t(i);
}

// Cubic convolution with parameter -1 of four values at fraction t / 128, in 21-bit fixed point.
// Computed in 64 bits: the 32-bit form overflows for extreme neighbourhoods.
int64_t cubic(int64_t p0, int64_t p1, int64_t p2, int64_t p3, int64_t t)
{
    return ((((p0 - p1) * 128 + (t - 128) * (p3 - p2 - p0 + p1)) * t + (p2 - p0) * 16384) * t + p1 * 2097152) >> 21;
}

} // namespace

Image::Image() : messages(nullptr), memory(nullptr), pixelsWide(0), pixelsHigh(0), depth(0), data(nullptr) {}

Image::~Image()
{
    release();
}

int32_t Image::byteCount() const
{
    return data ? int32_t(blockSize(pixelsWide, pixelsHigh, depth)) : 0;
}

void Image::create(MessageManager& messageManager, MemoryManager& memoryManager, int32_t width, int32_t height,
                   int32_t bitsPerPixel)
{
    bool same = data && memory == &memoryManager && width == pixelsWide && height == pixelsHigh && bitsPerPixel == depth;
    messages = &messageManager;
    if (same)
        return;
    release();
    memory = &memoryManager;
    pixelsWide = width;
    pixelsHigh = height;
    depth = bitsPerPixel;
    int64_t size = blockSize(width, height, bitsPerPixel);
    if (isKnownDepth(bitsPerPixel) && size >= 0)
        data = static_cast<uint8_t*>(memory->allocate(int32_t(size), true));
}

void Image::release()
{
    if (data && memory)
        memory->free(data);
    data = nullptr;
    pixelsWide = 0;
    pixelsHigh = 0;
    depth = 0;
}

void Image::copyFrom(MessageManager& messageManager, MemoryManager& memoryManager, const Image& source)
{
    if (&source == this)
        return;
    create(messageManager, memoryManager, source.pixelsWide, source.pixelsHigh, source.depth);
    if (data && source.data)
        std::memcpy(data, source.data, size_t(byteCount()));
}

void Image::makePlaceholder(MessageManager& messageManager, MemoryManager& memoryManager)
{
    create(messageManager, memoryManager, 32, 32, 24);
    for (int32_t row = 0; row < 32; ++row)
        for (int32_t column = 0; column < 32; ++column) {
            uint8_t* p = data + (row * 32 + column) * 3;
            bool yellow = (row < 16) == (column < 16);
            p[0] = yellow ? 255 : 0;
            p[1] = yellow ? 255 : 0;
            p[2] = yellow ? 128 : 0;
        }
}

void Image::finish(Image& result, Image* destination)
{
    if (&result != destination)
        copyFrom(*messages, *memory, result);
}

void Image::convert(int32_t bitsPerPixel, Image* destination)
{
    if (destination == this)
        destination = nullptr;
    if (!data)
        return;
    if (bitsPerPixel == depth) {
        if (destination)
            destination->copyFrom(*messages, *memory, *this);
        return;
    }
    if (!isKnownDepth(bitsPerPixel) || !isKnownDepth(depth))
        return;
    Image temporary;
    Image& result = destination ? *destination : temporary;
    result.create(*messages, *memory, pixelsWide, pixelsHigh, bitsPerPixel);
    int32_t count = pixelsWide * pixelsHigh;
    const uint8_t* from = data;
    uint8_t* to = result.data;
    for (int32_t i = 0; i < count; ++i) {
        if (depth == 8 && bitsPerPixel == 24) {
            to[0] = to[1] = to[2] = from[0];
        } else if (depth == 8 && bitsPerPixel == 32) {
            to[0] = to[1] = to[2] = 255;
            to[3] = from[0];
        } else if (depth == 24 && bitsPerPixel == 8) {
            to[0] = uint8_t((from[0] + from[1] + from[2]) / 3);
        } else if (depth == 24 && bitsPerPixel == 32) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 255;
        } else if (depth == 32 && bitsPerPixel == 8) {
            to[0] = from[3];
        } else { // 32 to 24
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        from += depth / 8;
        to += bitsPerPixel / 8;
    }
    finish(result, destination);
}

void Image::swapRedBlue(Image* destination)
{
    if (destination == this)
        destination = nullptr;
    if (!data || (depth != 24 && depth != 32))
        return;
    Image temporary;
    Image& result = destination ? *destination : temporary;
    result.copyFrom(*messages, *memory, *this);
    int32_t step = depth / 8;
    uint8_t* p = result.data;
    for (int32_t i = 0, count = pixelsWide * pixelsHigh; i < count; ++i, p += step) {
        uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
    finish(result, destination);
}

void Image::flipVertical(Image* destination)
{
    if (destination == this)
        destination = nullptr;
    if (!data)
        return;
    Image temporary;
    Image& result = destination ? *destination : temporary;
    result.create(*messages, *memory, pixelsWide, pixelsHigh, depth);
    size_t rowBytes = size_t(pixelsWide) * size_t(depth / 8);
    for (int32_t i = 0; i < pixelsHigh; ++i)
        std::memcpy(result.data + size_t(pixelsHigh - 1 - i) * rowBytes, data + size_t(i) * rowBytes, rowBytes);
    finish(result, destination);
}

void Image::resize(int32_t width, int32_t height, ResizeFilter filter, Image* destination)
{
    if (destination == this)
        destination = nullptr;
    if (!data)
        return;
    if (width == pixelsWide && height == pixelsHigh) {
        if (destination)
            destination->copyFrom(*messages, *memory, *this);
        return;
    }
    Image temporary;
    Image& result = destination ? *destination : temporary;
    result.create(*messages, *memory, width, height, depth);
    if (!result.data)
        return;

    const int32_t b = depth / 8;
    const int32_t w = pixelsWide, h = pixelsHigh;
    auto source = [&](int32_t x, int32_t y) { return data + (size_t(y) * size_t(w) + size_t(x)) * size_t(b); };
    uint8_t* out = result.data;

    if (w > 0 && h > 0 && filter == Bilinear) {
        resizeBilinear(result);
    } else if (w > 0 && h > 0) {
        for (int32_t i = 0; i < height; ++i) {
            for (int32_t j = 0; j < width; ++j, out += b) {
                switch (filter) {
                case Nearest: {
                    const uint8_t* p = source(int32_t(scaledPosition(j, width, w, 1)), int32_t(scaledPosition(i, height, h, 1)));
                    std::memcpy(out, p, size_t(b));
                    break;
                }
                case Bilinear: {
                    int64_t y = scaledPosition(i, height, h, 256);
                    // The last row steps just inside the source so that row h - 1 is never paired
                    // with a row beyond it; a single-row source has no row to step towards.
                    if (i == height - 1 && height > 1 && h > 1)
                        y -= 1;
                    int64_t x = scaledPosition(j, width, w, 256);
                    int32_t y0 = int32_t(y >> 8), fy = int32_t(y & 255);
                    int32_t x0 = int32_t(x >> 8), fx = int32_t(x & 255);
                    const uint8_t* p00 = source(x0, y0);
                    // Neighbours of weight 0 are not read: at the last column and row they lie
                    // outside the source.
                    const uint8_t* p10 = fx ? source(x0 + 1, y0) : p00;
                    const uint8_t* p01 = fy ? source(x0, y0 + 1) : p00;
                    const uint8_t* p11 = fx && fy ? source(x0 + 1, y0 + 1) : fx ? p10 : p01;
                    for (int32_t k = 0; k < b; ++k)
                        out[k] = uint8_t((p00[k] * (256 - fy) * (256 - fx) + p10[k] * (256 - fy) * fx +
                                          p01[k] * fy * (256 - fx) + p11[k] * fy * fx) >> 16);
                    break;
                }
                case Bicubic: {
                    int64_t y = scaledPosition(i, height, h, 128);
                    int64_t x = scaledPosition(j, width, w, 128);
                    int32_t y0 = int32_t(y >> 7), fy = int32_t(y & 127);
                    int32_t x0 = int32_t(x >> 7), fx = int32_t(x & 127);
                    // The neighbourhood is clamped at the edges: an edge pixel stands in for the
                    // ones beyond it.
                    int32_t rows[4], columns[4];
                    for (int32_t n = 0; n < 4; ++n) {
                        rows[n] = clampIndex(int64_t(y0) - 1 + n, h);
                        columns[n] = clampIndex(int64_t(x0) - 1 + n, w);
                    }
                    for (int32_t k = 0; k < b; ++k) {
                        int64_t values[4];
                        for (int32_t n = 0; n < 4; ++n)
                            values[n] = cubic(source(columns[0], rows[n])[k], source(columns[1], rows[n])[k],
                                              source(columns[2], rows[n])[k], source(columns[3], rows[n])[k], fx);
                        int64_t v = cubic(values[0], values[1], values[2], values[3], fy);
                        out[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
                    }
                    break;
                }
                case Halve: {
                    int32_t x = clampIndex(int64_t(j) * 2, w), y = clampIndex(int64_t(i) * 2, h);
                    int32_t x1 = x + 1 < w ? x + 1 : x, y1 = y + 1 < h ? y + 1 : y;
                    const uint8_t *p00 = source(x, y), *p10 = source(x1, y), *p01 = source(x, y1), *p11 = source(x1, y1);
                    for (int32_t k = 0; k < b; ++k)
                        out[k] = uint8_t((p00[k] + p10[k] + p01[k] + p11[k] + 2) >> 2);
                    break;
                }
                default:
                    std::memset(out, 0, size_t(b));
                    break;
                }
            }
        }
    } else {
        std::memset(result.data, 0, size_t(result.byteCount())); // nothing to sample from
    }
    finish(result, destination);
}

void Image::resizeBilinear(Image& result) const
{
    // The same sampling as the general loop, with the divisions taken out of it: each column's
    // source position and weight is worked out once per picture, each row's once per row.
    const int32_t b = depth / 8;
    const int32_t w = pixelsWide, h = pixelsHigh;
    const int32_t width = result.pixelsWide, height = result.pixelsHigh;
    struct Column {
        int32_t first;  // byte offset of the left neighbour in a row
        int32_t second; // byte offset of the right neighbour; the left one when its weight is 0
        int32_t weight; // weight of the right neighbour, 0 to 255
    };
    Column* columns = static_cast<Column*>(memory->allocate(int32_t(sizeof(Column)) * width, false));
    for (int32_t j = 0; j < width; ++j) {
        int64_t x = scaledPosition(j, width, w, 256);
        int32_t x0 = int32_t(x >> 8), fx = int32_t(x & 255);
        // Neighbours of weight 0 are not read: at the last column they lie outside the source.
        columns[j] = {x0 * b, (fx ? x0 + 1 : x0) * b, fx};
    }
    const size_t rowBytes = size_t(w) * size_t(b);
    uint8_t* out = result.data;
    for (int32_t i = 0; i < height; ++i) {
        int64_t y = scaledPosition(i, height, h, 256);
        // The last row steps just inside the source so that row h - 1 is never paired with a row
        // beyond it; a single-row source has no row to step towards.
        if (i == height - 1 && height > 1 && h > 1)
            y -= 1;
        int32_t y0 = int32_t(y >> 8), fy = int32_t(y & 255);
        const uint8_t* row0 = data + size_t(y0) * rowBytes;
        const uint8_t* row1 = fy ? row0 + rowBytes : row0;
        for (int32_t j = 0; j < width; ++j, out += b) {
            const Column& c = columns[j];
            const int32_t fx = c.weight;
            const int32_t w00 = (256 - fy) * (256 - fx), w10 = (256 - fy) * fx;
            const int32_t w01 = fy * (256 - fx), w11 = fy * fx;
            const uint8_t *p00 = row0 + c.first, *p10 = row0 + c.second;
            const uint8_t *p01 = row1 + c.first, *p11 = row1 + c.second;
            for (int32_t k = 0; k < b; ++k)
                out[k] = uint8_t((p00[k] * w00 + p10[k] * w10 + p01[k] * w01 + p11[k] * w11) >> 16);
        }
    }
    memory->free(columns);
}

uint32_t Image::glFormat() const
{
    switch (depth) {
    case 8:
        return GL_LUMINANCE;
    case 24:
        return GL_RGB;
    case 32:
        return GL_RGBA;
    default:
        return 0;
    }
}
