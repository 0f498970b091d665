// The engine's own picture format: the 13-byte header ("VNIGF", version 101), width, height and
// bits per pixel as 32-bit numbers, then the Image pixel block exactly as it is held in memory.

#include <cstring>

#include "base/log/MessageManager.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"
#include "image/ImageFormat.h"

using namespace imageformat;

namespace {

constexpr const char* igfMagic = "VNIGF";
constexpr int32_t igfInfoSize = 12; // width, height, bits per pixel

} // namespace

bool readIgf(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image)
{
    File file;
    try {
        if (!files.openFile(file, name, ReadData, true))
            return false;
        uint8_t header[headerSize];
        file.read(header, headerSize);
        if (std::memcmp(header + 4, igfMagic, 5) != 0 || get32(header) != uint32_t(file.size())) {
            messages.error("Incorrect %s file format", name);
            image.release();
            return false;
        }
        if (int32_t(get32(header + 9)) != igfVersion) {
            messages.error("Incorrect %s format version, current is %d", name, igfVersion);
            image.release();
            return false;
        }
        uint8_t info[igfInfoSize];
        file.read(info, igfInfoSize);
        int32_t width = int32_t(get32(info)), height = int32_t(get32(info + 4)), bits = int32_t(get32(info + 8));
        // A depth the engine has no pixels for, or a size no pixel block can hold, is no picture.
        if ((bits != 8 && bits != 24 && bits != 32) || !fitsPixelBlock(width, height, bits / 8)) {
            messages.error("Incorrect %s file format", name);
            image.release();
            return false;
        }
        // The pixels must be in the file before a block is allocated for them.
        const int64_t pixelBytes = int64_t(width) * height * (bits / 8);
        if (pixelBytes > int64_t(file.size()) - file.tell()) {
            file.failRead(pixelBytes);
            return false;
        }
        image.create(messages, memory, width, height, bits);
        file.read(image.pixels(), image.byteCount());
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        image.release();
        return false;
    }
}

bool writeIgf(MessageManager& messages, MemoryManager& /*memory*/, FileManager& files, const char* name,
              const Image& image)
{
    if (!image.pixels() && image.bitsPerPixel() != 0) {
        messages.error("Failed to save %s", name);
        return false;
    }
    File file;
    try {
        if (!files.openFile(file, name, WriteData, true))
            return false;
        uint8_t header[headerSize];
        putHeader(header, 0, igfMagic, igfVersion);
        file.write(header, headerSize);
        uint8_t info[igfInfoSize];
        put32(info, uint32_t(image.width()));
        put32(info + 4, uint32_t(image.height()));
        put32(info + 8, uint32_t(image.bitsPerPixel()));
        file.write(info, igfInfoSize);
        file.write(image.pixels(), image.byteCount());
        // The size is known once everything is out: the header is written again with it.
        putHeader(header, uint32_t(file.tell()), igfMagic, igfVersion);
        file.seek(0, 0);
        file.write(header, headerSize);
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        return false;
    }
}
