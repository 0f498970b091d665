#pragma once
// Builds a model in memory in three steps: begin (counts, arrays), fill the arrays through the
// accessors, finish (octree, current vertices, shader handles). The model manager builds its
// internal cube with it.

#include <cstdint>

#include "models/Model.h"

class ModelBuilder {
public:
    // Resets model, marks it used, writes the header (size 0, "VNMLF", 112, flags), stores the
    // counts and allocates every array. frameCount is taken as 1 when the flags say not animated.
    void begin(Model& model, const ModelServices& services, uint32_t flags, uint32_t faceCount,
               uint32_t vertexCount, uint32_t meshCount, uint32_t texCoordCount, uint32_t extraCount,
               uint32_t frameCount);
    // Runs the completion step: the octree over the faces (one leaf when singleLeaf), key frame 0
    // as current vertices, one shader handle per mesh description.
    void finish(bool singleLeaf);

    // The arrays to fill between begin and finish (none before begin).
    char* name() { return model->name; }
    Face* faces() { return model->faces; }
    Vector3* keyVertices() { return model->keyVertices; }
    Mesh* meshes() { return model->meshes; }
    Vector2* texCoords() { return model->texCoords; }
    ModelExtraRecord* extra() { return model->extra; }
    ShaderDescription* meshShaders() { return model->meshShaders; }
    void setName(const char* text) { model->setName(text); }
    void setFramesPerSecond(float fps) { model->fps = fps; }

private:
    Model* model = nullptr;
};
