/*
 * Builds a complete PNG in memory and writes it to disk in one go. The canvas becomes rows of
 * bytes, zlib packs them, and the result goes into chunks after the signature; no file is opened
 * if packing fails.
 */
#include "Png.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The length counts the data alone, while the checksum covers type and data, so start is taken
// after the length; the empty IEND has length 0.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, uInt(out.size() - start));
    putBigEndian(out, uint32_t(crc));
}

uint8_t toByte(float v) { return uint8_t(clamp01(v) * 255.0f + 0.5f); }

} // namespace

bool writePng(const std::string& path, const Canvas& canvas) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(canvas.height) * (canvas.width * 4 + 1));
    for (int32_t y = 0; y < canvas.height; ++y) {
        raw.push_back(0); // filter: none
        for (int32_t x = 0; x < canvas.width; ++x) {
            const Color4& c = canvas.at(x, y);
            raw.push_back(toByte(c.r));
            raw.push_back(toByte(c.g));
            raw.push_back(toByte(c.b));
            raw.push_back(toByte(c.a));
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    // packedSize goes in as the buffer's capacity and comes back as the bytes used, so the vector
    // is trimmed afterwards.
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, uint32_t(canvas.width));
    putBigEndian(header, uint32_t(canvas.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush counts too.
    return std::fclose(f) == 0 && ok;
}
