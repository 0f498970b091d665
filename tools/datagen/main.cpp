// palomire-datagen: makes the program's data tree (models, shader files, pictures, the sun's
// flare) and the desktop pictures (icon, dialogs' picture) from code alone.
//
//   palomire-datagen DATA_ROOT RESOURCE_DIR [--preview DIR]
//
// DATA_ROOT receives Data/Models, Data/Textures, Data/Lens Flares (and an empty Data/Music for
// the soundtrack); RESOURCE_DIR the PNG pictures. --preview also writes every texture as PNG,
// for looking at them. The output depends on nothing but this source: same source, same bytes.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Assets.h"
#include "Output.h"
#include "Png.h"
#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: palomire-datagen DATA_ROOT RESOURCE_DIR [--preview DIR]\n");
        return 1;
    }
    const fs::path dataRoot = fs::absolute(argv[1]);
    const fs::path resourceDir = fs::absolute(argv[2]);
    std::string previewDir;
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--preview") == 0) previewDir = fs::absolute(argv[i + 1]).string();

    std::error_code ec;
    for (const char* sub : {"Data/Models", "Data/Textures", "Data/Lens Flares", "Data/Music"})
        fs::create_directories(dataRoot / sub, ec);
    fs::create_directories(resourceDir, ec);
    if (!previewDir.empty()) fs::create_directories(previewDir, ec);

    // The engine's services, as the writers need them. The log goes beside the data tree's
    // parent so that it is not packed.
    const fs::path logFolder = dataRoot.parent_path() / "datagen-log";
    fs::create_directories(logFolder, ec);
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    int status = 0;
    try {
        messages.init(logFolder.string().c_str(), "palomire-datagen");
        memory.init(messages);
        files.init(messages, memory, logFolder.string().c_str());

        // The subjects are painted side by side; each has its own random sources, and the
        // results are joined in a fixed order, so the threads change nothing in the output.
        AssetSet parts[4];
        std::vector<ResourcePicture> pictures;
        {
            std::thread butterflies([&] { makeButterflies(parts[0]); });
            std::thread meadow([&] { makeMeadow(parts[1]); });
            std::thread sky([&] { makeSky(parts[2]); });
            makeSunFlare(parts[3]);
            makeResources(pictures);
            butterflies.join();
            meadow.join();
            sky.join();
        }
        AssetSet assets;
        for (AssetSet& part : parts) {
            for (TextureAsset& t : part.textures) assets.textures.push_back(std::move(t));
            for (ModelAsset& m : part.models) assets.models.push_back(std::move(m));
            for (FlareAsset& f : part.flares) assets.flares.push_back(std::move(f));
        }

        const OutputServices out{&messages, &memory, &files, dataRoot.string()};
        for (const TextureAsset& t : assets.textures) {
            if (!writeTexture(out, t)) { std::fprintf(stderr, "palomire-datagen: cannot write %s\n", t.name.c_str()); status = 1; }
            if (!previewDir.empty()) writePng(previewDir + "/" + t.name + ".png", t.canvas);
        }
        for (const ModelAsset& m : assets.models)
            if (!writeModel(out, m)) { std::fprintf(stderr, "palomire-datagen: cannot write %s\n", m.name.c_str()); status = 1; }
        for (const FlareAsset& f : assets.flares)
            if (!writeFlare(out, f)) { std::fprintf(stderr, "palomire-datagen: cannot write %s\n", f.name.c_str()); status = 1; }

        for (const ResourcePicture& p : pictures)
            if (!writePng((resourceDir / p.name).string(), p.canvas)) {
                std::fprintf(stderr, "palomire-datagen: cannot write %s\n", p.name.c_str());
                status = 1;
            }
    } catch (const SFatalErrorExceptionStruct& e) {
        std::fprintf(stderr, "palomire-datagen: %s\n", e.text);
        status = 1;
    }
    files.release();
    memory.release();
    messages.release();
    return status;
}
