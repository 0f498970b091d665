#pragma once
// Writes the generated assets with the engine's own writers: models through the model file
// writer, shader files through the shader file writer, pictures through the image writers and
// flares through the lens flare file writer. Every write is checked; the first failure ends
// the generation with a message.

#include <string>

#include "Assets.h"

class MessageManager;
class MemoryManager;
class FileManager;

struct OutputServices {
    MessageManager* messages;
    MemoryManager* memory;
    FileManager* files;
    std::string dataRoot;   // the folder that holds Data/ (absolute)
};

bool writeTexture(const OutputServices& out, const TextureAsset& texture);
bool writeModel(const OutputServices& out, const ModelAsset& model);
bool writeFlare(const OutputServices& out, const FlareAsset& flare);
