#include "shaders/ShaderManager.h"

#include <cmath>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "config/Config.h"
#include "window/GLSubsystem.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "image/ImageFiles.h"
#include "math/Numeric.h"

namespace {

// Indexed by the blend codes stored in shader files, so the order of the entries is part of the
// file format.
const GLenum blendFactors[shaderBlendCodes] = {
    GL_ZERO,      GL_ONE,           GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,          GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
};

// A code outside the table gives the factor of plain drawing on that side (source one,
// destination zero), so a damaged description draws opaque rather than with a stale factor.
GLenum blendFactor(uint32_t code, GLenum fallback)
{
    return code < uint32_t(shaderBlendCodes) ? blendFactors[code] : fallback;
}

// Returns raw memory and runs no constructors; init has to bring the elements into a valid state.
template <typename T> T* allocateTable(MemoryManager& memory, int32_t count)
{
    return static_cast<T*>(memory.allocate(int32_t(sizeof(T)) * count, false));
}

// The picture of frame f of a layer: the name itself for a still picture, otherwise the name
// with its one (up to 10 frames) or two frame digits before the four-character extension
// replaced by f.
void framePictureName(const ShaderLayer& layer, uint32_t frame, char (&out)[ShaderManager::textureNameSize])
{
    if (layer.frameCount == 1) {
        std::snprintf(out, sizeof(out), "%s", layer.textureName);
        return;
    }
    // The digits sit right before the extension. For "Fire\flame00.jpg" with 15 frames the length
    // is 16 and the prefix 16 - 4 - 2 = 10 characters, so frame 7 becomes "Fire\flame07.jpg".
    bool twoDigits = layer.frameCount > 10;
    int32_t length = int32_t(std::strlen(layer.textureName));
    int32_t suffixLength = length < 4 ? length : 4;
    int32_t prefixLength = length - suffixLength - (twoDigits ? 2 : 1);
    // A negative precision would make printf print the whole name. Clamped to 0, "0.jpg" with two
    // digits gives "07.jpg" for frame 7.
    if (prefixLength < 0)
        prefixLength = 0;
    const char* suffix = layer.textureName + length - suffixLength;
    if (twoDigits)
        std::snprintf(out, sizeof(out), "%.*s%.2d%s", prefixLength, layer.textureName, int(frame), suffix);
    else
        std::snprintf(out, sizeof(out), "%.*s%.1d%s", prefixLength, layer.textureName, int(frame), suffix);
}

} // namespace

ShaderManager::ShaderManager()
    : messages(nullptr), memory(nullptr), files(nullptr), timer(nullptr), config(nullptr), gl(nullptr),
      descriptions(nullptr), slots(nullptr), slotEnd(0), textures(nullptr), names(nullptr), references(nullptr)
{
}

ShaderManager::~ShaderManager()
{
    release();
}

void ShaderManager::init(MessageManager& messageManager, MemoryManager& memoryManager, FileManager& fileManager,
                         Timer& frameTimer, Config& configuration, GLSubsystem& glSubsystem)
{
    messages = &messageManager;
    memory = &memoryManager;
    files = &fileManager;
    timer = &frameTimer;
    config = &configuration;
    gl = &glSubsystem;
    messages->info("...Initializing shader manager");
    descriptions = allocateTable<ShaderDescription>(*memory, shaderSlots);
    slots = allocateTable<ShaderSlot>(*memory, shaderSlots);
    textures = allocateTable<Texture>(*memory, textureSlots);
    names = allocateTable<char[textureNameSize]>(*memory, textureSlots);
    references = allocateTable<uint32_t>(*memory, textureSlots);
    std::memset(descriptions, 0, sizeof(ShaderDescription) * shaderSlots);
    std::memset(slots, 0, sizeof(ShaderSlot) * shaderSlots);
    // The zero fill alone would mark the slots as used.
    for (int32_t i = 0; i < shaderSlots; ++i)
        slots[i].free = 1;
    slotEnd = 0;
    for (int32_t i = 0; i < textureSlots; ++i) {
        // The table is raw memory, so each Texture must be constructed in place before isFree or
        // destroy is called on it.
        new (&textures[i]) Texture();
        names[i][0] = '\0';
        references[i] = 0;
    }
}

// Textures are destroyed while their table still exists, since freeing the memory runs no
// destructors. Clearing the pointers makes a second call, such as the destructor's, do nothing.
void ShaderManager::release()
{
    if (textures)
        for (int32_t i = 0; i < textureSlots; ++i)
            textures[i].destroy();
    if (memory) {
        memory->free(descriptions);
        memory->free(slots);
        memory->free(textures);
        memory->free(names);
        memory->free(references);
        if (messages)
            messages->info("...Releasing shader manager");
    }
    descriptions = nullptr;
    slots = nullptr;
    slotEnd = 0;
    textures = nullptr;
    names = nullptr;
    references = nullptr;
    memory = nullptr;
}

void ShaderManager::frame()
{
    if (!slots)
        return;
    if (gl->hasAnisotropy()) {
        // A reference, so the clamped value goes back into the setting itself and bindShaderFrame
        // can use it without checking it again.
        float& anisotropy = config->values().r_texture_anisotropy;
        anisotropy = clamp(anisotropy, 1.0f, float(gl->maxAnisotropy()));
    }
    float step = timer->frameTime();
    // slotEnd is one past the highest used slot, which spares the empty tail of the table; free
    // slots below it are skipped one by one.
    for (int32_t i = 0; i < slotEnd; ++i)
        if (!slots[i].free)
            slots[i].time += step;
}

bool ShaderManager::readShaderFile(const char* name, int32_t required, ShaderDescription* destination)
{
    // The leading :: selects the free function; the bare name would find this method instead.
    return ::readShaderFile(*messages, *memory, *files, name, required, destination);
}

void ShaderManager::makeDefaultDescription(const char* name, ShaderDescription& destination)
{
    ::makeDefaultDescription(name, destination);
}

bool ShaderManager::loadImage(const char* name, Image& image)
{
    return ::loadImage(*messages, *memory, *files, name, image);
}

bool ShaderManager::saveImage(const char* name, const Image& image)
{
    return ::saveImage(*messages, *memory, *files, name, image);
}

bool ShaderManager::isUsed(int32_t handle) const
{
    // The test of slots makes every handle unused before init and after release, which the methods
    // taking a handle rely on.
    return slots && handle >= 0 && handle < shaderSlots && !slots[handle].free;
}

// Leaves the frame count between 1 and 64, the range the texture index array can hold. A missing
// duration is only reported, because bindShader avoids dividing by it and stays on frame 0.
void ShaderManager::checkLayer(ShaderLayer& layer)
{
    if (layer.frameCount > uint32_t(shaderMaxFrames)) {
        messages->error("Shader \"%s\" has %u frames, only the first %d are used", layer.textureName, layer.frameCount,
                        shaderMaxFrames);
        layer.frameCount = uint32_t(shaderMaxFrames);
    } else if (layer.frameCount == 0) {
        messages->error("Shader \"%s\" has no frames, it is shown as a still picture", layer.textureName);
        layer.frameCount = 1;
    }
    if (layer.frameCount > 1 && layer.frameDuration == 0)
        messages->error("Shader \"%s\" has no frame duration, its first frame is shown", layer.textureName);
}

int32_t ShaderManager::addShader(const ShaderDescription& description)
{
    int32_t handle = -1;
    for (int32_t i = 0; i < shaderSlots && handle < 0; ++i)
        if (slots[i].free)
            handle = i;
    // The code below counts on fatal not returning, as -1 is no valid slot.
    if (handle < 0)
        messages->fatal("Shaders buffer is overflowed");
    ShaderSlot& slot = slots[handle];
    slot.free = 0;
    slot.time = 0.0f;
    if (handle >= slotEnd)
        slotEnd = handle + 1;
    ShaderDescription& stored = descriptions[handle];
    // A copy, so the corrections below do not reach the caller's description.
    stored = description;
    if (stored.layerCount > uint32_t(shaderMaxLayers))
        stored.layerCount = uint32_t(shaderMaxLayers);
    // The slot is filled before any picture is loaded: a fatal error on the way leaves a slot
    // that removeShader and release can still take apart.
    for (LayerState& state : slot.layers) {
        state.currentFrame = 0;
        state.frameOffset = 0;
        for (int32_t& index : state.textures)
            index = -1;
    }
    for (uint32_t l = 0; l < stored.layerCount; ++l) {
        ShaderLayer& layer = stored.layers[l];
        // framePictureName measures the name with strlen, so a terminator must be in place first.
        layer.textureName[sizeof(layer.textureName) - 1] = '\0';
        checkLayer(layer);
        LayerState& state = slot.layers[l];
        // A random starting frame keeps shaders with the same sequence from all showing the same
        // picture. For 15 frames the draw runs from 0 to 14 and is truncated; a still picture gets
        // 0.
        state.frameOffset = int32_t(randomBetween(0.0f, float(layer.frameCount - 1)));
        for (uint32_t f = 0; f < layer.frameCount; ++f) {
            char picture[textureNameSize];
            framePictureName(layer, f, picture);
            // Every frame is obtained here, so playing the animation later only switches between
            // textures.
            state.textures[f] = obtainTexture(picture, layer.flags);
        }
    }
    return handle;
}

int32_t ShaderManager::obtainTexture(const char* pictureName, uint32_t flags)
{
    // isFree is asked first because a destroyed texture leaves its old name in the table, and that
    // name must not match.
    for (int32_t i = 0; i < textureSlots; ++i)
        if (!textures[i].isFree() && strcasecmp(names[i], pictureName) == 0) {
            // Shared as loaded first: the first shader's mipmap and depth flags hold for all.
            ++references[i];
            return i;
        }
    int32_t index = -1;
    for (int32_t i = 0; i < textureSlots && index < 0; ++i)
        if (textures[i].isFree())
            index = i;
    if (index < 0)
        messages->fatal("Textures buffer is overflowed");

    Image picture;
    loadImage(pictureName, picture);
    if (flags & ShaderTo8Bits)
        picture.convert(8);
    else if (flags & ShaderTo24Bits)
        picture.convert(24);
    else if (flags & ShaderTo32Bits)
        picture.convert(32);
    std::snprintf(names[index], textureNameSize, "%s", pictureName);
    references[index] = 1;
    textures[index].create(*messages, *memory, *gl, picture, (flags & ShaderMipmaps) != 0);
    return index;
}

// The last user destroys the texture: a count of 2 drops to 1 and the texture stays, a count of 1
// drops to 0 and it goes. Index -1, a frame never loaded, is ignored.
void ShaderManager::dropTexture(int32_t index)
{
    if (index < 0 || index >= textureSlots || textures[index].isFree())
        return;
    if (references[index] < 2)
        textures[index].destroy();
    if (references[index] > 0)
        --references[index];
}

void ShaderManager::removeShader(int32_t handle)
{
    if (!isUsed(handle))
        return;
    ShaderSlot& slot = slots[handle];
    slot.free = 1;
    // Moves the end down over all trailing free slots. With slots 0, 1 and 4 in use it is 5;
    // removing 4 brings it to 2, while removing 1 leaves it at 5.
    while (slotEnd > 0 && slots[slotEnd - 1].free)
        --slotEnd;
    // Freeing the slot does not clear its description, so the layer and frame counts still tell
    // which textures to drop.
    const ShaderDescription& stored = descriptions[handle];
    for (uint32_t l = 0; l < stored.layerCount; ++l)
        for (uint32_t f = 0; f < stored.layers[l].frameCount; ++f)
            dropTexture(slot.layers[l].textures[f]);
}

bool ShaderManager::bindShader(int32_t handle)
{
    if (!isUsed(handle) || descriptions[handle].layerCount == 0)
        return false;
    ShaderSlot& slot = slots[handle];
    const ShaderLayer& layer = descriptions[handle].layers[0];
    int32_t frame = 0;
    if (layer.frameCount > 1 && layer.frameDuration > 0) {
        // Whole cycles of the animation come off the slot's time before it becomes a step
        // number, so weeks of running (or a time that is no number) never overflow it.
        const float cycle = float(layer.frameDuration) * 0.001f * float(layer.frameCount);
        if (!(slot.time >= 0.0f && slot.time < 1e30f))
            slot.time = 0.0f;
        else if (slot.time >= cycle)
            slot.time = std::fmod(slot.time, cycle);
        int64_t step = int64_t(slot.time / (float(layer.frameDuration) * 0.001f));
        frame = int32_t((step + slot.layers[0].frameOffset) % int64_t(layer.frameCount));
        slot.layers[0].currentFrame = frame;
    }
    return bindShaderFrame(handle, 0, frame);
}

bool ShaderManager::bindShaderFrame(int32_t handle, int32_t layerIndex, int32_t frame)
{
    if (!isUsed(handle) || layerIndex < 0 || uint32_t(layerIndex) >= descriptions[handle].layerCount)
        return false;
    const ShaderLayer& layer = descriptions[handle].layers[layerIndex];
    if (frame < 0 || uint32_t(frame) >= layer.frameCount)
        return false;
    glEnable(GL_TEXTURE_2D);
    int32_t index = slots[handle].layers[layerIndex].textures[frame];
    if (index >= 0)
        textures[index].bind();
    GLint wrap = layer.wrap == 1 ? GL_REPEAT : gl->hasBorderClamp() ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    if (layer.environment == 0)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    bool alphaTest = false;
    if (layer.flags & ShaderBlending) {
        const GLenum source = blendFactor(layer.sourceBlend, GL_ONE);
        const GLenum destination = blendFactor(layer.destinationBlend, GL_ZERO);
        glEnable(GL_BLEND);
        glBlendFunc(source, destination);
        // Under these blends a fragment of alpha 0 leaves the pixel as it was; unless it would
        // write depth, the alpha test drops it before the blend reads and writes the pixel. Same
        // picture, and a software rasteriser skips a block whose fragments all show nothing.
        if (source == GL_SRC_ALPHA && (destination == GL_ONE_MINUS_SRC_ALPHA || destination == GL_ONE)) {
            GLboolean depthWrites = GL_FALSE;
            glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
            alphaTest = !depthWrites || !glIsEnabled(GL_DEPTH_TEST);
        }
    } else {
        glDisable(GL_BLEND);
    }
    if (alphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (gl->hasAnisotropy())
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        layer.flags & ShaderAnisotropic ? float(gl->maxAnisotropy())
                                                        : config->values().r_texture_anisotropy);
    return true;
}

// Only the three switches go off. The bound texture, the texture environment and the blend
// function stay as the last bind left them.
void ShaderManager::unbindShader()
{
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// The pointer leads into the table itself: its contents change when the slot is reused, and it is
// invalid after release.
const ShaderDescription* ShaderManager::description(int32_t handle) const
{
    return isUsed(handle) ? &descriptions[handle] : nullptr;
}

int32_t ShaderManager::textureIndex(int32_t handle, int32_t layer, int32_t frame) const
{
    // Limits are the array sizes, not the shader's own counts. Frames and layers the shader does
    // not have give -1, as addShader preset them.
    if (!isUsed(handle) || layer < 0 || layer >= shaderMaxLayers || frame < 0 || frame >= shaderMaxFrames)
        return -1;
    return slots[handle].layers[layer].textures[frame];
}

// Only bindShader updates this, for an animated layer 0. Layer 1 and still pictures stay at 0, and
// a direct bindShaderFrame does not change it.
int32_t ShaderManager::currentFrame(int32_t handle, int32_t layer) const
{
    if (!isUsed(handle) || layer < 0 || layer >= shaderMaxLayers)
        return 0;
    return slots[handle].layers[layer].currentFrame;
}

// Checks only the range, so the result may be a free texture; ask its isFree.
const Texture* ShaderManager::texture(int32_t index) const
{
    return textures && index >= 0 && index < textureSlots ? &textures[index] : nullptr;
}

// A destroyed texture still reports its last name until its place is taken again.
const char* ShaderManager::textureName(int32_t index) const
{
    return names && index >= 0 && index < textureSlots ? names[index] : "";
}

uint32_t ShaderManager::referenceCount(int32_t index) const
{
    return references && index >= 0 && index < textureSlots ? references[index] : 0;
}

// Counts textures, not users: a picture shared by three shaders counts once.
int32_t ShaderManager::textureCount() const
{
    int32_t count = 0;
    if (textures)
        for (int32_t i = 0; i < textureSlots; ++i)
            count += textures[i].isFree() ? 0 : 1;
    return count;
}
