// The renderer's kept picture of the opaque pass's first models: which of them stand still, and
// the frame started from the copy of them (BackgroundCache) instead of a clear.

#include "render/Renderer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "config/Config.h"
#include "base/log/MessageManager.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "camera/Camera.h"
#include "shaders/ShaderManager.h"
#include "render/RendererInternal.h"

using namespace render;

namespace {

// The blend codes of the destination alpha, its complement and the saturated source alpha.
inline bool readsDestinationAlpha(uint32_t code) { return code == 6 || code == 7 || code == 8; }


} // namespace

void Renderer::noteLeadingModels() {
    DrawnState now[maxKeptModels];
    bool still[maxKeptModels];
    int32_t count = 0;
    for (const bool group : {false, true}) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end && count < maxKeptModels; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model || flags->depthSorted || flags->background != group) continue;
            DrawnState& d = now[count];
            std::memset(&d, 0, sizeof d);
            d.slot = slot;
            d.model = model;
            d.dataVersion = model->dataVersion;
            d.vertexVersion = model->vertexVersion;
            std::memcpy(d.color, model->color, sizeof d.color);
            d.flags = *flags;
            // A picture that changes by itself (an animated shader) is never kept.
            bool stillPictures = true;
            uint64_t h = 1469598103934665603ull;
            for (uint32_t m = 0; m < model->meshCount; ++m) {
                const int32_t handle = model->meshShaderHandles[m];
                const ShaderDescription* description = shaders->description(handle);
                if (description && description->layerCount > 0) {
                    const ShaderLayer& layer = description->layers[0];
                    if (layer.frameCount > 1) stillPictures = false;
                    // The cache keeps an alpha that a window may lack: no blend may read it.
                    if ((layer.flags & ShaderBlending) && (readsDestinationAlpha(layer.sourceBlend) ||
                                                           readsDestinationAlpha(layer.destinationBlend)))
                        stillPictures = false;
                }
                const int32_t texture = description ? shaders->textureIndex(handle, 0, 0) : -1;
                h = (h ^ uint64_t(uint32_t(handle))) * 1099511628211ull;
                h = (h ^ uint64_t(uint32_t(texture))) * 1099511628211ull;
            }
            d.shaders = h;
            still[count] = stillPictures;
            ++count;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool same = i < leadingCount && std::memcmp(&now[i], &leading[i], sizeof now[i]) == 0;
        steadyFrames[i] = !still[i] ? 0 : same ? std::min(steadyFrames[i] + 1, steadyFramesBeforeKept) : 1;
        leading[i] = now[i];
    }
    leadingCount = count;
}

int32_t Renderer::restoreBackground(const Camera* camera) {
    keptShown = 0;
    noteLeadingModels();
    int32_t steady = 0;
    while (steady < leadingCount && steadyFrames[steady] >= steadyFramesBeforeKept) ++steady;
    if (steady == 0) {
        glClear(everyBuffer);
        return 0;
    }

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Matrix4 view = camera->getView(FullView), projection = camera->getProjection();
    const float anisotropy = config ? config->values().r_texture_anisotropy : 0.0f;
    const bool sameView = std::memcmp(keptView, view.m, sizeof keptView) == 0 &&
                          std::memcmp(keptProjection, projection.m, sizeof keptProjection) == 0 &&
                          std::memcmp(keptViewport, viewport, sizeof keptViewport) == 0 && keptAnisotropy == anisotropy;
    const bool current = keptCount == steady && sameView && background.filledForTarget() &&
                         std::memcmp(kept, leading, sizeof(DrawnState) * size_t(steady)) == 0;
    if (!current) {
        // Drawn again into the cache, upside down, with the same viewport and state as into the
        // window.
        keptCount = 0;
        if (!background.beginFill(viewport[0] + viewport[2], viewport[1] + viewport[3])) {
            glClear(everyBuffer);
            return 0;
        }
        glClear(everyBuffer);
        upsideDown = background.fillsUpsideDown();
        for (int32_t i = 0; i < steady; ++i) {
            const ModelRenderFlags* flags = nullptr;
            if (Model* model = visibleModel(leading[i].slot, flags))
                drawOpaqueModel(camera, *model, *flags, leading[i].slot);
        }
        upsideDown = false;
        background.endFill();
    }

    if (!background.copyToWindow(viewport[0], viewport[1], viewport[2], viewport[3], !current)) {
        messages->info("...Renderer draws the whole frame: the driver refused the copy of the kept background");
        keptCount = 0;
        glClear(everyBuffer);
        return 0;
    }
    if (!current) {
        if (!keptEver)
            messages->info("...Renderer keeps the picture of the models that stand still between frames");
        keptEver = true;
        std::memcpy(kept, leading, sizeof(DrawnState) * size_t(steady));
        keptCount = steady;
        std::memcpy(keptView, view.m, sizeof keptView);
        std::memcpy(keptProjection, projection.m, sizeof keptProjection);
        std::memcpy(keptViewport, viewport, sizeof keptViewport);
        keptAnisotropy = anisotropy;
    }
    keptShown = steady;
    return steady;
}
