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
#include "camera/CameraManager.h"
#include "window/GLWindow.h"
#include "shaders/ShaderManager.h"
#include "render/RendererInternal.h"

using namespace render;

namespace {

// The blend codes of the destination alpha, its complement and the saturated source alpha.
inline bool readsDestinationAlpha(uint32_t code) { return code == 6 || code == 7 || code == 8; }

// The buffers cleared in the rectangle x, y, width, height of the target only; a rectangle that
// is all of the target (whole) is cleared without the scissor, which lets the driver clear
// quicker.
void clearPart(const int32_t* rect, bool whole) {
    if (whole) {
        glClear(everyBuffer);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
    glClear(everyBuffer);
    glDisable(GL_SCISSOR_TEST);
}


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
        if (!same) formerRun[i] = i < leadingCount && still[i] ? steadyFrames[i] : 0;
        steadyFrames[i] = !still[i] ? 0 : same ? std::min(steadyFrames[i] + 1, steadyFramesBeforeKept) : 1;
        leading[i] = now[i];
    }
    leadingCount = count;
}

bool Renderer::fillCache(BackgroundCache& cache, const BackgroundCache* from, const Camera* camera,
                         const int32_t* viewport, int32_t height, bool wholeWindow, int32_t first, int32_t end,
                         int32_t& cacheRow) {
    // The cache covers the part of the window that is drawn (its bottom-left corner at a scale
    // below 1), and upside down the rows from there to the top, where the views' rows lie in
    // memory.
    const ViewRect drawn = cameras->viewArea(cameras->viewCount());
    const int32_t cacheWidth = drawn.x + drawn.width;
    const int32_t cacheHeight = drawn.y + drawn.height, cacheHeightUpsideDown = height - drawn.y;
    if (!cache.beginFill(cacheWidth, cacheHeight, cacheHeightUpsideDown)) return false;
    // Where the view's rows lie in the cache now that its target is known.
    int32_t region[4] = {viewport[0], cache.regionRow(viewport[1], viewport[3], height), viewport[2], viewport[3]};
    if (from) {
        if (!cache.copyFrom(*from, region[0], region[1], region[2], region[3])) {
            cache.endFill();
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            return false;
        }
    } else {
        clearPart(region, wholeWindow);
    }
    // Drawn with the same state as into the window.
    upsideDown = cache.fillsUpsideDown();
    std::memcpy(fillViewport, region, sizeof fillViewport);
    filling = true;
    for (int32_t i = first; i < end; ++i) {
        const ModelRenderFlags* flags = nullptr;
        if (Model* model = visibleModel(leading[i].slot, flags))
            drawOpaqueModel(camera, *model, *flags, leading[i].slot);
    }
    filling = false;
    upsideDown = false;
    cache.endFill();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    cacheRow = region[1];
    return true;
}

int32_t Renderer::restoreBackground(const Camera* camera, int32_t view, int32_t steady, bool cleared) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int32_t width = 0, height = 0;
    if (cameras) cameras->drawingSize(width, height);
    const bool wholeWindow = viewport[0] == 0 && viewport[1] == 0 && viewport[2] == width && viewport[3] == height;
    const bool inside = viewport[0] >= 0 && viewport[1] >= 0 && viewport[0] + viewport[2] <= width &&
                        viewport[1] + viewport[3] <= height;
    // Nothing kept shown: the view is drawn in full, from a clear unless the caller made one.
    auto drawnInFull = [&] {
        if (!cleared) clearPart(viewport, wholeWindow);
        keptShown = 0;
        return 0;
    };
    const int32_t settled = view < maxKeptViews ? std::max(settledEnd, steady) : 0;
    if (settled == 0 || view < 0 || view >= maxKeptViews || !inside) return drawnInFull();

    KeptView& k = keptViews[view];
    const int32_t row = background.regionRow(viewport[1], viewport[3], height);
    const Matrix4 eyeView = camera->getView(FullView), projection = camera->getProjection();
    const float anisotropy = config ? config->values().r_texture_anisotropy : 0.0f;
    const bool sameView = std::memcmp(k.view, eyeView.m, sizeof k.view) == 0 &&
                          std::memcmp(k.projection, projection.m, sizeof k.projection) == 0 &&
                          std::memcmp(k.viewport, viewport, sizeof k.viewport) == 0 && k.cacheRow == row &&
                          k.anisotropy == anisotropy;
    // Under another view neither picture holds anything.
    if (!sameView) std::memset(&k, 0, sizeof k);

    // The first picture stays while every model in it stands as it was drawn, even when more
    // have come to stand still since: those go into the second picture, so that a model that
    // changes now and then costs its own drawing, not the whole background's.
    bool fresh = false;
    int32_t cacheRow = k.cacheRow;
    if (k.keptCount > 0 &&
        !(k.keptCount <= steady && k.generation == background.generation() && background.filledForTarget() &&
          std::memcmp(k.kept, leading, sizeof(DrawnState) * size_t(k.keptCount)) == 0)) {
        k.keptCount = 0;
        ++k.fill;
    }
    if (k.keptCount == 0 && steady > 0) {
        if (!fillCache(background, nullptr, camera, viewport, height, wholeWindow, 0, steady, cacheRow))
            return drawnInFull();
        std::memcpy(k.kept, leading, sizeof(DrawnState) * size_t(steady));
        k.keptCount = steady;
        k.generation = background.generation();
        ++k.fill;
        fresh = true;
    }
    BackgroundCache* shown = k.keptCount > 0 ? &background : nullptr;
    int32_t shownCount = k.keptCount;
    if (settled > k.keptCount) {
        const size_t above = sizeof(DrawnState) * size_t(settled - k.keptCount);
        if (k.settledCount == settled && k.settledOn == k.fill &&
            k.settledGeneration == settledBackground.generation() && settledBackground.filledForTarget() &&
            std::memcmp(k.settled + k.keptCount, leading + k.keptCount, above) == 0) {
            shown = &settledBackground;
            shownCount = settled;
        } else {
            k.settledCount = 0;
            int32_t settledRow = cacheRow;
            if (fillCache(settledBackground, k.keptCount > 0 ? &background : nullptr, camera, viewport, height,
                          wholeWindow, k.keptCount, settled, settledRow)) {
                std::memcpy(k.settled, leading, sizeof(DrawnState) * size_t(settled));
                k.settledCount = settled;
                k.settledOn = k.fill;
                k.settledGeneration = settledBackground.generation();
                shown = &settledBackground;
                shownCount = settled;
                cacheRow = settledRow;
                fresh = true;
            }
        }
    }
    if (!shown) return drawnInFull();

    if (!shown->copyToWindow(viewport[0], viewport[1], viewport[2], viewport[3], cacheRow, fresh)) {
        messages->info("...Renderer draws the whole frame: the driver refused the copy of the kept background");
        for (KeptView& v : keptViews) v.keptCount = v.settledCount = 0;
        return drawnInFull();
    }
    if (fresh) {
        if (!keptEver)
            messages->info("...Renderer keeps the picture of the models that stand still between frames");
        keptEver = true;
        std::memcpy(k.view, eyeView.m, sizeof k.view);
        std::memcpy(k.projection, projection.m, sizeof k.projection);
        std::memcpy(k.viewport, viewport, sizeof k.viewport);
        k.cacheRow = cacheRow;
        k.anisotropy = anisotropy;
    }
    keptShown = std::min(keptShown, shownCount);
    return shownCount;
}
