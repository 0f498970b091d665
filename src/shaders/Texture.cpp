#include "shaders/Texture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "window/GLSubsystem.h"
#include "image/Image.h"
#include "math/Numeric.h"

Texture::Texture() : messages(nullptr), memory(nullptr), gl(nullptr), free(1), name(0) {}

void Texture::create(MessageManager& messageManager, MemoryManager& memoryManager, GLSubsystem& glSubsystem,
                     const Image& image, bool mipmaps)
{
    destroy();
    messages = &messageManager;
    memory = &memoryManager;
    gl = &glSubsystem;
    free = 0;
    GLuint made = 0;
    glGenTextures(1, &made);
    name = made;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    upload(image, mipmaps);
}

void Texture::destroy()
{
    if (!free && name) {
        GLuint held = name;
        glDeleteTextures(1, &held);
    }
    name = 0;
    free = 1;
}

void Texture::bind() const
{
    if (!free)
        glBindTexture(GL_TEXTURE_2D, name);
}

void Texture::upload(const Image& image, bool mipmaps)
{
    if (image.width() < 1 || image.height() < 1 || !image.pixels())
        return;
    int32_t limit = gl->maxTextureSize();
    int32_t width = nearestPowerOfTwo(image.width()), height = nearestPowerOfTwo(image.height());
    if (limit > 0) {
        width = width > limit ? limit : width;
        height = height > limit ? limit : height;
    }
    Image level;
    level.copyFrom(*messages, *memory, image);
    level.resize(width, height, Bilinear);

    // The driver makes the chain where it can, except on a software renderer: there the
    // engine's own halving is faster (the driver compiles code for each pixel format the first
    // time and then filters on the same CPU), and it starts the program a good half second
    // sooner. Its levels 1 and below differ from the driver's by rounding; level 0 is the same.
    const bool driverChain = gl->hasMipmapGeneration() && !gl->isSoftwareRenderer();
    if (driverChain)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    // Rows are packed without padding: 1- and 3-byte pixels leave odd row lengths.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLint components = level.bytesPerPixel();
    const GLenum format = level.glFormat();
    glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, level.pixels());

    if (!mipmaps || driverChain)
        return;
    for (GLint index = 1; width > 1 || height > 1; ++index) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        level.resize(width, height, Halve);
        glTexImage2D(GL_TEXTURE_2D, index, components, width, height, 0, format, GL_UNSIGNED_BYTE, level.pixels());
    }
}
