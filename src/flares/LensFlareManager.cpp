/*
 * Keeps a fixed table of flares with a parallel table of slot flags, and runs loading, visibility
 * tests and drawing over it. Two states are separate: slotFree tells whether an index is handed
 * out, while a flare's own free flag tells whether it takes part in frame and draw. createFlare
 * changes only the first, and loadFlare clears the second. Each frame, frame tests visibility,
 * draw moves the fade on and draws, and drawWithoutFading repeats the drawing at the strength
 * reached.
 */
#include "flares/LensFlareManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "base/time/Timer.h"
#include "camera/CameraManager.h"
#include "shaders/ShaderManager.h"

LensFlareManager::LensFlareManager() : cameras(nullptr), flares(nullptr), slotFree(nullptr) {}

LensFlareManager::~LensFlareManager()
{
    // The tables belong to the MemoryManager, which frees whatever is left at its own release.
}

void LensFlareManager::init(MessageManager& messages, MemoryManager& memory, FileManager& files, Timer& timer,
                            CameraManager& cameraManager, GLSubsystem& gl, ShaderManager& shaders,
                            ModelManager& models)
{
    messages.info("...Initializing lens flare manager");
    services.messages = &messages;
    services.memory = &memory;
    services.files = &files;
    services.timer = &timer;
    services.shaders = &shaders;
    services.models = &models;
    services.gl = &gl;
    cameras = &cameraManager;

    // allocate gives raw memory, so each flare is constructed in place; release must therefore run
    // the destructors by hand before freeing the table.
    flares = static_cast<LensFlare*>(memory.allocate(int32_t(sizeof(LensFlare) * maxFlares), false));
    for (int32_t i = 0; i < maxFlares; ++i)
        new (&flares[i]) LensFlare();
    slotFree = static_cast<bool*>(memory.allocate(int32_t(sizeof(bool) * maxFlares), false));
    for (int32_t i = 0; i < maxFlares; ++i)
        slotFree[i] = true;
}

void LensFlareManager::release()
{
    // The null tests, with the pointers cleared afterwards, make a second call do nothing. They
    // also keep services.messages from being used before init has set it.
    if (flares) {
        services.messages->info("...Releasing lens flare manager");
        for (int32_t i = 0; i < maxFlares; ++i) {
            flares[i].release();
            flares[i].~LensFlare();
        }
        services.memory->free(flares);
        flares = nullptr;
    }
    if (slotFree) {
        services.memory->free(slotFree);
        slotFree = nullptr;
    }
}

int32_t LensFlareManager::createFlare()
{
    for (int32_t i = 0; slotFree && i < maxFlares; ++i) {
        if (slotFree[i]) {
            slotFree[i] = false;
            return i;
        }
    }
    // Reached when every slot is taken, and also after release, when slotFree is null and the loop
    // does not run.
    services.messages->fatal("Lens flare manager: buffer is overflowed");
}

void LensFlareManager::destroyFlare(int32_t index)
{
    if (index < 0 || index >= maxFlares || !flares)
        return;
    slotFree[index] = true;
    flares[index].release();
}

LensFlare* LensFlareManager::getFlare(int32_t index)
{
    if (index < 0 || index >= maxFlares || !flares || slotFree[index])
        return nullptr;
    return &flares[index];
}

bool LensFlareManager::readFlare(LensFlare& flare, const char* name)
{
    char path[512];
    std::snprintf(path, sizeof(path), folderFormat, name);

    LensFlareFileData data;
    if (!readLensFlareFile(*services.messages, *services.memory, *services.files, path, name, data))
        return false;
    // The flare takes over the block here; data is only a carrier and is not released.
    flare.elements = data.elements;
    flare.elementCount = data.elementCount;

    // The companion shader file: the same path ending in "srf" instead of the last three letters.
    const size_t length = std::strlen(path);
    if (length >= 3)
        std::memcpy(path + length - 3, "srf", 3);
    services.shaders->readShaderFile(path, 1, &flare.shaderDescription);
    flare.shaderHandle = services.shaders->addShader(flare.shaderDescription);

    // Visible at zero intensity: draw does not skip a visible flare however faint it is, so the
    // fade can start from nothing.
    flare.visible = true;
    flare.intensity = 0.0f;
    flare.free = false;
    return true;
}

void LensFlareManager::makeEmpty(LensFlare& flare)
{
    flare.release();
    flare.services = services;
    flare.free = false;
    // With no elements but free false, the flare passes through frame and draw like a loaded one.
    // It still gets a shader handle, from the default description.
    flare.elementCount = 0;
    services.shaders->makeDefaultDescription("empty", flare.shaderDescription);
    flare.shaderHandle = services.shaders->addShader(flare.shaderDescription);
}

void LensFlareManager::loadFlare(LensFlare& flare, const char* name)
{
    // Whatever the flare held goes first, so the same flare can be loaded again.
    flare.release();
    flare.services = services;
    if (!readFlare(flare, name ? name : ""))
        makeEmpty(flare);
}

void LensFlareManager::frame()
{
    if (!flares || !cameras)
        return;
    const Camera* camera = cameras->getCamera(cameras->getActiveCamera());
    if (!camera)
        return;
    // Every loaded flare, whatever its slot flag says.
    for (int32_t i = 0; i < maxFlares; ++i)
        if (!flares[i].free)
            flares[i].testVisibility(*camera);
}

void LensFlareManager::draw()
{
    if (!flares)
        return;
    const float dt = services.timer ? services.timer->frameTime() : 0.0f;
    for (int32_t i = 0; i < maxFlares; ++i) {
        LensFlare& flare = flares[i];
        // A hidden flare is skipped only once its intensity is below negligible; until then it
        // must still be processed so that it can fade out.
        if (flare.free || (!flare.visible && flare.intensity < LensFlare::negligible))
            continue;
        flare.fade(dt);
        flare.drawElements();
    }
}

void LensFlareManager::drawWithoutFading()
{
    if (!flares)
        return;
    for (int32_t i = 0; i < maxFlares; ++i) {
        const LensFlare& flare = flares[i];
        // Visibility is not asked here: the intensity left by draw alone decides, so a hidden
        // flare that is still fading appears in this view too.
        if (flare.free || flare.intensity < LensFlare::negligible)
            continue;
        flare.drawElements();
    }
}
