/*
 * Builds test input byte by byte and gives a test its folder, log and memory manager for the
 * length of its run. Packs are assembled in memory and then written with writeDisk, so a test can
 * alter single bytes in between. Log checks take the history count before an action and ask for
 * the messages since.
 */
#pragma once
// Shared fixture of the file tests: a private temporary folder, a log kept in it, a memory
// manager, and helpers to lay down files and hand-built packs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/PackFormat.h"

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The same seed gives the same bytes. The top byte is taken because the low bits of such a
// generator repeat quickly; the lowest one just alternates.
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

// Makes missing parent folders. An ASSERT that fails leaves this helper alone, so the calling test
// runs on with the failure recorded.
inline void writeDisk(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// A missing file gives the same empty result as an empty one.
inline Bytes readDisk(const std::string& path)
{
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

inline void put32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A pack laid out field by field, independent of the pack writer.
struct RawEntry {
    std::string name;
    Bytes data;
};

inline Bytes rawPack(const std::vector<RawEntry>& entries, uint32_t version = 100)
{
    Bytes plain; // the masked area before masking
    put32(plain, uint32_t(entries.size()));
    for (const RawEntry& e : entries) {
        // The length counts the closing zero, so a name has at most 254 characters; with 255 the
        // byte would wrap to 0.
        plain.push_back(uint8_t(e.name.size() + 1));
        plain.insert(plain.end(), e.name.begin(), e.name.end());
        plain.push_back(0);
    }
    // Data begins after the header, the names and eight bytes per entry. Entries "one" (4 bytes)
    // and "two" (2 bytes) give 13 + 14 + 16 = 43, then 47 for the second, and a file of 49 bytes.
    uint32_t offset = uint32_t(13 + plain.size() + 8 * entries.size());
    for (const RawEntry& e : entries) {
        put32(plain, offset);
        put32(plain, uint32_t(e.data.size()));
        offset += uint32_t(e.data.size());
    }
    for (const RawEntry& e : entries)
        plain.insert(plain.end(), e.data.begin(), e.data.end());
    Bytes out;
    put32(out, uint32_t(13 + plain.size()));
    out.insert(out.end(), {'V', 'N', 'P', 'A', 'K'});
    put32(out, version);
    for (uint8_t b : plain)
        out.push_back(b ^ packMask);
    return out;
}

// Removes a folder when the test leaves its scope, passed or not.
struct RemoveOnExit {
    std::string folder;
    ~RemoveOnExit()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The log is started first because memory.init takes it, and released after the memory manager.
// The folder goes last, since the log file lies in it.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/palomire-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        messages.init(dir.c_str(), "FilesTest");
        memory.init(messages);
    }

    void TearDown() override
    {
        memory.release();
        messages.release();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The messages logged since the given history count, as stored.
    std::vector<std::string> messagesSince(int32_t from) const
    {
        std::vector<std::string> out;
        for (int32_t i = from; i < messages.historyCount(); ++i)
            out.push_back(messages.historyText(i));
        return out;
    }

    std::string dir;
    MessageManager messages;
    MemoryManager memory;
};
