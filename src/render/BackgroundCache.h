#pragma once
// A frame buffer of the renderer's own that holds the picture (colours, depths and stencil) of the
// models a frame starts with while they do not change: the floor and the outer sky under a camera
// that stands still. Each frame copies it into the window's back buffer instead of clearing and
// drawing them again. The renderer draws into it upside down (drawsUpsideDown) and the copy turns
// it back, which under Mesa makes the copy a plain one of memory and the pixels and depths those
// the window would have got. Needs Mesa, frame buffer objects and their blit (OpenGL 3.0,
// GL_ARB_framebuffer_object, or GL_EXT_framebuffer_object with GL_EXT_framebuffer_blit) and a
// window without multisampling whose depth buffer a renderbuffer can match; elsewhere it is never
// available. It holds one picture per view (a monitor's), each in the part of the cache where
// the view's part of the window lies in memory (regionRow): upside down, a view's viewport is
// then moved by the window's height less twice its place, and the rasteriser's viewport
// transform, which Mesa turns over for the window with the same numbers, gives the same screen
// positions to the last bit. A view that lay in the cache where it lies in the window would be
// moved by another offset, and its positions would round otherwise.

#include <cstdint>

#include "window/GLSubsystem.h"

class BackgroundCache {
public:
    BackgroundCache() = default;
    ~BackgroundCache() = default; // the names are given back by release, with the context current
    BackgroundCache(const BackgroundCache&) = delete;
    BackgroundCache& operator=(const BackgroundCache&) = delete;

    // The GL subsystem whose answers decide whether the cache can be used; without one it never is.
    void init(const GLSubsystem& subsystem) { gl = &subsystem; }
    // With the context current: whether the cache can be used. Decided at the first call and
    // kept; false for good after a failed copy.
    bool available();
    // The cache's frame buffer made the target of drawing, width wide and, when it is to be
    // drawn upside down, heightUpsideDown high, else height high (made or remade at another
    // size, which empties every view's part). False, the window's buffers still the target,
    // when the driver refuses the frame buffer; the cache is then never available again. The
    // window is what was the target before: the window system's buffers, or a frame buffer the
    // platform draws the window's picture into (a Wayland wallpaper's).
    bool beginFill(int32_t width, int32_t height, int32_t heightUpsideDown);
    // The row of the cache where the window's rows y to y + height - 1 are kept, the window
    // being windowHeight high: the same rows of memory. Valid between beginFill and endFill
    // and for the copies after.
    int32_t regionRow(int32_t y, int32_t height, int32_t windowHeight) const {
        return fillsUpsideDown() ? windowHeight - y - height : y;
    }
    // Changes whenever what the cache holds is lost: its storage made again, or filled for
    // another target. A view's part filled under another number is not there any more.
    uint32_t generation() const { return filledGeneration; }
    // Whether the cache is to be drawn upside down: when the window is the window system's, whose
    // rows Mesa keeps top down, so that the copy is one of plain memory.
    bool fillsUpsideDown() const { return windowFramebuffer == 0; }
    // Whether the target of drawing now is the window the cache was last filled for (a Wayland
    // wallpaper's picture may move between a frame buffer and an output's own buffers).
    bool filledForTarget() const;
    // The window's buffers the target again.
    void endFill();
    // During a fill: the rectangle x, cacheRow, width, height of other's picture copied into
    // this one's at the same place, colours, depths and stencil. Both must have been filled the
    // same way up for the same target; false (nothing copied) otherwise.
    bool copyFrom(const BackgroundCache& other, int32_t x, int32_t cacheRow, int32_t width, int32_t height);
    // The rectangle of the window from x, y, width x height, given from the cache's part at
    // row cacheRow (regionRow's; turned up when it was drawn upside down): colours, depths and
    // stencil. With check, a copy the driver refused gives false and the cache is never
    // available again.
    bool copyToWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cacheRow, bool check);
    // The colours of the target's rectangle from x, y, width x height copied to the same size at
    // toX, toY in the same target (the two must not overlap): a view's picture given to another
    // view of its size. False when the driver refuses it; the target is then as it was.
    bool copyWithinTarget(int32_t x, int32_t y, int32_t width, int32_t height, int32_t toX, int32_t toY);
    // Gives the names back; needs the context that made them. Safe twice.
    void release();

private:
    enum State : int8_t { Unknown, Absent, Ready };
    int32_t windowFramebuffer = 0; // the target of drawing when the cache was last filled

    void detect();
    void freeNames();

    GLSubsystem::FramebufferCalls calls; // a copy of the GL subsystem's, once available
    const GLSubsystem* gl = nullptr;
    State state = Unknown;
    uint32_t copyMask = 0;     // the buffers each copy takes
    uint32_t depthFormat = 0;  // the renderbuffer format that matches the window's depth buffer (0: none)
    bool withStencil = false;  // the window has a stencil buffer, held with the depth
    uint32_t framebuffer = 0;
    uint32_t colour = 0;       // a texture: given in the window's byte order, so that the copy can be a plain one
    uint32_t depth = 0;
    int32_t heldWidth = 0;
    int32_t heldHeight = 0;
    uint32_t filledGeneration = 0;
};
