#pragma once
// The engine's one in-memory picture: 8-bit (luminance or alpha), 24-bit (R, G, B) or 32-bit
// (R, G, B, A) pixels, rows stored bottom row first as OpenGL takes texture data. Every pixel
// operation is integer arithmetic on bytes, so its results are the same to the bit everywhere.
//
// The transforming operations (convert, swapRedBlue, flipVertical, resize) write into the given
// destination, which is created with the result's size and depth while the source stays as it
// is; without a destination the result replaces the source.

#include <cstdint>

class MessageManager;
class MemoryManager;

enum ResizeFilter : int32_t { Nearest = 0, Bilinear = 1, Bicubic = 2, Halve = 3 };

class Image {
public:
    Image();
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Makes the image width x height at bitsPerPixel. An image that already has pixels of that
    // size and depth keeps them (bytes included); otherwise a new, unfilled reusable block is
    // taken. A depth other than 8, 24 or 32, or a negative size, leaves the image without pixels.
    void create(MessageManager& messages, MemoryManager& memory, int32_t width, int32_t height, int32_t bitsPerPixel);
    // Size and depth become 0 and the pixel block goes back; safe on an empty image.
    void release();
    // Becomes a copy of source (size, depth, pixel bytes); copying itself changes nothing.
    void copyFrom(MessageManager& messages, MemoryManager& memory, const Image& source);
    // Becomes the 32 x 32 picture that stands in for every picture that cannot be loaded.
    void makePlaceholder(MessageManager& messages, MemoryManager& memory);

    // To 8, 24 or 32 bits; any other pair of depths is left alone.
    void convert(int32_t bitsPerPixel, Image* destination = nullptr);
    // Exchanges the first and third byte of each 24- or 32-bit pixel; an 8-bit image, and its
    // destination, are left untouched.
    void swapRedBlue(Image* destination = nullptr);
    // Reverses the order of the rows.
    void flipVertical(Image* destination = nullptr);
    // To width x height with the given filter; the same size only copies into the destination.
    // Halve expects exactly half the size (a side of 1 stays 1), as mipmap building passes it.
    void resize(int32_t width, int32_t height, ResizeFilter filter, Image* destination = nullptr);

    // GL_LUMINANCE, GL_RGB or GL_RGBA by depth; 0 for any other depth.
    uint32_t glFormat() const;

    int32_t width() const { return pixelsWide; }
    int32_t height() const { return pixelsHigh; }
    int32_t bitsPerPixel() const { return depth; }
    int32_t bytesPerPixel() const { return depth / 8; }
    uint8_t* pixels() { return data; }
    const uint8_t* pixels() const { return data; }
    // width x height x bytes per pixel: the size of the pixel block (0 without pixels).
    int32_t byteCount() const;

private:
    // Where a transforming operation builds its result: the destination, or a temporary image
    // that is copied back over this one afterwards (released on every path).
    void finish(Image& result, Image* destination);
    // resize's Bilinear filter into result, already created at the new size (both sides at least 1).
    void resizeBilinear(Image& result) const;

    MessageManager* messages;
    MemoryManager* memory;
    int32_t pixelsWide;
    int32_t pixelsHigh;
    int32_t depth;
    uint8_t* data;
};
