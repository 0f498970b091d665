#include "shaders/ShaderFile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/log/MessageManager.h"
#include "files/File.h"
#include "files/FileManager.h"

namespace {

constexpr const char* shaderMagic = "VNSRF";
constexpr int32_t headerSize = 13;
constexpr int32_t maxStoredName = 254; // the length byte counts the terminating zero

// Built from single bytes, lowest first, so it works on any host byte order and at unaligned
// places such as header + 9.
uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

uint32_t read32(File& file)
{
    uint8_t bytes[4];
    file.read(bytes, 4);
    return get32(bytes);
}

void write32(File& file, uint32_t value)
{
    uint8_t bytes[4];
    put32(bytes, value);
    file.write(bytes, 4);
}

// The number is passed even when the format has no place for it; printf functions ignore surplus
// arguments.
[[noreturn]] void throwFailure(const char* format, const char* name, int32_t number = 0)
{
    SFileErrorExceptionStruct failure;
    std::snprintf(failure.text, sizeof(failure.text), format, name, number);
    throw failure;
}

// Compares the whole name without regard to case. A leading backslash counts, so "leaf.tga" does
// not match "\leaf.tga".
bool named(const ShaderLayer& layer, const char* name)
{
    return strcasecmp(layer.textureName, name) == 0;
}

// Codes 4 and 5 select source alpha and one minus source alpha in ShaderManager's factor table.
void alphaBlended(ShaderLayer& layer)
{
    layer.flags |= ShaderBlending;
    layer.sourceBlend = 4;
    layer.destinationBlend = 5;
}

// Turns the layer into a repeating animation whatever the file says. 15 frames of 50 ms run for
// 0.75 s, 59 frames of 60 ms for 3.54 s.
void flameSequence(ShaderLayer& layer, uint32_t frames, uint32_t duration)
{
    layer.frameCount = frames;
    layer.frameDuration = duration;
    layer.flags |= ShaderBlending;
    layer.sourceBlend = 9;
    layer.destinationBlend = 10;
    layer.wrap = 1;
}

// Settings the program's own pictures need whatever their shader files say, in this order.
void applyOverrides(ShaderLayer& layer, int32_t shaderCount)
{
    static const char* const blendedPictures[] = {"\\leaf.tga", "\\le1.tga", "\\le2.tga", "\\le3.tga",
                                                  "\\Object05LightingMap.tga", "\\Rectangle03CompleteMap.tga"};
    for (const char* picture : blendedPictures)
        if (named(layer, picture)) {
            alphaBlended(layer);
            break;
        }
    // Both layers of both records in a two-shader file become alpha blended. The flame settings
    // come after this and replace codes 4 and 5 with 9 and 10, so the order matters.
    if (shaderCount == 2)
        alphaBlended(layer);
    if (named(layer, "Fire\\flame00.jpg"))
        flameSequence(layer, 15, 50);
    if (named(layer, "Fire\\flameB00.jpg"))
        flameSequence(layer, 59, 60);
    if (named(layer, "\\ASHSEN_2.jpg") || named(layer, "\\TREEBARK2.JPG"))
        layer.wrap = 1;
}

// The fields must be read in exactly the order in which writeLayer stores them, as nothing in the
// file marks where one begins.
void readLayer(File& file, ShaderLayer& layer)
{
    layer.flags = read32(file);
    file.readStringTable(&layer.textureName, 1);
    layer.frameCount = read32(file);
    layer.frameDuration = read32(file);
    layer.wrap = read32(file);
    layer.environment = read32(file);
    layer.sourceBlend = read32(file);
    layer.destinationBlend = read32(file);
}

void writeLayer(File& file, const ShaderLayer& layer)
{
    write32(file, layer.flags);
    // strnlen keeps the scan inside the field even if the name fills it without a terminating
    // zero.
    size_t length = strnlen(layer.textureName, sizeof(layer.textureName));
    if (length > size_t(maxStoredName))
        length = size_t(maxStoredName);
    // Room for the length byte, 254 characters and the zero. "abc" is stored as 4, a, b, c, 0; an
    // empty name as 1, 0; the longest gives a length byte of 255, the most it can hold.
    uint8_t stored[maxStoredName + 2];
    stored[0] = uint8_t(length + 1);
    std::memcpy(stored + 1, layer.textureName, length);
    stored[length + 1] = 0;
    file.write(stored, int32_t(length + 2));
    write32(file, layer.frameCount);
    write32(file, layer.frameDuration);
    write32(file, layer.wrap);
    write32(file, layer.environment);
    write32(file, layer.sourceBlend);
    write32(file, layer.destinationBlend);
}

} // namespace

void makeDefaultDescription(const char* name, ShaderDescription& description)
{
    description.layerCount = 1;
    ShaderLayer& layer = description.layers[0];
    layer.flags = 0;
    // A null name becomes an empty one, and a name over 255 characters is cut to fit.
    std::snprintf(layer.textureName, sizeof(layer.textureName), "%s", name ? name : "");
    layer.frameCount = 1;
    layer.frameDuration = 0;
    layer.wrap = 0;
    layer.environment = 0;
    layer.sourceBlend = 0;
    layer.destinationBlend = 0;
}

bool readShaderFile(MessageManager& messages, MemoryManager& /*memory*/, FileManager& files, const char* name,
                    int32_t required, ShaderDescription* destination)
{
    if (required < 0)
        required = 0;
    File file;
    try {
        if (!files.openFile(file, name, ReadData, true))
            throwFailure("Failed to open %s file", name);
        uint8_t header[headerSize];
        file.read(header, headerSize);
        if (std::memcmp(header + 4, shaderMagic, 5) != 0 || get32(header) != uint32_t(file.size()))
            throwFailure("Incorrect %s file format", name);
        if (int32_t(get32(header + 9)) != shaderFileVersion)
            throwFailure("Incorrect %s format version, current is %d", name, shaderFileVersion);

        int32_t count = int32_t(read32(file));
        if (count < required)
            messages.error("%s does not contain required amount of shaders", name);
        int32_t stored = count < 0 ? 0 : count;
        if (stored > required) {
            // The caller's array is the limit: the records beyond it have nowhere to go.
            messages.error("%s contains more shaders than required, the rest are ignored", name);
            stored = required;
        }
        for (int32_t i = 0; i < stored; ++i) {
            ShaderDescription& description = destination[i];
            description.layerCount = read32(file);
            for (ShaderLayer& layer : description.layers) {
                readLayer(file, layer);
                applyOverrides(layer, count);
            }
        }
        for (int32_t i = stored; i < required; ++i)
            makeDefaultDescription("empty", destination[i]);
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        for (int32_t i = 0; i < required; ++i)
            makeDefaultDescription("empty", destination[i]);
        return false;
    }
}

bool writeShaderFile(MessageManager& messages, MemoryManager& /*memory*/, FileManager& files, const char* name,
                     const ShaderDescription* descriptions, int32_t count)
{
    File file;
    try {
        if (!files.openFile(file, name, WriteData, true))
            return false;
        uint8_t header[headerSize];
        put32(header, 0);
        std::memcpy(header + 4, shaderMagic, 5);
        put32(header + 9, uint32_t(shaderFileVersion));
        file.write(header, headerSize);
        write32(file, uint32_t(count));
        for (int32_t i = 0; i < count; ++i) {
            write32(file, descriptions[i].layerCount);
            for (const ShaderLayer& layer : descriptions[i].layers)
                writeLayer(file, layer);
        }
        put32(header, uint32_t(file.tell()));
        file.seek(0, 0);
        file.write(header, headerSize);
        file.close();
        return true;
    } catch (const SFileErrorExceptionStruct& failure) {
        messages.error("%s", failure.text);
        return false;
    }
}
