#pragma once
// One OpenGL texture made from an Image: resized on the CPU to power-of-two sides no larger than
// the driver allows, with a mipmap chain when asked for (the driver's own when it can generate
// one, else built here with the 2 x 2 box filter).

#include <cstdint>

class MessageManager;
class MemoryManager;
class GLSubsystem;
class Image;

class Texture {
public:
    Texture();

    // Deletes what the entry held, then makes and uploads a new texture; it stays bound.
    void create(MessageManager& messages, MemoryManager& memory, GLSubsystem& gl, const Image& image, bool mipmaps);
    // Deletes the OpenGL texture; the entry becomes free. Safe on a free entry.
    void destroy();
    // Binds it to GL_TEXTURE_2D; nothing on a free entry.
    void bind() const;

    bool isFree() const { return free != 0; }
    uint32_t glName() const { return name; }

private:
    void upload(const Image& image, bool mipmaps);

    MessageManager* messages;
    MemoryManager* memory;
    GLSubsystem* gl;
    uint8_t free;
    uint32_t name;
};
