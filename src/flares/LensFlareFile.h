#pragma once
// The lens flare file (.lff, in Data\Lens Flares): a 13-byte header (size, "VNLFF", version 100),
// the element count and that many 24-byte elements. Little-endian. Beside every flare file lies
// a shader file of the same name ending in "srf" whose first shader textures the elements.

#include <cstdint>

class MessageManager;
class MemoryManager;
class FileManager;

// One element of a flare: a tinted square on the line from the light through the screen centre.
struct LensFlareElement {
    int32_t textureIndex;  // frame of the flare shader's first layer
    float red, green, blue;
    float size;            // half the side, in overlay units (the screen is 4 x 3)
    float axisPosition;    // 1 at the light, 0 at the centre, negative beyond it
};
static_assert(sizeof(LensFlareElement) == 24, "a flare element is 24 bytes in the file");

inline constexpr char lensFlareFileMagic[5] = {'V', 'N', 'L', 'F', 'F'};
inline constexpr int32_t lensFlareFileVersion = 100;
inline constexpr int32_t lensFlareHeaderSize = 13;

// A read file's elements, owned by the MemoryManager until releaseLensFlareFileData.
struct LensFlareFileData {
    int32_t elementCount = 0;
    LensFlareElement* elements = nullptr;
};

// Reads path (as the FileManager names it). Reports, naming reportName: "Incorrect %s file
// format" (magic, size, or an element count below zero or beyond the file's bytes),
// "Incorrect %s format version, current is %d", or the file's own error text. False with
// nothing allocated.
bool readLensFlareFile(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* path,
                       const char* reportName, LensFlareFileData& data);
// Gives the elements back and empties data; safe on an empty record.
void releaseLensFlareFileData(MemoryManager& memory, LensFlareFileData& data);

// Writes count elements to path with the size field filled in. False (reported) on failure.
bool writeLensFlareFile(MessageManager& messages, FileManager& files, const char* path,
                        const LensFlareElement* elements, int32_t count);
