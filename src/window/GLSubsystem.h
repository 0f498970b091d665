#pragma once
// The engine's view of the OpenGL implementation: what the driver is, which of the five optional
// extensions it offers, its limits, the fixed initial state, and one error reported per frame.
// Initialised and released by the GLWindow around the life of its rendering context. The version
// and the extension text are read here once, and every entry point the engine loads is loaded
// here: multitexture, buffer objects (the renderer's) and frame buffers with their blit (the
// renderer's kept background). The buffer and frame buffer tables are loaded without a word in
// the log; their users say what they make of them.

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

    // The leading numbers of the version text ("2.1 Mesa 24.0.5": 2 and 1); 0 before init.
    int32_t versionMajor() const { return versionMajorValue; }
    int32_t versionMinor() const { return versionMinorValue; }
    // The version text names Mesa.
    bool isMesa() const { return mesa != 0; }

    // The buffer object entry points, of OpenGL 1.5 or of GL_ARB_vertex_buffer_object (the same
    // signatures). The two of mapping are both there or neither.
    struct BufferObjectCalls {
        void (*genBuffers)(int32_t n, uint32_t* names) = nullptr;
        void (*bindBuffer)(uint32_t target, uint32_t name) = nullptr;
        void (*bufferData)(uint32_t target, intptr_t size, const void* data, uint32_t usage) = nullptr;
        void (*bufferSubData)(uint32_t target, intptr_t offset, intptr_t size, const void* data) = nullptr;
        void (*deleteBuffers)(int32_t n, const uint32_t* names) = nullptr;
        void* (*mapBuffer)(uint32_t target, uint32_t access) = nullptr;
        uint8_t (*unmapBuffer)(uint32_t target) = nullptr;
    };
    // The frame buffer object entry points and the blit between frame buffers: of OpenGL 3.0 or
    // GL_ARB_framebuffer_object, or of GL_EXT_framebuffer_object with GL_EXT_framebuffer_blit.
    struct FramebufferCalls {
        void (*genFramebuffers)(int32_t n, uint32_t* names) = nullptr;
        void (*deleteFramebuffers)(int32_t n, const uint32_t* names) = nullptr;
        void (*bindFramebuffer)(uint32_t target, uint32_t name) = nullptr;
        uint32_t (*checkFramebufferStatus)(uint32_t target) = nullptr;
        void (*framebufferRenderbuffer)(uint32_t target, uint32_t attachment, uint32_t renderbufferTarget,
                                        uint32_t renderbuffer) = nullptr;
        void (*framebufferTexture2D)(uint32_t target, uint32_t attachment, uint32_t textureTarget, uint32_t texture,
                                     int32_t level) = nullptr;
        void (*genRenderbuffers)(int32_t n, uint32_t* names) = nullptr;
        void (*deleteRenderbuffers)(int32_t n, const uint32_t* names) = nullptr;
        void (*bindRenderbuffer)(uint32_t target, uint32_t name) = nullptr;
        void (*renderbufferStorage)(uint32_t target, uint32_t internalFormat, int32_t width, int32_t height) = nullptr;
        void (*blitFramebuffer)(int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1, int32_t dstX0,
                                int32_t dstY0, int32_t dstX1, int32_t dstY1, uint32_t mask, uint32_t filter) = nullptr;
    };
    // The query object entry points (the 64-bit result read included), for counting what a
    // draw shaded; which queries the driver answers is its extensions' business.
    struct QueryCalls {
        void (*genQueries)(int32_t n, uint32_t* names) = nullptr;
        void (*deleteQueries)(int32_t n, const uint32_t* names) = nullptr;
        void (*beginQuery)(uint32_t target, uint32_t name) = nullptr;
        void (*endQuery)(uint32_t target) = nullptr;
        void (*getQueryObjectui64v)(uint32_t name, uint32_t parameter, uint64_t* value) = nullptr;
        void (*getQueryObjectuiv)(uint32_t name, uint32_t parameter, uint32_t* value) = nullptr;
    };
    // The tables, or nullptr where the driver offers no such thing or lacks one of its entry
    // points (and before init and after release).
    const BufferObjectCalls* bufferObjects() const { return bufferObjectsLoaded ? &bufferObjectCalls : nullptr; }
    const FramebufferCalls* framebuffers() const { return framebuffersLoaded ? &framebufferCalls : nullptr; }
    const QueryCalls* queries() const { return queriesLoaded ? &queryCalls : nullptr; }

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
    void readVersion(const char* version);
    // From the GL part of the extension text.
    void loadBufferObjects(const char* glExtensions);
    void loadFramebuffers(const char* glExtensions);
    void loadQueries();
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
    int32_t versionMajorValue;
    int32_t versionMinorValue;
    uint8_t mesa;
    bool bufferObjectsLoaded;
    bool framebuffersLoaded;
    bool queriesLoaded;
    BufferObjectCalls bufferObjectCalls;
    FramebufferCalls framebufferCalls;
    QueryCalls queryCalls;
};
