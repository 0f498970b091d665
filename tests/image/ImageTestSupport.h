#pragma once
// Shared fixture of the picture tests: a private temporary folder with the log in it, the
// engine's message, memory and file managers, and helpers for pixels and files on disk.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "files/PackWriter.h"
#include "image/Image.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readDisk(const std::string& path)
{
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

inline void writeDisk(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) { // an empty vector may have no storage to hand to fwrite
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

inline void put16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void put32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Pixel bytes of an image, row 0 (the bottom) first.
inline Bytes pixelsOf(const Image& image)
{
    return Bytes(image.pixels(), image.pixels() + image.byteCount());
}

// Bytes that differ from one pixel to the next in every channel.
inline Bytes patternBytes(size_t size, uint32_t seed)
{
    Bytes out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = uint8_t(x >> 24);
    }
    return out;
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/palomire-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        messages.init(dir.c_str(), "PictureTest");
        memory.init(messages);
    }

    void TearDown() override
    {
        files.release();
        memory.release();
        messages.release();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The file manager over one pack in the temporary folder holding the given entries, so that
    // names relative to the program folder ("Data\\Textures\\...") find them without touching it.
    void openFilesWith(const std::vector<std::pair<std::string, Bytes>>& entries)
    {
        PackWriter writer;
        for (const auto& [name, bytes] : entries)
            ASSERT_TRUE(writer.addBytes(name, bytes)) << writer.error();
        ASSERT_TRUE(writer.write(path("pack0.pak"))) << writer.error();
        files.init(messages, memory, dir.c_str());
    }
    void openFiles() { files.init(messages, memory, dir.c_str()); }

    // An image of the given size and depth holding bytes.
    void fill(Image& image, int32_t width, int32_t height, int32_t bits, const Bytes& bytes)
    {
        image.create(messages, memory, width, height, bits);
        ASSERT_EQ(size_t(image.byteCount()), bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.pixels());
    }

    // The messages logged since the given history count.
    std::vector<std::string> messagesSince(int32_t from) const
    {
        std::vector<std::string> out;
        for (int32_t i = from; i < messages.historyCount(); ++i)
            out.push_back(messages.historyText(i));
        return out;
    }
    // Whether exactly one message since from contains text (errors are stored decorated).
    int countContaining(int32_t from, const std::string& text) const
    {
        int n = 0;
        for (const std::string& m : messagesSince(from))
            n += m.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string dir;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
};

// The placeholder picture, as the loaders must give it on failure.
inline bool isPlaceholder(const Image& image)
{
    if (image.width() != 32 || image.height() != 32 || image.bitsPerPixel() != 24)
        return false;
    const uint8_t* p = image.pixels();
    for (int32_t row = 0; row < 32; ++row)
        for (int32_t column = 0; column < 32; ++column, p += 3) {
            bool yellow = (row < 16) == (column < 16);
            if (p[0] != (yellow ? 255 : 0) || p[1] != (yellow ? 255 : 0) || p[2] != (yellow ? 128 : 0))
                return false;
        }
    return true;
}
