#include "render/BackgroundCache.h"

#include <GL/gl.h>

namespace {

constexpr uint32_t framebufferTarget = 0x8D40;     // GL_FRAMEBUFFER
constexpr uint32_t readFramebuffer = 0x8CA8;       // GL_READ_FRAMEBUFFER
constexpr uint32_t drawFramebuffer = 0x8CA9;       // GL_DRAW_FRAMEBUFFER
constexpr uint32_t renderbufferTarget = 0x8D41;    // GL_RENDERBUFFER
constexpr uint32_t colourAttachment = 0x8CE0;      // GL_COLOR_ATTACHMENT0
constexpr uint32_t depthAttachment = 0x8D00;       // GL_DEPTH_ATTACHMENT
constexpr uint32_t stencilAttachment = 0x8D20;     // GL_STENCIL_ATTACHMENT
constexpr uint32_t framebufferComplete = 0x8CD5;   // GL_FRAMEBUFFER_COMPLETE
constexpr GLenum drawFramebufferBinding = 0x8CA6;  // GL_DRAW_FRAMEBUFFER_BINDING
constexpr uint32_t depth16 = 0x81A5;               // GL_DEPTH_COMPONENT16
constexpr uint32_t depth24 = 0x81A6;               // GL_DEPTH_COMPONENT24
constexpr uint32_t depth32 = 0x81A7;               // GL_DEPTH_COMPONENT32
constexpr uint32_t depth24Stencil8 = 0x88F0;       // GL_DEPTH24_STENCIL8
constexpr GLenum sampleBuffers = 0x80A8;           // GL_SAMPLE_BUFFERS
constexpr GLenum bgra = 0x80E1;                    // GL_BGRA

} // namespace

bool BackgroundCache::available() {
    if (state == Unknown) detect();
    return state == Ready;
}

void BackgroundCache::detect() {
    state = Absent;
    // Mesa keeps a window's rows top down and a frame buffer's bottom up, and its copy between
    // them flips. The cache is drawn upside down and copied back up: the rasteriser then meets
    // the same screen positions as in the window (the same pixels and depths), and the copy is
    // a plain one of memory. Other drivers are left to their own draw.
    if (!gl || !gl->isMesa()) return;
    const GLSubsystem::FramebufferCalls* c = gl->framebuffers();
    if (!c) return;

    // The window's buffers, which the cache's must match for the copy to be exact (and, for
    // depth and stencil, to be allowed at all).
    GLint samples = 0, depthBits = 0, stencilBits = 0;
    glGetIntegerv(sampleBuffers, &samples);
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (samples != 0) return;
    withStencil = stencilBits > 0;
    if (withStencil && (stencilBits != 8 || depthBits != 24)) return;
    if (withStencil)
        depthFormat = depth24Stencil8;
    else if (depthBits == 16)
        depthFormat = depth16;
    else if (depthBits == 24)
        depthFormat = depth24;
    else if (depthBits == 32)
        depthFormat = depth32;
    else if (depthBits == 0)
        depthFormat = 0;
    else
        return;
    copyMask = GL_COLOR_BUFFER_BIT | (depthFormat ? GL_DEPTH_BUFFER_BIT : 0u) |
               (withStencil ? GL_STENCIL_BUFFER_BIT : 0u);
    calls = *c;
    state = Ready;
}

bool BackgroundCache::beginFill(int32_t width, int32_t height, int32_t heightUpsideDown) {
    if (!available()) return false;
    GLint target = 0;
    glGetIntegerv(drawFramebufferBinding, &target);
    if (target != windowFramebuffer) ++filledGeneration;
    windowFramebuffer = target;
    if (fillsUpsideDown()) height = heightUpsideDown;
    if (width < 1 || height < 1) return false;
    if (!framebuffer || width != heldWidth || height != heldHeight) {
        ++filledGeneration;
        freeNames();
        calls.genFramebuffers(1, &framebuffer);
        calls.bindFramebuffer(framebufferTarget, framebuffer);
        GLint boundTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // An unsized format given in blue, green, red, alpha order: Mesa then stores it as it
        // stores a window, and the copy needs no conversion.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, bgra, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
        calls.framebufferTexture2D(framebufferTarget, colourAttachment, GL_TEXTURE_2D, colour, 0);
        if (depthFormat) {
            calls.genRenderbuffers(1, &depth);
            calls.bindRenderbuffer(renderbufferTarget, depth);
            calls.renderbufferStorage(renderbufferTarget, depthFormat, width, height);
            calls.framebufferRenderbuffer(framebufferTarget, depthAttachment, renderbufferTarget, depth);
            if (withStencil)
                calls.framebufferRenderbuffer(framebufferTarget, stencilAttachment, renderbufferTarget, depth);
        }
        calls.bindRenderbuffer(renderbufferTarget, 0);
        heldWidth = width;
        heldHeight = height;
        if (calls.checkFramebufferStatus(framebufferTarget) != framebufferComplete) {
            calls.bindFramebuffer(framebufferTarget, uint32_t(windowFramebuffer));
            freeNames();
            while (glGetError() != GL_NO_ERROR) {
            }
            state = Absent;
            return false;
        }
    } else {
        calls.bindFramebuffer(framebufferTarget, framebuffer);
    }
    return true;
}

bool BackgroundCache::filledForTarget() const {
    GLint target = 0;
    glGetIntegerv(drawFramebufferBinding, &target);
    return target == windowFramebuffer;
}

bool BackgroundCache::copyFrom(const BackgroundCache& other, int32_t x, int32_t cacheRow, int32_t width,
                               int32_t height) {
    if (state != Ready || other.state != Ready || !framebuffer || !other.framebuffer ||
        other.windowFramebuffer != windowFramebuffer || x < 0 || cacheRow < 0 || width < 1 || height < 1 ||
        x + width > heldWidth || cacheRow + height > heldHeight || x + width > other.heldWidth ||
        cacheRow + height > other.heldHeight)
        return false;
    // Both the same way up: a copy without turning, which Mesa makes one of memory.
    calls.bindFramebuffer(readFramebuffer, other.framebuffer);
    calls.bindFramebuffer(drawFramebuffer, framebuffer);
    calls.blitFramebuffer(x, cacheRow, x + width, cacheRow + height, x, cacheRow, x + width, cacheRow + height,
                          copyMask, GL_NEAREST);
    calls.bindFramebuffer(framebufferTarget, framebuffer);
    return true;
}

void BackgroundCache::endFill() {
    if (state == Ready) calls.bindFramebuffer(framebufferTarget, uint32_t(windowFramebuffer));
}

bool BackgroundCache::copyToWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cacheRow,
                                   bool check) {
    if (!available() || !framebuffer) return false;
    if (check)
        while (glGetError() != GL_NO_ERROR) {
        }
    const uint32_t target = uint32_t(windowFramebuffer);
    calls.bindFramebuffer(readFramebuffer, framebuffer);
    calls.bindFramebuffer(drawFramebuffer, target);
    if (fillsUpsideDown())
        calls.blitFramebuffer(x, cacheRow + height, x + width, cacheRow, x, y, x + width, y + height, copyMask,
                              GL_NEAREST);
    else
        calls.blitFramebuffer(x, cacheRow, x + width, cacheRow + height, x, y, x + width, y + height, copyMask,
                              GL_NEAREST);
    calls.bindFramebuffer(framebufferTarget, target);
    if (check && glGetError() != GL_NO_ERROR) {
        freeNames();
        state = Absent;
        return false;
    }
    return true;
}

bool BackgroundCache::copyWithinTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t toX,
                                       int32_t toY) {
    if (!available()) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint target = 0;
    glGetIntegerv(drawFramebufferBinding, &target);
    // Between parts of one buffer that keeps its rows in one order, the copy is a plain one of
    // memory.
    calls.bindFramebuffer(readFramebuffer, uint32_t(target));
    calls.blitFramebuffer(x, y, x + width, y + height, toX, toY, toX + width, toY + height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    calls.bindFramebuffer(framebufferTarget, uint32_t(target));
    return glGetError() == GL_NO_ERROR;
}

void BackgroundCache::freeNames() {
    if (framebuffer) calls.deleteFramebuffers(1, &framebuffer);
    if (colour) glDeleteTextures(1, &colour);
    if (depth) calls.deleteRenderbuffers(1, &depth);
    framebuffer = colour = depth = 0;
    heldWidth = heldHeight = 0;
}

void BackgroundCache::release() {
    if (state == Ready) freeNames();
    framebuffer = colour = depth = 0;
    heldWidth = heldHeight = 0;
    calls = GLSubsystem::FramebufferCalls();
    state = Unknown;
}
