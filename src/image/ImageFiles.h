#pragma once
// Reading and writing pictures: the engine's own IGF format ("VNIGF", uncompressed), TGA and
// JPEG. Every reader gives an Image in the engine's layout (rows bottom first, R, G, B order);
// every writer takes one. Readers and writers keep nothing between calls; each failure is
// reported through the MessageManager as an error and answered with false.

#include <cstdint>

class MessageManager;
class MemoryManager;
class FileManager;
class Image;

constexpr int32_t igfVersion = 101;
constexpr int32_t jpegQuality = 85;

// A texture by name from "Data\\Textures\\", the reader chosen by the last three letters of the
// path (igf, tga, jpg, any case). On failure the image holds the placeholder picture and the
// result is false; the name "empty" gives the placeholder, true, and no report.
bool loadImage(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image);
// A picture to name (used unchanged), the writer chosen by its last three letters (igf when the
// name has three letters or fewer). An unknown extension writes nothing and answers true.
bool saveImage(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
               const Image& image);

// The single readers and writers. A failing reader leaves the image released.
bool readIgf(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image);
bool readTga(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image);
bool readJpeg(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name, Image& image);
bool writeIgf(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
              const Image& image);
bool writeTga(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
              const Image& image);
// Opens its output itself (libjpeg writes to a stdio stream): a relative name lies in the program
// folder as for every engine file, and the folder must exist.
bool writeJpeg(MessageManager& messages, MemoryManager& memory, FileManager& files, const char* name,
               const Image& image);
