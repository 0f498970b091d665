#pragma once
// Drawing the scene at a fraction of the window's size. A software rasteriser's cost grows with
// the pixels it fills; at half the width and height a frame fills a quarter of them. The views
// the cameras draw shrink towards the window's bottom-left corner, and once the frame is drawn
// that corner is copied into a texture and stretched, filtered, over the whole window. Owned by
// the GLWindow, which gives its views through it.

#include <cstdint>

struct ViewRect;

class DrawScale {
public:
    static constexpr float smallest = 0.25f;

    DrawScale();

    // Called by start-up: a scale of the command line's, used instead of the configuration's;
    // below 0 gives the configuration's back.
    void setOverride(float scale) { overrideScale = scale; }
    // Called by the GLWindow each frame with r_render_scale and the drawing area's size: the scale
    // of this frame, clamped to smallest .. 1 (1 for anything that is no number).
    void frame(float configured, int32_t width, int32_t height);
    // The fraction of the window's width and height drawn this frame; 1 draws the window whole.
    float scale() const { return current; }
    // A view of the whole window's layout moved and shrunk into the drawn corner.
    ViewRect scaled(const ViewRect& view) const;
    // Called by the engine after the renderer's draw, before screenshots and the swap: with a
    // scale below 1 the drawn corner is stretched over the window; otherwise nothing. Leaves the
    // OpenGL state as it found it.
    void stretch();
    // With the context still current: deletes the texture. Safe when none was made.
    void release();

private:
    float overrideScale;
    float current;
    int32_t windowWidth, windowHeight;
    uint32_t texture;
    int32_t textureWidth, textureHeight;
};
