#pragma once
// The screenshots that F10 writes, read back for the tests that judge the picture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "system/ProgramFolder.h"

// An uncompressed true-colour TGA as the capture manager writes it, rows top first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel
};

inline bool readTga(const std::filesystem::path& path, Picture& picture)
{
    const std::string bytes = ProgramFolder::readPath(path);
    if (bytes.size() < 18)
        return false;
    const auto byte = [&](size_t i) { return uint8_t(bytes[i]); };
    if (byte(2) != 2)
        return false; // only plain true colour
    const int width = byte(12) | byte(13) << 8, height = byte(14) | byte(15) << 8, bits = byte(16);
    const bool topFirst = (byte(17) & 0x20) != 0;
    const size_t size = bits / 8, start = 18 + byte(0);
    if ((bits != 24 && bits != 32) || bytes.size() < start + size * width * height)
        return false;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const int row = topFirst ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const size_t from = start + (size_t(row) * width + x) * size, to = (size_t(y) * width + x) * 3;
            picture.rgb[to] = byte(from + 2);
            picture.rgb[to + 1] = byte(from + 1);
            picture.rgb[to + 2] = byte(from);
        }
    }
    return true;
}
