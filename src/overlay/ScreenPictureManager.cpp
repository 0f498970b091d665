/*
 * Keeps a fixed table of textured rectangles that are drawn over the scene. A slot is reserved
 * first, then given corners and a shader, and from then on each draw pass shows it until it is
 * hidden or freed. Two flags decide this together: the manager's free byte says who holds the
 * slot, the picture's own disabled byte whether a shader is registered for it. Both tables exist
 * only between init and release.
 */
#include "overlay/ScreenPictureManager.h"

#include <GL/gl.h>

#include <new>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "shaders/ShaderManager.h"

ScreenPicture::ScreenPicture()
    : disabled(1), messages(nullptr), shaders(nullptr), handle(-1), visible(0), colour(ScreenPictureManager::whiteColor)
{
}

int32_t ScreenPicture::set(MessageManager& messageManager, ShaderManager& shaderManager, const Vector2& firstCorner,
                           const Vector2& secondCorner, const ShaderDescription& description)
{
    // Clearing first hands the previous shader back while its handle is still known; the
    // assignments below overwrite it.
    clear();
    disabled = 0;
    messages = &messageManager;
    shaders = &shaderManager;
    first = firstCorner;
    second = secondCorner;
    colour = Color(ScreenPictureManager::whiteColor);
    handle = shaders->addShader(description);
    visible = 1;
    return handle;
}

void ScreenPicture::clear()
{
    // A disabled picture holds no shader, so clearing twice removes it only once.
    if (!disabled && shaders)
        shaders->removeShader(handle);
    disabled = 1;
    handle = -1;
}

void ScreenPicture::draw() const
{
    if (!visible)
        return;
    // Relies on set having stored the shader manager; the manager's draw checks isEnabled before
    // coming here.
    shaders->bindShader(handle);
    const float rgba[4] = {colour.red, colour.green, colour.blue, colour.alpha};
    glColor4fv(rgba);
    // With corners (0, 0) and (4, 3) the strip runs (4, 0), (4, 3), (0, 0), (0, 3): two triangles
    // sharing the diagonal. Each texture coordinate must precede its vertex, which takes the
    // current one.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(second.x, first.y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(second.x, second.y);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(first.x, first.y);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(first.x, second.y);
    glEnd();
    shaders->unbindShader();
}

ScreenPictureManager::ScreenPictureManager()
    : messages(nullptr), memory(nullptr), shaders(nullptr), pictures(nullptr), slotFree(nullptr)
{
}

ScreenPictureManager::~ScreenPictureManager()
{
    release();
}

void ScreenPictureManager::init(MessageManager& messageManager, MemoryManager& memoryManager, ShaderManager& shaderManager)
{
    messages = &messageManager;
    memory = &memoryManager;
    shaders = &shaderManager;
    messages->info("...Initializing screen picture manager");
    pictures = static_cast<ScreenPicture*>(memory->allocate(int32_t(sizeof(ScreenPicture)) * slotCount, false));
    slotFree = static_cast<uint8_t*>(memory->allocate(slotCount, false));
    for (int32_t i = 0; i < slotCount; ++i) {
        // The allocation is raw memory, so each picture is constructed in place and starts
        // disabled.
        new (&pictures[i]) ScreenPicture();
        slotFree[i] = 1;
    }
}

void ScreenPictureManager::release()
{
    if (memory) {
        memory->free(pictures);
        memory->free(slotFree);
        if (messages)
            messages->info("...Releasing screen picture manager");
    }
    pictures = nullptr;
    slotFree = nullptr;
    // The null pointer makes a second release, such as the destructor's, skip the frees.
    memory = nullptr;
}

bool ScreenPictureManager::isAllocated(int32_t slot) const
{
    return slotFree && slot >= 0 && slot < slotCount && !slotFree[slot];
}

void ScreenPictureManager::draw()
{
    if (!pictures)
        return;
    for (int32_t i = 0; i < slotCount; ++i)
        if (!slotFree[i] && pictures[i].isEnabled())
            pictures[i].draw();
}

int32_t ScreenPictureManager::allocatePicture()
{
    for (int32_t i = 0; i < slotCount; ++i)
        if (slotFree[i]) {
            // The picture is still disabled here, so draw passes over the slot until setPicture
            // fills it.
            slotFree[i] = 0;
            return i;
        }
    messages->fatal("Screen Picture Manager: buffer is overflowed");
}

int32_t ScreenPictureManager::setPicture(int32_t slot, const Vector2& firstCorner, const Vector2& secondCorner,
                                         const ShaderDescription& description)
{
    if (!isAllocated(slot))
        return -1;
    return pictures[slot].set(*messages, *shaders, firstCorner, secondCorner, description);
}

ScreenPicture* ScreenPictureManager::getPicture(int32_t slot)
{
    return isAllocated(slot) ? &pictures[slot] : nullptr;
}

void ScreenPictureManager::freePicture(int32_t slot)
{
    if (!slotFree || slot < 0 || slot >= slotCount)
        return;
    slotFree[slot] = 1;
    pictures[slot].clear();
}
