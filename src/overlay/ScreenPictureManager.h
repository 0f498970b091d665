#pragma once
// Flat pictures laid over the finished 3-D scene: textured rectangles in the coordinates of the
// renderer's 2-D pass (4 across, 3 up), each drawn with a shader of the ShaderManager and
// modulated with a colour. Fixed table of 2,048 slots referred to by index.

#include <cstdint>

#include "base/log/Color.h"
#include "math/Vector.h"

class MessageManager;
class MemoryManager;
class ShaderManager;
struct ShaderDescription;

class ScreenPicture {
public:
    ScreenPicture();

    // Shown by the manager's draw while on; a hidden picture keeps its shader.
    void setVisible(bool on) { visible = on ? 1 : 0; }

    bool isEnabled() const { return disabled == 0; }
    bool isVisible() const { return visible != 0; }
    int32_t shaderHandle() const { return handle; }
    const Vector2& firstCorner() const { return first; }   // texture coordinate (0, 0)
    const Vector2& secondCorner() const { return second; } // texture coordinate (1, 1)
    const Color& color() const { return colour; }

private:
    friend class ScreenPictureManager;

    // Registers description as the picture's shader (white, visible); gives the handle.
    int32_t set(MessageManager& messages, ShaderManager& shaders, const Vector2& firstCorner,
                const Vector2& secondCorner, const ShaderDescription& description);
    // Gives the shader back (when enabled); the picture is disabled with handle -1.
    void clear();
    // One textured triangle strip between the corners; nothing while hidden.
    void draw() const;

    uint8_t disabled;
    MessageManager* messages;
    ShaderManager* shaders;
    Vector2 first;
    Vector2 second;
    int32_t handle;
    uint8_t visible;
    Color colour;
};

class ScreenPictureManager {
public:
    static constexpr int32_t slotCount = 2048;
    static constexpr int32_t whiteColor = 6;

    ScreenPictureManager();
    ~ScreenPictureManager();
    ScreenPictureManager(const ScreenPictureManager&) = delete;
    ScreenPictureManager& operator=(const ScreenPictureManager&) = delete;

    // Called by the engine after the lens flare manager: allocates the tables, every slot free.
    void init(MessageManager& messages, MemoryManager& memory, ShaderManager& shaders);
    // Frees the tables; the pictures' shaders go with the ShaderManager's own release. Safe
    // before init and twice.
    void release();
    // Nothing to do per frame.
    void frame() {}
    // Called by the renderer's 2-D pass after the lens flares: every enabled picture of an
    // allocated slot, in slot order.
    void draw();

    // The lowest free slot; fatal "Screen Picture Manager: buffer is overflowed" when none is.
    int32_t allocatePicture();
    // Shows description between the corners in slot (replacing what it showed); the new shader
    // handle, or -1 for a slot outside the table or not allocated.
    int32_t setPicture(int32_t slot, const Vector2& firstCorner, const Vector2& secondCorner,
                       const ShaderDescription& description);
    // None for a slot outside 0 .. 2047 or a free one.
    ScreenPicture* getPicture(int32_t slot);
    // Clears the picture and frees the slot; other indices are ignored.
    void freePicture(int32_t slot);

private:
    bool isAllocated(int32_t slot) const;

    MessageManager* messages;
    MemoryManager* memory;
    ShaderManager* shaders;
    ScreenPicture* pictures;
    uint8_t* slotFree;
};
