#include "models/ModelFile.h"

#include <cmath>
#include <cstring>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/File.h"
#include "files/FileManager.h"

namespace {

// Lowest byte first, whatever the machine's own order: bytes 10 27 00 00 (hex) give 10000.
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Bytes the blocks after the counts take, in 64 bits so absurd counts cannot wrap.
uint64_t blockBytes(const ModelFileData& d) {
    // For example, 12 faces, 8 vertices in 1 frame, 1 mesh and 4 texture coordinates take 288 + 96
    // + 8 + 32 = 424 bytes.
    uint64_t bytes = 24ull * d.faceCount + 12ull * d.vertexCount * d.frameCount + 8ull * d.meshCount +
                     8ull * d.texCoordCount;
    if (d.animated()) bytes += 8ull * d.extraCount;
    return bytes;
}

void* allocateBlock(MemoryManager& memory, uint64_t bytes) {
    // A block of zero entries still gets a small allocation so that every array of a used
    // model is a real block.
    return memory.allocate(static_cast<int32_t>(bytes > 0 ? bytes : 16), false);
}

} // namespace

// Walks the arrays by the counts in d, so each array with a nonzero count must already be filled.
bool modelDataIsConsistent(const ModelFileData& d) {
    if (d.animated()) {
        if (d.frameCount == 0) return false;
        // Written as a negation so that NaN, which fails every comparison, is refused along with
        // zero and negative rates.
        if (!(d.fps > 0.0f) || !std::isfinite(d.fps)) return false;
    } else if (d.frameCount != 1) {
        // The reader does not set frameCount for a static file, so it is the ModelFileData default
        // that is tested here.
        return false;
    }
    for (uint32_t i = 0; i < d.faceCount; ++i) {
        const Face& f = d.faces[i];
        for (int k = 0; k < 3; ++k) {
            // The sign is tested before the cast, since -1 as unsigned would be a huge index. With
            // no vertices any face is refused.
            if (f.vertex[k] < 0 || static_cast<uint32_t>(f.vertex[k]) >= d.vertexCount) return false;
            if (f.texCoord[k] < 0 || static_cast<uint32_t>(f.texCoord[k]) >= d.texCoordCount) return false;
        }
    }
    for (uint32_t m = 0; m < d.meshCount; ++m) {
        // Added in 64 bits: first face 4294967295 plus 1 would wrap to 0 in 32 bits and pass.
        // Meshes may overlap or leave faces out.
        const uint64_t end = static_cast<uint64_t>(d.meshes[m].firstFace) + d.meshes[m].faceCount;
        if (end > d.faceCount) return false;
    }
    // A coordinate that is no finite number would make every box and distance of the model one.
    const uint64_t keyCount = uint64_t(d.vertexCount) * d.frameCount;
    for (uint64_t i = 0; i < keyCount; ++i)
        if (!std::isfinite(d.keyVertices[i].x) || !std::isfinite(d.keyVertices[i].y) || !std::isfinite(d.keyVertices[i].z))
            return false;
    for (uint32_t i = 0; i < d.texCoordCount; ++i)
        if (!std::isfinite(d.texCoords[i].x) || !std::isfinite(d.texCoords[i].y)) return false;
    return true;
}

void releaseModelFileData(MemoryManager& memory, ModelFileData& d) {
    memory.free(d.faces);
    memory.free(d.keyVertices);
    memory.free(d.meshes);
    memory.free(d.texCoords);
    memory.free(d.extra);
    // Clears the pointers with the counts, so the freed blocks cannot be reached through d again.
    d = ModelFileData();
}

// On true the arrays belong to the caller, who frees them through the same MemoryManager; extra is
// set only for animated files. On false the reason has been reported and d holds no array.
bool readModelFile(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* path,
                   const char* reportName, ModelFileData& d) {
    d = ModelFileData();
    File file;
    try {
        files.openFile(file, path, ReadData, true);

        uint8_t header[modelHeaderSize];
        file.read(header, modelHeaderSize);
        d.fileSize = readU32(header);
        std::memcpy(&d.version, header + 9, 4);
        d.flags = readU32(header + 13);
        // The stored size must equal the real one, so a shortened or lengthened file is refused.
        // Magic and size come before the version, so that a foreign file is not reported as a
        // model of another version.
        if (std::memcmp(header + 4, modelFileMagic, 5) != 0 ||
            d.fileSize != static_cast<uint32_t>(file.size())) {
            messages.error("Incorrect %s file format", reportName);
            file.close();
            return false;
        }
        if (d.version != modelFileVersion) {
            messages.error("Incorrect %s format version, current is %d", reportName, modelFileVersion);
            file.close();
            return false;
        }

        uint8_t counts[28];
        // Four 4-byte counts, or seven values when animated, with the frame rate last.
        const int32_t countBytes = d.animated() ? 28 : 16;
        file.read(counts, countBytes);
        d.faceCount = readU32(counts);
        d.vertexCount = readU32(counts + 4);
        d.meshCount = readU32(counts + 8);
        d.texCoordCount = readU32(counts + 12);
        if (d.animated()) {
            d.extraCount = readU32(counts + 16);
            d.frameCount = readU32(counts + 20);
            std::memcpy(&d.fps, counts + 24, 4);
        }

        // Counts that ask for more than the file holds are refused before anything is
        // allocated for them, so that a corrupt count never becomes a huge allocation; the
        // failure is the one the first block's read that runs past the end would give.
        const uint64_t available = static_cast<uint64_t>(file.size()) - (modelHeaderSize + countBytes);
        // Bytes left over behind the blocks are accepted and stay unread.
        if (blockBytes(d) > available) {
            const uint64_t blocks[] = {24ull * d.faceCount, 12ull * d.vertexCount * d.frameCount, 8ull * d.meshCount,
                                       8ull * d.texCoordCount, d.animated() ? 8ull * d.extraCount : 0ull};
            // Finds the block that crosses the end. With 100 bytes available, 3 faces end at 72
            // and 4 vertices in one frame at 120, so the failure is reported for a read of 48
            // bytes.
            uint64_t end = 0;
            for (uint64_t bytes : blocks) {
                end += bytes;
                if (end > available) {
                    // Nothing is allocated yet, so this only drops the counts before the handler
                    // below releases d.
                    d = ModelFileData();
                    file.failRead(static_cast<int64_t>(bytes)); // throws: opened with throwOnError
                    break;
                }
            }
        }

        // Each pointer goes into d at once, so if a later read throws, the handler can release
        // what was allocated.
        d.faces = static_cast<Face*>(allocateBlock(memory, 24ull * d.faceCount));
        d.keyVertices = static_cast<Vector3*>(allocateBlock(memory, 12ull * d.vertexCount * d.frameCount));
        d.meshes = static_cast<Mesh*>(allocateBlock(memory, 8ull * d.meshCount));
        d.texCoords = static_cast<Vector2*>(allocateBlock(memory, 8ull * d.texCoordCount));
        if (d.animated()) d.extra = static_cast<ModelExtraRecord*>(allocateBlock(memory, 8ull * d.extraCount));

        // The order of these reads is the order of the blocks in the file.
        file.read(d.faces, static_cast<int32_t>(24ull * d.faceCount));
        file.read(d.keyVertices, static_cast<int32_t>(12ull * d.vertexCount * d.frameCount));
        file.read(d.meshes, static_cast<int32_t>(8ull * d.meshCount));
        file.read(d.texCoords, static_cast<int32_t>(8ull * d.texCoordCount));
        if (d.animated()) file.read(d.extra, static_cast<int32_t>(8ull * d.extraCount));
        file.close();
    } catch (const SFileErrorExceptionStruct& e) {
        messages.error("%s", e.text);
        file.close();
        releaseModelFileData(memory, d);
        return false;
    }

    // Possible only now that the blocks are in memory. The model and its octree index with these
    // values, so bad ones must stop here.
    if (!modelDataIsConsistent(d)) {
        messages.error("Incorrect %s file format", reportName);
        releaseModelFileData(memory, d);
        return false;
    }
    return true;
}

bool writeModelFile(MessageManager& messages, MemoryManager& /*memory*/, FileManager& files, const char* path,
                    const ModelFileData& d) {
    if (!modelDataIsConsistent(d)) {
        messages.error("Incorrect %s file format", path);
        return false;
    }
    const int32_t dataOffset = d.animated() ? modelAnimatedDataOffset : modelStaticDataOffset;
    const uint64_t total = dataOffset + blockBytes(d);
    if (total > 0x7fffffffull) {
        messages.error("Incorrect %s file format", path);
        return false;
    }

    uint8_t head[modelAnimatedDataOffset];
    putU32(head, static_cast<uint32_t>(total));
    std::memcpy(head + 4, modelFileMagic, 5);
    putU32(head + 9, static_cast<uint32_t>(modelFileVersion));
    putU32(head + 13, d.flags);
    putU32(head + 17, d.faceCount);
    putU32(head + 21, d.vertexCount);
    putU32(head + 25, d.meshCount);
    putU32(head + 29, d.texCoordCount);
    if (d.animated()) {
        putU32(head + 33, d.extraCount);
        putU32(head + 37, d.frameCount);
        std::memcpy(head + 41, &d.fps, 4);
    }

    File file;
    try {
        files.openFile(file, path, WriteData, true);
        file.write(head, dataOffset);
        if (d.faceCount) file.write(d.faces, static_cast<int32_t>(24ull * d.faceCount));
        if (d.vertexCount) file.write(d.keyVertices, static_cast<int32_t>(12ull * d.vertexCount * d.frameCount));
        if (d.meshCount) file.write(d.meshes, static_cast<int32_t>(8ull * d.meshCount));
        if (d.texCoordCount) file.write(d.texCoords, static_cast<int32_t>(8ull * d.texCoordCount));
        if (d.animated() && d.extraCount) file.write(d.extra, static_cast<int32_t>(8ull * d.extraCount));
        file.close();
    } catch (const SFileErrorExceptionStruct& e) {
        messages.error("%s", e.text);
        file.close();
        return false;
    }
    return true;
}
