// The "image" group: convert pictures between the engine's formats (IGF, TGA, JPEG, chosen by
// extension) and show a picture's size and depth. Reading and writing go through the engine's own
// readers and writers, so a picture the tool accepts is one the program accepts.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "image/Image.h"
#include "image/ImageFiles.h"

#include "Visible.h"

namespace fs = std::filesystem;

namespace {

using Reader = bool (*)(MessageManager&, MemoryManager&, FileManager&, const char*, Image&);
using Writer = bool (*)(MessageManager&, MemoryManager&, FileManager&, const char*, const Image&);

struct Format {
    const char* extension;
    Reader read;
    Writer write;
};

const Format formats[] = {
    {"igf", readIgf, writeIgf},
    {"tga", readTga, writeTga},
    {"jpg", readJpeg, writeJpeg},
};

const Format* formatOf(const std::string& path)
{
    if (path.size() <= 3)
        return nullptr;
    const char* extension = path.c_str() + path.size() - 3;
    for (const Format& f : formats)
        if (strcasecmp(extension, f.extension) == 0)
            return &f;
    return nullptr;
}

// The engine's services for one command. The log goes to a private folder that is removed
// afterwards; only its history is used, for the reason of a failure.
struct Services {
    std::string folder;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;

    bool open()
    {
        char pattern[] = "/tmp/palomire-tool-XXXXXX";
        if (!mkdtemp(pattern))
            return false;
        folder = pattern;
        messages.init(folder.c_str(), "palomire-tool");
        memory.init(messages);
        files.init(messages, memory, folder.c_str()); // no packs: names are disk paths here
        return true;
    }
    ~Services()
    {
        files.release();
        memory.release();
        messages.release();
        if (!folder.empty()) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    // The last error the engine reported, without its decoration.
    std::string lastError() const
    {
        for (int32_t i = messages.historyCount() - 1; i >= 0; --i) {
            if (messages.historyKind(i) != Error)
                continue;
            std::string text = messages.historyText(i);
            while (!text.empty() && (text.front() == '\n'))
                text.erase(text.begin());
            while (!text.empty() && (text.back() == '\n' || text.back() == '!'))
                text.pop_back();
            if (text.rfind("Error: ", 0) == 0)
                text.erase(0, 7);
            return text;
        }
        return "failed";
    }
};

int failed(const char* command, const std::string& reason)
{
    std::fprintf(stderr, "palomire-tool: image %s: %s\n", command, visible(reason).c_str());
    return 1;
}

// Engine names are full paths when they begin with '/'; relative arguments are the user's.
std::string fullPath(const char* argument)
{
    std::error_code ec;
    fs::path full = fs::absolute(argument, ec);
    return ec ? std::string(argument) : full.string();
}

bool readPicture(Services& services, const std::string& path, Image& image, std::string& reason)
{
    const Format* format = formatOf(path);
    if (!format) {
        reason = "unknown picture format of " + path + " (igf, tga or jpg)";
        return false;
    }
    if (!format->read(services.messages, services.memory, services.files, path.c_str(), image)) {
        reason = services.lastError();
        return false;
    }
    return true;
}

int convert(int argc, char** argv)
{
    if (argc != 3)
        return failed("convert", "usage: palomire-tool image convert IN OUT");
    std::string in = fullPath(argv[1]), out = fullPath(argv[2]);
    const Format* target = formatOf(out);
    if (!target)
        return failed("convert", "unknown picture format of " + out + " (igf, tga or jpg)");
    Services services;
    if (!services.open())
        return failed("convert", "cannot make a temporary folder");
    Image image;
    std::string reason;
    if (!readPicture(services, in, image, reason))
        return failed("convert", reason);
    if (!target->write(services.messages, services.memory, services.files, out.c_str(), image))
        return failed("convert", services.lastError());
    return 0;
}

int info(int argc, char** argv)
{
    if (argc != 2)
        return failed("info", "usage: palomire-tool image info FILE");
    std::string file = fullPath(argv[1]);
    Services services;
    if (!services.open())
        return failed("info", "cannot make a temporary folder");
    Image image;
    std::string reason;
    if (!readPicture(services, file, image, reason))
        return failed("info", reason);
    std::printf("%s: %d x %d, %d bits per pixel\n", argv[1], image.width(), image.height(), image.bitsPerPixel());
    return 0;
}

} // namespace

int runImageCommand(int argc, char** argv)
{
    if (std::strcmp(argv[0], "convert") == 0)
        return convert(argc, argv);
    if (std::strcmp(argv[0], "info") == 0)
        return info(argc, argv);
    return failed(argv[0], "unknown command (palomire-tool image --help lists them)");
}
