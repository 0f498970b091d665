// Truevision TGA. The reader takes true-colour, colour-mapped and greyscale files, plain or
// run-length encoded, at 8, 16, 24 or 32 bits, bottom or top origin; an 8-bit picture is
// luminance and its colour map is skipped, never applied. The writer makes uncompressed files
// with the top row first: 8-bit pictures colour-mapped with a grey ramp, others true colour.

#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "image/ImageFormat.h"

using namespace imageformat;

namespace {

constexpr int32_t tgaHeaderSize = 18;
constexpr uint8_t runLengthBit = 8;   // in the image type
constexpr uint8_t topOriginBit = 0x20; // in the image descriptor

// A MemoryManager block that goes back when the reader or writer leaves, by any road.
struct Block {
    MemoryManager& memory;
    uint8_t* bytes;
    Block(MemoryManager& manager, int32_t size, bool reusable)
        : memory(manager), bytes(static_cast<uint8_t*>(manager.allocate(size, reusable)))
    {
    }
    ~Block() { memory.free(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

// Unpacks run-length packets from input into out (pixels pixels of size bytes each). False when
// the input ends before the picture is complete, or a packet would run past its end.
bool decodeRunLength(const uint8_t* input, int64_t inputSize, uint8_t* out, int64_t pixels, int32_t size)
{
    int64_t produced = 0, at = 0;
    while (produced < pixels) {
        if (at >= inputSize)
            return false;
        uint8_t head = input[at++];
        int64_t count = (head & 127) + 1;
        if (produced + count > pixels)
            return false;
        if (head & 128) {
            if (at + size > inputSize)
                return false;
            for (int64_t i = 0; i < count; ++i)
                std::memcpy(out + (produced + i) * size, input + at, size_t(size));
            at += size;
        } else {
            if (at + count * size > inputSize)
                return false;
            std::memcpy(out + produced * size, input + at, size_t(count * size));
            at += count * size;
        }
        produced += count;
    }
    return true;
}

// One file row (width pixels of the file's depth) into one image row.
void convertRow(const uint8_t* from, uint8_t* to, int32_t width, int32_t depth)
{
    for (int32_t x = 0; x < width; ++x) {
        switch (depth) {
        case 8:
            to[x] = from[x];
            break;
        case 16: {
            uint16_t v = get16(from + 2 * x);
            uint8_t* p = to + 4 * x;
            p[0] = uint8_t(((v >> 10) & 31) << 3);
            p[1] = uint8_t(((v >> 5) & 31) << 3);
            p[2] = uint8_t((v & 31) << 3);
            p[3] = (v & 0x8000) ? 255 : 0;
            break;
        }
        case 24: {
            const uint8_t* f = from + 3 * x;
            uint8_t* p = to + 3 * x;
            p[0] = f[2];
            p[1] = f[1];
            p[2] = f[0];
            break;
        }
        default: { // 32
            const uint8_t* f = from + 4 * x;
            uint8_t* p = to + 4 * x;
            p[0] = f[2];
            p[1] = f[1];
            p[2] = f[0];
            p[3] = f[3];
            break;
        }
        }
    }
}

} // namespace

bool readTga(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image)
{
    File file;
    try {
        if (!files.openFile(file, name, ReadData, true))
            return false;
        uint8_t header[tgaHeaderSize];
        file.read(header, tgaHeaderSize);
        int32_t mapLength = get16(header + 5);
        // Colour map entries of 15 bits take two bytes, as every entry is stored in whole bytes.
        int32_t skip = header[0] + mapLength * ((header[7] + 7) / 8);
        int32_t width = get16(header + 12), height = get16(header + 14), depth = header[16];
        bool runLength = (header[2] & runLengthBit) != 0, topOrigin = (header[17] & topOriginBit) != 0;
        int32_t rest = file.size() - tgaHeaderSize - skip;
        if ((depth != 8 && depth != 16 && depth != 24 && depth != 32) || !fitsPixelBlock(width, height, 4) || rest < 0) {
            messages.error("Incorrect %s file format", name);
            image.release();
            return false;
        }
        {
            // Read past rather than seek: a File's position stops at its last byte.
            Block skipped(memory, skip, true);
            file.read(skipped.bytes, skip);
        }
        int32_t fileBytes = depth / 8;
        int32_t pixelArea = width * height * fileBytes;

        // A plain file is read for exactly its pixel area (a short one fails the read); a
        // run-length one is read whole and must unpack to exactly the picture.
        // Nothing is allocated for more pixels than the file's bytes can hold: plain pixels take
        // their bytes, a run-length packet of 1 + fileBytes bytes gives at most 128 pixels.
        if (!runLength && pixelArea > rest) {
            file.failRead(pixelArea);
            return false;
        }
        if (runLength && int64_t(width) * height > int64_t(rest) * 128) {
            messages.error("Incorrect %s file format", name);
            image.release();
            return false;
        }
        Block packed(memory, runLength ? rest : pixelArea, true);
        file.read(packed.bytes, runLength ? rest : pixelArea);
        const uint8_t* fileRows = packed.bytes;
        Block unpacked(memory, runLength ? pixelArea : 0, true);
        if (runLength) {
            if (!decodeRunLength(packed.bytes, rest, unpacked.bytes, int64_t(width) * height, fileBytes)) {
                messages.error("Incorrect %s file format", name);
                image.release();
                return false;
            }
            fileRows = unpacked.bytes;
        }

        image.create(messages, memory, width, height, depth == 16 ? 32 : depth);
        int32_t rowBytes = width * image.bytesPerPixel();
        for (int32_t i = 0; i < height; ++i) {
            int32_t fileRow = topOrigin ? height - 1 - i : i;
            convertRow(fileRows + size_t(fileRow) * width * fileBytes, image.pixels() + size_t(i) * rowBytes, width,
                       depth);
        }
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        image.release();
        return false;
    }
}

bool writeTga(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
              const Image& image)
{
    int32_t depth = image.bitsPerPixel(), width = image.width(), height = image.height();
    // The header holds 16-bit sizes; a picture without pixels has nothing to write.
    if (!image.pixels() || width > 65535 || height > 65535) {
        messages.error("Failed to save %s", name);
        return false;
    }
    File file;
    try {
        if (!files.openFile(file, name, WriteData, true))
            return false;
        uint8_t header[tgaHeaderSize] = {};
        bool mapped = depth == 8;
        header[1] = mapped ? 1 : 0;
        header[2] = mapped ? 1 : 2;
        put16(header + 5, mapped ? 256 : 0);
        header[7] = mapped ? 24 : 0;
        put16(header + 12, uint32_t(width));
        put16(header + 14, uint32_t(height));
        header[16] = uint8_t(depth);
        header[17] = topOriginBit;
        file.write(header, tgaHeaderSize);

        if (mapped) {
            uint8_t ramp[768];
            for (int32_t i = 0; i < 256; ++i)
                ramp[3 * i] = ramp[3 * i + 1] = ramp[3 * i + 2] = uint8_t(i);
            file.write(ramp, sizeof(ramp));
            for (int32_t row = height - 1; row >= 0; --row)
                file.write(image.pixels() + size_t(row) * width, width);
        } else {
            int32_t b = depth / 8;
            Block area(memory, image.byteCount(), false);
            for (int32_t i = 0; i < height; ++i) {
                const uint8_t* from = image.pixels() + size_t(i) * width * b;
                uint8_t* to = area.bytes + size_t(height - 1 - i) * width * b;
                for (int32_t x = 0; x < width; ++x, from += b, to += b) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                    if (b == 4)
                        to[3] = from[3];
                }
            }
            file.write(area.bytes, image.byteCount());
        }
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        return false;
    }
}
