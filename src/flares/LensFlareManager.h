#pragma once
// The engine member that owns up to 64 lens flares, each loaded from a lens flare file in
// Data\Lens Flares with its companion shader file. Every frame it tests each loaded flare against
// the active camera; in the renderer's 2-D pass each flare fades in or out and draws its
// elements. A flare that cannot be loaded becomes an empty flare, which is processed but draws
// nothing. Tables are allocated in init; frame and draw allocate nothing.

#include <cstdint>

#include "flares/LensFlare.h"

class CameraManager;

class LensFlareManager {
public:
    static constexpr int32_t maxFlares = 64;
    static constexpr const char* folderFormat = "Data\\Lens Flares\\%s";

    LensFlareManager();
    ~LensFlareManager();
    LensFlareManager(const LensFlareManager&) = delete;
    LensFlareManager& operator=(const LensFlareManager&) = delete;

    // Engine, after the camera, shader and model managers: allocates the flares and the slot
    // flags, every flare and every slot free.
    void init(MessageManager& messages, MemoryManager& memory, FileManager& files, Timer& timer,
              CameraManager& cameras, GLSubsystem& gl, ShaderManager& shaders, ModelManager& models);
    // Engine shutdown: releases every flare and gives both tables back. Safe before init and twice.
    void release();

    // Scene: the lowest free slot, now allocated; its flare is still free. Fatal
    // "Lens flare manager: buffer is overflowed" when all 64 are taken.
    int32_t createFlare();
    // Frees the slot and releases its flare; indices outside 0 to 63 are ignored.
    void destroyFlare(int32_t index);
    // The slot's flare; none for a slot that is not allocated or an index outside the table.
    LensFlare* getFlare(int32_t index);
    // Scene: loads "Data\Lens Flares\" + name and the shader file beside it. Every failure is
    // reported and leaves an empty flare, never a free one.
    void loadFlare(LensFlare& flare, const char* name);

    // Engine frame, after the model manager: the visibility test of every loaded flare with the
    // active camera. Nothing without an active camera.
    void frame();
    // Renderer's 2-D pass, in the overlay projection: fades and draws every loaded flare.
    void draw();
    // Renderer's 2-D pass of a further view (monitor) of the same frame: draws as draw does,
    // at the strength draw left, without fading again.
    void drawWithoutFading();

private:
    // The file and its shader; false (reported) leaves the flare released.
    bool readFlare(LensFlare& flare, const char* name);
    void makeEmpty(LensFlare& flare);

    LensFlareServices services;
    CameraManager* cameras;
    LensFlare* flares; // maxFlares, from the MemoryManager
    bool* slotFree;    // maxFlares, true: not allocated
};
