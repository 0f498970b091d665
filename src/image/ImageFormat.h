#pragma once
// Pieces the image readers and writers share: little-endian fields and the header of the engine's
// own formats (total size, five-letter magic, version).

#include <cstdint>
#include <cstring>

namespace imageformat {

inline uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void put16(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void put32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// The 13-byte header of the engine's formats: size, magic (no terminator), version.
constexpr int32_t headerSize = 13;

inline void putHeader(uint8_t* p, uint32_t totalSize, const char* magic, uint32_t version)
{
    put32(p, totalSize);
    std::memcpy(p + 4, magic, 5);
    put32(p + 9, version);
}

// The longest side a picture file may declare: twice the largest texture a card takes today, and
// more than any screen. A few bytes of header may declare gigabytes; this is refused before
// anything is allocated for it.
constexpr int64_t maxPictureSide = 32768;
// The most pixels a picture file may declare: 64 million, eight times a 4K screen and far more
// than any picture of the engine's own data. A JPEG of a few hundred bytes can declare
// a picture of a gigabyte within the sides' limit, and the pixel block is allocated before its
// data is read.
constexpr int64_t maxPicturePixels = int64_t(1) << 26;

// Pixel blocks live in 32-bit sizes; a larger picture cannot be held, nor one with a side over
// maxPictureSide or more pixels than maxPicturePixels. Divided rather than multiplied: a depth
// read from a file can overflow even 64 bits.
inline bool fitsPixelBlock(int64_t width, int64_t height, int64_t bytesPerPixel)
{
    if (width < 0 || height < 0 || bytesPerPixel < 0)
        return false;
    if (width > maxPictureSide || height > maxPictureSide || width * height > maxPicturePixels)
        return false;
    if (width == 0 || height == 0 || bytesPerPixel == 0)
        return true;
    return width <= INT32_MAX / bytesPerPixel / height;
}

} // namespace imageformat
