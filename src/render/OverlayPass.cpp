// The end of the renderer's view: the debug overlays (face edges, face normals, octree nodes)
// and the 2-D pass in which the lens flares and the screen pictures draw themselves.

#include "render/Renderer.h"

#include <GL/gl.h>

#include "config/Config.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "overlay/ScreenPictureManager.h"
#include "flares/LensFlareManager.h"
#include "render/RendererInternal.h"

using namespace render;

namespace {

// Length of a face normal in the normals overlay.
constexpr float normalLineLength = 0.1f;

} // namespace

void Renderer::drawOverlays() {
    const EngineVariables& v = config->values();
    if (v.r_show_faces_edges) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            glColor3f(1.0f, 1.0f, 1.0f);
            glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
            glBegin(GL_TRIANGLES);
            for (uint32_t i = 0; i < model->faceCount; ++i)
                for (int32_t k = 0; k < 3; ++k) glVertex3fv(&model->currentVertices[model->faces[i].vertex[k]].x);
            glEnd();
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
    }
    if (v.r_show_faces_normals) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            // The lines take whatever colour is current.
            glBegin(GL_LINES);
            for (uint32_t i = 0; i < model->faceCount; ++i) {
                const Face& face = model->faces[i];
                const Vector3& p = model->currentVertices[face.vertex[0]];
                const Vector3& q = model->currentVertices[face.vertex[1]];
                const Vector3& r = model->currentVertices[face.vertex[2]];
                const Vector3 centroid = (p + q + r) / 3.0f;
                Vector3 normal = cross(p - q, p - r);
                normal.setLength(normalLineLength);
                const Vector3 tip = centroid + normal;
                glVertex3fv(&centroid.x);
                glVertex3fv(&tip.x);
            }
            glEnd();
            glColor3f(1.0f, 1.0f, 1.0f);
        }
    }
    if (v.r_show_octree_nodes) {
        for (int32_t slot = 0, end = models->slotEnd(); slot < end; ++slot) {
            const ModelRenderFlags* flags = nullptr;
            const Model* model = visibleModel(slot, flags);
            if (!model) continue;
            glColor3f(1.0f, 1.0f, 1.0f);
            model->octree.drawNodes();
        }
    }
}

void Renderer::drawTwoDimensional(bool fade) {
    // 4 units across and 3 up from the bottom-left corner of the viewport, whatever its aspect.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 4.0, 0.0, 3.0, -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Flares fade once per frame, in the first view; the others show the same strength.
    if (flares) {
        if (fade)
            flares->draw();
        else
            flares->drawWithoutFading();
    }
    if (pictures) pictures->draw();
}
