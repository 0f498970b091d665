#pragma once
// Shader descriptions and the shader file that holds them ("VNSRF", version 100), one file beside
// every model and lens flare file. A description says how a surface is textured: up to two
// layers, each naming a picture (or the first of a numbered sequence played as an animation)
// with its wrap, texture environment and blending.

#include <cstdint>

class MessageManager;
class MemoryManager;
class FileManager;

// Layer flags.
enum : uint32_t {
    ShaderMipmaps = 1,
    ShaderBlending = 2,
    ShaderTo8Bits = 4,  // the picture is converted before upload: the first of these flags wins
    ShaderTo24Bits = 8,
    ShaderTo32Bits = 16,
    // Filtered at the driver's maximal anisotropy whatever r_texture_anisotropy says: ground
    // seen at grazing angles, which blurs into streaks along the view without it.
    ShaderAnisotropic = 32,
};

constexpr int32_t shaderFileVersion = 100;
constexpr int32_t shaderMaxLayers = 2;
constexpr int32_t shaderMaxFrames = 64;
constexpr int32_t shaderBlendCodes = 11; // 0 .. 10, see ShaderManager's factor table

struct ShaderLayer {
    uint32_t flags;
    char textureName[256];     // relative to Data\Textures
    uint32_t frameCount;       // 1 for a still picture, at most 64
    uint32_t frameDuration;    // milliseconds per picture
    uint32_t wrap;             // 0 clamp, 1 repeat
    uint32_t environment;      // 0: the layer sets the modulate environment; other values keep it
    uint32_t sourceBlend;      // blend codes 0 .. 10
    uint32_t destinationBlend;
};

struct ShaderDescription {
    uint32_t layerCount;       // 1 or 2; only the layers below it are used
    ShaderLayer layers[shaderMaxLayers];
};

// One layer of flags 0 naming name, still, clamped, modulated, unblended; layer 1 is untouched.
void makeDefaultDescription(const char* name, ShaderDescription& description);

// Reads required descriptions from the shader file name into destination (room for required).
// A file with fewer is reported and the missing ones become the default for "empty"; the records
// of a file with more than the room are reported and left unread. The built-in overrides for the
// program's own pictures are applied to every layer read. A missing, malformed or truncated file
// is reported, all required entries become the default for "empty", and the result is false.
bool readShaderFile(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
                    int32_t required, ShaderDescription* destination);

// Writes count descriptions to name, both layer records of each whatever its layer count; texture
// names longer than 254 characters are cut. false (reported) when the file cannot be written.
bool writeShaderFile(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
                     const ShaderDescription* descriptions, int32_t count);
