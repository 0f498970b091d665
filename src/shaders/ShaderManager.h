#pragma once
// The engine member that owns every OpenGL texture and every shader. Registering a description
// gives a shader handle (a slot index) and loads its pictures, each picture shared by all the
// shaders that name it (case-blind, reference-counted); binding a handle sets the texture state
// for drawing. It also offers the engine's picture loading and saving by name.
// Everything runs on the engine's thread with the OpenGL context current.

#include <cstdint>

#include "image/Image.h"
#include "shaders/ShaderFile.h"
#include "shaders/Texture.h"

class MessageManager;
class MemoryManager;
class FileManager;
class Timer;
class Config;
class GLSubsystem;

class ShaderManager {
public:
    static constexpr int32_t shaderSlots = 2048;
    static constexpr int32_t textureSlots = 1024;
    static constexpr int32_t textureNameSize = 256;

    ShaderManager();
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // Called by the engine after the input devices: allocates the tables, all slots free.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files, Timer& timer, Config& config,
              GLSubsystem& gl);
    // Called late at engine release: deletes every texture still held, frees the tables. Safe
    // before init and twice.
    void release();
    // Called each engine frame after the camera manager: keeps r_texture_anisotropy within what
    // the driver offers and advances every registered shader's animation time.
    void frame();

    // Model and lens flare loading: see readShaderFile in ShaderFile.h (false: all defaults).
    bool readShaderFile(const char* name, int32_t required, ShaderDescription* destination);
    // A one-layer description of a still picture (see ShaderFile.h).
    void makeDefaultDescription(const char* name, ShaderDescription& destination);

    // Registers a description and loads its pictures (a missing one shows the placeholder).
    // Fatal "Shaders buffer is overflowed" / "Textures buffer is overflowed" when a table is full.
    int32_t addShader(const ShaderDescription& description);
    // Frees the slot and the textures no other shader uses; a free or unknown handle is ignored.
    void removeShader(int32_t handle);
    // The renderer, per mesh or face: layer 0 at the picture its animation has reached. False,
    // with nothing bound, for a free or unknown handle or one without layers.
    bool bindShader(int32_t handle);
    // Lens flares: that layer's picture for that frame. Unknown handles, layers and frames bind nothing.
    // A layer blended so that alpha 0 adds nothing also gets the alpha test (alpha above 0) when
    // the fragments would write no depth: the same picture, cheaper.
    // Every state it sets is set once, to its value: binding one shader after another changes
    // only what differs between them. False, with nothing bound, for what it ignores.
    bool bindShaderFrame(int32_t handle, int32_t layer, int32_t frame);
    // Texturing, blending and the alpha test off.
    void unbindShader();

    // Pictures by name (see ImageFiles.h): loading gives the placeholder when it fails.
    bool loadImage(const char* name, Image& image);
    bool saveImage(const char* name, const Image& image);

    // Inspection for tools and tests; none / -1 / 0 for unknown handles and indices.
    const ShaderDescription* description(int32_t handle) const;
    int32_t textureIndex(int32_t handle, int32_t layer, int32_t frame) const;
    int32_t currentFrame(int32_t handle, int32_t layer) const;
    const Texture* texture(int32_t index) const;
    const char* textureName(int32_t index) const;
    uint32_t referenceCount(int32_t index) const;
    // Textures currently held.
    int32_t textureCount() const;

private:
    struct LayerState {
        int32_t textures[shaderMaxFrames]; // texture index per frame
        int32_t currentFrame;
        int32_t frameOffset;
    };
    struct ShaderSlot {
        uint8_t free;
        float time; // seconds since registration
        LayerState layers[shaderMaxLayers];
    };

    bool isUsed(int32_t handle) const;
    // Puts right what the slot's layer cannot show as given: frame counts outside 1 .. 64 and
    // animations without a frame duration are reported once, here.
    void checkLayer(ShaderLayer& layer);
    // The texture index for a picture, shared by name or newly loaded with the layer's flags.
    int32_t obtainTexture(const char* pictureName, uint32_t flags);
    void dropTexture(int32_t index);

    MessageManager* messages;
    MemoryManager* memory;
    FileManager* files;
    Timer* timer;
    Config* config;
    GLSubsystem* gl;
    ShaderDescription* descriptions;
    ShaderSlot* slots;
    // One past the highest used slot. Slots are taken lowest first, so the used ones sit at the
    // bottom of the table and the per-frame time step stops here instead of walking all 2048.
    int32_t slotEnd;
    Texture* textures;
    char (*names)[textureNameSize];
    uint32_t* references;
};
