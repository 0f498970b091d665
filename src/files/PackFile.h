#pragma once
// One slot of the FileManager: an open pack file, its directory of names and (offset, size)
// entries, and the File that stays open on it for the whole run.

#include <cstdint>

#include "files/File.h"

class MessageManager;
class MemoryManager;

class PackFile {
public:
    PackFile();
    ~PackFile();
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Opens the pack at path and reads its directory. A missing file is false and logs nothing;
    // a file that is there but bad logs "...Pack file %s found..." and the reason on one line.
    bool open(MessageManager& messages, MemoryManager& memory, const char* path);
    // Frees the directory and closes the pack; no effect on a closed slot.
    void close();

    // Index of name (already normalised) compared without regard to case, first in directory
    // order; -1 when absent or closed.
    int32_t find(const char* name) const;
    // Size of entry index; 0 outside the directory.
    int32_t entrySize(int32_t index) const;
    // The entry's real bytes into destination (entrySize bytes). Throws SFileErrorExceptionStruct
    // when the pack cannot give them; false for an index outside the directory.
    bool readEntry(int32_t index, void* destination);

    bool isOpen() const { return !closed; }
    int32_t fileCount() const { return closed ? 0 : count; }
    // Name of entry index ("" outside the directory); for the tool's listing.
    const char* entryName(int32_t index) const;
    // Why the last open failed ("" after a success); for the tool, which keeps no log.
    const char* failure() const { return failureText; }

private:
    struct Entry {
        uint32_t offset;
        uint32_t size;
    };

    void reject(const char* format, ...) __attribute__((format(__printf__, 2, 3)));
    bool validDirectory() const;

    MessageManager* messages;
    MemoryManager* memory;
    bool closed;
    File file;
    int32_t count;
    char (*names)[256];
    Entry* entries;
    char failureText[256];
};
