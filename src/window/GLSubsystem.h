#pragma once
// The engine's view of the OpenGL implementation: what the driver is, which of the five optional
// extensions it offers, its limits, the fixed initial state, and one error reported per frame.
// Initialised and released by the GLWindow around the life of its rendering context.

#include <cstdint>

class MessageManager;
class MemoryManager;
class Config;

class GLSubsystem {
public:
    GLSubsystem();

    // Called by the GLWindow once its context is current: logs the driver and its extensions,
    // detects the optional ones (a warning for each one missing), sets the initial state.
    // Fatal when the context layer gives no extension string.
    void init(MessageManager& messages, MemoryManager& memory, Config& config);
    // Called by the GLWindow before its context is deleted: frees the extension text. Safe before init.
    void release();

    // The name occurs as a whole word of the extension text (the GL string, then the context layer's).
    bool hasExtension(const char* name) const;
    // Called once a frame by the GLWindow: reads one pending OpenGL error and logs it as an error.
    void checkError();

    bool hasSwapControl() const { return swapControl != 0; }
    bool hasMultitexture() const { return multitexture != 0; }
    bool hasBorderClamp() const { return borderClamp != 0; }
    bool hasMipmapGeneration() const { return mipmapGeneration != 0; }
    bool hasAnisotropy() const { return anisotropy != 0; }
    // The renderer fills pixels on the CPU (Mesa's llvmpipe, softpipe, swrast): its frames cost
    // the CPU by the pixel, and its first mipmap generation of each pixel format compiles code.
    bool isSoftwareRenderer() const { return softwareRenderer != 0; }
    int32_t maxTextureSize() const { return maxTextureSizeValue; }
    int32_t maxTextureUnits() const { return maxTextureUnitsValue; }
    // 1 without the anisotropic filtering extension.
    int32_t maxAnisotropy() const { return maxAnisotropyValue; }
    // Only when hasSwapControl(): 1 waits for the vertical retrace, 0 does not.
    void setSwapInterval(int32_t interval);

    // Multitexture entry points (nullptr without the extension).
    using ActiveTextureProc = void (*)(uint32_t texture);
    using MultiTexCoord2fvProc = void (*)(uint32_t texture, const float* coordinates);
    ActiveTextureProc glActiveTextureARB;
    MultiTexCoord2fvProc glMultiTexCoord2fvARB;
    ActiveTextureProc glClientActiveTextureARB;

private:
    void logExtensionNames(int32_t glPartLength);
    void reportProblem(const char* warning);
    void detectSwapControl();
    void detectMultitexture();
    void detectFlag(const char* name, uint8_t& flag);
    void setInitialState();

    MessageManager* messages;
    MemoryManager* memory;
    Config* config;
    char* extensionText;
    uint8_t swapControl;
    uint8_t multitexture;
    uint8_t borderClamp;
    uint8_t mipmapGeneration;
    uint8_t anisotropy;
    uint8_t softwareRenderer;
    int32_t maxTextureSizeValue;
    int32_t maxTextureUnitsValue;
    int32_t maxAnisotropyValue;
};
