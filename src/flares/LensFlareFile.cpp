/*
 * Reads and writes whole lens flare files; a file failure is reported through the MessageManager
 * and returned as false. Reading checks the magic and size, then the version, then the element
 * count, and allocates only once these have passed; the element values are checked last. After a
 * successful read the caller holds the block until releaseLensFlareFileData. Writing puts the
 * header and count out in one piece, including the total size that the reader compares with the
 * real file size.
 */
#include "flares/LensFlareFile.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/File.h"
#include "files/FileManager.h"

namespace {

// Builds the value from single bytes, lowest first, so neither the alignment of p nor the byte
// order of the machine matters.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

} // namespace

bool readLensFlareFile(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* path,
                       const char* reportName, LensFlareFileData& data) {
    data = LensFlareFileData();
    File file;
    try {
        files.openFile(file, path, ReadData, true);
        uint8_t header[lensFlareHeaderSize];
        file.read(header, lensFlareHeaderSize);
        int32_t version;
        // Offset 9 follows four size bytes and five magic bytes, so it need not be aligned for an
        // int32_t; hence the copy.
        std::memcpy(&version, header + 9, 4);
        // Tested before the version, so a file of another kind is reported as a bad format and not
        // as a bad version.
        if (std::memcmp(header + 4, lensFlareFileMagic, 5) != 0 || readU32(header) != uint32_t(file.size())) {
            messages.error("Incorrect %s file format", reportName);
            file.close();
            return false;
        }
        if (version != lensFlareFileVersion) {
            messages.error("Incorrect %s format version, current is %d", reportName, lensFlareFileVersion);
            file.close();
            return false;
        }
        int32_t count;
        file.read(&count, 4);
        // A count the file cannot hold is refused before it becomes an allocation, with the
        // failure the read of the elements would give.
        const int64_t available = int64_t(file.size()) - (lensFlareHeaderSize + 4);
        // Multiplied in 64 bits: a count of 100000000 asks for 2400000000 bytes, which an int32_t
        // cannot hold.
        const int64_t asked = int64_t(count) * int64_t(sizeof(LensFlareElement));
        if (count < 0 || asked > available)
            file.failRead(asked); // throws: opened with throwOnError
        // A file with no elements still gets a 16-byte block, so no request for zero bytes is
        // made.
        data.elements = static_cast<LensFlareElement*>(
            memory.allocate(count > 0 ? count * int32_t(sizeof(LensFlareElement)) : 16, false));
        data.elementCount = count;
        if (count > 0) file.read(data.elements, count * int32_t(sizeof(LensFlareElement)));
        file.close();
        // A colour, size or place that is no finite number can be neither drawn nor faded.
        for (int32_t i = 0; i < count; ++i) {
            const LensFlareElement& e = data.elements[i];
            for (float v : {e.red, e.green, e.blue, e.size, e.axisPosition})
                if (!std::isfinite(v)) {
                    messages.error("Incorrect %s file format", reportName);
                    // The file is already closed here, so only the block has to go back.
                    releaseLensFlareFileData(memory, data);
                    return false;
                }
        }
    } catch (const SFileErrorExceptionStruct& e) {
        messages.error("%s", e.text);
        file.close();
        releaseLensFlareFileData(memory, data);
        return false;
    }
    return true;
}

void releaseLensFlareFileData(MemoryManager& memory, LensFlareFileData& data) {
    memory.free(data.elements);
    data = LensFlareFileData();
}

bool writeLensFlareFile(MessageManager& messages, FileManager& files, const char* path,
                        const LensFlareElement* elements, int32_t count) {
    if (count < 0) count = 0;
    uint8_t header[lensFlareHeaderSize + 4];
    // Two elements give 13 + 4 + 48 = 65, the full file length and not just the bytes after the
    // header.
    putU32(header, uint32_t(lensFlareHeaderSize + 4 + count * int32_t(sizeof(LensFlareElement))));
    std::memcpy(header + 4, lensFlareFileMagic, 5);
    putU32(header + 9, uint32_t(lensFlareFileVersion));
    putU32(header + 13, uint32_t(count));
    File file;
    try {
        files.openFile(file, path, WriteData, true);
        file.write(header, sizeof header);
        if (count > 0) file.write(elements, count * int32_t(sizeof(LensFlareElement)));
        file.close();
    } catch (const SFileErrorExceptionStruct& e) {
        messages.error("%s", e.text);
        file.close();
        return false;
    }
    return true;
}
