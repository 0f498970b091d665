#pragma once
// The model file (.mlf): a 17-byte header (size, "VNMLF", version 112, flags), the counts
// (three more for animated files) and the blocks faces, key-frame vertices, meshes, texture
// coordinates and, in animated files, the extra records. Little-endian, no gaps. Model::load
// reads through readModelFile; the data generator and the tool write through writeModelFile.

#include <cstdint>

#include "math/Math.h"
#include "models/ModelData.h"

class MessageManager;
class MemoryManager;
class FileManager;

inline constexpr char modelFileMagic[5] = {'V', 'N', 'M', 'L', 'F'};
inline constexpr int32_t modelFileVersion = 112;
inline constexpr uint32_t modelFlagAnimated = 1;
inline constexpr int32_t modelHeaderSize = 17;
inline constexpr int32_t modelStaticDataOffset = 33;
inline constexpr int32_t modelAnimatedDataOffset = 45;

// What a model file holds. Read: the arrays belong to the MemoryManager until
// releaseModelFileData. Written: the caller's arrays, untouched.
struct ModelFileData {
    uint32_t fileSize = 0;
    int32_t version = 0;
    uint32_t flags = 0;
    uint32_t faceCount = 0;
    uint32_t vertexCount = 0;
    uint32_t meshCount = 0;
    uint32_t texCoordCount = 0;
    uint32_t extraCount = 0;   // animated only
    uint32_t frameCount = 1;   // 1 for a file without the animated flag
    float fps = 0.0f;          // animated only
    Face* faces = nullptr;
    Vector3* keyVertices = nullptr;
    Mesh* meshes = nullptr;
    Vector2* texCoords = nullptr;
    ModelExtraRecord* extra = nullptr;

    bool animated() const { return (flags & modelFlagAnimated) != 0; }
};

// Reads and checks path (as the FileManager names it). Problems are reported as errors naming
// reportName: "Incorrect %s file format" (magic, size, an index or mesh run out of range, an
// animated file with no frames or no speed, counts that need more bytes than the file holds),
// "Incorrect %s format version, current is %d", or the file's own error text (missing, shorter
// than its header). Returns false with nothing allocated in data.
bool readModelFile(MessageManager& messages, MemoryManager& memory, FileManager& files,
                   const char* path, const char* reportName, ModelFileData& data);
// Gives the arrays of a read back and empties data; safe on an empty record.
void releaseModelFileData(MemoryManager& memory, ModelFileData& data);

// Writes data to path; the size field is computed. False (reported) when the file cannot be
// written or the data breaks the invariants the reader checks.
bool writeModelFile(MessageManager& messages, MemoryManager& memory, FileManager& files,
                    const char* path, const ModelFileData& data);

// The invariants of a model's arrays: every index within its list, every mesh run within the
// faces, and an animated model with frames and a speed. True when they hold.
bool modelDataIsConsistent(const ModelFileData& data);
