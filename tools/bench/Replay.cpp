#include "bench/Replay.h"

#include <algorithm>

#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "engine/Engine.h"
#include "models/Model.h"
#include "models/ModelManager.h"
#include "render/Renderer.h"
#include "shaders/ShaderManager.h"

void Replay::capture(Engine& engine)
{
    ModelManager& models = engine.getModelManager();
    Renderer& renderer = engine.getRenderer();
    const Camera* camera = engine.getCameraManager().getCamera(engine.getCameraManager().getActiveCamera());
    if (!camera)
        return;
    for (const bool background : {false, true})
        for (int32_t slot = 0; slot < ModelManager::maxModels; ++slot) {
            const ModelRenderFlags* flags = models.getRenderFlags(slot);
            Model* model = models.getModel(slot);
            if (model && !model->isFree() && flags && !flags->hidden && !flags->depthSorted &&
                flags->background == background)
                captureModel(engine, *camera, *model, *flags);
        }
    for (int32_t k = 0; k < renderer.drawListCount(); ++k) {
        const int32_t slot = renderer.drawListEntry(k);
        const ModelRenderFlags* flags = models.getRenderFlags(slot);
        Model* model = models.getModel(slot);
        if (model && !model->isFree() && flags && !flags->hidden)
            captureModel(engine, *camera, *model, *flags);
    }
    engine.getShaderManager().unbindShader();
    camera->apply(FullView);
    glMatrixMode(GL_MODELVIEW);
}

void Replay::draw(Engine& engine, bool swap, FragmentCounter* counter, std::vector<FragmentCount>* perBatch,
                  bool overlays)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (perBatch)
        perBatch->assign(batches.size(), FragmentCount{});
    for (size_t index = 0; index < batches.size(); ++index) {
        const ReplayBatch& b = batches[index];
        if (b.positions.empty())
            continue;
        if (counter && perBatch)
            counter->begin();
        glViewport(b.viewport[0], b.viewport[1], b.viewport[2], b.viewport[3]);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(b.projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(b.modelview);
        enable(GL_CULL_FACE, b.cull);
        enable(GL_DEPTH_TEST, b.depthTest);
        glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
        enable(GL_POLYGON_OFFSET_FILL, b.polygonOffset);
        if (b.polygonOffset)
            glPolygonOffset(-1.0f, 1.0f);
        enable(GL_LIGHTING, b.lighting);
        if (b.lighting)
            Renderer::setUpLights();
        enable(GL_TEXTURE_2D, b.texturing);
        if (b.texturing) {
            glBindTexture(GL_TEXTURE_2D, GLuint(b.texture));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, b.wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, b.wrap);
        }
        enable(GL_BLEND, b.blending);
        if (b.blending)
            glBlendFunc(GLenum(b.blendSource), GLenum(b.blendDestination));
        enable(GL_ALPHA_TEST, b.alphaTest);
        if (b.alphaTest)
            glAlphaFunc(GL_GREATER, 0.0f);
        glColor4fv(b.color);
        glVertexPointer(3, GL_FLOAT, 0, b.positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, b.texCoords.data());
        if (b.normals) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, 0, b.faceNormals.data());
        }
        const GLsizei count = GLsizei(b.positions.size() / 3);
        if (b.twoSided) {
            glFrontFace(b.clockwiseFirst ? GL_CW : GL_CCW);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glFrontFace(b.clockwiseFirst ? GL_CCW : GL_CW);
            glDrawArrays(GL_TRIANGLES, 0, count);
            glFrontFace(GL_CCW);
        } else {
            glDrawArrays(GL_TRIANGLES, 0, count);
        }
        if (b.normals)
            glDisableClientState(GL_NORMAL_ARRAY);
        if (counter && perBatch)
            (*perBatch)[index] = counter->end();
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (overlays)
        engine.getRenderer().drawTwoDimensional(false);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDepthMask(GL_TRUE);
    glFlush();
    glFinish();
    if (swap)
        engine.getGLWindow().swapBuffers();
}

size_t Replay::triangleCount() const
{
    size_t n = 0;
    for (const ReplayBatch& b : batches)
        n += b.positions.size() / 9 * (b.twoSided ? 2 : 1);
    return n;
}

ReplayBatch& Replay::begin(Engine& engine, const Camera& camera, const Model& model, const ModelRenderFlags& flags,
                           int32_t shader)
{
    batches.emplace_back();
    ReplayBatch& b = batches.back();
    camera.apply(flags.rotationOnlyView ? RotationOnlyView : FullView);
    glGetIntegerv(GL_VIEWPORT, b.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, b.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, b.modelview);
    std::copy(model.color, model.color + 4, b.color);
    b.modelName = model.getName();
    b.cull = !flags.noCulling;
    b.lighting = !flags.unlit;
    b.depthTest = !flags.noDepthTest;
    b.depthWrite = !flags.noDepthWrite;
    b.polygonOffset = flags.polygonOffset;
    b.twoSided = flags.twoSided;
    b.clockwiseFirst = flags.depthSorted;
    ShaderManager& shaders = engine.getShaderManager();
    shaders.unbindShader();
    // The shader reads the depth state of the model being drawn.
    enable(GL_DEPTH_TEST, b.depthTest);
    glDepthMask(b.depthWrite ? GL_TRUE : GL_FALSE);
    if (shader >= 0)
        shaders.bindShader(shader);
    enable(GL_DEPTH_TEST, true);
    glDepthMask(GL_TRUE);
    b.texturing = glIsEnabled(GL_TEXTURE_2D);
    b.blending = glIsEnabled(GL_BLEND);
    b.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.texture);
    glGetIntegerv(GL_BLEND_SRC, &b.blendSource);
    glGetIntegerv(GL_BLEND_DST, &b.blendDestination);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &b.wrap);
    return b;
}

void Replay::addFace(ReplayBatch& b, const Model& model, uint32_t i)
{
    const Face& face = model.faces[i];
    for (int32_t k = 0; k < 3; ++k) {
        const Vector3& p = model.currentVertices[face.vertex[k]];
        const Vector2& t = model.texCoords[face.texCoord[k]];
        b.positions.insert(b.positions.end(), {p.x, p.y, p.z});
        b.texCoords.insert(b.texCoords.end(), {t.x, t.y});
        if (b.normals) {
            const Vector3& n = model.faceNormals[i];
            b.faceNormals.insert(b.faceNormals.end(), {n.x, n.y, n.z});
        }
    }
}

void Replay::captureModel(Engine& engine, const Camera& camera, Model& model, const ModelRenderFlags& flags)
{
    if (flags.sortFaces) {
        // The faces in the renderer's back-to-front order of this frame, one batch per run
        // of faces with the same shader.
        const Vector3 eye = flags.rotationOnlyView ? Vector3() : camera.getPosition();
        const uint32_t pairs = engine.getRenderer().sortFacePairs(model, eye);
        ReplayBatch* b = nullptr;
        int32_t bound = -2;
        for (uint32_t p = 0; p < pairs; ++p)
            for (uint32_t i = uint32_t(model.sortIndices[p]), last = i + 1; i <= last; ++i) {
                if (!model.faceVisible[i])
                    continue;
                if (!b || model.sortShaders[i] != bound) {
                    bound = model.sortShaders[i];
                    b = &begin(engine, camera, model, flags, bound);
                    b->normals = false;
                }
                addFace(*b, model, i);
            }
        return;
    }
    for (uint32_t m = 0; m < model.meshCount; ++m) {
        const Mesh& mesh = model.meshes[m];
        const uint32_t first = std::min(mesh.firstFace, model.faceCount);
        const uint32_t end = first + std::min(mesh.faceCount, model.faceCount - first);
        ReplayBatch& b = begin(engine, camera, model, flags, model.meshShaderHandles[m]);
        b.normals = true;
        for (uint32_t i = first; i < end; ++i)
            if (model.faceVisible[i])
                addFace(b, model, i);
    }
}
