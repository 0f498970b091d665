/*
 * Chooses the IGF, TGA or JPEG reader or writer from the end of a picture's name and hands the
 * call on. Loading and saving share formatOf but give it different strings: loading the path with
 * its folder in front, saving the name as it came.
 */
#include "image/ImageFiles.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/log/MessageManager.h"
#include "image/Image.h"

namespace {

enum class Format { None, Igf, Tga, Jpeg };

// The format named by the last three characters of name, when it is longer than three.
Format formatOf(const char* name, Format shortName)
{
    size_t length = std::strlen(name);
    if (length <= 3)
        return shortName;
    // No dot is looked for: "skytga" counts as TGA, while "sky.jpeg" ends in "peg" and matches
    // nothing.
    const char* extension = name + length - 3;
    if (strcasecmp(extension, "igf") == 0)
        return Format::Igf;
    if (strcasecmp(extension, "tga") == 0)
        return Format::Tga;
    if (strcasecmp(extension, "jpg") == 0)
        return Format::Jpeg;
    return Format::None;
}

} // namespace

bool loadImage(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image)
{
    if (!name)
        name = "";
    char path[256];
    std::snprintf(path, sizeof(path), "Data\\Textures\\%s", name);
    bool loaded = false;
    // The folder prefix alone is 14 characters, so the short-name answer is never used here: the
    // name "tga" picks readTga, whereas saveImage writes the same name as IGF.
    switch (formatOf(path, Format::None)) {
    case Format::Igf:
        loaded = readIgf(messages, memory, files, path, image);
        break;
    case Format::Tga:
        loaded = readTga(messages, memory, files, path, image);
        break;
    case Format::Jpeg:
        loaded = readJpeg(messages, memory, files, path, image);
        break;
    case Format::None:
        // Reached because "empty" ends in "pty", which is no known extension; the bare name is
        // compared, without the folder.
        if (strcasecmp(name, "empty") == 0) {
            image.makePlaceholder(messages, memory);
            return true;
        }
        messages.error("Unknown \"%s\" image type", path);
        break;
    }
    if (!loaded)
        image.makePlaceholder(messages, memory);
    return loaded;
}

bool saveImage(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
               const Image& image)
{
    // A null name writes nothing and still counts as success.
    if (!name)
        return true;
    switch (formatOf(name, Format::Igf)) {
    case Format::Igf:
        return writeIgf(messages, memory, files, name, image);
    case Format::Tga:
        return writeTga(messages, memory, files, name, image);
    case Format::Jpeg:
        return writeJpeg(messages, memory, files, name, image);
    case Format::None:
        break;
    }
    return true;
}
