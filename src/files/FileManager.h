#pragma once
// Where the engine's files come from: up to ten pack files opened once at start-up (slot 0 is
// searched first, and a file in a pack always wins over the disk), then the program folder.

#include <cstdint>

#include "files/File.h"
#include "files/PackFile.h"

class MessageManager;
class MemoryManager;

class FileManager {
public:
    static constexpr int32_t packSlots = 10;

    FileManager();
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Called once by the engine: opens "pack0.pak" .. "pack9.pak" from packFolder (none: the
    // program folder). A missing or bad pack leaves its slot closed; nothing here is fatal.
    void init(MessageManager& messages, MemoryManager& memory, const char* packFolder);
    // Closes the ten packs in slot order; safe before init and twice.
    void release();

    // Read modes: the first pack holding name (any case, runs of backslashes as one), else the
    // disk. Write modes create the folders along name first. Gives File::open's result; a bad
    // pack entry is reported (or thrown) like any read failure.
    bool openFile(File& file, const char* name, FileMode mode, bool throwOnError);
    // True when name is a file on disk (relative names in the program folder); packs not searched.
    bool exists(const char* name);

    // Slot and entry of name in the packs, packed as slot * 65536 + index; -1 when absent.
    int32_t findInPacks(const char* name) const;
    const PackFile& pack(int32_t slot) const { return packs[slot]; }

private:
    MessageManager* messages;
    MemoryManager* memory;
    PackFile packs[packSlots];
};
